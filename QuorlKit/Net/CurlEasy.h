// One libcurl transfer set up the way every hub client needs it: a write callback always set (libcurl's
// default writes the body to stdout, which would corrupt the MCP server's protocol stream), no signals,
// http and https only, no redirects, no proxy from the environment, no "Expect: 100-continue", the path
// sent exactly as built, and the certificate decision of a PinnedCertDelegate. Internal to QuorlKit/Net.
// One object per transfer and thread; the delegate must outlive it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "QuorlKit/Net/PinnedCertDelegate.h"
#include "QuorlKit/Net/QuorlClientError.h"

namespace quorl::kit {

class CurlEasy {
  public:
    // Throws std::bad_alloc when libcurl cannot make a handle.
    CurlEasy(const std::string& url, const PinnedCertDelegate& pin);
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* handle() const { return easy_.get(); }

    // "Name: value"; sent in the order added, after libcurl's own.
    void addHeader(const std::string& line);
    // Installs the header list; call once, after the last addHeader and before performing.
    void applyHeaders();

    long responseCode() const;

    // The error for a failed transfer: emptyBody when the peer's answer was not HTTP, otherwise a
    // transport error with libcurl's text for the code and, when it has one, its detail.
    QuorlClientError failure(CURLcode code) const;

  private:
    struct EasyDeleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    static CURLcode configureTls(CURL* easy, void* context, void* delegate);

    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace quorl::kit
