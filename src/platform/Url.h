#pragma once

// An absolute URL as the user or a document wrote it. Parsing goes through
// libcurl's URL parser; the text itself is kept unchanged as the absolute
// string (so an identifier made from it matches what was typed), while the
// parts come from the parser. Any scheme parses; callers decide which they accept.

#include <optional>
#include <string>
#include <string_view>

namespace velorama {

class Url {
public:
    // Nothing for text that is not an absolute URL (no scheme, spaces or
    // control characters, a malformed host or port).
    static std::optional<Url> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    // The scheme exactly as written ("HTTPS" stays upper case).
    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    // The path with percent escapes decoded, without query or fragment.
    const std::string& decodedPath() const { return decodedPath_; }

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::string decodedPath_;
};

} // namespace velorama
