#pragma once

#include "audio/ReferenceAudioCalibrationPlayback.h"
#include "audio/AudioSourceState.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class AudioSourceManager;

// The reference calibration: the shipped recording replaces the live source in
// the analysis for 45 seconds while the readings of the delivered snapshots are
// shown, then the live source that was selected comes back. It can be paused
// (the position is kept for the next start) and stopped; a feed that breaks off
// ends it as failed.
//
// Owned by the source manager, whose selection it takes over and gives back.
// Main thread only; completions as the manager's.
class ReferenceCalibrationRun {
public:
    using Completion = std::function<void(std::exception_ptr error)>;
    using Done = std::function<void()>;

    static constexpr double kReferenceSeconds = 45.0;
    static constexpr double kProgressInterval = 0.08;
    static constexpr double kReadingInterval = 0.08;

    ReferenceCalibrationRun(AudioSourceManager& sources, MainExecutor& executor,
                            std::optional<std::filesystem::path> recording);
    ~ReferenceCalibrationRun();
    ReferenceCalibrationRun(const ReferenceCalibrationRun&) = delete;
    ReferenceCalibrationRun& operator=(const ReferenceCalibrationRun&) = delete;

    // Starts from the paused position, or from the beginning.
    void start(Completion completion = {});
    void pause(Done done = {});
    void stop(bool returnToLiveSource, Done done = {});
    // Ends the playback and forgets the position and the source to return to,
    // without touching the selection.
    void clear();

    // One reading of a delivered snapshot; readings closer than 80 ms are dropped.
    void recordReading(float level);
    void resetReadings();

    bool isRunning() const { return isRunning_.get(); }
    bool isPaused() const { return isPaused_.get(); }
    double progress() const { return progress_.get(); }
    double offset() const { return offset_.get(); }
    float level() const { return level_.get(); }
    float recentPeak() const { return recentPeak_.get(); }
    int64_t observationCount() const { return observationCount_.get(); }
    // The live source to come back to at the end.
    const std::optional<std::string>& resumeSourceID() const { return resumeSourceID_.get(); }

    [[nodiscard]] Subscription observeProgress(std::function<void(const double&)> fn)
    {
        return progress_.observe(std::move(fn));
    }

private:
    std::weak_ptr<ReferenceCalibrationRun*> weakSelf() const { return lifetime_; }
    void begin(double offset, Completion completion);
    void progressTick(double offset, double startedAt);
    void feedFailed(uint64_t run, const std::string& reason);
    void end(AudioSourceState endState, bool returnToLiveSource, Done done);

    AudioSourceManager& sources_;
    MainExecutor& executor_;
    std::optional<std::filesystem::path> recording_;
    Logger log_{"AudioSourceManager"};

    Observable<bool> isRunning_{false};
    Observable<bool> isPaused_{false};
    Observable<double> progress_{0.0};
    Observable<double> offset_{0.0};
    Observable<float> level_{0.0f};
    Observable<float> recentPeak_{0.0f};
    Observable<int64_t> observationCount_{0};
    Observable<std::optional<std::string>> resumeSourceID_;

    std::unique_ptr<ReferenceAudioCalibrationPlayback> playback_;
    TaskHandle progressTask_;
    bool ending_ = false;
    uint64_t run_ = 0;   // numbers each start, so a late feed failure finds its own
    std::optional<double> lastReadingAt_;

    std::shared_ptr<ReferenceCalibrationRun*> lifetime_;
};

} // namespace velorama
