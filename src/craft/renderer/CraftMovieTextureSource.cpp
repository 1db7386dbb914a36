/*
 * Plays a movie file as GPU textures that follow a timeline. A decode thread fills a queue of
 * timed frames, reading ahead when playing forwards and handing out reversed spans when playing
 * backwards. On the other side, `texture()` compares the requested time with the player's
 * position, chooses between playing, pausing and seeking, and takes the due frame from the queue.
 * That position is computed from an anchor pair and a rate. Seeks run one at a time, and their
 * completion is posted to the main executor, where it changes the same unlocked anchors and flags
 * as `texture()`, so both must run on that thread.
 */
#include "craft/renderer/CraftMovieTextureSource.h"

#include "craft/renderer/CraftMediaWorker.h"
#include "craft/store/CraftClipTiming.h"
#include "platform/MainExecutor.h"
#include "platform/WhileAlive.h"
#include "platform/gpu/Texture.h"
#include "rendering/media/MediaPacketScan.h"
#include "rendering/media/VideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velorama {

namespace {

constexpr const char* reverseText = "This video cannot play in reverse.";
constexpr const char* noFramesText = "Video is not producing frames. Try an H.264 or HEVC MP4/MOV file.";
constexpr const char* failedText = "Video playback failed: ";
constexpr const char* unreadableText = "unsupported or unreadable media";

} // namespace

// The decode side of the player. Everything below `mutex` is shared with the
// decode thread; the decoder and the texture pool belong to the thread.
struct CraftMovieTextureSource::Player {
    // Leaves `preparing` once, for `ready` or `failed`, and does not change again. After `failed`
    // the thread has ended, so nothing would complete a seek; `texture()` therefore seeks only
    // when the status is `ready`.
    enum class Status { preparing, ready, failed };
    struct Frame {
        double time = 0;
        TexturePtr texture;
    };

    std::mutex mutex;
    std::condition_variable wake;
    Status status = Status::preparing;
    std::string error;
    double duration = 0;
    double frameDuration = 1.0 / 30.0;
    bool canReverse = false;
    std::deque<Frame> frames;           // in playing order
    uint64_t epoch = 0;                 // raised by every seek and turn; older frames are dropped
    // Set by the main side and cleared by the thread once the seek's frame is queued. The main
    // side starts no second seek before the completion arrives, so clearing it cannot lose a newer
    // target.
    std::optional<double> seekTarget;
    std::function<void()> seekDone;
    int direction = 1;                  // the direction frames are read ahead in
    std::optional<double> reposition;   // the direction turned: read from here
    bool cancelled = false;
    std::function<void()> hook;
    std::thread thread;

    void run(CraftMediaWorker& worker, const std::filesystem::path& file, const Options& options);
};

void CraftMovieTextureSource::Player::run(CraftMediaWorker& worker, const std::filesystem::path& file,
                                          const Options& options)
{
    VideoDecoder::Options decoderOptions;
    decoderOptions.maximumOutputSide = options.maximumOutputSide;
    std::string why;
    auto decoder = VideoDecoder::open(file, decoderOptions, &why);
    if (!decoder) {
        // The decoder names the file first; the user sees FFmpeg's reason alone.
        const auto colon = why.find(": ");
        std::lock_guard lock(mutex);
        // Cuts after the first ": ", so "a.mov: no video stream" becomes "no video stream"; a
        // reason without that separator is kept whole.
        error = colon == std::string::npos ? why : why.substr(colon + 2);
        status = Status::failed;
        return;
    }
    const auto scan = scanMediaPackets(file, VideoDecoder::allowedDemuxers, 100000);
    {
        std::lock_guard lock(mutex);
        duration = decoder->info().duration;
        if (decoder->info().frameRate > 0) frameDuration = 1.0 / decoder->info().frameRate;
        // Playing backwards decodes spans of at most `reverseFrames` frames, so it is offered only
        // when no keyframe span is longer than that. A failed scan also means no reverse.
        canReverse = scan && scan->longestKeyframeSpan <= options.reverseFrames;
        status = Status::ready;
    }

    // Textures are reused once nobody but the pool holds them.
    std::vector<TexturePtr> pool;
    VideoFrame decoded;
    // Returns null when the upload fails, and the callers then skip that frame. Queued frames and
    // the texture on show count as holders, so their pixels are not overwritten. Once the pool is
    // full, further textures are still returned but not kept for reuse.
    auto upload = [&](const VideoFrame& frame) -> TexturePtr {
        for (auto& texture : pool)
            if (texture.use_count() == 1 && int(texture->width()) == frame.width &&
                int(texture->height()) == frame.height) {
                try {
                    worker.device().replaceRegion(*texture, gpu::Region{{0, 0, 0}, {uint32_t(frame.width), uint32_t(frame.height), 1}},
                                                  0, frame.rgba.data(), size_t(frame.width) * 4);
                } catch (const std::exception&) {
                    return nullptr;
                }
                return texture;
            }
        auto texture = worker.upload(uint32_t(frame.width), uint32_t(frame.height), frame.rgba.data(), "Craft movie frame");
        if (texture && pool.size() < options.reverseFrames + options.readAhead + 8) pool.push_back(texture);
        return texture;
    };
    // Must be called with the mutex released, since it takes the same non-recursive mutex to copy
    // the hook.
    auto runHook = [&] {
        std::function<void()> h;
        {
            std::lock_guard lock(mutex);
            h = hook;
        }
        if (h) h();
    };

    bool forwardEnded = false;
    double reverseCursor = 0;
    // The lock is held throughout the loop except around the hook, decoding and uploading, so the
    // main side does not wait for a decode.
    std::unique_lock lock(mutex);
    while (true) {
        // Cancelling, a seek or a turn wakes the thread at once. Otherwise it reads forwards until
        // `readAhead` frames are queued or the file ends, and backwards it starts a new span only
        // when fewer than half of `reverseFrames` are left, for example below 30 of 60.
        wake.wait(lock, [&] {
            if (cancelled || seekTarget || reposition) return true;
            if (direction > 0) return !forwardEnded && frames.size() < options.readAhead;
            return reverseCursor > 1e-6 && frames.size() < options.reverseFrames / 2;
        });
        if (cancelled) return;
        const uint64_t startEpoch = ++epoch;
        if (seekTarget || reposition) {
            const bool isSeek = seekTarget.has_value();
            // A seek wins over a turn requested at the same time; the turn is dropped because the
            // seek repositions the decoder anyway.
            const double target = isSeek ? *seekTarget : *reposition;
            reposition.reset();
            // Also removes a frame that the previous pass queued after the seek had been
            // requested. While the seek runs, `texture()` takes nothing from the queue, so no old
            // frame is shown in between.
            frames.clear();
            lock.unlock();
            runHook();
            decoder->seek(target);
            const bool got = decoder->nextFrame(decoded);
            TexturePtr texture = got ? upload(decoded) : nullptr;
            lock.lock();
            forwardEnded = !got;
            // The backward read continues from the frame just decoded, or from the target itself
            // when there was none, as with a seek past the last frame.
            reverseCursor = got ? decoded.presentationSeconds : target;
            if (texture && epoch == startEpoch) frames.push_back({decoded.presentationSeconds, texture});
            if (isSeek) {
                seekTarget.reset();
                // Completes even when no frame was decoded; otherwise the main side would stay in
                // its seeking state and hold back every later seek. The callback runs with the
                // mutex held, so it must only post work and not touch the player directly.
                if (auto done = std::move(seekDone)) {
                    seekDone = nullptr;
                    done();
                }
            }
            continue;
        }
        if (direction > 0) {
            lock.unlock();
            runHook();
            const bool got = decoder->nextFrame(decoded);
            TexturePtr texture = got ? upload(decoded) : nullptr;
            lock.lock();
            if (!got) forwardEnded = true;
            if (texture && epoch == startEpoch) frames.push_back({decoded.presentationSeconds, texture});
            continue;
        }
        // Backwards: decode the span before the earliest frame read so far,
        // then hand its frames out latest first.
        const double end = reverseCursor;
        // With a cursor at 10.0 s, 30 frames per span and 1/30 s per frame, the span starts at 9.0
        // s. Decoding stops half a frame before the cursor, at about 9.983 s, so the frame at 10.0
        // s is not queued twice.
        const double spanStart = std::max(0.0, end - double(options.reverseFrames) * frameDuration);
        lock.unlock();
        runHook();
        std::vector<Player::Frame> span;
        size_t bytes = 0;
        decoder->seek(spanStart);
        while (decoder->nextFrame(decoded) && decoded.presentationSeconds < end - frameDuration * 0.5) {
            const size_t size = decoded.rgba.size();
            if (span.size() >= options.reverseFrames || bytes + size > options.reverseBytes) span.erase(span.begin());
            bytes += size;
            if (TexturePtr texture = upload(decoded)) span.push_back({decoded.presentationSeconds, texture});
        }
        lock.lock();
        // The next span ends where this one began. An empty span sets the cursor to 0, which stops
        // backward reading until a seek or turn moves it.
        reverseCursor = span.empty() ? 0 : span.front().time;
        if (epoch == startEpoch)
            for (auto it = span.rbegin(); it != span.rend(); ++it) frames.push_back(*it);
    }
}

CraftMovieTextureSource::CraftMovieTextureSource(std::shared_ptr<CraftMediaWorker> worker, const Clock& clock,
                                                 Options options)
    : worker_(std::move(worker)), clock_(clock), options_(options), player_(std::make_shared<Player>())
{
    anchorHost_ = clock_.now();
}

// Returns null without a worker. Otherwise the decode thread starts at once, and the source can be
// used while the file is still being opened.
std::unique_ptr<CraftMovieTextureSource> CraftMovieTextureSource::make(std::shared_ptr<CraftMediaWorker> worker,
                                                                       const Clock& clock, std::filesystem::path url,
                                                                       Options options)
{
    if (!worker) return nullptr;
    std::unique_ptr<CraftMovieTextureSource> source(new CraftMovieTextureSource(worker, clock, options));
    auto player = source->player_;
    // The thread keeps the worker (and so the device) open while it runs.
    player->thread = std::thread([player = player.get(), worker, url = std::move(url), options] {
        player->run(*worker, url, options);
    });
    return source;
}

// Clears the completion under the lock so that a seek in progress posts nothing more, then waits
// for the thread. The thread checks for cancelling between passes, so this can last as long as the
// current decode.
CraftMovieTextureSource::~CraftMovieTextureSource()
{
    {
        std::lock_guard lock(player_->mutex);
        player_->cancelled = true;
        player_->seekDone = nullptr;
    }
    player_->wake.notify_all();
    if (player_->thread.joinable()) player_->thread.join();
}

bool CraftMovieTextureSource::isReady() const
{
    std::lock_guard lock(player_->mutex);
    return player_->status == Player::Status::ready;
}

void CraftMovieTextureSource::setDecodeHook(std::function<void()> hook)
{
    std::lock_guard lock(player_->mutex);
    player_->hook = std::move(hook);
}

// Anchor time plus the host time elapsed times the rate: anchored at 4 s with rate 2, the position
// 1.5 s later is 7 s. It is limited to the movie's length, or only to zero and above while the
// duration is unknown.
double CraftMovieTextureSource::playerTime() const
{
    double t = anchorMedia_;
    if (rate_ != 0) t += (clock_.now() - anchorHost_) * rate_;
    double duration;
    {
        std::lock_guard lock(player_->mutex);
        duration = player_->duration;
    }
    return std::clamp(t, 0.0, duration > 0 ? duration : std::max(t, 0.0));
}

// Moves the anchor to the current position before the rate changes; in the other order the time
// already played would be counted at the new rate. A change of sign also makes the thread read
// again from here, because its queue is ordered for the old direction.
void CraftMovieTextureSource::play(double rate)
{
    anchorMedia_ = playerTime();
    anchorHost_ = clock_.now();
    rate_ = rate;
    const int direction = rate < 0 ? -1 : 1;
    {
        std::lock_guard lock(player_->mutex);
        if (player_->direction != direction) {
            player_->direction = direction;
            player_->reposition = anchorMedia_;
        }
    }
    player_->wake.notify_all();
}

void CraftMovieTextureSource::pause()
{
    // Has to be read while the old rate is still set, otherwise the position would fall back to
    // the last anchor.
    anchorMedia_ = playerTime();
    anchorHost_ = clock_.now();
    rate_ = 0;
}

// While a seek runs, only the latest differing request waits. With a seek to 5.0 s under way, a
// request for 5.1 s is dropped as close enough, 5.3 s is kept, and a following 5.6 s replaces it.
void CraftMovieTextureSource::requestSeek(const PendingSeek& seek)
{
    if (isSeeking_) {
        if (!scheduledSeekTime_ || std::abs(seek.time - *scheduledSeekTime_) > 0.12) pendingSeek_ = seek;
        return;
    }
    performSeek(seek);
}

void CraftMovieTextureSource::performSeek(const PendingSeek& seek)
{
    isSeeking_ = true;
    scheduledSeekTime_ = seek.time;
    lastResynchronizationTime_ = clock_.now();
    // Freezes the position for the duration of the seek; the anchor moves to the target only in
    // `seekDidFinish`.
    pause();
    ++seeks_;
    MainExecutor& main = worker_->main();
    // Runs on the decode thread, so it only posts to the main executor. The weak token ties the
    // posted call to the lifetime of this source.
    auto done = [&main, weak = std::weak_ptr<int>(lifetime_), this, seek] {
        main.post(whileAlive(weak, [this, seek] { seekDidFinish(true, seek); }));
    };
    {
        std::lock_guard lock(player_->mutex);
        player_->seekTarget = std::max(0.0, seek.time);
        player_->seekDone = done;
    }
    player_->wake.notify_all();
}

void CraftMovieTextureSource::seekDidFinish(bool finished, const PendingSeek& seek)
{
    isSeeking_ = false;
    scheduledSeekTime_.reset();
    if (!finished) {
        needsSynchronization_ = true;
        return;
    }
    anchorMedia_ = std::max(0.0, seek.time);
    anchorHost_ = clock_.now();
    // A waiting seek goes first, and playback resumes only after the last one. `wasPlaying_` is
    // read now and not when the seek was made, so a seek started during playback does not resume
    // after a pause.
    if (pendingSeek_) {
        const PendingSeek next = *pendingSeek_;
        pendingSeek_.reset();
        performSeek(next);
    } else if (seek.resumeRate && wasPlaying_) {
        play(*seek.resumeRate);
    }
}

CraftMovieTextureSource::TexturePtr CraftMovieTextureSource::texture(const CraftTime& playhead, const CraftClip* clip,
                                                                     bool isPlaying, std::optional<double> rateOverride,
                                                                     bool hold, uint64_t restartSequence)
{
    const double now = clock_.now();
    // 1-2. Where the timeline is, and how it moved since the last call.
    double requested = playhead.seconds();
    // Falls back to the plain playhead time when the clip gives no source time.
    if (clip)
        if (auto source = craftClipSourceTime(*clip, playhead)) requested = source->seconds();
    const std::optional<Uuid> clipID = clip ? std::optional<Uuid>(clip->id) : std::nullopt;
    const bool sameClip = activeClipID_ == clipID;
    // Small steps back are tolerated: after 10.0 s a request for 9.96 s passes, while 9.9 s counts
    // as a jump. Without an earlier time for the same clip there is no jump.
    const bool notJumpedBack = !(sameClip && lastRequestedTime_) || requested + 0.05 >= *lastRequestedTime_;
    const bool restarted = restartSequence != lastRestartSequence_;
    activeClipID_ = clipID;
    lastRestartSequence_ = restartSequence;

    Player::Status status;
    std::string error;
    bool canReverse;
    double duration;
    {
        std::lock_guard lock(player_->mutex);
        status = player_->status;
        error = player_->error;
        canReverse = player_->canReverse;
        duration = player_->duration;
    }
    // The player pauses at either end of the movie.
    if (rate_ != 0) {
        // Worked out without the limits of `playerTime()`; the `pause()` that follows then anchors
        // the position exactly at the end reached.
        const double t = anchorMedia_ + (now - anchorHost_) * rate_;
        if ((rate_ > 0 && duration > 0 && t >= duration) || (rate_ < 0 && t <= 0)) pause();
    }

    // 3. Not ready yet, or never.
    if (status != Player::Status::ready) {
        // Makes the first call after the player is ready seek to the requested time, since the
        // position was not following the timeline until then.
        needsSynchronization_ = true;
        if (isPlaying) {
            if (hold) pause();
            wasPlaying_ = !hold;
        } else {
            pause();
            wasPlaying_ = false;
        }
        lastRequestedTime_ = requested;
        if (status == Player::Status::failed) playbackIssue_ = failedText + (error.empty() ? std::string(unreadableText) : error);
        return lastTexture_;
    }

    // 4-6.
    const bool drift = std::abs(requested - playerTime()) > 0.25;
    const bool reversed = clip && clip->isReversed.value_or(false);
    if (reversed && !canReverse) {
        pause();
        playbackIssue_ = reverseText;
        return lastTexture_;
    }
    double r = 1;
    if (rateOverride)
        r = *rateOverride;
    else if (clip)
        r = clip->playbackRate;
    if (!std::isfinite(r)) r = 1;
    // Rounded through float so that it equals the `float(signedRate)` handed to a seek, and the
    // later comparison with `rate_` sees no difference.
    r = double(float(std::clamp(r, 0.05, 4.0)));
    const double signedRate = reversed ? -r : r;
    const double clipRate = clip ? clip->playbackRate : 1.0;
    // False when an override or the limits make the movie run at another speed than its clip, such
    // as an override of 2 on a clip at 1. Drift from the timeline is then expected, and correcting
    // it would cause repeated seeks.
    const bool rateMatches = std::abs(std::abs(signedRate) - clipRate) <= 0.001;

    // 7. Drive the player.
    const double sourceIn = clip ? clip->sourceIn.seconds() : 0.0;
    const double sourceOut = clip ? clip->sourceOut.seconds() : 0.0;
    // Where playback of the range begins: for a clip from 2 s to 8 s this is 2 s forwards and 8 s
    // in reverse.
    const double edge = clip ? (reversed ? sourceOut : sourceIn) : 0.0;
    if (hold) {
        pause();
        if (restarted) requestSeek({sourceIn, 0, std::nullopt});
    } else if (isPlaying) {
        // Within 1/120 s of the range's end in playing direction. For a clip from 2 s to 8 s,
        // 7.995 s counts as the end forwards and a looping clip goes back to 2 s; in reverse,
        // 2.005 s counts and it goes to 8 s.
        const bool atEnd = clip && (reversed ? requested <= sourceIn + 1.0 / 120.0 : requested >= sourceOut - 1.0 / 120.0);
        const bool resync = needsSynchronization_ || !sameClip || !wasPlaying_ || restarted ||
                            (rateMatches && !notJumpedBack) || atEnd;
        double target = requested;
        if (atEnd && clip && clip->loops)
            target = edge;
        else if (restarted)
            target = edge;
        // While playing steadily the player runs freely; it is reseeked only
        // on a start, a clip or restart change, the end of the range, or (at
        // the clip's own rate) a jump back or a drift, at most every 0.5 s.
        if (resync || (rateMatches && drift && now - lastResynchronizationTime_ > 0.5)) {
            wasPlaying_ = true;   // a seek completing now resumes playback
            // A mere change of rate needs no seek. During a seek the rate is 0 on purpose and the
            // completion restores it, so `play()` must not be called here.
            requestSeek({target, 0.02, float(signedRate)});
        } else if (!isSeeking_ && std::abs(rate_ - signedRate) > 0.001) {
            play(signedRate);
        }
    } else {
        pause();
        // A resting playhead does not seek again. `wasPlaying_` still holds the previous call's
        // state here, so the first call after playback stops seeks once to the exact requested
        // time.
        const bool moved = !lastRequestedTime_ || std::abs(requested - *lastRequestedTime_) > 1.0 / 120.0;
        if (needsSynchronization_ || !sameClip || moved || wasPlaying_) requestSeek({requested, 0, std::nullopt});
    }

    // 8.
    needsSynchronization_ = false;
    wasPlaying_ = isPlaying && !hold;
    lastRequestedTime_ = requested;

    // 9-10. The frame due at the display time. Our player only holds frames
    // around its own position, so that position is what a paused player shows;
    // while a seek runs the frame on show stays until the seek's frame lands.
    const bool running = isPlaying && !hold && !isSeeking_ && rate_ != 0;
    const double displayTime = playerTime();
    TexturePtr fresh;
    double freshTime = 0;
    double frameDuration;
    {
        std::lock_guard lock(player_->mutex);
        frameDuration = player_->frameDuration;
        auto& frames = player_->frames;
        const double slack = frameDuration * 0.5;
        const bool backwards = player_->direction < 0;
        auto due = [&](const Player::Frame& f) {
            return backwards ? f.time >= displayTime - slack : f.time <= displayTime + slack;
        };
        // Takes out every due frame and shows the last, so late frames are skipped. Forwards at
        // 1.0 s and 30 frames per second, frames at 0.967 s and 1.0 s are removed and the latter
        // is shown, while 1.033 s stays queued.
        while (!isSeeking_ && !frames.empty() && due(frames.front())) {
            fresh = frames.front().texture;
            freshTime = frames.front().time;
            frames.pop_front();
        }
        // A seek's frame stays queued until the paused player's time reaches it.
        if (!fresh && !running && !isSeeking_ && !frames.empty() &&
            std::abs(frames.front().time - displayTime) <= frameDuration) {
            fresh = frames.front().texture;
            freshTime = frames.front().time;
            frames.pop_front();
        }
    }
    if (fresh) {
        // The queue has become shorter, so the thread may have room to decode more.
        player_->wake.notify_all();
        missingFrameSince_.reset();
        playbackIssue_.reset();
        lastTexture_ = std::move(fresh);
        lastTextureTime_ = freshTime;
        return lastTexture_;
    }
    // The frame on show still counts while it is the one the time asks for.
    const bool current = lastTexture_ && std::abs(lastTextureTime_ - displayTime) <= frameDuration * 2 + 0.05;
    if (current || !running) {
        if (lastTexture_) {
            missingFrameSince_.reset();
            if (playbackIssue_ && *playbackIssue_ == noFramesText) playbackIssue_.reset();
        }
        return lastTexture_;
    }
    if (isPlaying && !isSeeking_) {
        // The wait is measured from the first call without a suitable frame. If that was at 10.0 s
        // host time, the issue appears after 11.5 s, and the next frame taken from the queue
        // clears it.
        if (!missingFrameSince_) missingFrameSince_ = now;
        if (now - *missingFrameSince_ > 1.5) playbackIssue_ = noFramesText;
    }
    return lastTexture_;
}

} // namespace velorama
