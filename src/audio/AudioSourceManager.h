#pragma once

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/AudioResponseSettings.h"
#include "audio/AudioSource.h"
#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourcePreferenceStore.h"
#include "audio/AudioSourceState.h"
#include "audio/LiveAudioCalibration.h"
#include "audio/PCMFloatRingBuffer.h"
#include "audio/ReferenceAudioCalibrationPlayback.h"
#include "model/AudioFeaturesSnapshot.h"
#include "platform/DefaultsStore.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

// The one object through which the rest of the program chooses, starts, stops,
// pauses and restores the sound that is analysed. It owns the ring, the ingress,
// the analyser, the live level calibration, the capture source that currently
// feeds the ingress and the reference calibration playback; it hands the newest
// analysis snapshot to the main thread every 8 ms and keeps the user's analysis
// tuning (gain, impact, automatic level, musical response) in the defaults.
//
// Main thread only. The asynchronous operations take a completion that runs on
// the main thread: nullptr on success, a TaskCancelledError when a newer
// operation superseded this one (nothing to report), or the failure. Every
// operation that replaces or stops the source raises `selectionGeneration`
// before it waits; after each wait an operation that finds a newer generation
// undoes its own work and ends cancelled, so only the newest writes the outcome.
// `resume` raises it too, so that a suspend's late stop never stops what the
// resume started.
class AudioSourceManager {
public:
    using Completion = std::function<void(std::exception_ptr error)>;
    using Done = std::function<void()>;
    using SnapshotHandler = std::function<void(const AudioFeaturesSnapshot&)>;
    // Asked first whenever a source is made (the radio installs one); nothing
    // means "build the built-in source for the descriptor's kind".
    using SourceFactory = std::function<std::shared_ptr<AudioSource>(const AudioSourceDescriptor&,
                                                                     const std::shared_ptr<AudioPCMIngress>&)>;

    // What the manager builds on; the defaults are the sound server's sources.
    struct Environment {
        // The input devices after the two built-in entries; default: the server's inputs.
        std::function<std::vector<AudioSourceDescriptor>()> listInputDevices;
        // Builds the source for a capture descriptor; default: the PulseAudio sources.
        SourceFactory makeBuiltInSource;
        // The calibration recording; default: the shipped one.
        std::optional<std::filesystem::path> referenceRecording;
    };

    static constexpr int64_t kRingCapacity = 24000;
    static constexpr double kInitialSampleRate = 48000.0;
    static constexpr double kDeliveryInterval = 0.008;
    static constexpr size_t kDeliveredRhythmEvents = 64;
    static constexpr double kReferenceSeconds = 45.0;
    static constexpr double kReferenceProgressInterval = 0.08;
    static constexpr double kReferenceReadingInterval = 0.08;
    static constexpr double kMinimumGainDecibels = -12.0;
    static constexpr double kMaximumGainDecibels = 24.0;
    static constexpr float kDefaultImpact = 0.65f;

    static constexpr const char* kGainKey = "analysisGainDecibels";
    static constexpr const char* kUsesRecommendedGainKey = "audioUsesRecommendedAnalysisGain";
    static constexpr const char* kImpactKey = "audioImpact";
    static constexpr const char* kAutoLevelKey = "audioAutoLevelEnabled";

    AudioSourceManager(DefaultsStore& defaults, MainExecutor& executor, Environment environment = {});
    // Cancels the delivery and progress tasks and stops the analyser; sources
    // still held are released without an explicit stop.
    ~AudioSourceManager();
    AudioSourceManager(const AudioSourceManager&) = delete;
    AudioSourceManager& operator=(const AudioSourceManager&) = delete;

    // --- Sources -------------------------------------------------------------
    // System audio, the default input, the input devices, then `additionalSources`.
    void refreshSources();
    void setSources(std::vector<AudioSourceDescriptor> sources);
    void selectSource(const AudioSourceDescriptor& descriptor, Completion completion = {});
    void stop(Done done = {});
    // Rebuilds the list, starts the analyser and restores the last selected source.
    void prepare(Done done = {});
    void suspend(Done done = {});
    void resume(Done done = {});
    void shutDown(Done done = {});
    void setSourceState(AudioSourceState state);
    void setRestorationError(std::optional<std::string> error);
    std::string selectedSourceDisplayName() const;
    void applyCalibratedGain(const AudioSourceDescriptor& descriptor);
    void clearReferenceCalibration();
    void resetReferenceCalibrationReadings();

    // Set by the radio.
    std::vector<AudioSourceDescriptor> additionalSources;
    SourceFactory sourceFactory;
    bool restoresSourceOnPrepare = true;

    // --- Snapshot delivery and calibrations -----------------------------------
    // Every 8 ms after the previous tick ends: the newest snapshot with the last
    // rhythm events, the calibrations fed, then the handler. Replaces any earlier delivery.
    void startSnapshotDelivery(SnapshotHandler handler);
    void startLiveCalibration(Done done = {});
    void startReferenceCalibration(Completion completion = {});
    void pauseReferenceCalibration(Done done = {});
    void stopReferenceCalibration(bool returnToLiveSource, Done done = {});
    std::string calibrationInstruction() const;
    void recordReferenceCalibrationReading(float level);

    SnapshotHandler snapshotHandler;

    // --- Analysis tuning ------------------------------------------------------
    void updateAnalysisGain(double decibels);
    void updateImpact(double impact);
    void updateAutoLevelEnabled(bool enabled);
    void updateAudioResponse(float bassResponse, float kickSensitivity, float kickStrength);
    void resetToDefaults();

    // --- Observable state -----------------------------------------------------
    const std::vector<AudioSourceDescriptor>& sources() const { return sources_.get(); }
    const std::optional<std::string>& selectedSourceID() const { return selectedSourceID_.get(); }
    const AudioSourceState& sourceState() const { return sourceState_.get(); }
    double analysisGainDecibels() const { return analysisGainDecibels_.get(); }
    bool usesRecommendedAnalysisGain() const { return usesRecommendedAnalysisGain_.get(); }
    double impact() const { return impact_.get(); }
    const AudioResponseSettings& audioResponse() const { return audioResponse_.get(); }
    bool autoLevelEnabled() const { return autoLevelEnabled_.get(); }
    const std::optional<std::string>& restorationError() const { return restorationError_.get(); }
    bool isReferenceCalibrationRunning() const { return isReferenceCalibrationRunning_.get(); }
    double referenceCalibrationProgress() const { return referenceCalibrationProgress_.get(); }
    float referenceCalibrationLevel() const { return referenceCalibrationLevel_.get(); }
    float referenceCalibrationRecentPeak() const { return referenceCalibrationRecentPeak_.get(); }
    int64_t referenceCalibrationObservationCount() const { return referenceCalibrationObservationCount_.get(); }
    bool isReferenceCalibrationPaused() const { return isReferenceCalibrationPaused_.get(); }
    double referenceOffset() const { return referenceOffset_.get(); }
    const std::optional<std::string>& suspendedSourceID() const { return suspendedSourceID_.get(); }
    const std::optional<std::string>& referenceResumeSourceID() const { return referenceResumeSourceID_.get(); }
    uint64_t selectionGeneration() const { return selectionGeneration_.get(); }
    const std::shared_ptr<AudioSource>& activeSource() const { return activeSource_; }
    const std::shared_ptr<AudioSource>& pendingSource() const { return pendingSource_; }
    bool isDelivering() const { return deliveryTask_.isActive(); }

    [[nodiscard]] Subscription observeSources(std::function<void(const std::vector<AudioSourceDescriptor>&)> fn)
    {
        return sources_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeSelectedSourceID(std::function<void(const std::optional<std::string>&)> fn)
    {
        return selectedSourceID_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeSourceState(std::function<void(const AudioSourceState&)> fn)
    {
        return sourceState_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeAnalysisGainDecibels(std::function<void(const double&)> fn)
    {
        return analysisGainDecibels_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeImpact(std::function<void(const double&)> fn)
    {
        return impact_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeAudioResponse(std::function<void(const AudioResponseSettings&)> fn)
    {
        return audioResponse_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeRestorationError(std::function<void(const std::optional<std::string>&)> fn)
    {
        return restorationError_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeReferenceCalibrationProgress(std::function<void(const double&)> fn)
    {
        return referenceCalibrationProgress_.observe(std::move(fn));
    }

    LiveAudioCalibration& liveCalibration() { return liveCalibration_; }
    AudioAnalyzer& analyzer() { return *analyzer_; }
    const std::shared_ptr<AudioPCMIngress>& ingress() const { return ingress_; }
    const std::shared_ptr<PCMFloatRingBuffer>& ringBuffer() const { return ringBuffer_; }
    DefaultsStore& defaults() { return defaults_; }

private:
    struct StopJob {
        std::shared_ptr<AudioSource> active;
        std::shared_ptr<AudioSource> pending;
        Done done;
    };

    // Callbacks hold this weakly; it dies with the manager.
    std::weak_ptr<AudioSourceManager*> weakSelf() const { return lifetime_; }

    void stopCurrentSources(Done done);
    // Queues the stop of the active and pending sources; `done` runs once both have stopped.
    void enqueueStop(Done done);
    void runNextStop();
    static void stopSource(const std::shared_ptr<AudioSource>& source, Done done);
    void finishSelection(const AudioSourceDescriptor& descriptor, const std::shared_ptr<AudioSource>& source,
                         uint64_t generation, std::exception_ptr error, Completion completion);
    std::shared_ptr<AudioSource> makeSource(const AudioSourceDescriptor& descriptor);
    std::shared_ptr<AudioSource> makePulseSource(const AudioSourceDescriptor& descriptor);
    void sourceStateChanged(const AudioSource* source, const AudioSourceState& state);
    const AudioSourceDescriptor* descriptorWithID(const std::string& id) const;
    std::optional<std::string> storedLastSourceID() const;

    void writeControls(const std::function<void(AudioAnalysisControls&)>& change);
    void writeGainControl();
    void storeGain(double decibels, bool usesRecommended);
    void deliverSnapshot(const SnapshotHandler& handler);
    void referenceProgressTick(double offset, double startedAt);
    void referenceFeedFailed(uint64_t run, const std::string& reason);
    void endReferenceCalibration(AudioSourceState endState, bool returnToLiveSource, Done done);
    double now() const { return executor_.clock().now(); }

    DefaultsStore& defaults_;
    MainExecutor& executor_;
    Environment environment_;
    AudioSourcePreferenceStore preferenceStore_;
    Logger log_{"AudioSourceManager"};

    Observable<std::vector<AudioSourceDescriptor>> sources_;
    Observable<std::optional<std::string>> selectedSourceID_;
    Observable<AudioSourceState> sourceState_;
    Observable<double> analysisGainDecibels_{0.0};
    Observable<bool> usesRecommendedAnalysisGain_{true};
    Observable<double> impact_{double(kDefaultImpact)};
    Observable<AudioResponseSettings> audioResponse_;
    Observable<bool> autoLevelEnabled_{true};
    Observable<std::optional<std::string>> restorationError_;
    Observable<bool> isReferenceCalibrationRunning_{false};
    Observable<double> referenceCalibrationProgress_{0.0};
    Observable<float> referenceCalibrationLevel_{0.0f};
    Observable<float> referenceCalibrationRecentPeak_{0.0f};
    Observable<int64_t> referenceCalibrationObservationCount_{0};
    LiveAudioCalibration liveCalibration_;
    Observable<bool> isReferenceCalibrationPaused_{false};
    Observable<double> referenceOffset_{0.0};
    std::shared_ptr<PCMFloatRingBuffer> ringBuffer_;
    std::unique_ptr<AudioAnalyzer> analyzer_;
    std::shared_ptr<AudioPCMIngress> ingress_;

    std::shared_ptr<AudioSource> activeSource_;
    std::shared_ptr<AudioSource> pendingSource_;
    Observable<std::optional<std::string>> suspendedSourceID_;
    std::unique_ptr<ReferenceAudioCalibrationPlayback> referencePlayback_;
    Observable<std::optional<std::string>> referenceResumeSourceID_;
    Observable<uint64_t> selectionGeneration_{0};

    std::deque<StopJob> stopJobs_;   // the serialised source stops, oldest first
    bool stopRunning_ = false;
    TaskHandle deliveryTask_;
    TaskHandle referenceProgressTask_;
    bool referenceEnding_ = false;
    uint64_t referenceRun_ = 0;   // numbers each reference start, so a late feed failure finds its own
    std::optional<double> lastCalibrationReadingAt_;

    std::shared_ptr<AudioSourceManager*> lifetime_;
};

} // namespace velorama
