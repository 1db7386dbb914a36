#include "rendering/media/VideoPlayer.h"

#include "platform/MainExecutor.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cmath>

namespace velorama {

VideoPlayer::VideoPlayer(gpu::Device& device, MainExecutor& executor, std::filesystem::path file,
                         VideoDecodeWorker::ClipChooser chooser, Prepared onPrepared,
                         VideoDecodeWorker::Options options)
    : device_(device), executor_(executor), alive_(std::make_shared<bool>(true))
{
    std::weak_ptr<bool> alive = alive_;
    auto prepared = [this, alive, &executor, onPrepared = std::move(onPrepared)](VideoDecodeWorker::Status status) {
        executor.post([this, alive, status, onPrepared] {
            if (alive.expired()) return;
            isReady_ = status == VideoDecodeWorker::Status::ready;
            const VideoStreamInfo info = worker_ ? worker_->info() : VideoStreamInfo{};
            if (onPrepared) onPrepared(isReady_, info);
        });
    };
    worker_ = std::make_unique<VideoDecodeWorker>(std::move(file), std::move(chooser), std::move(prepared), options);
}

VideoPlayer::~VideoPlayer() { tearDown(); }

void VideoPlayer::setRate(double rate) { rate_ = std::isfinite(rate) && rate > 0.0 ? rate : 0.0; }

void VideoPlayer::stamp(double hostTime)
{
    if (!std::isfinite(hostTime)) return;
    if (stamped_ && hostTime > lastHostTime_) position_ += (hostTime - lastHostTime_) * rate_;
    if (!stamped_ || hostTime > lastHostTime_) lastHostTime_ = hostTime;
    stamped_ = true;
    // A clip that does not loop holds at its end instead of running on.
    if (worker_ && isReady_) {
        const VideoClip clip = worker_->clip();
        if (!clip.loops) position_ = std::min(position_, std::max(clip.end - clip.start, 0.0));
    }
}

void VideoPlayer::restart(double hostTime)
{
    position_ = 0.0;
    lastHostTime_ = hostTime;
    stamped_ = std::isfinite(hostTime);
    if (worker_) worker_->restart();
}

void VideoPlayer::advance(double hostTime)
{
    stamp(hostTime);
    if (!worker_) return;
    if (worker_->takeFrame(position_, shown_)) {
        shownMediaTime_ = shown_.frame.time;
        upload(shown_.frame.picture);
    }
}

void VideoPlayer::upload(const RgbaPicture& picture)
{
    if (picture.width == 0 || picture.height == 0 || picture.rgba.size() < size_t(picture.width) * picture.height * 4)
        return;
    if (!texture_ || texture_->width() != picture.width || texture_->height() != picture.height) {
        texture_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm_srgb, picture.width, picture.height, gpu::textureUsageShaderRead,
            "Velorama video frame"));
        if (!texture_) return;
    }
    device_.replaceRegion(*texture_, gpu::Region{{0, 0, 0}, {picture.width, picture.height, 1}}, 0,
                          picture.rgba.data(), size_t(picture.width) * 4);
}

bool VideoPlayer::isCaughtUp() const { return !worker_ || worker_->isCaughtUp(position_); }

VideoStreamInfo VideoPlayer::info() const { return worker_ ? worker_->info() : VideoStreamInfo{}; }

VideoClip VideoPlayer::clip() const { return worker_ ? worker_->clip() : VideoClip{}; }

bool VideoPlayer::hasFailed() const
{
    return !worker_ || worker_->status() == VideoDecodeWorker::Status::failed;
}

double VideoPlayer::duration() const { return isReady_ && worker_ ? worker_->info().duration : 0.0; }

std::shared_ptr<gpu::Texture> VideoPlayer::frameForTime(double hostTime)
{
    advance(hostTime);
    return texture_;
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
