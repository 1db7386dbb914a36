#pragma once

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding). Decoding
// is strict: whitespace, line breaks, a missing or misplaced pad or a stray
// character make the text invalid rather than being skipped, so a key or a
// signature reads exactly as written or not at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::base64 {

std::string encode(const uint8_t* data, size_t size);
inline std::string encode(const std::vector<uint8_t>& bytes) { return encode(bytes.data(), bytes.size()); }
std::optional<std::vector<uint8_t>> decode(std::string_view text);

} // namespace velorama::base64
