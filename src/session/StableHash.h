#pragma once

// A hash of a text that never changes between runs, builds or machines, so an
// automatic choice that breaks ties with it repeats exactly for the same world
// and phrase. Starting from the seed, each Unicode scalar of the text (UTF-8
// decoded; a malformed sequence counts as U+FFFD) folds in as
// hash × 109 + scalar, wrapping modulo 2^64.

#include <cstdint>
#include <string_view>

namespace velorama {

uint64_t stableHash(std::string_view text, uint64_t seed = 0);

} // namespace velorama
