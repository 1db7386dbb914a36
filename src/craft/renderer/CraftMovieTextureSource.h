#pragma once

// Plays one movie file of a Craft media slot, muted, in step with the Craft
// timeline, and hands out the texture of the frame that belongs to the
// playhead. The player is our own over FFmpeg: its position runs on host time
// times a signed rate and pauses at either end; a decode thread reads ahead in
// the playing direction (backwards one span of at most 32 frames and 128 MB
// at a time, for files whose keyframes lie at most 32 frames apart) and
// uploads each frame through the device's shared context, so the main thread
// only picks the frame that is due.
//
// Seeks: one in flight, at most one pending; a target within 0.12 s of the
// one in flight is dropped. Every seek decodes forward from the keyframe
// before its target, so a tolerant seek lands on the frame at the target too.
// Completions reach the main thread through a weak handle.
//
// Issue texts: "This video cannot play in reverse.", "Video is not producing
// frames. Try an H.264 or HEVC MP4/MOV file.", "Video playback failed: " and
// FFmpeg's reason (or "unsupported or unreadable media").
//
// Main thread, except the decode thread.

#include "craft/model/CraftClip.h"
#include "craft/model/CraftTime.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class CraftMediaWorker;

namespace gpu {
class Texture;
}

class CraftMovieTextureSource {
public:
    using TexturePtr = std::shared_ptr<gpu::Texture>;

    struct PendingSeek {
        double time = 0;
        double tolerance = 0;                 // before and after the target
        std::optional<float> resumeRate;      // none: stay paused
    };

    struct Options {
        size_t readAhead = 4;                 // frames decoded ahead while playing forwards
        size_t reverseFrames = 32;            // frames of one backward span
        size_t reverseBytes = size_t(128) << 20;
        int maximumOutputSide = 2048;
    };

    // Starts opening the file on the decode thread; the worker's device and
    // main loop are used for uploads and completions.
    static std::unique_ptr<CraftMovieTextureSource> make(std::shared_ptr<CraftMediaWorker> worker, const Clock& clock,
                                                         std::filesystem::path url, Options options);
    static std::unique_ptr<CraftMovieTextureSource> make(std::shared_ptr<CraftMediaWorker> worker, const Clock& clock,
                                                         std::filesystem::path url)
    {
        return make(std::move(worker), clock, std::move(url), Options{});
    }
    ~CraftMovieTextureSource();
    CraftMovieTextureSource(const CraftMovieTextureSource&) = delete;
    CraftMovieTextureSource& operator=(const CraftMovieTextureSource&) = delete;

    // The texture to draw at the playhead, or nothing before the first frame.
    TexturePtr texture(const CraftTime& playhead, const CraftClip* clip, bool isPlaying,
                       std::optional<double> rateOverride, bool hold, uint64_t restartSequence);
    const std::optional<std::string>& playbackIssue() const { return playbackIssue_; }

    // For tests and benchmarks.
    bool isReady() const;
    bool isSeeking() const { return isSeeking_; }
    const std::optional<PendingSeek>& pendingSeek() const { return pendingSeek_; }
    std::optional<double> scheduledSeekTime() const { return scheduledSeekTime_; }
    uint64_t seekCount() const { return seeks_; }
    double playerRate() const { return rate_; }
    double playerTime() const;
    // Runs on the decode thread before every frame it decodes (a stall stands still there).
    void setDecodeHook(std::function<void()> hook);

private:
    struct Player;
    CraftMovieTextureSource(std::shared_ptr<CraftMediaWorker> worker, const Clock& clock, Options options);

    void requestSeek(const PendingSeek& seek);
    void performSeek(const PendingSeek& seek);
    void seekDidFinish(bool finished, const PendingSeek& seek);
    void play(double rate);
    void pause();

    std::shared_ptr<CraftMediaWorker> worker_;
    const Clock& clock_;
    Options options_;
    std::shared_ptr<Player> player_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    // The player's clock (main thread).
    double rate_ = 0;
    double anchorHost_ = 0;
    double anchorMedia_ = 0;

    TexturePtr lastTexture_;
    double lastTextureTime_ = -1;
    std::optional<double> lastRequestedTime_;
    std::optional<Uuid> activeClipID_;
    bool wasPlaying_ = false;
    bool needsSynchronization_ = true;
    bool isSeeking_ = false;
    std::optional<double> scheduledSeekTime_;
    std::optional<PendingSeek> pendingSeek_;
    double lastResynchronizationTime_ = -1e300;
    std::optional<double> missingFrameSince_;
    uint64_t lastRestartSequence_ = 0;
    std::optional<std::string> playbackIssue_;
    uint64_t seeks_ = 0;
};

} // namespace velorama
