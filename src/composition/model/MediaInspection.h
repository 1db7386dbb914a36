#pragma once

// What an imported image, animated image or video is, found from its headers
// alone (no picture or frame is decoded) and held to the import limits, and
// the frame timing of animated images that the output uses to play them.

#include "model/catalog/VisualLayer.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velorama {

class MainExecutor;
class SerialQueue;

class MediaPipelineError : public std::runtime_error {
public:
    enum class Case { unsupported, unreadable, dimensionsTooLarge, tooManyFrames, durationTooLong };

    explicit MediaPipelineError(Case kind);

    Case kind() const { return kind_; }
    // The localized message.
    std::string errorDescription() const;

    friend bool operator==(const MediaPipelineError& a, const MediaPipelineError& b) { return a.kind_ == b.kind_; }

private:
    Case kind_;
};

// A failure of the file system or of FFmpeg, passed on with the file's name
// and the library's own text.
class MediaFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Import limits.
inline constexpr int64_t mediaByteLimit = 2147483648;  // 2 GiB, included
inline constexpr int64_t mediaDimensionLimit = 16384;
inline constexpr int64_t mediaPixelLimit = 33554432;   // 2^25
inline constexpr int64_t mediaFrameLimit = 4000;
inline constexpr double mediaDurationLimit = 86400;    // one day

struct MediaInspection {
    VisualLayerKind kind = VisualLayerKind::image;  // image, animatedImage or video
    std::string typeIdentifier;                     // the content's MIME type
    std::optional<int64_t> pixelWidth;              // as displayed
    std::optional<int64_t> pixelHeight;
    std::optional<int64_t> frameCount;  // images only
    std::optional<double> duration;     // animated images and video
    bool hasAlpha = false;
    int64_t byteCount = 0;
    int rotationQuarterTurns = 0;  // clockwise, video only
    bool isMirrored = false;
    bool hasAudio = false;
    std::optional<double> nominalFrameRate;  // video only

    bool operator==(const MediaInspection&) const = default;

    // Inspects the file on the calling thread (the queue of a MediaInspector).
    // Throws MediaPipelineError, CompositionError (a file above 2 GiB) or
    // MediaFileError.
    static MediaInspection inspect(const std::filesystem::path& file);
};

// The content type (MIME type) of a media file as the inspection finds it:
// from its first bytes, else from its name's extension; nothing when neither
// names a type we read, or when the file cannot be opened. Links are not followed.
std::optional<std::string> mediaContentType(const std::filesystem::path& file);

// Inspection off the main thread: each file is inspected on the inspector's
// own serial queue and the completion runs on the main loop, with either the
// inspection or the error.
class MediaInspector {
public:
    struct Result {
        std::optional<MediaInspection> inspection;
        std::exception_ptr error;
    };

    explicit MediaInspector(MainExecutor& main);
    ~MediaInspector();
    MediaInspector(const MediaInspector&) = delete;
    MediaInspector& operator=(const MediaInspector&) = delete;

    void inspect(std::filesystem::path file, std::function<void(Result)> completion);

private:
    MainExecutor& main_;
    std::unique_ptr<SerialQueue> queue_;
};

// Fails with unreadable when a size is missing or below 1, then with
// dimensionsTooLarge when a side is above 16384 or the pixel count above 2^25.
void validatePixelDimensions(std::optional<int64_t> width, std::optional<int64_t> height);

// The delays a GIF frame states, in seconds: the unclamped delay as written
// and the delay after the reader's own clamping. Readers that only know the
// written delay give it as the unclamped value.
struct AnimatedImageFrameTiming {
    std::optional<double> unclampedDelay;
    std::optional<double> delay;
};

// The frame's delay: the unclamped delay, else the delay, else 0.1 s; at most
// 0.02 s becomes 0.02 s and a non-finite delay 0.1 s.
double animatedImageFrameDelay(const std::optional<AnimatedImageFrameTiming>& timing);
std::vector<double> animatedImageFrameDelays(std::span<const std::optional<AnimatedImageFrameTiming>> frames);
// The frame shown `seconds` into the animation, holding on the last frame.
size_t animatedImageFrameIndex(std::span<const double> delays, double seconds);

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // tightly packed rows, top first
    double presentationSeconds = 0.0;
};

// A source of decoded video frames for one file. The output's media layers and
// the node-graph visuals play video with players of their own, which take this
// contract; nothing here makes one.
class VideoFrameProvider {
public:
    virtual ~VideoFrameProvider() = default;
    // Seconds; 0 until prepared.
    virtual double duration() const = 0;
    // Frames can be handed out.
    virtual bool isReady() const = 0;
    // Opens the file for playback; done runs on the main loop, with the error when it failed.
    virtual void prepare(std::function<void(std::exception_ptr)> done) = 0;
    virtual void play(bool loops) = 0;
    virtual void seek(double seconds) = 0;
    // The newest frame due at a display time, or nothing when none is new.
    virtual std::optional<VideoFrame> frame(double displayTime) = 0;
};

} // namespace velorama
