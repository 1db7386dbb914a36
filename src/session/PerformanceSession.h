#pragma once

// The one object that ties a live show together. It owns the realtime state
// the output and the interface read, the interface mirror, the diagnostics,
// the audio source manager, the performance clock, the automation director
// with the musical history and dynamics, and the open composition with its
// modulation engine; it refers to the live set and to the audience output.
//
// Main thread only. The asynchronous operations (start, stop, pausing) take a
// completion that runs on the main thread once they are done; they wait only
// on the audio source manager's completions, and re-check the lifecycle
// generation after each, so an operation overtaken by a newer one does no harm.
//
// Uptime (deadlines, the publication throttle, media anchors), media time
// (the renderer's pause) and continuous time (sleeps, modulation steps) all
// read the executor's one monotonic clock.

#include "audio/AudioSourceManager.h"
#include "audio/PerformanceClockController.h"
#include "diagnostics/DiagnosticsController.h"
#include "model/performance/AutomationDecision.h"
#include "model/performance/MusicalSectionState.h"
#include "model/performance/PerformanceEventSource.h"
#include "model/performance/PerformanceInterfaceState.h"
#include "model/performance/PerformanceSessionState.h"
#include "model/performance/SyncPreference.h"
#include "model/catalog/VisualDocument.h"
#include "output/ProfessionalOutputSession.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "session/AutomationDirector.h"
#include "session/CompositionController.h"
#include "session/LiveSetController.h"
#include "session/ModulationEngine.h"
#include "session/MusicalDynamicsController.h"
#include "session/MusicalHistoryAnalyzer.h"
#include "session/SessionOutput.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velorama {

struct PerformanceSessionServices {
    LiveSetController& liveSet;
    // The session's own settings ("sceneMotion", "autoStyle", "autoChangeIntervalSeconds").
    DefaultsStore& defaults;
    // The process's standard store, where the audio source manager keeps its tuning.
    DefaultsStore& standardDefaults;
    // Runs the deadline task and the audio delivery; its clock is the session's one clock.
    MainExecutor& executor;
    SessionOutput& output;
    AudioSourceManager::Environment audioEnvironment = {};
    // The trace switches; none reads them from the environment.
    std::optional<TraceConfiguration> traces;
};

// Stands in for the director's choices where a test must force them; the
// director still runs and keeps its structure.
struct AutomationDirectorScript {
    std::function<std::vector<AutomationDecision>(const AutomationUpdateInput&)> decide;
    // The world the deadline's automatic change moves to.
    std::function<std::optional<VisualSystemID>()> nextVisual;
};

class PerformanceSession final : public ProfessionalOutputSession {
public:
    using Done = std::function<void()>;

    static constexpr const char* kSceneMotionKey = "sceneMotion";
    static constexpr const char* kAutoStyleKey = "autoStyle";
    static constexpr const char* kAutoChangeIntervalKey = "autoChangeIntervalSeconds";
    static constexpr int64_t kDefaultAutoChangeInterval = 90;
    static constexpr int64_t kMinimumAutoChangeInterval = 30;
    static constexpr int64_t kMaximumAutoChangeInterval = 300;
    static constexpr double kPublishInterval = 0.1;
    static constexpr double kShortDiscontinuityMilliseconds = 250.0;

    // A world planned to replace the active one after it left the rotation.
    struct PendingLiveSetRetirement {
        VisualSystemID source;
        VisualSystemID prewarmedTarget;
        int64_t cueBeat = 0;
        bool operator==(const PendingLiveSetRetirement&) const = default;
    };

    // What calibration puts back when it ends.
    struct CalibrationReturn {
        VisualSystemID visualSystemID;
        bool autoModeEnabled = false;
        bool isSessionPaused = false;
        bool isFrozen = false;
        bool isBlackout = false;
        bool operator==(const CalibrationReturn&) const = default;
    };

    explicit PerformanceSession(PerformanceSessionServices services);
    ~PerformanceSession();
    PerformanceSession(const PerformanceSession&) = delete;
    PerformanceSession& operator=(const PerformanceSession&) = delete;

    // Expires when the session goes.
    std::weak_ptr<PerformanceSession> weakSelf() const { return self_; }

    // --- What the output reads at every frame ---------------------------------
    const PerformanceSessionState& outputState() const override { return state_; }
    const VisualDocument& outputDocument() const override { return compositionController_.document(); }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return managedMediaRootURL_.get(); }
    void traceLatency(double analysisHostTime, double startUptime, double completionUptime) override
    {
        diagnostics_.traceLatency(analysisHostTime, startUptime, completionUptime);
    }
    // Takes the output's telemetry into the state, each field its own observed
    // change, then publishes the interface at once. A frame duration that is
    // not a positive finite number drops the whole call; an unusable render or
    // GPU duration leaves only its own average.
    void publishRenderTelemetry(double frame, double render, double gpu, VisualQualityTier quality,
                                const std::string& reason, uint64_t dropped) override;

    // --- Phases -------------------------------------------------------------
    void start(Done done = {});
    void beginPerformance();
    void stop(Done done = {});
    void fail(const std::string& description);
    // Requests run one after another; when several wait, the last one decides.
    void setSessionPaused(bool paused, Done done = {});

    // --- The tick -------------------------------------------------------------
    void handleAnalysisFrame(const AudioFeaturesSnapshot& snapshot);
    void applyAutomationDecision(const AutomationDecision& decision);
    void applySemanticEvent(PerformanceEvent event);

    // --- Commands ------------------------------------------------------------------
    // None fails; a refused command changes nothing.
    void triggerEvent(PerformanceEvent event, PerformanceEventSource source);
    void selectVisualSystem(const VisualSystemID& id);
    void chooseVisualSystem(const VisualSystemID& id) { selectVisualSystem(id); }
    void setAutoModeEnabled(bool enabled);
    void setAutoStyle(AutoStyle style);
    void applyAutoChangeInterval(int64_t seconds);
    void setVisualSystemEnabled(const VisualSystemID& id, bool enabled);
    void setSceneMotion(float value);
    void setSyncPreference(SyncPreference preference);
    // A manual change lasts nine tenths of a beat, within 0.42–0.68 s (0.68
    // without a usable tempo), and reveals the new world at 0.52.
    static double manualTransitionDuration(double bpm);
    static constexpr float kManualRevealPoint = 0.52f;

    // --- Visual parameters and presets ------------------------------------------
    void setVisualParameter(const std::string& key, double value);
    void setVisualParameterLive(const std::string& key, double value);
    void resetVisualParameters(bool recordChange);
    void applyPreset(const std::optional<Uuid>& preset, const std::optional<VisualParameterValues>& parameters,
                     const VisualSystemID& id, bool applyToActive);
    void retainExistingPresets(const std::unordered_set<Uuid>& existing);
    void restartMediaLayerPlayback(const Uuid& layer, double rate);

    // --- Media layer playback: the composition editor's clip controls -----------
    // The clip position of a media layer at host time `hostTime`: the clip start
    // without a record, else the record's media time mapped into the clip by
    // the layer's looping and direction.
    double mediaLayerTime(const VisualLayer& layer, double hostTime) const;
    // Re-anchors the record when the flag changes; nothing without a record.
    void setMediaLayerPaused(const Uuid& layer, bool paused);
    // Plays the clip again from its start; nothing without a record.
    void restartMediaLayer(const Uuid& layer);
    // Kept within −4 … 4; re-anchors the record, or makes one.
    void setMediaLayerPlaybackRate(const Uuid& layer, double rate);
    // Trims the clip of a layer with timed media as one "Trim Media" change
    // (a locked layer keeps its offsets) and restarts it.
    void restartMediaLayerAt(const Uuid& layer, double start, double end);

    // --- Calibration -------------------------------------------------------------
    void beginCalibration(Done done = {});
    void endCalibration(Done done = {});
    void applyGlobalResponseDefaults();
    const std::optional<CalibrationReturn>& calibrationReturn() const { return calibrationReturn_.get(); }

    // --- Activation and the automatic change -----------------------------------
    // Makes a world active with the given transition; an unknown world changes
    // nothing, and only a real change starts a transition and re-arms.
    void activateVisualSystem(const VisualSystemID& id, VisualTransitionKind kind, double duration, float revealPoint);
    std::vector<VisualSystemID> automaticRotation() const;
    void rearmAutomaticChange();
    void scheduleAutomaticChange(double seconds);
    void cancelAutomaticChange();
    void handleAutomaticChangeDeadline(double now);
    // Plans (or forgets) the retirement of an active world outside the rotation.
    void armRetirementIfNeeded();
    // Checks a planned retirement of the active world against the clock.
    void advancePendingRetirement(const PerformanceClockSnapshot& clock);
    // The rotation world after `id` in the live set's full order, wrapping.
    std::optional<VisualSystemID> nextRotationVisual(const VisualSystemID& id) const;
    // The next multiple of 4 above the beat (4 below beat −3; the beat itself near the top).
    static int64_t retirementCueBeat(int64_t beatIndex);

    // --- Publication and the queue ---------------------------------------------
    void publishInterface(bool force);
    void revalidateQueuedNextVisual();
    void setQueuedNextVisualID(std::optional<VisualSystemID> id) { queuedNextVisualID_.set(std::move(id)); }

    // --- Parameters, media and the composition layer ----------------------------
    void setManualVisualParameters(VisualParameterValues parameters) { manualVisualParameters_.set(std::move(parameters)); }
    void resetMediaPlayback(const VisualDocument& document);
    void evaluateModulation(double timestamp);
    // Seconds from one evaluation to the next, kept within 1/240…0.25 s.
    static double modulationTimeStep(double from, double to);
    // The engine's output over the performer's values: a modulated value wins.
    static ModulationOutput mergedModulation(const VisualParameterValues& manual, ModulationOutput output);
    std::map<Uuid, std::map<std::string, double>> baseLayerProperties() const;
    static std::map<std::string, double> layerModulationBase(const VisualLayer& layer);
    std::optional<Uuid> activeVisualLayerID() const;
    Uuid recordActiveVisualLayerChange(const std::string& name, const VisualParameterValues& parameters);
    void applyActiveVisualToLayer(VisualLayer& layer, const VisualParameterValues& parameters) const;

    // --- Reads ------------------------------------------------------------------
    const PerformanceSessionState& state() const { return state_; }
    // Replaces the state whole and notifies.
    void setState(PerformanceSessionState state);
    [[nodiscard]] Subscription observeState(std::function<void(const PerformanceSessionState&)> fn)
    {
        return stateObservers_.subscribe(std::move(fn));
    }
    PerformanceInterfaceState& interface() { return interface_; }
    DiagnosticsController& diagnostics() { return diagnostics_; }
    AudioSourceManager& audioSourceManager() { return audioSourceManager_; }
    MainExecutor& executor() const { return executor_; }
    PerformanceClockController& clockController() { return clockController_; }
    AutomationDirector& automationDirector() { return automationDirector_; }
    MusicalHistoryAnalyzer& musicalHistoryAnalyzer() { return musicalHistoryAnalyzer_; }
    MusicalDynamicsController& musicalDynamicsController() { return musicalDynamicsController_; }
    CompositionController& compositionController() { return compositionController_; }
    ModulationEngine& modulationEngine() { return modulationEngine_; }
    SessionOutput& professionalOutput() { return output_; }
    LiveSetController& liveSet() { return liveSet_; }

    bool isCalibrating() const { return isCalibrating_.get(); }
    const std::optional<VisualSystemID>& queuedNextVisualID() const { return queuedNextVisualID_.get(); }
    int64_t autoChangeIntervalSeconds() const { return autoChangeIntervalSeconds_.get(); }
    // Plain setter for bindings: no clamping, persisting or re-arming.
    void setAutoChangeIntervalSeconds(int64_t seconds) { autoChangeIntervalSeconds_.set(seconds); }
    const std::optional<double>& automaticChangeDeadlineUptime() const { return automaticChangeDeadlineUptime_.get(); }
    const std::optional<double>& automaticPausedRemainingSeconds() const
    {
        return automaticPausedRemainingSeconds_.get();
    }
    bool hasAutomaticDeadlineTask() const { return automaticDeadlineTask_.isActive(); }
    const std::optional<std::filesystem::path>& managedMediaRootURL() const { return managedMediaRootURL_.get(); }
    void setManagedMediaRootURL(std::optional<std::filesystem::path> url) { managedMediaRootURL_.set(std::move(url)); }
    const VisualParameterValues& manualVisualParameters() const { return manualVisualParameters_.get(); }
    const std::map<VisualSystemID, VisualParameterValues>& liveSetPresetParameters() const
    {
        return liveSetPresetParameters_;
    }
    const std::optional<PerformanceEvent>& pendingSemanticEvent() const { return pendingSemanticEvent_; }
    const std::optional<PendingLiveSetRetirement>& pendingLiveSetRetirement() const { return pendingLiveSetRetirement_; }
    // Forgets a planned retirement of the active world (every world takes part again).
    void clearPendingLiveSetRetirement() { pendingLiveSetRetirement_.reset(); }
    uint64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    double lastInterfacePublishUptime() const { return lastInterfacePublishUptime_; }
    const std::optional<int64_t>& lastMusicalTraceBeat() const { return lastMusicalTraceBeat_; }
    const std::optional<MusicalSectionState>& lastMusicalTraceSection() const { return lastMusicalTraceSection_; }
    uint64_t lastAudioDiscontinuitySequence() const { return lastAudioDiscontinuitySequence_; }

    std::function<void(const PerformanceSessionState&)> realtimeStateSink;
    void setAutomationDirectorScript(AutomationDirectorScript script) { directorScript_ = std::move(script); }

private:
    template <class Change> void mutateState(Change&& change)
    {
        change(state_);
        if (!stateObservers_.empty()) stateObservers_.notify(state_);
    }
    double now() const { return clock_.now(); }
    void logSemantic(std::string words);
    // The upper-case words of the session's event records.
    static std::string upperCased(std::string_view text);
    void handOverState();
    void readSettings();
    void handleDiscontinuity(const AudioFeaturesSnapshot& snapshot);
    void fullAnalysisReset();
    void traceMusic(const AudioFeaturesSnapshot& snapshot, const MusicalHistorySummary& summary,
                    std::span<const AutomationDecision> decisions);
    bool changeWindowOpen() const;
    void runPauseRequest(bool paused, Done done);
    void finishPauseRequest(Done done);
    void clearQueuedNextVisual();
    // The manual parameters with one value edited, or none when the edit is refused.
    std::optional<VisualParameterValues> editedParameters(const std::string& key, double value);
    void applyManualParameters(VisualParameterValues parameters);
    void finishCalibration(const CalibrationReturn& saved, Done done);

    const Clock& clock_;
    MainExecutor& executor_;
    DefaultsStore& defaults_;
    LiveSetController& liveSet_;
    SessionOutput& output_;

    PerformanceSessionState state_;
    ObserverList<const PerformanceSessionState&> stateObservers_;
    PerformanceInterfaceState interface_;
    DiagnosticsController diagnostics_;
    AudioSourceManager audioSourceManager_;
    PerformanceClockController clockController_;
    AutomationDirector automationDirector_;
    MusicalHistoryAnalyzer musicalHistoryAnalyzer_;
    MusicalDynamicsController musicalDynamicsController_;

    Observable<bool> isCalibrating_{false};
    Observable<std::optional<CalibrationReturn>> calibrationReturn_;
    Observable<std::optional<VisualSystemID>> queuedNextVisualID_;
    Observable<int64_t> autoChangeIntervalSeconds_{kDefaultAutoChangeInterval};
    Observable<std::optional<double>> automaticChangeDeadlineUptime_;
    Observable<std::optional<double>> automaticPausedRemainingSeconds_;
    TaskHandle automaticDeadlineTask_;

    CompositionController compositionController_;
    ModulationEngine modulationEngine_;

    Observable<std::optional<std::filesystem::path>> managedMediaRootURL_;
    double lastModulationInstant_ = 0.0;
    double modulationOrigin_ = 0.0;
    std::optional<PerformanceEvent> pendingSemanticEvent_;
    std::optional<PendingLiveSetRetirement> pendingLiveSetRetirement_;
    Observable<VisualParameterValues> manualVisualParameters_;
    std::map<VisualSystemID, VisualParameterValues> liveSetPresetParameters_;
    uint64_t lifecycleGeneration_ = 0;
    double lastInterfacePublishUptime_ = 0.0;
    PerformanceInterfaceSnapshot interfaceScratch_;
    std::optional<int64_t> lastMusicalTraceBeat_;
    std::optional<MusicalSectionState> lastMusicalTraceSection_;
    uint64_t lastAudioDiscontinuitySequence_ = 0;

    // Pause requests: one runs at a time; the newest waiting one replaces the others.
    bool pauseRunning_ = false;
    std::optional<bool> waitingPause_;
    std::vector<Done> waitingPauseDone_;

    AutomationDirectorScript directorScript_;
    std::vector<AutomationDecision> scriptedDecisions_;
    std::shared_ptr<PerformanceSession> self_;
};

} // namespace velorama
