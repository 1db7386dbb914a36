#pragma once

// The frames of one still or animated image file of a Craft slot, read on the
// media worker: a GIF through the GIF reader (frames composed over its
// screen), an animated PNG through FFmpeg's apng demuxer and decoder, any
// other picture through the media picture decoder. Delays are read once, at
// open: the GIF's unclamped delay, else its delay; the animated PNG's frame
// durations; 0.1 s for a frame that states none; at most 0.011 s becomes
// 0.011 s. Frames are premultiplied RGBA no larger than the media picture
// limit; sizes are checked before anything is allocated for them.
//
// One thread at a time (the worker's jobs run serially).

#include "composition/model/MediaPicture.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velorama {

class AnimatedPictureReader;
class VideoDecoder;

// A frame delay as the slots use it: 0.1 s when unknown or not finite, 0.011 s at least.
double craftImageFrameDelay(std::optional<double> stated);

class CraftImageFrameReader {
public:
    // Nothing when the file cannot be opened as a picture.
    static std::unique_ptr<CraftImageFrameReader> open(const std::filesystem::path& file);
    ~CraftImageFrameReader();
    CraftImageFrameReader(const CraftImageFrameReader&) = delete;
    CraftImageFrameReader& operator=(const CraftImageFrameReader&) = delete;

    size_t frameCount() const { return delays_.size(); }
    const std::vector<double>& delays() const { return delays_; }
    // Frame `index`, or nothing when it is out of range or cannot be decoded.
    std::optional<MediaPicture> frame(size_t index);
    // Frames decoded so far (counting re-reads), for tests.
    size_t decodedFrameCount() const { return decoded_; }

private:
    enum class Kind { still, gif, animatedPng };
    CraftImageFrameReader(std::filesystem::path file, Kind kind);
    std::optional<MediaPicture> animatedPngFrame(size_t index);

    std::filesystem::path file_;
    Kind kind_;
    std::vector<double> delays_;
    std::unique_ptr<AnimatedPictureReader> gif_;
    std::unique_ptr<VideoDecoder> png_;
    size_t pngNext_ = 0;
    size_t decoded_ = 0;
};

} // namespace velorama
