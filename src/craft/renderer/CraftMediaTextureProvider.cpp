/*
 * Keeps one slot's current texture and fills it from jobs on the media worker. A request for a
 * caption, an image or an image frame notes what it waits for, submits a job that makes and
 * uploads the picture, and returns without the result; the callback stores the texture only if the
 * slot still wants it. pendingTextKey_, assetGeneration_ and a shared cancel flag serve that test,
 * and loadAsset renews them along with the caches. For animated images, animatedImageTime turns
 * host time and playhead into source time, which animatedImageFrame turns into the index to
 * request.
 */
#include "craft/renderer/CraftMediaTextureProvider.h"

#include "craft/renderer/CraftImageFrameReader.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "craft/renderer/CraftMovieTextureSource.h"
#include "craft/renderer/CraftTextCaption.h"
#include "craft/store/CraftClipTiming.h"
#include "platform/WhileAlive.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <algorithm>
#include <cmath>

namespace velorama {

CraftMediaTextureProvider::CraftMediaTextureProvider(gpu::Device& device, TexturePtr emptyTexture,
                                                     CraftMediaServices services)
    : device_(device), emptyTexture_(std::move(emptyTexture)), services_(std::move(services))
{
    timingHostTime_ = services_.clock.now();
}

CraftMediaTextureProvider::~CraftMediaTextureProvider()
{
    if (imageDecodeTask_) imageDecodeTask_->store(true);
}

CraftMediaTextureProvider::TexturePtr CraftMediaTextureProvider::textTexture(const CraftNode& node)
{
    craftCaption::writeKey(node, textKey_);
    if (cachedTextKey_ == textKey_ && cachedTexture_) return cachedTexture_;
    // One job per key: while it is pending, calls with the same key fall through to the old
    // texture. A new key replaces the pending one, and the older job's result is then dropped in
    // the callback.
    if (pendingTextKey_ != textKey_) {
        const std::string key = textKey_;
        pendingTextKey_ = key;
        auto worker = services_.worker;
        const std::string text = node.text.value_or("");
        const CraftTextStyle style = craftCaption::effectiveStyle(node);
        worker->submit<TexturePtr>(
            [worker = worker.get(), text, style] {
                const RgbaPicture picture = craftCaption::draw(worker->rasterizer(), text, style);
                if (picture.rgba.empty()) return TexturePtr();
                return worker->upload(picture.width, picture.height, picture.rgba.data(), "Craft caption");
            },
            whileAlive(lifetime_, [this, key](TexturePtr texture) {
                if (pendingTextKey_ != key) return;   // superseded by another caption or an asset
                pendingTextKey_.reset();
                if (!texture) return;                 // the next frame asks again
                cachedTextKey_ = key;
                cachedTexture_ = std::move(texture);
                // The texture no longer holds the asset: a media node that takes
                // the slot again with it reloads it.
                cachedAssetID_.reset();
                cachedURL_.reset();
            }));
    }
    return cachedTexture_ ? cachedTexture_ : emptyTexture_;
}

void CraftMediaTextureProvider::loadAsset(const Uuid& assetID, const std::filesystem::path& url,
                                          const CraftMediaAsset& asset)
{
    // Set before the outcome is known: resolveTexture compares these two, so a file that fails to
    // open is not loaded again on each frame.
    cachedAssetID_ = assetID;
    cachedURL_ = url;
    cachedTexture_.reset();
    cachedImageSource_.reset();
    movieSource_.reset();
    builtInBackend_.reset();
    builtInTexture_.reset();
    builtInSystemID_.reset();
    cachedTextKey_.reset();
    pendingTextKey_.reset();
    pendingImageFrame_.reset();
    cachedImageFrame_ = -1;
    cachedImageFrameDurations_.clear();
    if (imageDecodeTask_) imageDecodeTask_->store(true);
    imageDecodeTask_.reset();
    // Callbacks of the previous asset hold the older number and so leave the new state alone.
    ++assetGeneration_;
    // Makes the next animatedImageTime call take its position from the playhead instead of
    // stepping on from the old clip.
    timingClipID_.reset();
    imageOpening_ = false;

    const std::string& type = asset.typeIdentifier;
    if (type.rfind("video/", 0) == 0) {
        movieSource_ = CraftMovieTextureSource::make(services_.worker, services_.clock, url);
        return;
    }
    if (type.rfind("image/", 0) != 0) return;

    // The image is opened, its delays read and frame 0 uploaded on the worker.
    struct Opened {
        std::shared_ptr<CraftImageFrameReader> reader;
        TexturePtr firstFrame;
    };
    imageOpening_ = true;
    const uint64_t generation = assetGeneration_;
    auto worker = services_.worker;
    worker->submit<Opened>(
        [worker = worker.get(), url] {
            Opened opened;
            opened.reader = CraftImageFrameReader::open(url);
            if (!opened.reader) return opened;
            if (auto picture = opened.reader->frame(0))
                opened.firstFrame = worker->upload(uint32_t(picture->width), uint32_t(picture->height),
                                                   picture->rgba.data(), "Craft image");
            return opened;
        },
        whileAlive(lifetime_, [this, generation](Opened opened) {
            // A late result must not touch imageOpening_ either, as the flag now belongs to a
            // newer load.
            if (generation != assetGeneration_) return;
            imageOpening_ = false;
            if (!opened.reader) return;
            cachedImageFrameDurations_ = opened.reader->delays();
            cachedImageSource_ = std::move(opened.reader);
            // Frame 0 is shown but not counted as a decoded frame: the frame
            // rule asks for it again like any other.
            if (opened.firstFrame && !cachedTexture_) cachedTexture_ = std::move(opened.firstFrame);
        }));
}

// Steps the source position on by host time instead of deriving it from the playhead on each call,
// so a change of rate alters the speed without a jump. A restart, a seek or a new clip sets the
// position afresh. Each call compares itself with the timing fields the previous one left, so it
// changes state even when held.
double CraftMediaTextureProvider::animatedImageTime(const CraftClip& clip, const CraftTime& playhead, bool isPlaying,
                                                    bool hold, uint64_t restartSequence, double rate)
{
    const double now = services_.clock.now();
    const double p = playhead.seconds();
    // The cap keeps a long stall from being played through: after 1 s without a call, dt is 0.25
    // while dp is 1, and the difference of 0.75 triggers the resync to the playhead below.
    const double dt = std::clamp(now - timingHostTime_, 0.0, 0.25);
    const double dp = p - timingPlayheadSeconds_;
    const bool sameClip = timingClipID_ == clip.id;
    const bool restarted = restartSequence != timingRestartSequence_;
    const bool reversed = clip.isReversed.value_or(false);

    if (restarted) {
        timingSourceSeconds_ = reversed ? clip.sourceOut.seconds() : clip.sourceIn.seconds();
    } else if (dp < -0.02 || !sameClip || std::abs(dp - dt) > 0.16) {
        const auto source = craftClipSourceTime(clip, playhead);
        timingSourceSeconds_ = source ? source->seconds() : clip.sourceIn.seconds();
    } else if (isPlaying && !hold) {
        const double step = std::clamp(std::isfinite(rate) ? rate : 1.0, 0.05, 4.0) * dt;
        timingSourceSeconds_ += reversed ? -step : step;
    }

    const double lo = clip.sourceIn.seconds();
    // The minimum length of 1/60 s keeps the divisor of the fmod below above zero.
    const double hi = std::max(clip.sourceOut.seconds(), lo + 1.0 / 60.0);
    double t = timingSourceSeconds_;
    if (!std::isfinite(t)) t = lo;
    if (clip.loops) {
        // With lo 2 and hi 5, a t of 5.5 wraps to 2.5. A reversed step to 1.5 leaves a remainder
        // of -0.5, so t stays at 1.5 until the next line lifts it to 4.5.
        t = lo + std::fmod(t - lo, hi - lo);
        if (t < lo) t += hi - lo;
    } else {
        t = std::clamp(t, lo, hi);
    }
    timingSourceSeconds_ = t;
    timingClipID_ = clip.id;
    timingPlayheadSeconds_ = p;
    // Updated on hold as well, so the time spent holding is not added on resume.
    timingHostTime_ = now;
    timingRestartSequence_ = restartSequence;
    return timingSourceSeconds_;
}

int64_t CraftMediaTextureProvider::animatedImageFrame(const CraftMediaAsset& asset, const CraftClip* clip,
                                                      const CraftTime& playhead, bool isPlaying, bool hold,
                                                      uint64_t restartSequence, double rate)
{
    const int64_t n = std::max<int64_t>(asset.frameCount, 2);
    double sum = 0;
    for (double d : cachedImageFrameDurations_) sum += d;
    // Mended: with a delay per frame the animation lasts the sum of its
    // delays; the floor of 0.1 s a frame (and the asset's duration) only
    // stands in when the file's delays are not all known, so fast
    // animations do not freeze on their last frame for the rest of a longer cycle.
    const bool perFrame = cachedImageFrameDurations_.size() == size_t(n) && sum > 0;
    // Twenty delays of 0.02 s give a cycle of 0.4 s; with only nineteen of them known, the floor
    // makes it at least 2 s.
    const double cycle = perFrame ? sum : std::max(sum, std::max(asset.duration.seconds(), double(n) * 0.1));

    const double time = clip ? animatedImageTime(*clip, playhead, isPlaying, hold || clip->isPaused.value_or(false),
                                                 restartSequence, rate)
                             : playhead.seconds();
    // Without this, a clip that ends exactly with the cycle would wrap to frame 0 at its end,
    // since fmod(2, 2) is 0.
    if (clip && !clip->loops && time >= clip->sourceOut.seconds() - 1.0 / 120.0) return n - 1;
    double t = std::fmod(time, cycle);
    if (t < 0) t += cycle;
    if (!std::isfinite(t)) t = 0;
    if (perFrame) {
        for (int64_t i = 0; i < n; ++i) {
            const double delay = cachedImageFrameDurations_[size_t(i)];
            // With delays 0.1, 0.05 and 0.2 and t = 0.12, the first leaves 0.02, which is below
            // 0.05, so the result is frame 1. A t equal to a delay belongs to the next frame.
            if (delay > t) return i;
            t -= delay;
        }
        return n - 1;
    }
    // Splits the cycle evenly: ten frames over 1 s at t = 0.37 give frame 3.
    return std::min<int64_t>(n - 1, int64_t(t / cycle * double(n)));
}

void CraftMediaTextureProvider::requestImageFrame(int64_t index, const std::filesystem::path& url)
{
    (void)url;   // the open reader of the current asset reads it
    // resolveTexture asks on each call while the wanted index is not the one shown, so this stops
    // the same decode being queued again. Only the newest index matters: with 4 pending, a request
    // for 5 sets the flag of 4 and queues 5.
    if (pendingImageFrame_ == index) return;
    if (!cachedImageSource_) return;
    pendingImageFrame_ = index;
    if (imageDecodeTask_) imageDecodeTask_->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    imageDecodeTask_ = cancelled;
    ++imageDecodeRequests_;
    const uint64_t generation = assetGeneration_;
    // The job shares ownership, so the reader outlives a change of asset while a decode is queued
    // or running.
    auto reader = cachedImageSource_;
    auto worker = services_.worker;
    worker->submit<TexturePtr>(
        [worker = worker.get(), reader, index, cancelled] {
            if (cancelled->load()) return TexturePtr();
            auto picture = reader->frame(size_t(index));
            // Checked again after the decode, to spare the upload if another index was asked for
            // meanwhile.
            if (!picture || cancelled->load()) return TexturePtr();
            return worker->upload(uint32_t(picture->width), uint32_t(picture->height), picture->rgba.data(),
                                  "Craft image frame");
        },
        whileAlive(lifetime_, [this, index, generation, cancelled](TexturePtr texture) {
            // A stopped decode leaves its index pending: it is not asked for
            // again until another index or another asset comes.
            if (cancelled->load() || generation != assetGeneration_ || !texture) return;
            cachedImageFrame_ = index;
            cachedTexture_ = std::move(texture);
            pendingImageFrame_.reset();
            if (imageDecodeTask_ == cancelled) imageDecodeTask_.reset();
        }));
}

} // namespace velorama
