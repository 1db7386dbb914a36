/*
 * Checks LZFSE decoding against two reference streams whose plain text is rebuilt here from string
 * pieces. Small helpers take a stream apart and put it together again: they strip the end marker,
 * build a raw block, turn the packed header into the plain one or overwrite a header field in
 * place. Most tests pass the result through decode(), which returns the output cut to the reported
 * length. Two outcomes matter: an output buffer that fills up counts as success, while a bad
 * stream gives a length of 0. The last test drives one decoder object over cut and damaged streams
 * and counts allocations.
 */
#include "platform/LzfseDecoder.h"

#include "support/AllocationCounter.h"
#include "support/LzfseReferenceVectors.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velorama {
namespace {

using Bytes = std::vector<uint8_t>;

// Streams made by the public reference encoder.
Bytes fixture(std::string_view name)
{
    // Any name other than the first yields the FSE stream, so a misspelt name does not fail here.
    return name == "lzvn-vector.lzfse" ? testing::lzvnReferenceVector() : testing::fseV2ReferenceVector();
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string H = "Velorama lzvn vector: kick, snare, hat; bass & pad!\n";
const std::string U = "0123456789abcdefghij";
const std::string G = "Velorama lzfse vector: kick, snare, hat; bass & pad!\n";

// Adds up to 52 + 20 + 1680 + 45 + 52 + 22 + 300 + 20 + 20 = 2211 bytes. The encoded stream is
// fixed, so changing a piece here breaks the match with it.
std::string lzvnText()
{
    return H + U + repeat("beat kick hat ", 120) + repeat("beat snare hat ", 3) + H + "#" + U + "#" + repeat("=", 300)
         + "kickAkickBkickCkickD" + repeat("=", 20);
}

// Adds up to 53 + 20 + 4200 + 53 + 22 + 300 + 20 = 4668 bytes.
std::string fseText()
{
    return G + U + repeat("beat kick hat ", 300) + G + "#" + U + "#" + repeat("=", 300) + "kickAkickBkickCkickD";
}

// Shrinks a buffer of `capacity` bytes to the count the decoder reports, so a refused stream comes
// back as an empty string.
std::string decode(const Bytes& stream, size_t capacity, size_t* written = nullptr)
{
    std::string out(capacity, '\0');
    const size_t n =
        LzfseDecoder::decodeBuffer(stream.data(), stream.size(), reinterpret_cast<uint8_t*>(out.data()), capacity);
    if (written) *written = n;
    out.resize(n);
    return out;
}

// The stream without its end marker.
Bytes blocksOf(const Bytes& stream)
{
    // Cuts the last 4 bytes without looking at them, so the stream must end with the marker.
    return Bytes(stream.begin(), stream.end() - 4);
}

Bytes endMarker() { return {'b', 'v', 'x', '$'}; }

Bytes rawBlock(const std::string& text)
{
    Bytes b = {'b', 'v', 'x', '-'};
    // The size goes out low byte first: 5 becomes 05 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) b.push_back(uint8_t(text.size() >> shift));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies raw bytes, so offsets need no alignment, but the value keeps the host's byte order and
// fits the format on a little-endian machine. Nothing checks that offset + sizeof value lies
// inside b.
template <class T> void put(Bytes& b, size_t offset, T value) { std::memcpy(b.data() + offset, &value, sizeof value); }
template <class T> T get(const Bytes& b, size_t offset)
{
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Rewrites the packed ("bvx2") header of the fixture as the plain 772-byte one.
Bytes withPlainHeader(const Bytes& v2)
{
    // The packed header keeps counts and states as bit fields in three 64-bit words. The low half
    // of the third is the header's own length, which tells where the frequency codes stop and the
    // payload starts.
    const uint64_t w0 = get<uint64_t>(v2, 8), w1 = get<uint64_t>(v2, 16), w2 = get<uint64_t>(v2, 24);
    const uint32_t headerSize = uint32_t(w2);
    Bytes v1(772, 0);
    std::memcpy(v1.data(), "bvx1", 4);
    put<uint32_t>(v1, 4, get<uint32_t>(v2, 4));
    const uint32_t literalPayload = uint32_t(w0 >> 20 & 0xfffff), lmdPayload = uint32_t(w1 >> 40 & 0xfffff);
    put<uint32_t>(v1, 8, literalPayload + lmdPayload);
    put<uint32_t>(v1, 12, uint32_t(w0 & 0xfffff));
    put<uint32_t>(v1, 16, uint32_t(w0 >> 40 & 0xfffff));
    put<uint32_t>(v1, 20, literalPayload);
    put<uint32_t>(v1, 24, lmdPayload);
    // Stored with 7 added, so the 3-bit field 0..7 maps to -7..0.
    put<int32_t>(v1, 28, int32_t(w0 >> 60 & 7) - 7);
    for (int i = 0; i < 4; ++i) put<uint16_t>(v1, 32 + 2 * i, uint16_t(w1 >> (10 * i) & 0x3ff));
    put<int32_t>(v1, 40, int32_t(w1 >> 60 & 7) - 7);
    for (int i = 0; i < 3; ++i) put<uint16_t>(v1, 44 + 2 * i, uint16_t(w2 >> (32 + 10 * i) & 0x3ff));
    // Frequencies: a prefix code on the low bits of a little-endian bit stream.
    uint64_t bits = 0;
    int count = 0;
    size_t at = 32;
    // 360 values of 2 bytes from offset 50 end at 770; the last two of the 772 bytes stay zero.
    for (int i = 0; i < 360; ++i) {
        // Tops up while a whole byte still fits in the 64 bits. That leaves at least 49 bits, more
        // than the longest code of 14, until the header runs out.
        while (count <= 48 && at < headerSize) {
            bits |= uint64_t(v2[at++]) << count;
            count += 8;
        }
        int length, value;
        // The run of low one bits, up to four, picks the code length, and the bits above the tag
        // are added to the first value of that class. Bits 01011 give length 5 and value 4 + 1 =
        // 5; a value of 100 has the tag 1111 and then 76 in ten bits.
        if (!(bits & 1)) length = 2, value = int(bits >> 1 & 1);
        else if (!(bits & 2)) length = 3, value = 2 + int(bits >> 2 & 1);
        else if (!(bits & 4)) length = 5, value = 4 + int(bits >> 3 & 3);
        else if (!(bits & 8)) length = 8, value = 8 + int(bits >> 4 & 15);
        else length = 14, value = 24 + int(bits >> 4 & 1023);
        put<uint16_t>(v1, 50 + 2 * size_t(i), uint16_t(value));
        bits >>= length;
        count -= length;
    }
    return v1 + Bytes(v2.begin() + headerSize, v2.end());
}

TEST(LzfseDecoder, DecodesTheReferenceVectors)
{
    struct Case {
        const char* file;
        std::string text;
        size_t size;
    } cases[] = {{"lzvn-vector.lzfse", lzvnText(), 2211}, {"fse-v2-vector.lzfse", fseText(), 4668}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Checks the rebuilt text first, so a slip in the text helpers is not mistaken for a
        // decoder error.
        ASSERT_EQ(c.text.size(), c.size);
        const Bytes stream = fixture(c.file);
        EXPECT_EQ(decode(stream, c.size), c.text);
        EXPECT_EQ(decode(stream, c.size + 1000), c.text);   // room to spare: stops at "bvx$"
        EXPECT_EQ(decode(stream + Bytes{0xde, 0xad, 0xbe, 0xef}, c.size + 10), c.text);   // trailing bytes ignored
    }
}

TEST(LzfseDecoder, ThePlainHeaderDecodesLikeThePackedOne)
{
    // The payload bytes are the same as in the packed stream, so a difference in output can come
    // only from the header.
    const Bytes v1 = withPlainHeader(fixture("fse-v2-vector.lzfse"));
    ASSERT_EQ(std::memcmp(v1.data(), "bvx1", 4), 0);
    EXPECT_EQ(decode(v1, 5000), fseText());
}

TEST(LzfseDecoder, BlocksOfEveryKindFollowOneAnother)
{
    const Bytes stream = blocksOf(fixture("lzvn-vector.lzfse")) + blocksOf(fixture("fse-v2-vector.lzfse"))
                       + blocksOf(withPlainHeader(fixture("fse-v2-vector.lzfse"))) + rawBlock("hello") + endMarker();
    const std::string expected = lzvnText() + fseText() + fseText() + "hello";
    EXPECT_EQ(decode(stream, expected.size() + 7), expected);
}

TEST(LzfseDecoder, StopsAtTheCapacityWithoutReadingFurther)
{
    const Bytes lzvn = fixture("lzvn-vector.lzfse"), fse = fixture("fse-v2-vector.lzfse");
    // All four sizes are below both texts, the largest being one byte short of the 2211. Running
    // out of room returns the bytes that fit, not 0.
    for (size_t capacity : {size_t(1), size_t(100), size_t(1000), size_t(2210)}) {
        size_t written = 0;
        EXPECT_EQ(decode(lzvn, capacity, &written), lzvnText().substr(0, capacity));
        EXPECT_EQ(written, capacity);
        EXPECT_EQ(decode(fse, capacity), fseText().substr(0, capacity));
    }
    // Full before the end marker is reached: what follows is never looked at.
    EXPECT_EQ(decode(rawBlock("hello") + Bytes{'j', 'u', 'n', 'k'}, 5), "hello");
    EXPECT_EQ(decode(rawBlock("hello world"), 5), "hello");
}

TEST(LzfseDecoder, RefusesStreamsItCannotTrust)
{
    const Bytes lzvn = fixture("lzvn-vector.lzfse");
    Bytes shortRaw = rawBlock("hello") + endMarker();
    // After the 8-byte header only 9 bytes remain, 5 of text and 4 of marker, so a claim of 10
    // runs past the end.
    put<uint32_t>(shortRaw, 4, 10);   // claims more bytes than the stream holds

    // The header declares 4 output bytes and 11 payload bytes, the true length of reachBack, so
    // the payload size is not what gets it refused.
    Bytes lzvnTooFar = {'b', 'v', 'x', 'n', 4, 0, 0, 0, 11, 0, 0, 0};
    const Bytes reachBack = {0xe1, 'a', 0x00, 0x02, 0x06, 0, 0, 0, 0, 0, 0};   // "a", then a match 2 bytes back
    lzvnTooFar = lzvnTooFar + reachBack + endMarker();

    Bytes wrongSize = lzvn;
    put<uint32_t>(wrongSize, 4, 2212);   // the block produces 2,211 bytes

    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"no end marker", blocksOf(lzvn)},
        {"empty", {}},
        {"raw block longer than its data", shortRaw},
        {"unknown magic", Bytes{'b', 'v', 'x', '3', 0, 0, 0, 0} + endMarker()},
        {"match before the output", lzvnTooFar},
        {"block size differs from its output", wrongSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so the 0 must come from the decode call.
        size_t written = 99;
        // The capacity is above what these streams produce, so a full buffer cannot end decoding
        // before the error is met.
        decode(c.stream, 10000, &written);
        EXPECT_EQ(written, 0u);
    }
}

TEST(LzfseDecoder, RefusesHeadersPastTheFormatLimits)
{
    const Bytes v1 = withPlainHeader(fixture("fse-v2-vector.lzfse"));
    // The unchanged header decodes in full, so each refusal below comes from the one field that
    // was overwritten.
    ASSERT_EQ(decode(v1, 5000).size(), 4668u);
    const struct {
        const char* name;
        size_t offset;
        uint32_t value;
        // States and frequencies are 16-bit fields; a 4-byte write would also change the
        // neighbouring one.
        size_t width;
    } cases[] = {
        {"40,001 literals", 12, 40001, 4},
        {"10,001 matches", 16, 10001, 4},
        {"literal bits above 0", 28, 1, 4},
        {"literal state 1024", 32, 1024, 2},
        {"L state 64", 44, 64, 2},
        {"D state 256", 48, 256, 2},
        {"L frequencies over 64 states", 50, 65, 2},
        {"literal frequencies over 1024 states", 258 + 2 * 'a', 1024, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = v1;
        if (c.width == 4) put<uint32_t>(bad, c.offset, c.value);
        else put<uint16_t>(bad, c.offset, uint16_t(c.value));
        size_t written = 99;
        decode(bad, 50000, &written);
        EXPECT_EQ(written, 0u);
    }
}

// Every damaged or cut stream must come back clean, within its buffer and
// without allocating; the AddressSanitizer build checks the memory side.
TEST(LzfseDecoder, DamagedAndTruncatedStreamsStayInsideTheirBuffers)
{
    LzfseDecoder decoder;
    const Bytes streams[] = {fixture("lzvn-vector.lzfse"), fixture("fse-v2-vector.lzfse"),
                             withPlainHeader(fixture("fse-v2-vector.lzfse"))};
    for (const Bytes& original : streams) {
        SCOPED_TRACE(std::string(original.begin(), original.begin() + 4));
        // Larger than both texts (2211 and 4668 bytes), so an intact stream never fills it and a
        // cut one cannot pass as a full buffer.
        const size_t capacity = 5000;
        std::vector<uint8_t> out(capacity);
        size_t allocations = 0;
        // Starts at 0, where the vector is empty and its data() may be null.
        for (size_t length = 0; length < original.size(); ++length) {
            // A copy of exactly `length` bytes, so a read past it is a heap overflow.
            std::vector<uint8_t> cut(original.begin(), original.begin() + long(length));
            // Opened after `cut` is built, so the allocation of the copy itself is not counted.
            testing::AllocationWindow window;
            EXPECT_EQ(decoder.decode(cut.data(), cut.size(), out.data(), capacity), 0u) << "length " << length;
            allocations += window.count();
        }
        Bytes damaged = original;
        for (size_t i = 0; i < damaged.size(); ++i) {
            for (uint8_t change : {uint8_t(0x01), uint8_t(0x10), uint8_t(0x80), uint8_t(0xff)}) {
                // The same XOR after the decode restores the byte, so one byte at a time is
                // damaged: 0x62 becomes 0x72 with 0x10, then 0x62 again.
                damaged[i] ^= change;
                testing::AllocationWindow window;
                // A changed byte may still leave a decodable stream, so the length is only held to
                // the capacity, not to 0.
                const size_t written = decoder.decode(damaged.data(), damaged.size(), out.data(), capacity);
                allocations += window.count();
                EXPECT_LE(written, capacity);
                damaged[i] ^= change;
            }
        }
        EXPECT_EQ(allocations, 0u);
    }
}

} // namespace
} // namespace velorama
