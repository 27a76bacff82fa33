// libcurl's URL parser in RAII form, shared by everything in the kit that reads or builds URLs, so a
// URL means the same to the code that checks it as to the client that later requests it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::kit::CurlUrl {

struct Deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Handle = std::unique_ptr<CURLU, Deleter>;

// The parsed URL, or null when `text` does not parse with these CURLU_* flags.
inline Handle parse(std::string_view text, unsigned flags = 0) {
    Handle url(curl_url());
    if (!url) return nullptr;
    std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), flags) != CURLUE_OK) return nullptr;
    return url;
}

// One part of a parsed URL, or nothing when it has none.
inline std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, decltype(&curl_free)> text(raw, curl_free);
    return std::string(text.get());
}

}  // namespace quorl::kit::CurlUrl
