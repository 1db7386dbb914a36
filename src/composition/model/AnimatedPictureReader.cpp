/*
 * Decodes a GIF with giflib in two stages. open walks the records once, without decompressing
 * pixels, to fix the frame list, and closes the file again; frame then reopens it through rewind
 * and calls composeNextFrame until the wanted frame is on screen_. stream_, screen_, saved_ and
 * nextFrame_ describe one position in the file and have to change together. A failed step drops
 * the stream, so the following request starts over.
 */
#include "composition/model/AnimatedPictureReader.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velorama {

namespace {

GifFileType* openGif(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    int error = 0;
    GifFileType* gif = DGifOpenFileHandle(fd, &error);  // closes fd on failure
    return gif;
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        if (gif) DGifCloseFile(gif, nullptr);
    }
};

struct FrameControl {
    int disposal = 0;
    // Pixel indices are unsigned bytes, so -1 matches none of them.
    int transparentIndex = -1;
};

FrameControl frameControl(const GifByteType* data)
{
    FrameControl control;
    if (!data || data[0] < 4) return control;
    // The flag byte holds the disposal in bits 2 to 4 and the transparency flag in bit 0: 0x09
    // gives disposal 2 and takes the index from data[4].
    control.disposal = (data[1] >> 2) & 0x07;
    if (data[1] & 0x01) control.transparentIndex = data[4];
    return control;
}

} // namespace

struct AnimatedPictureReader::Stream {
    std::unique_ptr<GifFileType, GifCloser> gif;
    // The disposal still owed by the frame last shown, and its clipped area.
    int pendingDisposal = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::unique_ptr<AnimatedPictureReader> AnimatedPictureReader::open(const std::filesystem::path& file)
{
    std::unique_ptr<GifFileType, GifCloser> gif(openGif(file));
    if (!gif) return nullptr;
    if (!mediaPictureSizeAllowed(gif->SWidth, gif->SHeight)) return nullptr;

    std::vector<std::optional<AnimatedImageFrameTiming>> timings;
    std::optional<double> pendingDelay;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) break;  // a cut file keeps the frames before
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
            int codeSize = 0;
            GifByteType* block = nullptr;
            // The compressed blocks must be read to the end, a null block, before the next record
            // can be found.
            bool whole = DGifGetCode(gif.get(), &codeSize, &block) != GIF_ERROR;
            while (whole && block) whole = DGifGetCodeNext(gif.get(), &block) != GIF_ERROR;
            if (!whole) break;
            // Checked before adding, so a file with exactly mediaFrameLimit frames still opens.
            if (int64_t(timings.size()) == mediaFrameLimit) return nullptr;
            timings.push_back(pendingDelay ? std::optional(AnimatedImageFrameTiming{pendingDelay, std::nullopt})
                                           : std::nullopt);
            // A delay belongs to the next image only; a later one without its own control block
            // gets no timing.
            pendingDelay.reset();
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif.get(), &code, &data) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4)
                pendingDelay = double(data[2] | (data[3] << 8)) / 100.0;
            bool whole = true;
            while (whole && data) whole = DGifGetExtensionNext(gif.get(), &data) != GIF_ERROR;
            if (!whole) break;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    if (timings.empty()) return nullptr;
    return std::unique_ptr<AnimatedPictureReader>(
        new AnimatedPictureReader(file, gif->SWidth, gif->SHeight, std::move(timings)));
}

AnimatedPictureReader::AnimatedPictureReader(std::filesystem::path file, int width, int height,
                                             std::vector<std::optional<AnimatedImageFrameTiming>> timings)
    : file_(std::move(file)), screenWidth_(width), screenHeight_(height), timings_(std::move(timings))
{
}

AnimatedPictureReader::~AnimatedPictureReader() = default;

bool AnimatedPictureReader::rewind()
{
    // stream_ is set again only at the end, so any failure leaves the reader without a stream and
    // the next frame call tries anew.
    stream_.reset();
    nextFrame_ = 0;
    auto stream = std::make_unique<Stream>();
    stream->gif.reset(openGif(file_));
    // The file may have been replaced since open; another screen size would no longer fit the
    // stored dimensions.
    if (!stream->gif || stream->gif->SWidth != screenWidth_ || stream->gif->SHeight != screenHeight_) return false;
    screen_.assign(size_t(screenWidth_) * size_t(screenHeight_) * 4, 0);
    saved_.clear();
    stream_ = std::move(stream);
    return true;
}

// Needs a stream from rewind. On false, screen_ may hold a half-drawn frame, which is why frame
// discards the stream.
bool AnimatedPictureReader::composeNextFrame()
{
    GifFileType* gif = stream_->gif.get();
    const size_t rowBytes = size_t(screenWidth_) * 4;

    // What the frame before asked to leave behind once it had been shown.
    if (stream_->pendingDisposal == 2) {
        for (int y = stream_->top; y < stream_->bottom; ++y)
            std::memset(&screen_[y * rowBytes + size_t(stream_->left) * 4], 0,
                        size_t(stream_->right - stream_->left) * 4);
    } else if (stream_->pendingDisposal == 3 && saved_.size() == screen_.size()) {
        screen_ = saved_;
    }
    stream_->pendingDisposal = 0;

    // Starts fresh for each image, so a frame without a control block keeps its area and has no
    // transparent index.
    FrameControl control;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) return false;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE) control = frameControl(data);
            while (data)
                if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return false;
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;

    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int frameWidth = desc.Width;
    const int frameHeight = desc.Height;
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    // Both edges are clamped on their own: on a screen 100 wide, a frame at 90 with width 20
    // covers columns 90 to 99, and one wholly outside covers none.
    const int left = std::clamp(desc.Left, 0, screenWidth_);
    const int top = std::clamp(desc.Top, 0, screenHeight_);
    const int right = std::clamp(desc.Left + frameWidth, 0, screenWidth_);
    const int bottom = std::clamp(desc.Top + frameHeight, 0, screenHeight_);

    // The copy has to follow the previous frame's disposal and precede the first pixel drawn.
    if (control.disposal == 3) saved_ = screen_;

    // Rows come in file order; an interlaced frame sends them in four passes.
    std::vector<GifPixelType> line(static_cast<size_t>(frameWidth));
    // With 10 rows the passes bring 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr int passStart[] = {0, 4, 2, 1};
    static constexpr int passStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? passStart[pass] : 0;
        const int step = desc.Interlace ? passStep[pass] : 1;
        for (int row = start; row < frameHeight; row += step) {
            // Rows outside the screen are read too, since the decoder hands lines out strictly in
            // sequence.
            if (DGifGetLine(gif, line.data(), frameWidth) == GIF_ERROR) return false;
            const int y = desc.Top + row;
            if (y < top || y >= bottom) continue;
            uint8_t* out = &screen_[size_t(y) * rowBytes];
            for (int x = left; x < right; ++x) {
                const int index = line[size_t(x - desc.Left)];
                if (index == control.transparentIndex) continue;
                if (!colours || index >= colours->ColorCount) continue;
                const GifColorType& c = colours->Colors[index];
                uint8_t* pixel = out + size_t(x) * 4;
                pixel[0] = c.Red;
                pixel[1] = c.Green;
                pixel[2] = c.Blue;
                pixel[3] = 255;
            }
        }
    }
    stream_->pendingDisposal = control.disposal;
    stream_->left = left;
    stream_->top = top;
    stream_->right = right;
    stream_->bottom = bottom;
    ++nextFrame_;
    ++decodedFrames_;
    return true;
}

std::optional<MediaPicture> AnimatedPictureReader::frame(size_t index, int maximumSide)
{
    if (index >= timings_.size()) return std::nullopt;
    // The screen holds frame nextFrame_ − 1; anything behind it needs the file from the top.
    if (!stream_ || nextFrame_ == 0 || index + 1 < nextFrame_)
        if (!rewind()) return std::nullopt;
    // Each frame builds on the one before, so those between are composed as well. With frame 4 on
    // screen, asking for 4 decodes nothing, 7 decodes three frames, and 2 rewinds and decodes
    // three.
    while (nextFrame_ < index + 1) {
        if (!composeNextFrame()) {
            stream_.reset();
            nextFrame_ = 0;
            return std::nullopt;
        }
    }
    MediaPicture picture;
    picture.width = screenWidth_;
    picture.height = screenHeight_;
    // A copy, because the next frame has to be drawn over the full-size straight pixels.
    picture.rgba = screen_;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const unsigned a = picture.rgba[i + 3];
        if (a == 255) continue;
        // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255, so 100, while at alpha
        // 0 the result stays 0.
        for (size_t c = 0; c < 3; ++c) picture.rgba[i + c] = uint8_t((picture.rgba[i + c] * a + 127) / 255);
    }
    return fittingMediaPicture(std::move(picture), maximumSide);
}

} // namespace velorama
