/*
 * Puts one mutex around an animated picture reader, answering with no picture or a zero count when
 * there is no reader.
 */
#include "output/OutputGIFDecoder.h"

namespace velorama {

std::optional<MediaPicture> OutputGIFDecoder::image(size_t index, int maximumSide)
{
    std::lock_guard guard(lock_);
    return reader_ ? reader_->frame(index, maximumSide) : std::nullopt;
}

size_t OutputGIFDecoder::decodedFrameCount()
{
    std::lock_guard guard(lock_);
    return reader_ ? reader_->decodedFrameCount() : 0;
}

} // namespace velorama
