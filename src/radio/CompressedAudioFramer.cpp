/*
 * Cuts a byte stream of MP3 or ADTS AAC into whole frames, however the bytes are split between
 * calls. push appends to pending_, skips ID3v2 tags, and looks for a header whose successor also
 * fits before it trusts a position. From then on each frame's length leads to the next, and bytes
 * not yet used wait for the next call. The first frame emitted fixes format_, and later headers
 * must match it.
 */
#include "radio/CompressedAudioFramer.h"

#include "platform/Localization.h"

#include <algorithm>
#include <string>

namespace velorama {

namespace {

// parseAdts reads up to h[6], so parseHeader refuses anything shorter.
constexpr size_t kHeaderProbe = 7; // the longest header we read before judging a position

constexpr int kMp3Rates[4][3] = {
    {11025, 12000, 8000},  // MPEG 2.5
    {0, 0, 0},             // reserved
    {22050, 24000, 16000}, // MPEG 2
    {44100, 48000, 32000}, // MPEG 1
};
// In kbit/s, indexed by the header's four bits. Entries 0 and 15 are never used, as parseMp3
// rejects both indices first.
constexpr int kMp3BitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kMp3BitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

std::optional<CompressedAudioFramer::Header> parseMp3(std::span<const uint8_t> h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Accepts Layer III only (layer bits 1). Refusing version 1 and rate index 3 also keeps the
    // lookup inside the table and away from its zero row, which would mean a division by zero
    // below.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    const int rate = kMp3Rates[version][rateIndex];
    const int bitrate = (mpeg1 ? kMp3BitratesV1 : kMp3BitratesV2)[bitrateIndex] * 1000;
    CompressedAudioFramer::Header header;
    header.format.codec = CompressedFrameFormat::Codec::mp3;
    header.format.sampleRate = rate;
    header.format.channels = (h[3] >> 6) == 3 ? 1 : 2;
    header.format.samplesPerFrame = mpeg1 ? 1152 : 576;
    // The division must round down before the padding bit is added: MPEG 1 at 128 kbit/s and 44100
    // Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
    header.length = size_t((mpeg1 ? 144 : 72) * bitrate / rate + ((h[2] >> 1) & 1));
    return header;
}

std::optional<CompressedAudioFramer::Header> parseAdts(std::span<const uint8_t> h)
{
    // The mask also demands zero layer bits. parseMp3 wants them to be 1, so no header can pass
    // both tests.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return std::nullopt;
    const bool protectionAbsent = h[1] & 1;
    const int rateIndex = (h[2] >> 2) & 0xF;
    if (rateIndex > 12) return std::nullopt;
    const int channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
    // Thirteen bits spread over three bytes, counting the header itself: low bits 0 in h[3], then
    // 0x2E and 0x60, give 46 * 8 + 3 = 371.
    const size_t length = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
    if (length <= (protectionAbsent ? 7u : 9u)) return std::nullopt;
    CompressedAudioFramer::Header header;
    header.format.codec = CompressedFrameFormat::Codec::aac;
    header.format.sampleRate = kAdtsRates[rateIndex];
    header.format.channels = channelConfig == 7 ? 8 : channelConfig;
    // A frame holds one to four blocks of 1024 samples, and the count may vary within a stream;
    // hence sameStream leaves it out.
    header.format.samplesPerFrame = 1024 * ((h[6] & 3) + 1);
    header.format.aacObjectType = (h[2] >> 6) + 1;
    header.format.aacRateIndex = rateIndex;
    header.format.aacChannelConfig = channelConfig;
    header.length = length;
    return header;
}

// Frames of one stream share everything but their sample count.
bool sameStream(const CompressedFrameFormat& a, const CompressedFrameFormat& b)
{
    return a.codec == b.codec && a.sampleRate == b.sampleRate && a.channels == b.channels &&
           a.aacObjectType == b.aacObjectType && a.aacRateIndex == b.aacRateIndex &&
           a.aacChannelConfig == b.aacChannelConfig;
}

} // namespace

CompressedAudioFramingError::CompressedAudioFramingError(Code code)
    : std::runtime_error(localizedWith("This stream isn’t a supported MP3 or AAC broadcast (%@).", std::to_string(int(code)))),
      code_(code)
{
}

std::optional<CompressedAudioFramer::Header> CompressedAudioFramer::parseHeader(std::span<const uint8_t> header,
                                                                                RadioFileTypeHint hint)
{
    if (header.size() < kHeaderProbe) return std::nullopt;
    if (auto adts = parseAdts(header)) return adts;
    // With this hint a failed ADTS test is final; otherwise MP3 is tried next.
    if (hint == RadioFileTypeHint::adts) return std::nullopt;
    return parseMp3(header);
}

bool CompressedAudioFramer::matchesStream(const Header& header) const
{
    return !format_ || sameStream(header.format, *format_);
}

void CompressedAudioFramer::push(std::span<const uint8_t> bytes, std::vector<CompressedFrame>& frames)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const std::span<const uint8_t> all(pending_);
    size_t at = 0;
    for (;;) {
        // A tag may be longer than the bytes at hand. The remainder is kept in tagBytesToSkip_ and
        // taken from later calls.
        if (tagBytesToSkip_ > 0) {
            const size_t n = std::min(tagBytesToSkip_, all.size() - at);
            at += n;
            tagBytesToSkip_ -= n;
            if (tagBytesToSkip_ > 0) break;
            continue;
        }
        const auto rest = all.subspan(at);
        if (rest.size() < 10 && !synced_ && rest.size() >= 3 && rest[0] == 'I' && rest[1] == 'D' && rest[2] == '3')
            break; // perhaps an ID3v2 tag: wait for its header
        if (!synced_ && rest.size() >= 10 && rest[0] == 'I' && rest[1] == 'D' && rest[2] == '3' && rest[3] != 0xFF &&
            rest[4] != 0xFF && (rest[6] | rest[7] | rest[8] | rest[9]) < 0x80) {
            // Each size byte carries seven bits, which is why all four had to be below 0x80: 0, 0,
            // 2, 1 means 2 * 128 + 1 = 257. The skip adds 10 for the header and 10 more if the
            // footer flag is set.
            const size_t size = (size_t(rest[6]) << 21) | (size_t(rest[7]) << 14) | (size_t(rest[8]) << 7) | rest[9];
            if (size > maxTagBytes) throw CompressedAudioFramingError(CompressedAudioFramingError::oversizedTag);
            tagBytesToSkip_ = 10 + size + ((rest[5] & 0x10) ? 10 : 0);
            continue;
        }
        if (rest.size() < kHeaderProbe) break;
        const auto header = parseHeader(rest, hint_);
        if (header && matchesStream(*header)) {
            if (synced_) {
                if (rest.size() < header->length) break;
            } else {
                // Confirmed only by the header that follows it.
                if (rest.size() < header->length + kHeaderProbe) break;
                // Sync bits can turn up by chance inside audio data, so the next header must agree
                // too. A first frame of 418 bytes therefore waits for 425; the second frame stays
                // pending and is emitted by a later pass.
                const auto next = parseHeader(rest.subspan(header->length), hint_);
                if (next && sameStream(next->format, header->format)) synced_ = true;
            }
            if (synced_) {
                if (!format_) format_ = header->format;
                frames.push_back({std::vector<uint8_t>(rest.begin(), rest.begin() + long(header->length)), header->format});
                at += header->length;
                // The search limit applies to the bytes passed over since the last frame, not to
                // the stream as a whole.
                searchedBytes_ = 0;
                continue;
            }
        }
        // Moves on by a single byte, as a real header may start anywhere. format_ is kept, so
        // after a loss of sync only the same stream is accepted again.
        synced_ = false;
        ++at;
        if (++searchedBytes_ > syncSearchLimit) {
            // Emptied before the throw so a later push does not search the same bytes again.
            pending_.clear();
            throw CompressedAudioFramingError(CompressedAudioFramingError::noSync);
        }
    }
    // Removed once after the loop, because all and rest point into pending_ while it runs.
    pending_.erase(pending_.begin(), pending_.begin() + long(at));
}

} // namespace velorama
