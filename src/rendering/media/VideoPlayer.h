#pragma once

// Plays one video clip, muted, into a texture: a decode worker reads ahead
// on its own thread, and on the main thread the player's position advances
// by host time times its rate; each advance shows the newest decoded frame
// whose time is at or before the position (late frames are dropped) by
// uploading it into the texture. Rate 0 pauses; the player never runs
// backwards. A clip that does not loop holds its last frame.
//
// `prepare` starts the worker: it opens the file, chooses the clip and
// decodes the clip's first frame; the outcome reaches the completion on the
// main loop unless the player was torn down first. Tear-down (also the
// destructor) cancels and joins the worker.
//
// Main thread.

#include "composition/model/MediaInspection.h"
#include "rendering/media/VideoDecodeWorker.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace velorama {

class MainExecutor;

namespace gpu {
class Device;
class Texture;
}

class VideoPlayer final : public VideoFrameProvider {
public:
    VideoPlayer(gpu::Device& device, MainExecutor& executor, std::filesystem::path file,
                VideoDecodeWorker::ClipChooser chooser, VideoDecodeWorker::Options options = {});
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // From the last stamped host time on; negative counts as 0.
    void setRate(double rate);
    void pause() { setRate(0.0); }
    double rate() const { return rate_; }
    // Counts the play up to `hostTime` at the current rate, without showing a frame.
    void stamp(double hostTime);
    // Back to the clip's start at `hostTime`; the frame on show stays until
    // the start's frame arrives.
    void restart(double hostTime);
    // Stamps `hostTime` and shows the frame due.
    void advance(double hostTime);
    // Ends playback: the worker is cancelled and joined, the texture released.
    void tearDown();

    double position() const { return position_; }
    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    // The media time of the frame on show, or a negative value before the first.
    double shownMediaTime() const { return shownMediaTime_; }
    // The worker holds the frame for the current position (for tests and benches).
    bool isCaughtUp() const;
    VideoStreamInfo info() const;
    VideoClip clip() const;

    // The frame-source contract.
    double duration() const override;
    bool isReady() const override { return isReady_; }
    void prepare(std::function<void(std::exception_ptr)> done) override;
    // Plays at rate 1, looping as asked when the clip has a length.
    void play(bool loops) override;
    // Shows media time `seconds` (held inside the clip) next.
    void seek(double seconds) override;
    // A copy of the frame that became due by `displayTime`, or nothing.
    std::optional<VideoFrame> frame(double displayTime) override;

private:
    bool takeDue();
    void upload(const VideoFrame& frame);

    gpu::Device& device_;
    MainExecutor& executor_;
    std::filesystem::path file_;
    VideoDecodeWorker::ClipChooser chooser_;
    VideoDecodeWorker::Options options_;
    std::shared_ptr<bool> alive_;   // expires with tear-down, so a late preparation does nothing
    std::unique_ptr<VideoDecodeWorker> worker_;
    std::shared_ptr<gpu::Texture> texture_;
    VideoTimelineFrame shown_;
    VideoClip clip_;
    double shownMediaTime_ = -1.0;
    bool isReady_ = false;
    double rate_ = 0.0;
    double position_ = 0.0;
    double lastHostTime_ = 0.0;
    bool stamped_ = false;
};

} // namespace velorama
