#pragma once

// Cuts a station's audio bytes into whole compressed frames: MPEG-1, 2 and 2.5
// Layer III (MP3) or ADTS (AAC). A frame counts only once the header after it
// confirms it, so stray sync-like bytes are not taken for audio; ID3v2 tags in
// front of the audio are skipped. The first frame fixes the codec, sample rate
// and channel layout: a later header that differs is treated as lost sync, and
// the framer searches on. Bytes are held only until their frame is complete.

#include "radio/RadioHTTPResponse.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace velorama {

struct CompressedFrameFormat {
    enum class Codec { mp3, aac };
    Codec codec = Codec::mp3;
    int sampleRate = 0;
    int channels = 0;          // 0: an ADTS stream that names its layout elsewhere
    int samplesPerFrame = 0;
    int aacObjectType = 0;     // AAC only: 2 for AAC-LC
    int aacRateIndex = 0;      // AAC only
    int aacChannelConfig = 0;  // AAC only

    bool operator==(const CompressedFrameFormat&) const = default;
};

struct CompressedFrame {
    std::vector<uint8_t> bytes;   // header included
    CompressedFrameFormat format;
};

// Thrown when the bytes are not a stream we can frame; `code` goes in the message.
class CompressedAudioFramingError : public std::runtime_error {
public:
    enum Code : int {
        noSync = 1,          // no confirmed frame within the search window
        oversizedTag = 2,    // an ID3v2 tag larger than 1 MiB
    };
    explicit CompressedAudioFramingError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

class CompressedAudioFramer {
public:
    static constexpr size_t syncSearchLimit = 65'536;
    static constexpr size_t maxTagBytes = 1'048'576;

    // An ADTS hint makes the framer look for AAC only; none accepts either.
    explicit CompressedAudioFramer(RadioFileTypeHint hint = RadioFileTypeHint::none) : hint_(hint) {}

    // Appends `bytes` and hands out every frame that became complete and
    // confirmed. Throws CompressedAudioFramingError once more than the search
    // window has gone by without a frame.
    void push(std::span<const uint8_t> bytes, std::vector<CompressedFrame>& frames);

    const std::optional<CompressedFrameFormat>& format() const { return format_; }
    size_t heldBytes() const { return pending_.size(); }

    // The frame whose header starts at `header` (at least 4 bytes for MP3, 7
    // for ADTS), with its length, or nothing.
    struct Header {
        CompressedFrameFormat format;
        size_t length = 0;
    };
    static std::optional<Header> parseHeader(std::span<const uint8_t> header, RadioFileTypeHint hint);

private:
    bool matchesStream(const Header& header) const;

    RadioFileTypeHint hint_;
    std::vector<uint8_t> pending_;
    size_t tagBytesToSkip_ = 0;
    size_t searchedBytes_ = 0;    // given up on since the last frame
    bool synced_ = false;
    std::optional<CompressedFrameFormat> format_;
};

} // namespace velorama
