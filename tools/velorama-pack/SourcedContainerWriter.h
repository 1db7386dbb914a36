#pragma once

// Wraps a payload in a VAC1 container: 48-byte header (magic, method, payload
// length, SHA-256 of the payload) and an LZFSE stream of the payload (method 1)
// or of its four byte planes (method 2, for payloads whose length is a multiple
// of 4; byte k of every word goes to plane k).

#include <cstdint>
#include <span>
#include <vector>

namespace velorama::pack {

// The four planes of a payload, plane 0 first.
std::vector<uint8_t> splitBytePlanes(std::span<const uint8_t> payload);

// Throws std::invalid_argument for a method other than 1 and 2, or method 2
// with a length that is not a multiple of 4.
std::vector<uint8_t> writeSourcedContainer(std::span<const uint8_t> payload, uint32_t method);

} // namespace velorama::pack
