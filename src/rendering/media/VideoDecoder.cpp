/*
 * Reads a video file through FFmpeg and hands out its frames one at a time as upright RGBA
 * pictures. Opening picks the video stream, checks its size and works out the turn, the mirroring
 * and the reduced output size once for all frames. Each request for a frame then feeds packets to
 * the codec until a picture comes out, scales it and, where needed, turns it. Seeking lands on an
 * earlier point of the stream and leaves a target time behind, which the next request uses to pass
 * over frames that end before it.
 */
#include "rendering/media/VideoDecoder.h"

#include "rendering/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace velorama {

namespace {

// Seconds from the container's own duration, else from its longest stream: 450000 ticks of 1/90000
// s give 5. The result is 0 when neither is stated.
double containerDuration(const AVFormatContext* context)
{
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) return double(context->duration) / AV_TIME_BASE;
    double longest = 0.0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return std::isfinite(longest) ? longest : 0.0;
}

} // namespace

// Owns the FFmpeg objects. The destructor also has to cope with a half-built state, because open()
// can give up at any step; the free functions accept null pointers.
struct VideoDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    double frameDuration = 0.0;
    // NaN means that no seek is pending; otherwise the time in seconds that the next delivered
    // frame must reach.
    double skipBefore = std::numeric_limits<double>::quiet_NaN();
    bool flushed = false;   // the end of the packets was sent to the decoder
    int scaledWidth = 0;    // the stored frame after scaling, before turning
    int scaledHeight = 0;
    // Holds the scaled picture before it is turned, and is kept between frames to save
    // allocations.
    std::vector<uint8_t> unturned;

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoDecoder::~VideoDecoder() = default;

// Each failure returns null and, if `error` is given, fills it with the file's name and the
// reason; whatever was set up until then is freed with `state`.
std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::filesystem::path& file, Options options,
                                                 std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<VideoDecoder> {
        if (error) *error = file.filename().string() + ": " + why;
        return nullptr;
    };
    auto state = std::make_unique<State>();
    std::string why;
    state->format = openMediaInput(file, options.demuxers ? options.demuxers : allowedDemuxers, why);
    if (!state->format) return fail(why);
    AVFormatContext* format = state->format;
    // Reads ahead in the file where needed to fill in stream details that its header does not
    // state.
    if (avformat_find_stream_info(format, nullptr) < 0) return fail("the streams cannot be read");

    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return fail("no decodable video stream");
    AVStream* video = format->streams[stream];
    // Cover art in an audio file is listed as a video stream but is only a still picture.
    if (video->disposition & AV_DISPOSITION_ATTACHED_PIC) return fail("no video stream");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;   // audio is never read

    const int width = video->codecpar->width;
    const int height = video->codecpar->height;
    if (width < 1 || height < 1) return fail("no frame size");
    // Tested on the stored size, because the codec decodes at full size whatever the output is
    // reduced to. The product is taken in 64 bits so that it cannot overflow.
    if (width > maximumSide || height > maximumSide || int64_t(width) * int64_t(height) > maximumPixels)
        return fail("the frames are too large");

    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, video->codecpar) < 0)
        return fail("the decoder cannot be set up");
    // A count of 0 would let FFmpeg choose the number of threads itself.
    state->codec->thread_count = std::max(options.threads, 1);
    if (avcodec_open2(state->codec, decoder, nullptr) < 0) return fail("the decoder cannot be opened");
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) return fail("out of memory");
    state->stream = stream;
    state->timeBase = av_q2d(video->time_base);

    VideoStreamInfo info;
    info.codedWidth = width;
    info.codedHeight = height;
    size_t sideSize = 0;
    if (const uint8_t* side = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
        side && sideSize >= 9 * sizeof(int32_t)) {
        int32_t matrix[9];
        std::memcpy(matrix, side, sizeof matrix);
        // A reflected matrix is a mirror followed by a turn.
        const double determinant = double(matrix[0]) * matrix[4] - double(matrix[1]) * matrix[3];
        // A negative determinant of the upper left 2 × 2 part marks a reflection. Flipping the
        // matrix back leaves a pure rotation, from which the angle can be read.
        if (determinant < 0) {
            info.mirrored = true;
            av_display_matrix_flip(matrix, 1, 0);
        }
        const double counterClockwise = av_display_rotation_get(matrix);
        if (std::isfinite(counterClockwise)) {
            // FFmpeg gives the angle counterclockwise and quarterTurns counts clockwise, so −90°
            // becomes 1 turn. The double modulo keeps the result in 0 to 3: 90° gives −1, then 3.
            // A matrix without a finite angle leaves the turns as they were.
            const long turns = std::lround(-counterClockwise / 90.0);
            info.quarterTurns = int(((turns % 4) + 4) % 4);
        }
    }
    // An odd number of quarter turns swaps the sides: 1920 × 1080 is shown as 1080 × 1920.
    const bool sideways = info.quarterTurns % 2 == 1;
    info.displayWidth = sideways ? height : width;
    info.displayHeight = sideways ? width : height;
    info.duration = containerDuration(format);
    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) info.frameRate = av_q2d(rate);
    state->frameDuration = info.frameRate > 0 ? 1.0 / info.frameRate : 0.0;

    // Pictures are only ever reduced: 3840 × 2160 with a limit of 1280 gives 1280 × 720. A limit
    // of 0 or less means none, and very thin pictures keep at least one pixel.
    const int longest = std::max(width, height);
    const double scale = longest > options.maximumOutputSide && options.maximumOutputSide > 0
        ? double(options.maximumOutputSide) / double(longest)
        : 1.0;
    state->scaledWidth = std::max(1, int(std::lround(width * scale)));
    state->scaledHeight = std::max(1, int(std::lround(height * scale)));

    std::unique_ptr<VideoDecoder> result(new VideoDecoder(std::move(state)));
    result->info_ = info;
    return result;
}

// The scaled size is that of the unturned picture, so odd turns read the other side.
int VideoDecoder::outputWidth() const
{
    return info_.quarterTurns % 2 ? state_->scaledHeight : state_->scaledWidth;
}

int VideoDecoder::outputHeight() const
{
    return info_.quarterTurns % 2 ? state_->scaledWidth : state_->scaledHeight;
}

bool VideoDecoder::seek(double seconds)
{
    State& s = *state_;
    if (!std::isfinite(seconds)) return false;
    seconds = std::max(seconds, 0.0);
    // Rounded down to the stream's ticks so the target is not after the time asked for: 2.5 s at
    // 1/90000 is 225000. The backward flag then asks for a key frame at or before it, from which
    // decoding can begin.
    const int64_t target = s.timeBase > 0 ? int64_t(std::floor(seconds / s.timeBase)) : 0;
    int result = av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD);
    // Streams that cannot be sought by time are taken back to the first byte.
    if (result < 0) result = av_seek_frame(s.format, s.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
    // Drops pictures of the old position and lets a codec that was already drained take packets
    // again; `flushed` has to be cleared with it.
    avcodec_flush_buffers(s.codec);
    s.flushed = false;
    s.skipBefore = seconds;
    return result >= 0;
}

// Asks the codec for a picture first and reads a packet only when it wants more input, since one
// packet need not give exactly one frame. Returns false at the end and on errors that stop
// decoding.
bool VideoDecoder::nextFrame(VideoFrame& out)
{
    State& s = *state_;
    while (true) {
        const int received = avcodec_receive_frame(s.codec, s.frame);
        if (received == AVERROR_EOF) return false;
        if (received == AVERROR(EAGAIN)) {
            if (s.flushed) return false;
            const int read = av_read_frame(s.format, s.packet);
            if (read < 0) {
                // The null packet makes the codec release the pictures it still holds back for
                // reordering. A read error is handled like the end of the file.
                avcodec_send_packet(s.codec, nullptr);
                s.flushed = true;
                continue;
            }
            if (s.packet->stream_index == s.stream) {
                const int sent = avcodec_send_packet(s.codec, s.packet);
                av_packet_unref(s.packet);
                // A damaged packet is passed over and decoding goes on with the next one.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return false;
            } else {
                av_packet_unref(s.packet);
            }
            continue;
        }
        if (received < 0) return false;

        const int64_t stamp = s.frame->best_effort_timestamp != AV_NOPTS_VALUE ? s.frame->best_effort_timestamp
                                                                               : s.frame->pts;
        const double time = stamp != AV_NOPTS_VALUE ? double(stamp) * s.timeBase : 0.0;
        // After a seek, frames that end before the target are passed over unconverted.
        if (!std::isnan(s.skipBefore) && time + s.frameDuration <= s.skipBefore + 1e-4) {
            // With a target of 2.5 and frames of 0.04 s, the frame at 2.44 ends at 2.48 and is
            // dropped; the one at 2.48 lasts until 2.52 and is kept, being the picture on show at
            // the target.
            av_frame_unref(s.frame);
            continue;
        }
        s.skipBefore = std::numeric_limits<double>::quiet_NaN();
        if (s.frame->width != info_.codedWidth || s.frame->height != info_.codedHeight) {
            // A stream whose size changes midway is not followed.
            av_frame_unref(s.frame);
            return false;
        }

        // The context is reused while sizes and pixel format stay the same and replaced when they
        // change, so the format is taken from each frame.
        s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height, AVPixelFormat(s.frame->format),
                                        s.scaledWidth, s.scaledHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
        if (!s.scaler) {
            av_frame_unref(s.frame);
            return false;
        }
        const bool turned = info_.quarterTurns != 0 || info_.mirrored;
        const size_t bytes = size_t(s.scaledWidth) * size_t(s.scaledHeight) * 4;
        // An upright picture is scaled straight into the caller's buffer, which saves a copy.
        std::vector<uint8_t>& target = turned ? s.unturned : out.rgba;
        target.resize(bytes);
        uint8_t* planes[4] = {target.data(), nullptr, nullptr, nullptr};
        int strides[4] = {s.scaledWidth * 4, 0, 0, 0};
        sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
        av_frame_unref(s.frame);

        out.presentationSeconds = time;
        out.width = outputWidth();
        out.height = outputHeight();
        if (turned) {
            out.rgba.resize(bytes);
            const int w = s.scaledWidth;
            const int h = s.scaledHeight;
            const int ow = outputWidth();
            const int oh = outputHeight();
            // Pixels are moved as whole 32-bit units, so the order of their bytes does not matter.
            const auto* source = reinterpret_cast<const uint32_t*>(s.unturned.data());
            auto* destination = reinterpret_cast<uint32_t*>(out.rgba.data());
            for (int oy = 0; oy < oh; ++oy) {
                for (int ox = 0; ox < ow; ++ox) {
                    // Undo the clockwise turn, then the mirror.
                    int mx = ox, my = oy;
                    // For each output pixel this finds the stored one. With w = 4, h = 2 and one
                    // turn, the output is 2 × 4 and its top left pixel reads mx = 0, my = 1, the
                    // stored bottom left. If the picture is mirrored too, column 0 becomes column
                    // 3.
                    switch (info_.quarterTurns) {
                    case 1: mx = oy, my = h - 1 - ox; break;
                    case 2: mx = w - 1 - ox, my = h - 1 - oy; break;
                    case 3: mx = w - 1 - oy, my = ox; break;
                    default: break;
                    }
                    const int sx = info_.mirrored ? w - 1 - mx : mx;
                    destination[size_t(oy) * size_t(ow) + size_t(ox)] = source[size_t(my) * size_t(w) + size_t(sx)];
                }
            }
        }
        return true;
    }
}

} // namespace velorama
