/*
 * Assembles a trace line in one growing string. The field methods append a space, the key and the
 * value, then return the same object so that calls can be chained.
 */
#include "diagnostics/TraceLine.h"

#include <cstdio>

namespace velorama {

void appendFixed(std::string& out, double value, int digits)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    if (n <= 0) return;
    // snprintf returns the length without the terminator, so 63 characters still fit the 64-byte
    // buffer, while 64 would be cut and take the wide path.
    if (size_t(n) < sizeof buffer) {
        out.append(buffer, size_t(n));
        return;
    }
    // Magnitudes beyond 1e60 need more room than the buffer.
    std::string wide(size_t(n) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), "%.*f", digits, value);
    out.append(wide.data(), size_t(n));
}

TraceLine::TraceLine(std::string_view head)
{
    // Room set aside up front spares a long line repeated reallocation.
    text_.reserve(1024);
    text_.append(head);
}

TraceLine& TraceLine::fixed(std::string_view key, double value, int digits)
{
    text_ += ' ';
    text_.append(key);
    appendFixed(text_, value, digits);
    return *this;
}

TraceLine& TraceLine::integer(std::string_view key, int64_t value)
{
    text_ += ' ';
    text_.append(key);
    text_ += std::to_string(value);
    return *this;
}

TraceLine& TraceLine::unsignedInteger(std::string_view key, uint64_t value)
{
    text_ += ' ';
    text_.append(key);
    text_ += std::to_string(value);
    return *this;
}

TraceLine& TraceLine::text(std::string_view key, std::string_view value)
{
    text_ += ' ';
    text_.append(key);
    text_.append(value);
    return *this;
}

} // namespace velorama
