/*
 * Splits an absolute URL into parts through libcurl while keeping the typed text as it was. The
 * handle lives only for the parse, and each part is copied out of it, so a Url holds no libcurl
 * memory.
 */
#include "platform/Url.h"

#include <curl/curl.h>

#include <memory>

namespace velorama {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    curl_free(value);
    return result;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text)
{
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string copy(text);
    // libcurl reads a C string and would stop at an embedded zero, while `text_` would keep what
    // follows it.
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;

    Url url;
    url.text_ = copy;
    const size_t colon = copy.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    url.scheme_ = copy.substr(0, colon);
    // libcurl forgives "https:///x" and "https:x" by finding a host further on;
    // a URL has an authority only where the text gives "//" and a non-empty one.
    const std::string_view rest = std::string_view(copy).substr(colon + 1);
    const bool hasAuthority = rest.starts_with("//") && rest.size() > 2 && rest.find_first_of("/?#", 2) != 2;
    if (hasAuthority) {
        url.host_ = part(handle.get(), CURLUPART_HOST);
        if (url.host_ && url.host_->empty()) url.host_.reset();
        url.user_ = part(handle.get(), CURLUPART_USER);
        url.password_ = part(handle.get(), CURLUPART_PASSWORD);
    }
    url.decodedPath_ = part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    return url;
}

} // namespace velorama
