#pragma once

#include "audio/AnalysisTuning.h"
#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/AudioSnapshotDelivery.h"
#include "audio/AudioSource.h"
#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourcePreferenceStore.h"
#include "audio/AudioSourceState.h"
#include "audio/LiveAudioCalibration.h"
#include "audio/PCMFloatRingBuffer.h"
#include "audio/ReferenceCalibrationRun.h"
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
// the analyser, the live level calibration and the capture source that currently
// feeds the ingress, and beside them the three parts that work on the analysis:
// the user's tuning, the reference calibration run and the snapshot delivery.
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

    // One second of audio at 192 kHz, four at 48 kHz: a stalled analysis loses nothing for that long.
    static constexpr int64_t kRingCapacity = 192000;
    static constexpr double kInitialSampleRate = 48000.0;

    AudioSourceManager(DefaultsStore& defaults, MainExecutor& executor, Environment environment = {});
    // Cancels the delivery and progress tasks and stops the analyser; sources
    // still held are released without an explicit stop.
    ~AudioSourceManager();
    AudioSourceManager(const AudioSourceManager&) = delete;
    AudioSourceManager& operator=(const AudioSourceManager&) = delete;

    // --- Sources -------------------------------------------------------------
    // System audio, the default input, the input devices, then the additional sources.
    void refreshSources();
    // The same list over input devices listed elsewhere, for a caller that
    // lists them off the main thread with `inputDeviceLister`.
    void refreshSources(const std::vector<AudioSourceDescriptor>& devices);
    // What `refreshSources` lists the input devices with; safe to call on any
    // thread (each call opens its own connection to the sound server).
    std::function<std::vector<AudioSourceDescriptor>()> inputDeviceLister() const;
    void setSources(std::vector<AudioSourceDescriptor> sources);
    // Set by the radio: its stations after the capture sources, and its factory.
    void setAdditionalSources(std::vector<AudioSourceDescriptor> sources) { additionalSources_ = std::move(sources); }
    void setSourceFactory(SourceFactory factory) { sourceFactory_ = std::move(factory); }
    void setRestoresSourceOnPrepare(bool restores) { restoresSourceOnPrepare_ = restores; }

    void selectSource(const AudioSourceDescriptor& descriptor, Completion completion = {});
    // Selects the descriptor again; a failure (not a cancellation) becomes the restoration error.
    void reconnect(const AudioSourceDescriptor& descriptor, Done done = {});
    void stop(Done done = {});
    // Raises the generation and stops the current sources, for an operation that
    // feeds the analysis itself: `then` gets nullptr once they have stopped, or a
    // cancellation when a newer operation began meanwhile.
    void releaseSources(Completion then);
    // Rebuilds the list, starts the analyser and restores the last selected source.
    void prepare(Done done = {});
    void suspend(Done done = {});
    void resume(Done done = {});
    void shutDown(Done done = {});
    void setSourceState(AudioSourceState state);
    void setRestorationError(std::optional<std::string> error);
    std::string selectedSourceDisplayName() const;
    const AudioSourceDescriptor* source(const std::string& id) const;
    std::optional<std::string> lastSelectedSourceID() const;
    void applyCalibratedGain(const AudioSourceDescriptor& descriptor);

    // --- Calibrations and tuning that depend on the selection -----------------
    void startLiveCalibration(Done done = {});
    std::string calibrationInstruction() const;
    // A manual gain for the selected source (or the one a reference calibration
    // returns to); a running or finished live calibration starts again.
    void updateAnalysisGain(double decibels);
    // The tuning's defaults, forgetting the calibrated gain of the current source.
    void resetToDefaults();

    // --- Observable state -----------------------------------------------------
    const std::vector<AudioSourceDescriptor>& sources() const { return sources_.get(); }
    const std::optional<std::string>& selectedSourceID() const { return selectedSourceID_.get(); }
    const AudioSourceState& sourceState() const { return sourceState_.get(); }
    const std::optional<std::string>& restorationError() const { return restorationError_.get(); }
    const std::optional<std::string>& suspendedSourceID() const { return suspendedSourceID_.get(); }
    uint64_t selectionGeneration() const { return selectionGeneration_.get(); }
    const std::shared_ptr<AudioSource>& activeSource() const { return activeSource_; }
    const std::shared_ptr<AudioSource>& pendingSource() const { return pendingSource_; }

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
    [[nodiscard]] Subscription observeRestorationError(std::function<void(const std::optional<std::string>&)> fn)
    {
        return restorationError_.observe(std::move(fn));
    }

    AnalysisTuning& tuning() { return *tuning_; }
    const AnalysisTuning& tuning() const { return *tuning_; }
    ReferenceCalibrationRun& referenceCalibration() { return *referenceCalibration_; }
    const ReferenceCalibrationRun& referenceCalibration() const { return *referenceCalibration_; }
    AudioSnapshotDelivery& delivery() { return *delivery_; }
    const AudioSnapshotDelivery& delivery() const { return *delivery_; }
    LiveAudioCalibration& liveCalibration() { return liveCalibration_; }
    AudioAnalyzer& analyzer() { return *analyzer_; }
    const std::shared_ptr<AudioPCMIngress>& ingress() const { return ingress_; }
    const std::shared_ptr<PCMFloatRingBuffer>& ringBuffer() const { return ringBuffer_; }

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
    double now() const { return executor_.clock().now(); }

    DefaultsStore& defaults_;
    MainExecutor& executor_;
    Environment environment_;
    AudioSourcePreferenceStore preferenceStore_;
    Logger log_{"AudioSourceManager"};

    std::vector<AudioSourceDescriptor> additionalSources_;
    SourceFactory sourceFactory_;
    bool restoresSourceOnPrepare_ = true;

    Observable<std::vector<AudioSourceDescriptor>> sources_;
    Observable<std::optional<std::string>> selectedSourceID_;
    Observable<AudioSourceState> sourceState_;
    Observable<std::optional<std::string>> restorationError_;
    Observable<std::optional<std::string>> suspendedSourceID_;
    Observable<uint64_t> selectionGeneration_{0};

    LiveAudioCalibration liveCalibration_;
    std::shared_ptr<PCMFloatRingBuffer> ringBuffer_;
    std::unique_ptr<AudioAnalyzer> analyzer_;
    std::shared_ptr<AudioPCMIngress> ingress_;
    std::unique_ptr<AnalysisTuning> tuning_;
    std::unique_ptr<ReferenceCalibrationRun> referenceCalibration_;
    std::unique_ptr<AudioSnapshotDelivery> delivery_;

    std::shared_ptr<AudioSource> activeSource_;
    std::shared_ptr<AudioSource> pendingSource_;

    std::deque<StopJob> stopJobs_;   // the serialised source stops, oldest first
    bool stopRunning_ = false;

    std::shared_ptr<AudioSourceManager*> lifetime_;
};

} // namespace velorama
