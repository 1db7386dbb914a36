#pragma once

// Reads the frames of a GIF one at a time, composing each over the logical
// screen as the format says: a frame is clipped to the screen, its transparent
// index leaves the pixel below, and after it is shown its area is kept, cleared
// to transparent or given back as it was before the frame (disposal 0/1, 2, 3).
// Asking for the next frames goes on from the composed screen; asking for a
// frame behind it reads the file again from the start. Only the screen (and a
// copy for "previous" disposal) is held, never every frame.
//
// Not thread-safe: callers serialise access.

#include "composition/model/MediaInspection.h"
#include "composition/model/MediaPicture.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velorama {

class AnimatedPictureReader {
public:
    // Nothing when the file cannot be opened, is not a GIF, has no frame, or
    // its screen is above the import limits (checked before anything is
    // allocated for it). The frame list and timings come from one pass over
    // the records without decoding.
    static std::unique_ptr<AnimatedPictureReader> open(const std::filesystem::path& file);
    ~AnimatedPictureReader();
    AnimatedPictureReader(const AnimatedPictureReader&) = delete;
    AnimatedPictureReader& operator=(const AnimatedPictureReader&) = delete;

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    size_t frameCount() const { return timings_.size(); }
    // The delays as the file states them, one per frame.
    const std::vector<std::optional<AnimatedImageFrameTiming>>& timings() const { return timings_; }

    // The screen after frame `index`, shrunk to at most `maximumSide`; nothing
    // when the frame cannot be read (the reader starts again from the top on
    // the next call).
    std::optional<MediaPicture> frame(size_t index, int maximumSide = mediaPictureMaximumSide);

    // Frames decoded since opening, counting re-reads, for tests and benchmarks.
    size_t decodedFrameCount() const { return decodedFrames_; }

private:
    struct Stream;
    AnimatedPictureReader(std::filesystem::path file, int width, int height,
                          std::vector<std::optional<AnimatedImageFrameTiming>> timings);
    bool rewind();
    bool composeNextFrame();

    std::filesystem::path file_;
    int screenWidth_;
    int screenHeight_;
    std::vector<std::optional<AnimatedImageFrameTiming>> timings_;
    std::unique_ptr<Stream> stream_;
    std::vector<uint8_t> screen_;  // straight RGBA
    std::vector<uint8_t> saved_;   // the screen before a "previous" frame
    size_t nextFrame_ = 0;         // the frame composeNextFrame reads
    size_t decodedFrames_ = 0;
};

} // namespace velorama
