#pragma once

// Turns a station's audio bytes (ICY blocks already removed) into planar float
// PCM. Our framer cuts the bytes into whole MP3 or ADTS frames; MP3 frames go
// through libmpg123 in feed mode, AAC frames through libavcodec's AAC decoder.
// Output buffers hold at most 4,096 frames, 1 or 2 channels at 8–192 kHz.
//
// The first frame fixes the format for the decoder's life. For AAC the rate
// and channel count are those the decoder reports after its first frame, so
// an HE-AAC (SBR or PS) stream plays at its full output rate and layout.
//
// Limits: at most 3 MiB of frames wait for decoding, and one `feed` may
// complete at most 65,535 of them (one that completes none is normal). Any
// failure is recorded and thrown again by every later `feed` and `nextBuffer`:
// - no frame sync: "This stream isn’t a supported MP3 or AAC broadcast (N)."
//   with N one of CompressedAudioFramingError's codes (1: no sync within the
//   first 64 KiB, 2: an ID3v2 tag over 1 MiB);
// - a format outside the limits: "This station uses an unsupported audio format.";
// - too much waiting: "The station exceeded the audio buffer limit.";
// - a decoder that cannot be made: "Audio decoder: N" (libmpg123's or
//   libavcodec's error number);
// - a frame the decoder refuses: "The radio audio couldn’t be decoded (N).";
// - AAC whose decoded layout is outside the limits: the corrupt-data error.
// Used from one thread at a time.

#include "audio/AudioPCMIngress.h"
#include "radio/CompressedAudioFramer.h"
#include "radio/RadioHTTPResponse.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

struct RadioPCMFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool operator==(const RadioPCMFormat&) const = default;
};

// Planar float samples: channel c occupies [c × frameLength, (c + 1) × frameLength).
struct RadioPCMBuffer {
    RadioPCMFormat format;
    int64_t frameLength = 0;
    std::vector<float> samples;

    const float* channel(int c) const { return samples.data() + c * frameLength; }
    float* channel(int c) { return samples.data() + c * frameLength; }
    // A view for the analysis ingress; valid while the buffer lives and stays unchanged.
    AudioPCMBufferView view() const;

private:
    mutable std::array<const float*, 2> pointers_{};
};

class RadioStreamDecoder {
public:
    static constexpr int64_t maxBufferFrames = 4096;
    static constexpr size_t maxQueuedBytes = 3'145'728;
    static constexpr size_t maxFramesPerFeed = 65'535;
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 192'000;

    explicit RadioStreamDecoder(RadioFileTypeHint hint = RadioFileTypeHint::none);
    ~RadioStreamDecoder();
    RadioStreamDecoder(const RadioStreamDecoder&) = delete;
    RadioStreamDecoder& operator=(const RadioStreamDecoder&) = delete;

    // Frames the bytes and queues the complete frames; throws as listed above.
    void feed(std::span<const uint8_t> bytes);

    // The next PCM buffer, shorter than 4,096 frames only when the queue ran
    // dry; nothing when no frame is waiting or none gave audio yet.
    std::optional<RadioPCMBuffer> nextBuffer();

    // The output format, once the first frame has been decoded.
    const std::optional<RadioPCMFormat>& format() const { return format_; }
    size_t queuedBytes() const { return queuedBytes_; }

private:
    struct Codec;
    [[noreturn]] void fail(std::exception_ptr failure);
    void openDecoder(const CompressedFrameFormat& format);
    void decode(const CompressedFrame& frame);
    void stage(const float* interleaved, const float* const* planar, int64_t frames, int channels);

    CompressedAudioFramer framer_;
    std::unique_ptr<Codec> codec_;
    std::deque<CompressedFrame> packets_;
    size_t queuedBytes_ = 0;
    std::vector<CompressedFrame> framed_;       // reused per feed
    std::array<std::vector<float>, 2> staged_;  // decoded, not yet handed out
    std::optional<RadioPCMFormat> format_;
    std::exception_ptr failure_;
};

} // namespace velorama
