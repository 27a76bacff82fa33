#include "QuorlKit/Net/CurlEasy.h"

#include <mutex>
#include <new>

namespace quorl::kit {
namespace {

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QuorlClientError::Transport::Reason reasonOf(CURLcode code) {
    using Reason = QuorlClientError::Transport::Reason;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return Reason::connectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return Reason::connectionLost;
        case CURLE_OPERATION_TIMEDOUT:
            return Reason::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return Reason::tlsFailed;
        case CURLE_ABORTED_BY_CALLBACK:
            return Reason::cancelled;
        default:
            return Reason::other;
    }
}

}  // namespace

CurlEasy::CurlEasy(const std::string& url, const PinnedCertDelegate& pin) {
    initialiseCurlOnce();
    easy_.reset(curl_easy_init());
    if (!easy_) throw std::bad_alloc();
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Every handshake runs the certificate decision again; a resumed session would skip it.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    if (pin.isPinning()) {
        // The pinned digest is the whole decision: the hub's certificate is self-signed and names
        // addresses the phone may not use.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        // Nor does the trust store: loading the system bundle would only slow every handshake down.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, configureTls);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<PinnedCertDelegate*>(&pin));
    } else {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    }
}

CURLcode CurlEasy::configureTls(CURL*, void* context, void* delegate) {
    static_cast<const PinnedCertDelegate*>(delegate)->installInto(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

void CurlEasy::addHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
    if (!list) throw std::bad_alloc();
    headers_.release();
    headers_.reset(list);
}

void CurlEasy::applyHeaders() {
    // libcurl would add "Expect: 100-continue" to large bodies and wait for an interim answer.
    addHeader("Expect:");
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
}

long CurlEasy::responseCode() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

QuorlClientError CurlEasy::failure(CURLcode code) const {
    // The scheme was checked before sending, so these mean the peer did not answer in HTTP (HTTP/0.9
    // is refused).
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY)
        return QuorlClientError::emptyBody();
    std::string text = curl_easy_strerror(code);
    if (errorBuffer_[0] != '\0') {
        text += ": ";
        text += errorBuffer_;
    }
    return QuorlClientError::transport(reasonOf(code), std::move(text));
}

}  // namespace quorl::kit
