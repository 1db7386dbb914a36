/*
 * Turns an image file into numbered frames with one delay each. open picks the route from the
 * file's content type and fills delays_ straight away, so the size of that list is the frame count
 * that frame checks its index against. Pixels are decoded on demand, one picture per call. The
 * animated PNG route carries its position (png_ and pngNext_) from call to call, so the order of
 * requests decides how much it has to decode.
 */
#include "craft/renderer/CraftImageFrameReader.h"

#include "composition/model/AnimatedPictureReader.h"
#include "composition/model/MediaInspection.h"
#include "rendering/media/MediaPacketScan.h"
#include "rendering/media/VideoDecoder.h"

#include <cmath>

namespace velorama {

// Zero and negative delays land on 0.011, while NaN and infinity count as unknown and give 0.1, so
// the sum over one or more frames is positive.
double craftImageFrameDelay(std::optional<double> stated)
{
    double delay = stated && std::isfinite(*stated) ? *stated : 0.1;
    return delay <= 0.011 ? 0.011 : delay;
}

CraftImageFrameReader::CraftImageFrameReader(std::filesystem::path file, Kind kind)
    : file_(std::move(file)), kind_(kind)
{
}

CraftImageFrameReader::~CraftImageFrameReader() = default;

std::unique_ptr<CraftImageFrameReader> CraftImageFrameReader::open(const std::filesystem::path& file)
{
    const auto type = mediaContentType(file);
    if (!type) return nullptr;
    if (*type == "image/gif") {
        auto gif = AnimatedPictureReader::open(file);
        if (!gif) return nullptr;
        std::unique_ptr<CraftImageFrameReader> reader(new CraftImageFrameReader(file, Kind::gif));
        for (const auto& timing : gif->timings()) {
            std::optional<double> stated;
            if (timing) stated = timing->unclampedDelay ? timing->unclampedDelay : timing->delay;
            reader->delays_.push_back(craftImageFrameDelay(stated));
        }
        reader->gif_ = std::move(gif);
        return reader;
    }
    if (*type == "image/png") {
        // A PNG with an animation control chunk opens with the apng demuxer;
        // any other PNG does not and is read as a still.
        if (auto scan = scanMediaPackets(file, "apng", size_t(mediaFrameLimit)); scan && scan->frameDurations.size() > 1) {
            std::unique_ptr<CraftImageFrameReader> reader(new CraftImageFrameReader(file, Kind::animatedPng));
            for (const auto& duration : scan->frameDurations) reader->delays_.push_back(craftImageFrameDelay(duration));
            return reader;
        }
    }
    // A PNG whose scan fails or finds a single frame falls through to here and is read as a still.
    if (type->rfind("image/", 0) != 0) return nullptr;
    std::unique_ptr<CraftImageFrameReader> reader(new CraftImageFrameReader(file, Kind::still));
    reader->delays_.push_back(0.1);
    return reader;
}

std::optional<MediaPicture> CraftImageFrameReader::frame(size_t index)
{
    if (index >= delays_.size()) return std::nullopt;
    std::optional<MediaPicture> picture;
    switch (kind_) {
    case Kind::still: picture = decodeMediaPicture(file_); break;
    case Kind::gif: picture = gif_->frame(index); break;
    case Kind::animatedPng: picture = animatedPngFrame(index); break;
    }
    if (picture) ++decoded_;
    return picture;
}

std::optional<MediaPicture> CraftImageFrameReader::animatedPngFrame(size_t index)
{
    VideoDecoder::Options options;
    options.demuxers = "apng";
    options.maximumOutputSide = mediaPictureMaximumSide;
    // The decoder is read forward only, so an index below pngNext_ means reopening it and decoding
    // from frame 0. With pngNext_ at 5, asking for 6 decodes frames 5 and 6; asking for 2 reopens
    // and decodes 0, 1 and 2.
    if (!png_ || index < pngNext_) {
        png_ = VideoDecoder::open(file_, options);
        pngNext_ = 0;
        if (!png_) return std::nullopt;
    }
    VideoFrame frame;
    while (pngNext_ <= index) {
        if (!png_->nextFrame(frame)) {
            // Dropping the decoder makes the next call start again from frame 0 instead of going
            // on after a failure.
            png_.reset();
            return std::nullopt;
        }
        ++pngNext_;
    }
    MediaPicture picture{frame.width, frame.height, std::move(frame.rgba)};
    // The decoder's pixels are straight; slots take premultiplied ones.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        // Rounds to the nearest value: 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
        const unsigned a = picture.rgba[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) picture.rgba[i + c] = uint8_t((picture.rgba[i + c] * a + 127) / 255);
    }
    return picture;
}

} // namespace velorama
