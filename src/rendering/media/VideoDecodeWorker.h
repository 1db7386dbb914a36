#pragma once

// Decodes a video clip ahead of its playback on a thread of its own. The
// thread opens the file, chooses the clip from what the stream states, seeks
// to the clip's start and decodes the first frame (the preparation), then
// keeps a few frames decoded ahead. A looping clip is read over and over; a
// clip that does not loop ends at its end.
//
// Frames are placed on the clip's timeline: seconds of play since the clip
// started, counting every pass of a loop, so a player only compares its own
// position with the frames' times. A restart drops every decoded frame and
// starts the timeline again from the clip's start.
//
// The controls and reads are for one other thread (the player's); the
// destructor cancels and joins the thread.

#include "rendering/media/VideoDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velorama {

// Media seconds; an empty clip (end ≤ start) shows its first frame only.
struct VideoClip {
    double start = 0.0;
    double end = 0.0;
    bool loops = false;
    bool operator==(const VideoClip&) const = default;
};

struct VideoTimelineFrame {
    double timelineTime = 0.0;   // seconds of play since the clip started
    VideoFrame frame;
};

class VideoDecodeWorker {
public:
    enum class Status { preparing, ready, failed };
    using ClipChooser = std::function<VideoClip(const VideoStreamInfo&)>;
    // Runs on the worker's thread once, when the preparation ends either way.
    using Prepared = std::function<void(Status)>;

    struct Options {
        size_t queueCapacity = 4;
        VideoDecoder::Options decoder;
    };

    VideoDecodeWorker(std::filesystem::path file, ClipChooser chooser, Prepared prepared, Options options);
    VideoDecodeWorker(std::filesystem::path file, ClipChooser chooser, Prepared prepared)
        : VideoDecodeWorker(std::move(file), std::move(chooser), std::move(prepared), Options{})
    {
    }
    ~VideoDecodeWorker();
    VideoDecodeWorker(const VideoDecodeWorker&) = delete;
    VideoDecodeWorker& operator=(const VideoDecodeWorker&) = delete;

    // Stops decoding and joins the thread; decoded frames are dropped.
    void cancel();

    Status status() const;
    // What the stream states and the clip chosen; meaningful once ready.
    VideoStreamInfo info() const;
    VideoClip clip() const;
    std::string error() const;

    // Plays the clip again from its start, or from media time `from` (held
    // inside the clip); the timeline then reads from − start.
    void restart(std::optional<double> from = std::nullopt);
    // Whether the clip plays over and over from now on (a clip without length never does).
    void setLooping(bool loops);
    // Moves into `into` the newest decoded frame at or before `position` on
    // the timeline, dropping the older ones (they are late); the storage
    // `into` held is reused. False when no frame is due.
    bool takeFrame(double position, VideoTimelineFrame& into);
    // True when a frame after `position` is decoded, or nothing more will be.
    bool isCaughtUp(double position) const;

private:
    void run();
    // Decodes the next frame of the clip into `frame`, looping as needed;
    // false at the end of a clip that does not loop, or on damage.
    bool decodeNext(VideoDecoder& decoder, VideoTimelineFrame& frame, uint64_t& pass);

    const std::filesystem::path file_;
    const ClipChooser chooser_;
    const Prepared prepared_;
    const Options options_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Status status_ = Status::preparing;
    VideoStreamInfo info_;
    VideoClip clip_;
    std::string error_;
    std::deque<VideoTimelineFrame> queue_;
    std::vector<std::vector<uint8_t>> spare_;   // picture storage to reuse
    uint64_t epoch_ = 0;                        // raised by every restart
    std::optional<double> restartFrom_;
    std::atomic<bool> loops_{false};
    bool finished_ = false;                     // the current pass decoded its last frame
    bool cancelled_ = false;
    std::thread thread_;
};

} // namespace velorama
