#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velorama {

// Builds one diagnostic line: a tag and key=value fields with single spaces
// between them. Decimals use a fixed number of digits ("%.*f"); integers are
// plain decimal. Keys and texts are appended as given, never used as formats.
class TraceLine {
public:
    explicit TraceLine(std::string_view head);

    // " key" then the value; the key carries its own "=".
    TraceLine& fixed(std::string_view key, double value, int digits);
    TraceLine& integer(std::string_view key, int64_t value);
    TraceLine& unsignedInteger(std::string_view key, uint64_t value);
    TraceLine& text(std::string_view key, std::string_view value);

    const std::string& str() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Appends value with `digits` decimals, as "%.*f" writes it.
void appendFixed(std::string& out, double value, int digits);

} // namespace velorama
