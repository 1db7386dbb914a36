/*
 * Turns host time into a position within a clip and fetches the decoded frame due there. The first
 * finite host time only sets a baseline; later ones add the time passed times the rate, and the
 * worker is then asked for a frame at that position. Positions count from the clip's start,
 * whereas `seek` takes media time. `advance` uploads the frame it gets, `frame` returns a copy,
 * and both take it through `shown_`. No frame is fetched until `prepare` has made the worker.
 */
#include "rendering/media/VideoPlayer.h"

#include "platform/MainExecutor.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velorama {

VideoPlayer::VideoPlayer(gpu::Device& device, MainExecutor& executor, std::filesystem::path file,
                         VideoDecodeWorker::ClipChooser chooser, VideoDecodeWorker::Options options)
    : device_(device),
      executor_(executor),
      file_(std::move(file)),
      chooser_(std::move(chooser)),
      options_(options),
      alive_(std::make_shared<bool>(true))
{
}

VideoPlayer::~VideoPlayer() { tearDown(); }

void VideoPlayer::prepare(std::function<void(std::exception_ptr)> done)
{
    // After tear-down `alive_` is null, so a player cannot be prepared again; a repeated call
    // returns without calling `done`.
    if (worker_ || !alive_) return;
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& executor = executor_;
    auto prepared = [this, alive, &executor, done = std::move(done)](VideoDecodeWorker::Status status) {
        // The worker's callback uses its captures alone; the player is touched in the posted task,
        // after the check that no tear-down came first.
        executor.post([this, alive, status, done] {
            if (alive.expired()) return;
            isReady_ = status == VideoDecodeWorker::Status::ready;
            std::exception_ptr failure;
            if (isReady_) {
                clip_ = worker_->clip();
            } else {
                rate_ = 0.0;
                failure = std::make_exception_ptr(std::runtime_error(worker_->error()));
            }
            if (done) done(failure);
        });
    };
    worker_ = std::make_unique<VideoDecodeWorker>(file_, chooser_, std::move(prepared), options_);
}

void VideoPlayer::setRate(double rate) { rate_ = std::isfinite(rate) && rate > 0.0 ? rate : 0.0; }

void VideoPlayer::stamp(double hostTime)
{
    if (!std::isfinite(hostTime)) return;
    // From 10.0 to 10.5 at rate 2 the position gains 1.0. An earlier host time adds nothing and
    // leaves the baseline, so no span counts twice.
    if (stamped_ && hostTime > lastHostTime_) position_ += (hostTime - lastHostTime_) * rate_;
    if (!stamped_ || hostTime > lastHostTime_) lastHostTime_ = hostTime;
    stamped_ = true;
    // A clip that does not loop holds at its end instead of running on.
    if (isReady_ && !clip_.loops) position_ = std::min(position_, std::max(clip_.end - clip_.start, 0.0));
}

void VideoPlayer::restart(double hostTime)
{
    position_ = 0.0;
    lastHostTime_ = hostTime;
    // A non-finite time leaves no baseline; the next finite stamp sets one and adds nothing.
    stamped_ = std::isfinite(hostTime);
    if (worker_) worker_->restart();
}

bool VideoPlayer::takeDue()
{
    if (!worker_ || !worker_->takeFrame(position_, shown_)) return false;
    shownMediaTime_ = shown_.frame.presentationSeconds;
    return true;
}

void VideoPlayer::advance(double hostTime)
{
    stamp(hostTime);
    if (takeDue()) upload(shown_.frame);
}

void VideoPlayer::upload(const VideoFrame& frame)
{
    // Widening before multiplying keeps large sizes from overflowing int; a 1920 by 1080 frame
    // needs 8,294,400 bytes.
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.size() < size_t(frame.width) * size_t(frame.height) * 4)
        return;
    const auto width = uint32_t(frame.width);
    const auto height = uint32_t(frame.height);
    if (!texture_ || texture_->width() != width || texture_->height() != height) {
        texture_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm_srgb, width, height, gpu::textureUsageShaderRead, "Velorama video frame"));
        if (!texture_) return;
    }
    device_.replaceRegion(*texture_, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, frame.rgba.data(),
                          size_t(width) * 4);
}

bool VideoPlayer::isCaughtUp() const { return !worker_ || worker_->isCaughtUp(position_); }

VideoStreamInfo VideoPlayer::info() const { return worker_ ? worker_->info() : VideoStreamInfo{}; }

VideoClip VideoPlayer::clip() const { return clip_; }

double VideoPlayer::duration() const { return isReady_ && worker_ ? worker_->info().duration : 0.0; }

void VideoPlayer::play(bool loops)
{
    if (worker_) worker_->setLooping(loops && clip_.end > clip_.start);
    clip_.loops = loops && clip_.end > clip_.start;
    setRate(1.0);
}

void VideoPlayer::seek(double seconds)
{
    if (!worker_ || !std::isfinite(seconds)) return;
    const double latest = std::max(clip_.end, clip_.start);
    // For a clip from 4 to 10 seconds, media time 7 becomes position 3 and 20 becomes 6. `latest`
    // keeps the upper bound from falling below the lower, which std::clamp requires.
    position_ = std::clamp(seconds, clip_.start, latest) - clip_.start;
    worker_->restart(seconds);
}

std::optional<VideoFrame> VideoPlayer::frame(double displayTime)
{
    stamp(displayTime);
    if (!takeDue()) return std::nullopt;
    return shown_.frame;
}

void VideoPlayer::tearDown()
{
    // The worker first (nothing more is decoded or handed over), then the
    // player's own state, then the frame on show.
    alive_.reset();
    rate_ = 0.0;
    if (worker_) worker_->cancel();
    worker_.reset();
    isReady_ = false;
    texture_.reset();
    shown_ = VideoTimelineFrame{};
}

} // namespace velorama
