#pragma once

// Reads the frames of a local video file as upright RGBA pictures: FFmpeg
// demuxes and decodes the first video stream (audio is never decoded) and
// libswscale converts each frame, which is then turned by the stream's
// display matrix so a video recorded on a turned phone stands upright.
//
// The file is opened without following a final symbolic link and read only
// through FFmpeg's "file" protocol, by the QuickTime/MP4 and Matroska/WebM
// demuxers alone, so a playlist or a reference movie cannot make it open
// anything else. Sizes are checked before any frame is decoded.
//
// One thread at a time.

#include "composition/model/MediaInspection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

struct VideoStreamInfo {
    int codedWidth = 0;    // the stored frames' size
    int codedHeight = 0;
    int displayWidth = 0;  // the size shown, through the display matrix
    int displayHeight = 0;
    int quarterTurns = 0;  // clockwise turns that make a stored frame upright
    bool mirrored = false;
    double duration = 0.0;    // seconds, the container's; 0 when it states none
    double frameRate = 0.0;   // 0 when unknown
};

class VideoDecoder {
public:
    // Demuxers a video file may be read by.
    static constexpr const char* allowedDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
    static constexpr int maximumSide = 16384;
    static constexpr int64_t maximumPixels = int64_t(1) << 25;

    struct Options {
        // Frames are scaled down (aspect kept) so their longest side is at most this.
        int maximumOutputSide = 2048;
        // Decoder threads; 1 keeps a decode to one core.
        int threads = 1;
        // The demuxers the file may be read by (an animated PNG reader passes "apng").
        const char* demuxers = allowedDemuxers;
    };

    // The decoder, or nothing with `error` set when the file is missing, a
    // link, not a video of an allowed container, has no decodable video
    // stream, or states a size above the limits.
    static std::unique_ptr<VideoDecoder> open(const std::filesystem::path& file, Options options,
                                              std::string* error = nullptr);
    static std::unique_ptr<VideoDecoder> open(const std::filesystem::path& file, std::string* error = nullptr)
    {
        return open(file, Options{}, error);
    }
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoStreamInfo& info() const { return info_; }
    // The size of the frames `nextFrame` returns (upright RGBA, opaque).
    int outputWidth() const;
    int outputHeight() const;

    // Moves to `seconds`: the next frame returned is the one showing at that
    // time (the last frame starting at or before it), or a later one.
    bool seek(double seconds);
    // The next frame in presentation order, written into `frame` (its pixel
    // storage is reused), or false at the end of the stream or on damage.
    bool nextFrame(VideoFrame& frame);

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
    VideoStreamInfo info_;
};

} // namespace velorama
