/*
 * Decodes an LZFSE stream into a buffer of fixed capacity. decode walks the blocks by their magic
 * number: raw blocks are copied, LZVN blocks run through an opcode loop, and FSE blocks have their
 * header unpacked and checked before their tables are built and their literals and matches
 * decoded. All blocks write through one Output, so a match may reach back into an earlier block's
 * bytes. Malformed input gives 0 and a full buffer gives the capacity, whether or not more data
 * was to come.
 */
#include "platform/LzfseDecoder.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace velorama {

namespace {

using littleEndian::load16;
using littleEndian::load32;
using littleEndian::load64;

// Composed so that load32 on the bytes 'b', 'v', 'x', last yields the same number.
constexpr uint32_t blockMagic(char last)
{
    return uint32_t('b') | uint32_t('v') << 8 | uint32_t('x') << 16 | uint32_t(uint8_t(last)) << 24;
}
constexpr uint32_t endOfStream = blockMagic('$');
constexpr uint32_t rawBlock = blockMagic('-');
constexpr uint32_t lzvnBlock = blockMagic('n');
constexpr uint32_t fsePlainHeaderBlock = blockMagic('1');
constexpr uint32_t fsePackedHeaderBlock = blockMagic('2');

// The frequencies start at byte 50 and take 360 * 2 = 720 bytes, so the last one ends at byte 770,
// inside the header.
constexpr size_t plainHeaderSize = 772;
constexpr size_t packedHeaderFixedSize = 32;

// State counts must be powers of two, since spreadStates works out bit counts from their leading
// zeros.
constexpr int literalStates = 1024, lengthStates = 64, distanceStates = 256;
constexpr int literalSymbols = 256, lengthSymbols = 20, distanceSymbols = 64;
constexpr int frequencyCount = lengthSymbols * 2 + distanceSymbols + literalSymbols;

// Extra bits carried by each literal-length (L), match-length (M) and distance
// (D) symbol. A symbol's base value is the previous symbol's base plus the
// range of values the previous symbol covers.
constexpr uint8_t literalLengthBits[lengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr uint8_t matchLengthBits[lengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
// Distance symbols 0 to 3 stand for themselves, symbol 4 covers 4–5, and symbol 63 has 15 extra
// bits.
constexpr auto distanceBits = [] {
    std::array<uint8_t, distanceSymbols> bits{};
    for (int i = 0; i < distanceSymbols; ++i) bits[i] = uint8_t(i / 4);
    return bits;
}();

// For literal lengths, symbols 0 to 15 are their own value. Symbol 16 has 2 extra bits and covers
// 16–19, symbol 17 starts at 20, symbol 18 at 28, and symbol 19 at 60, reaching 315.
template <size_t N>
constexpr std::array<int32_t, N> baseValues(const uint8_t* bits)
{
    std::array<int32_t, N> base{};
    for (size_t i = 1; i < N; ++i) base[i] = base[i - 1] + (int32_t(1) << bits[i - 1]);
    return base;
}
constexpr auto literalLengthBase = baseValues<lengthSymbols>(literalLengthBits);
constexpr auto matchLengthBase = baseValues<lengthSymbols>(matchLengthBits);
constexpr auto distanceBase = baseValues<distanceSymbols>(distanceBits.data());

// Being in a state yields its symbol; the next state is stateBase plus the number read from
// stateBits bits.
struct LiteralEntry {
    uint8_t stateBits;
    uint8_t symbol;
    uint16_t stateBase;
};

struct ValueEntry {
    uint8_t totalBits;   // state bits followed by the value's extra bits
    uint8_t valueBits;
    uint16_t stateBase;
    int32_t valueBase;
};

// Both block headers, unpacked.
struct FseBlockHeader {
    // The output size the block declares, which decode compares with what was really written.
    uint32_t rawBytes = 0;
    uint32_t literalCount = 0;
    uint32_t matchCount = 0;
    uint32_t literalPayloadBytes = 0;
    uint32_t lmdPayloadBytes = 0;
    int32_t literalBits = 0;
    int32_t lmdBits = 0;
    uint16_t literalState[4] = {};
    uint16_t lengthState = 0, matchState = 0, distanceState = 0;
    // L, M, D, then literal frequencies, in the order the packed header stores them.
    uint16_t frequencies[frequencyCount] = {};
    const uint16_t* lengthFrequencies() const { return frequencies; }
    const uint16_t* matchFrequencies() const { return frequencies + lengthSymbols; }
    const uint16_t* distanceFrequencies() const { return frequencies + 2 * lengthSymbols; }
    const uint16_t* literalFrequencies() const { return frequencies + 2 * lengthSymbols + distanceSymbols; }
};

// Where decoded bytes go. Every write stops at the capacity; a write that
// reaches it reports the output full, and the caller stops reading.
struct Output {
    uint8_t* begin;
    uint8_t* pos;
    uint8_t* end;

    size_t written() const { return size_t(pos - begin); }
    size_t room() const { return size_t(end - pos); }

    // `source` may be read up to 16 bytes past `count` (the literal scratch is padded).
    bool putLiterals(const uint8_t* source, size_t count, bool sourcePadded)
    {
        // Copying in whole 16-byte steps may write up to 15 bytes too many, hence the spare room
        // asked for. A count of 20 writes 32 bytes, and the next write starts at 20 and covers the
        // surplus.
        if (sourcePadded && count + 16 <= room()) {
            for (size_t i = 0; i < count; i += 16) std::memcpy(pos + i, source + i, 16);
            pos += count;
            return pos != end;
        }
        const size_t n = std::min(count, room());
        if (n) std::memcpy(pos, source, n);
        pos += n;
        // An exact fit also returns false, as there is no room for anything more.
        return pos != end;
    }

    // The caller has checked 0 < distance <= written().
    bool putMatch(size_t distance, size_t count)
    {
        const uint8_t* from = pos - distance;
        // With a distance of at least 16, source and destination of one step cannot overlap, as
        // memcpy requires.
        if (distance >= 16 && count + 16 <= room()) {
            // Reads stay behind the bytes this loop has already written.
            for (size_t i = 0; i < count; i += 16) std::memcpy(pos + i, from + i, 16);
            pos += count;
            return pos != end;
        }
        const size_t n = std::min(count, room());
        if (distance >= n) {
            if (n) std::memcpy(pos, from, n);
        } else if (distance == 1) {
            std::memset(pos, *from, n);
        } else {
            // The copied run repeats with the distance as its period, so every
            // copy may take as many bytes as are already repeated behind it.
            size_t done = 0;
            while (done < n) {
                // The readable run behind pos grows with each copy: distance 3 and n 10 copy 3,
                // then 6, then 1 byte. Reading from the same start keeps the pattern in phase.
                const size_t chunk = std::min(n - done, done + distance);
                std::memcpy(pos + done, from, chunk);
                done += chunk;
            }
        }
        pos += n;
        return pos != end;
    }
};

enum class BlockResult { done, outputFull, invalid };

// An FSE bit stream, read from its end towards its start. The top `count` bits
// of `accum` are the next ones to be read.
struct BackwardBits {
    const uint8_t* begin = nullptr;
    const uint8_t* cursor = nullptr;
    uint64_t accum = 0;
    int count = 0;
    bool exhausted = false;

    // `extraBits` (-7..0) says how many bits of the stream's last word are unused.
    bool start(const uint8_t* first, const uint8_t* last, int32_t extraBits)
    {
        if (extraBits < -7 || extraBits > 0) return false;
        // A partly used last byte means loading 8 bytes, which leaves 57 to 63 valid bits;
        // otherwise 7 bytes give 56. Either way count stays below 64, which the shifts need.
        const size_t bytes = extraBits ? 8 : 7;
        if (size_t(last - first) < bytes) return false;
        begin = first;
        cursor = last - bytes;
        accum = 0;
        for (size_t i = 0; i < bytes; ++i) accum |= uint64_t(cursor[i]) << (8 * i);
        count = int(bytes * 8) + extraBits;
        // The unused bits above count must be zero, otherwise the stream is malformed.
        return (accum >> count) == 0;
    }

    // Tops the accumulator up to at least 56 bits, or to what the stream has left.
    void refill()
    {
        // Takes as many whole bytes as keep count at 63 or less: from 40 bits it adds 2 bytes and
        // reaches 56.
        size_t bytes = size_t(63 - count) >> 3;
        const size_t left = size_t(cursor - begin);
        if (bytes > left) bytes = left;
        if (bytes == 0) return;
        const int bits = int(bytes * 8);
        // The wide load reads the 8 bytes before cursor, so near the start of the stream the bytes
        // are taken one at a time to stay at or after begin.
        if (left >= 8) {
            accum = (accum << bits) | (load64(cursor - 8) >> (64 - bits));
            cursor -= bytes;
        } else {
            for (size_t i = 0; i < bytes; ++i) accum = (accum << 8) | *--cursor;
        }
        count += bits;
    }

    uint32_t pull(int bits)
    {
        // Running dry sets a flag that stays set until the next start. Callers can therefore test
        // it once after a group of pulls, and the zero returned meanwhile still leads to a state
        // inside the table.
        if (bits > count) {
            exhausted = true;
            return 0;
        }
        count -= bits;
        const uint64_t value = accum >> count;
        accum &= (uint64_t(1) << count) - 1;
        return uint32_t(value);
    }
};

// Lays out the states of every symbol, one contiguous run per symbol in symbol
// order. A symbol with frequency f owns f states; each maps to a new state
// base and a number of bits to read, so that together they cover all states.
// The caller has checked that the frequencies sum to at most `states`.
template <class Emit>
void spreadStates(const uint16_t* frequencies, int symbols, int states, Emit emit)
{
    int slot = 0;
    for (int symbol = 0; symbol < symbols; ++symbol) {
        const int f = frequencies[symbol];
        if (f == 0) continue;
        // With f = 3 and 64 states, k is 5 and wide is 1. The first state reads 5 bits from base
        // 32 and reaches 32–63; the other two read 4 bits from bases 0 and 16, and reach 0–15 and
        // 16–31.
        const int k = std::countl_zero(uint32_t(f)) - std::countl_zero(uint32_t(states));
        const int wide = ((2 * states) >> k) - f;   // states that read k bits; the rest read k - 1
        // When one symbol owns all states, k is 0 and wide equals f, so the k - 1 branch is not
        // entered and each state leads back to itself without reading bits.
        for (int j = 0; j < f; ++j, ++slot) {
            if (j < wide)
                emit(slot, symbol, k, ((f + j) << k) - states);
            else
                emit(slot, symbol, k - 1, (j - wide) << (k - 1));
        }
    }
}

bool frequenciesFit(const uint16_t* frequencies, int symbols, int states)
{
    // A larger sum would make spreadStates emit slots beyond the end of the table.
    int sum = 0;
    for (int i = 0; i < symbols; ++i) sum += frequencies[i];
    return sum <= states;
}

void buildValueTable(ValueEntry* table, const uint16_t* frequencies, int symbols, int states, const uint8_t* extraBits,
                     const int32_t* bases)
{
    // Frequencies may add up to less than the number of states. The slots left over must not keep
    // entries from the previous block; zeroed, they read no bits and give the value 0.
    std::memset(table, 0, sizeof(ValueEntry) * size_t(states));
    spreadStates(frequencies, symbols, states, [&](int slot, int symbol, int bits, int base) {
        table[slot] = ValueEntry{uint8_t(bits + extraBits[symbol]), extraBits[symbol], uint16_t(base), bases[symbol]};
    });
}

inline int32_t decodeValue(uint32_t& state, const ValueEntry* table, BackwardBits& in)
{
    const ValueEntry& e = table[state];
    // One pull fetches both parts, state bits above value bits. With 3 value bits, base 20 and
    // bits = 21 (binary 10101), the state moves to stateBase + 2 and the value is 20 + 5 = 25.
    const uint32_t bits = in.pull(e.totalBits);
    state = e.stateBase + (bits >> e.valueBits);
    return e.valueBase + int32_t(bits & ((uint32_t(1) << e.valueBits) - 1));
}

// One frequency of the packed header, a prefix code read from the low bits:
// ...0 (2 bits) 0–1, ..01 (3 bits) 2–3, .011 (5 bits) 4–7, 0111 (8 bits) 8–23,
// 1111 (14 bits) 24–1047.
int decodeFrequency(uint32_t bits, int& length)
{
    if ((bits & 1) == 0) {
        length = 2;
        return int((bits >> 1) & 1);
    }
    if ((bits & 2) == 0) {
        length = 3;
        return 2 + int((bits >> 2) & 1);
    }
    if ((bits & 4) == 0) {
        length = 5;
        return 4 + int((bits >> 3) & 3);
    }
    if ((bits & 8) == 0) {
        length = 8;
        return 8 + int((bits >> 4) & 15);
    }
    length = 14;
    return 24 + int((bits >> 4) & 1023);
}

// Returns the header's length on disk, or 0 when it is malformed.
size_t readPackedHeader(const uint8_t* p, size_t available, FseBlockHeader& h)
{
    if (available < packedHeaderFixedSize) return 0;
    const uint64_t w0 = load64(p + 8), w1 = load64(p + 16), w2 = load64(p + 24);
    h.rawBytes = load32(p + 4);
    h.literalCount = uint32_t(w0 & 0xfffff);
    h.literalPayloadBytes = uint32_t((w0 >> 20) & 0xfffff);
    h.matchCount = uint32_t((w0 >> 40) & 0xfffff);
    // The three-bit field holds the bit count plus 7, so 0 to 7 become -7 to 0, the range that
    // BackwardBits::start accepts.
    h.literalBits = int32_t((w0 >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[i] = uint16_t((w1 >> (10 * i)) & 0x3ff);
    h.lmdPayloadBytes = uint32_t((w1 >> 40) & 0xfffff);
    h.lmdBits = int32_t((w1 >> 60) & 7) - 7;
    const uint32_t headerSize = uint32_t(w2);
    h.lengthState = uint16_t((w2 >> 32) & 0x3ff);
    h.matchState = uint16_t((w2 >> 42) & 0x3ff);
    h.distanceState = uint16_t((w2 >> 52) & 0x3ff);
    // Checked before headerSize is used to form the end pointer below.
    if (headerSize < packedHeaderFixedSize || headerSize > available) return 0;

    const uint8_t* q = p + packedHeaderFixedSize;
    const uint8_t* end = p + headerSize;
    uint32_t accum = 0;
    int count = 0;
    for (uint16_t& frequency : h.frequencies) {
        // Filling up to at least 25 bits while bytes remain covers the longest code, 14 bits, and
        // the accumulator never exceeds 32.
        while (count <= 24 && q < end) {
            accum |= uint32_t(*q++) << count;
            count += 8;
        }
        int length = 0;
        const int value = decodeFrequency(accum, length);
        // Past the end of the data the accumulator supplies zeros that can look like a code, so
        // the length is compared with the bits really present.
        if (length > count) return 0;
        frequency = uint16_t(value);
        accum >>= length;
        count -= length;
    }
    // All header bytes must be consumed, with less than one byte of padding left over.
    if (count >= 8 || q != end) return 0;
    return headerSize;
}

size_t readPlainHeader(const uint8_t* p, size_t available, FseBlockHeader& h)
{
    if (available < plainHeaderSize) return 0;
    h.rawBytes = load32(p + 4);
    h.literalCount = load32(p + 12);
    h.matchCount = load32(p + 16);
    h.literalPayloadBytes = load32(p + 20);
    h.lmdPayloadBytes = load32(p + 24);
    // Taken as a full 32-bit number here, unlike in the packed header; BackwardBits::start refuses
    // values outside -7..0.
    h.literalBits = int32_t(load32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[i] = load16(p + 32 + 2 * i);
    h.lmdBits = int32_t(load32(p + 40));
    h.lengthState = load16(p + 44);
    h.matchState = load16(p + 46);
    h.distanceState = load16(p + 48);
    for (int i = 0; i < frequencyCount; ++i) h.frequencies[i] = load16(p + 50 + 2 * i);
    return plainHeaderSize;
}

bool withinLimits(const FseBlockHeader& h)
{
    // decodeFseBlock indexes its buffers and tables without further checks, so these limits must
    // hold before it runs. The literal count is bounded by the scratch buffer.
    if (h.literalCount > LzfseDecoder::maxLiteralsPerBlock || h.matchCount > LzfseDecoder::maxMatchesPerBlock)
        return false;
    for (uint16_t s : h.literalState)
        if (s >= literalStates) return false;
    // Needed for packed headers too: their 10-bit fields reach 1023, but the length tables have 64
    // states and the distance table 256.
    if (h.lengthState >= lengthStates || h.matchState >= lengthStates || h.distanceState >= distanceStates)
        return false;
    return frequenciesFit(h.lengthFrequencies(), lengthSymbols, lengthStates)
        && frequenciesFit(h.matchFrequencies(), lengthSymbols, lengthStates)
        && frequenciesFit(h.distanceFrequencies(), distanceSymbols, distanceStates)
        && frequenciesFit(h.literalFrequencies(), literalSymbols, literalStates);
}

// LZVN: a byte-oriented stream of opcodes, each giving some literals that
// follow the opcode and then a match at a new or the previous distance.
BlockResult decodeLzvn(const uint8_t* p, const uint8_t* end, Output& out)
{
    // Zero means that no distance has been given yet, so a match that asks for the previous one is
    // refused below.
    size_t distance = 0;
    for (;;) {
        if (p >= end) return BlockResult::invalid;   // no end-of-stream opcode
        const uint8_t op = *p;
        const size_t left = size_t(end - p);
        size_t literals = 0, match = 0;
        if (op >= 0xf0) {   // match at the previous distance
            if (op == 0xf0) {
                if (left < 2) return BlockResult::invalid;
                match = size_t(p[1]) + 16;
                p += 2;
            } else {
                match = op & 15;
                p += 1;
            }
        } else if (op >= 0xe0) {   // literals only
            if (op == 0xe0) {
                if (left < 2) return BlockResult::invalid;
                literals = size_t(p[1]) + 16;
                p += 2;
            } else {
                literals = op & 15;
                p += 1;
            }
        } else if (op >= 0xa0 && op < 0xc0) {   // medium distance: 101LLMMM DDDDDDMM DDDDDDDD
            if (left < 3) return BlockResult::invalid;
            const uint16_t w = load16(p + 1);
            literals = (op >> 3) & 3;
            // The bytes A9 16 00 give 1 literal, a match of ((1 << 2) | 2) + 3 = 9 and a distance
            // of 0x16 >> 2 = 5.
            match = ((size_t(op & 7) << 2) | (w & 3)) + 3;
            distance = w >> 2;
            p += 3;
        } else if (op >= 0x70 && op < 0x80) {
            return BlockResult::invalid;
        } else {   // LLMMMDDD: small, large or previous distance
            // The bytes 4A 05 give 1 literal, a match of 1 + 3 = 4 and a distance of (2 << 8) | 5
            // = 517. Low bits 6 keep the previous distance, and 7 takes a 16-bit distance from the
            // next two bytes.
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            switch (op & 7) {
            case 6:
                // Without literals, low bits 6 do not describe a match: such opcodes end the
                // stream, do nothing or are invalid.
                if (literals == 0) {
                    if (op == 0x06) return BlockResult::done;
                    if (op == 0x0e || op == 0x16) {   // no-operation
                        p += 1;
                        continue;
                    }
                    return BlockResult::invalid;
                }
                p += 1;
                break;
            case 7:
                if (left < 3) return BlockResult::invalid;
                distance = load16(p + 1);
                p += 3;
                break;
            default:
                if (left < 2) return BlockResult::invalid;
                distance = size_t(op & 7) << 8 | p[1];
                p += 2;
                break;
            }
        }
        if (literals) {
            // p is already past the opcode, at the first literal.
            if (literals > size_t(end - p)) return BlockResult::invalid;
            if (!out.putLiterals(p, literals, false)) return BlockResult::outputFull;
            p += literals;
        }
        if (match) {
            // Tested after the literals are written, because the distance counts back from the end
            // of those literals.
            if (distance == 0 || distance > out.written()) return BlockResult::invalid;
            if (!out.putMatch(distance, match)) return BlockResult::outputFull;
        }
    }
}

} // namespace

// Working memory that is overwritten by each FSE block and reused across calls to decode, so one
// decoder must not run on two threads at once.
struct LzfseDecoder::Scratch {
    // Literals are decoded four at a time and copied sixteen at a time.
    uint8_t literals[maxLiteralsPerBlock + 64];
    LiteralEntry literalTable[literalStates];
    ValueEntry lengthTable[lengthStates];
    ValueEntry matchTable[lengthStates];
    ValueEntry distanceTable[distanceStates];
    FseBlockHeader header;
};

namespace {

// Decodes all literals of the block into scratch first, then replays the triples, which take
// literals from there in order. The header must have passed withinLimits, and the caller must have
// checked that both payloads lie within the input.
BlockResult decodeFseBlock(LzfseDecoder::Scratch& s, const uint8_t* payload, Output& out)
{
    const FseBlockHeader& h = s.header;

    std::memset(s.literalTable, 0, sizeof s.literalTable);
    spreadStates(h.literalFrequencies(), literalSymbols, literalStates, [&](int slot, int symbol, int bits, int base) {
        s.literalTable[slot] = LiteralEntry{uint8_t(bits), uint8_t(symbol), uint16_t(base)};
    });
    buildValueTable(s.lengthTable, h.lengthFrequencies(), lengthSymbols, lengthStates, literalLengthBits,
                    literalLengthBase.data());
    buildValueTable(s.matchTable, h.matchFrequencies(), lengthSymbols, lengthStates, matchLengthBits,
                    matchLengthBase.data());
    buildValueTable(s.distanceTable, h.distanceFrequencies(), distanceSymbols, distanceStates, distanceBits.data(),
                    distanceBase.data());

    // Literals: four interleaved states over one stream.
    BackwardBits in;
    if (!in.start(payload, payload + h.literalPayloadBytes, h.literalBits)) return BlockResult::invalid;
    uint32_t state[4] = {h.literalState[0], h.literalState[1], h.literalState[2], h.literalState[3]};
    // A count that is not a multiple of 4 decodes up to three symbols too many, which land in the
    // padding of the literal buffer.
    for (uint32_t i = 0; i < h.literalCount; i += 4) {
        // Four pulls need at most 4 * 10 = 40 bits, so one refill of 56 serves the group.
        in.refill();
        for (int q = 0; q < 4; ++q) {
            const LiteralEntry& e = s.literalTable[state[q]];
            s.literals[i + q] = e.symbol;
            state[q] = e.stateBase + in.pull(e.stateBits);
        }
        if (in.exhausted) return BlockResult::invalid;
    }

    // Literal-length, match-length, distance triples.
    const uint8_t* lmd = payload + h.literalPayloadBytes;
    if (!in.start(lmd, lmd + h.lmdPayloadBytes, h.lmdBits)) return BlockResult::invalid;
    uint32_t lState = h.lengthState, mState = h.matchState, dState = h.distanceState;
    const uint8_t* literal = s.literals;
    const uint8_t* literalEnd = s.literals + h.literalCount;
    // The previous distance does not carry over from one block to the next.
    size_t distance = 0;
    for (uint32_t i = 0; i < h.matchCount; ++i) {
        // A triple takes at most 14 bits for L, 17 for M and 23 for D, 54 in all, so a single
        // refill is enough. The three pulls share one stream and must stay in this order.
        in.refill();
        const size_t literals = size_t(decodeValue(lState, s.lengthTable, in));
        const size_t match = size_t(decodeValue(mState, s.matchTable, in));
        const size_t newDistance = size_t(decodeValue(dState, s.distanceTable, in));
        if (in.exhausted) return BlockResult::invalid;
        if (newDistance) distance = newDistance;   // 0 repeats the previous distance
        // Keeps the triples from using more literals than the block decoded.
        if (literals > size_t(literalEnd - literal)) return BlockResult::invalid;
        if (literals) {
            if (!out.putLiterals(literal, literals, true)) return BlockResult::outputFull;
            literal += literals;
        }
        if (match) {
            if (distance == 0 || distance > out.written()) return BlockResult::invalid;
            if (!out.putMatch(distance, match)) return BlockResult::outputFull;
        }
    }
    return BlockResult::done;
}

} // namespace

LzfseDecoder::LzfseDecoder() : scratch_(std::make_unique<Scratch>()) {}
// Defined here because unique_ptr needs the complete Scratch type to destroy it.
LzfseDecoder::~LzfseDecoder() = default;

size_t LzfseDecoder::decodeBuffer(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t capacity)
{
    // Allocates the scratch anew for this one call; keeping a decoder object avoids that when
    // there are many buffers.
    LzfseDecoder decoder;
    return decoder.decode(source, sourceSize, destination, capacity);
}

size_t LzfseDecoder::decode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t capacity)
{
    Output out{destination, destination, destination + capacity};
    const uint8_t* p = source;
    const uint8_t* const end = source + sourceSize;
    for (;;) {
        // Tested before the next magic is read, so output that fills the buffer exactly succeeds
        // without looking for the end marker.
        if (out.pos == out.end) return capacity;
        const size_t left = size_t(end - p);
        if (left < 4) return 0;
        const uint32_t magic = load32(p);
        if (magic == endOfStream) return out.written();

        if (magic == rawBlock) {
            if (left < 8) return 0;
            const uint32_t size = load32(p + 4);
            // left is at least 8 here, so the subtraction cannot wrap around.
            if (size > left - 8) return 0;
            if (!out.putLiterals(p + 8, size, false)) return capacity;
            p += 8 + size_t(size);
            continue;
        }

        const uint8_t* const blockStart = out.pos;
        size_t rawBytes = 0;
        BlockResult result;
        if (magic == lzvnBlock) {
            if (left < 12) return 0;
            rawBytes = load32(p + 4);
            const uint32_t payloadBytes = load32(p + 8);
            if (payloadBytes > left - 12) return 0;
            result = decodeLzvn(p + 12, p + 12 + payloadBytes, out);
            // The next block is found from the declared payload size, not from where the opcode
            // loop stopped.
            p += 12 + size_t(payloadBytes);
        } else if (magic == fsePackedHeaderBlock || magic == fsePlainHeaderBlock) {
            FseBlockHeader& h = scratch_->header;
            const size_t headerSize =
                magic == fsePackedHeaderBlock ? readPackedHeader(p, left, h) : readPlainHeader(p, left, h);
            if (headerSize == 0 || !withinLimits(h)) return 0;
            // Summed in 64 bits, since two 32-bit sizes from a plain header could overflow and
            // slip under the limit.
            const uint64_t payloadBytes = uint64_t(h.literalPayloadBytes) + h.lmdPayloadBytes;
            if (payloadBytes > left - headerSize) return 0;
            rawBytes = h.rawBytes;
            result = decodeFseBlock(*scratch_, p + headerSize, out);
            p += headerSize + size_t(payloadBytes);
        } else {
            return 0;
        }
        // Comes before the size check, because a block cut short by the capacity need not match
        // its declared size.
        if (result == BlockResult::outputFull) return capacity;
        if (result == BlockResult::invalid || size_t(out.pos - blockStart) != rawBytes) return 0;
    }
}

} // namespace velorama
