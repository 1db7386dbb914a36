#pragma once

// Takes the ICY metadata blocks out of a station's response body. With an
// interval N > 0 the body repeats N audio bytes, a length byte L, then L × 16
// bytes of metadata text; with N < 1 all of it is audio. The state carries
// across chunks, so a block may be split anywhere. The latest "StreamTitle='…';"
// found is kept as plain text: read as UTF-8 (else Latin-1), without control
// characters, at most 512 code points. Show it as text, never as a format.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velorama {

class ICYAudioDemultiplexer {
public:
    static constexpr size_t maxTitleCodePoints = 512;

    explicit ICYAudioDemultiplexer(int64_t interval = 0) : interval_(interval), remainingAudio_(interval) {}

    int64_t interval() const { return interval_; }
    const std::optional<std::string>& title() const { return title_; }

    // The audio bytes of `chunk` (possibly none), appended to `audio`.
    void consume(std::span<const uint8_t> chunk, std::vector<uint8_t>& audio);
    std::vector<uint8_t> consume(std::span<const uint8_t> chunk);

    // The stream title in one metadata block, if it names one.
    static std::optional<std::string> streamTitle(std::span<const uint8_t> metadata);

private:
    void finishBlock();

    int64_t interval_;
    int64_t remainingAudio_;
    int64_t remainingMetadata_ = 0;
    bool expectsLength_ = false;
    std::vector<uint8_t> metadata_;
    std::optional<std::string> title_;
};

} // namespace velorama
