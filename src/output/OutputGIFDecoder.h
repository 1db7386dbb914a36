#pragma once

// The frame reader of one animated layer, shared between the layer and the
// decode running for it on the media worker. Every decode holds the lock for
// its whole length, so the reader is used by one thread at a time.

#include "composition/model/AnimatedPictureReader.h"

#include <memory>
#include <mutex>
#include <optional>

namespace velorama {

class OutputGIFDecoder {
public:
    explicit OutputGIFDecoder(std::unique_ptr<AnimatedPictureReader> reader) : reader_(std::move(reader)) {}

    // Frame `index` at most `maximumSide` on its longer side; nothing when it
    // cannot be read. Any thread.
    std::optional<MediaPicture> image(size_t index, int maximumSide);
    // Frames decoded so far, counting re-reads.
    size_t decodedFrameCount();

private:
    std::mutex lock_;
    std::unique_ptr<AnimatedPictureReader> reader_;
};

} // namespace velorama
