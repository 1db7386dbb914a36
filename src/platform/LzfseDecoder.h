#pragma once

// A one-shot LZFSE decoder: a stream of blocks, each raw ("bvx-"), LZVN ("bvxn")
// or FSE-coded ("bvx1" with the plain header, "bvx2" with the packed one), ended
// by "bvx$". Bytes after the end marker are ignored.
//
// decode() returns the number of bytes written; the capacity as soon as the
// output is full, without reading any further; and 0 for a stream it cannot
// trust: an unknown block magic, a stream that ends before "bvx$", counts,
// states or frequencies past the format's limits, a block that does not produce
// its stated size, or a match reaching before the start of the output. It never
// touches memory outside the two buffers and never allocates: its scratch space
// is fixed and made once with the decoder. One decoder serves one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velorama {

class LzfseDecoder {
public:
    // Per-block limits of the format.
    static constexpr uint32_t maxLiteralsPerBlock = 40000;
    static constexpr uint32_t maxMatchesPerBlock = 10000;

    LzfseDecoder();
    ~LzfseDecoder();
    LzfseDecoder(const LzfseDecoder&) = delete;
    LzfseDecoder& operator=(const LzfseDecoder&) = delete;

    size_t decode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t capacity);

    // With a decoder of its own, for callers that decode once.
    static size_t decodeBuffer(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t capacity);

    struct Scratch;

private:
    std::unique_ptr<Scratch> scratch_;
};

} // namespace velorama
