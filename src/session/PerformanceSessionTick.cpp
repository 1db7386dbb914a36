// The per-analysis-frame tick: one synchronous run on the main thread for
// every snapshot the audio source manager delivers.

#include "session/PerformanceSession.h"

#include "model/audio/AudioStreamDiscontinuityKind.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velorama {
namespace {

MusicalHistoryValues historyValues(const MusicalHistorySummary& s)
{
    // The initialiser is positional, so this order has to match the field order of
    // MusicalHistoryValues.
    return {s.energyRise,     s.sustainedEnergyRise, s.onsetDensityRise, s.bassWithdrawal, s.bassReturn,
            s.brightnessRise, s.steadiness,          s.novelty,          s.historyFill};
}

} // namespace

std::string PerformanceSession::upperCased(std::string_view text)
{
    std::string upper(text);
    // The cast to unsigned char is required, since std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void PerformanceSession::handleAnalysisFrame(const AudioFeaturesSnapshot& snapshot)
{
    // Comes first so that the trackers are reset or recovered before they take in this snapshot.
    // state_.clock is still that of the previous frame at this point.
    handleDiscontinuity(snapshot);

    mutateState([&](PerformanceSessionState& s) { s.audio = snapshot; });
    const std::optional<AudioBeatTimingObservation> observation = clockController_.ingestAudio(snapshot);
    // Stored before the steps below, which read state_.clock and state_.audio rather than taking
    // the values as arguments.
    mutateState([&](PerformanceSessionState& s) { s.clock = clockController_.snapshot(); });

    advancePendingRetirement(state_.clock);

    // Copying the analyser's diagnostics takes its lock: only for a probe that is kept.
    if (observation && diagnostics_.traceConfiguration().latency) {
        const AudioAnalysisDiagnostics analysis = audioSourceManager_.analyzer().diagnosticsSnapshot();
        diagnostics_.beginLatencyProbe(snapshot, *observation, state_.clock, analysis, now());
    }

    const MusicalHistorySummary summary = musicalHistoryAnalyzer_.update(snapshot, state_.clock);
    // Runs before this frame's decisions are applied, so a semantic event raised by a decision
    // below reaches the modulation on the next frame.
    evaluateModulation(snapshot.timestamp);

    const auto rotation = automaticRotation();
    const AutomationConfiguration& automation = compositionController_.document().automation;
    const AutomationUpdateInput input{
        .audio = snapshot,
        .clock = state_.clock,
        .history = summary,
        .minimumHoldBars = automation.minimumHoldBars,
        .maximumHoldBars = automation.maximumHoldBars,
        .dramaticTransitionConfidence = automation.dramaticTransitionConfidence,
        .activeVisualSystemID = state_.activeVisualSystemID,
        .style = state_.autoStyle,
        .listeningMode = state_.listeningMode,
        .automaticChangesAllowed =
            state_.autoModeEnabled && state_.phase.is(PerformanceSessionPhase::Case::performing),
        .rotation = rotation,
        .journeyState = output_.journeyState(state_.activeVisualSystemID),
        .changeDue = changeWindowOpen(),
    };
    // The director's list is its own and is reused by its next update; the
    // decisions below never update it, so it is read in place.
    const std::vector<AutomationDecision>* decisions = &automationDirector_.update(input);
    // A script replaces the decisions but not the director's update above, so the musical
    // structure read below still comes from the director. The scripted list is kept in a member
    // because the pointer is used until traceMusic.
    if (directorScript_.decide) {
        scriptedDecisions_ = directorScript_.decide(input);
        decisions = &scriptedDecisions_;
    }

    mutateState([&](PerformanceSessionState& s) {
        const MusicalStructureSnapshot& structure = automationDirector_.state().structure;
        s.performanceArc = structure.arc;
        s.performanceArcProgress = structure.arcProgress;
    });
    for (const auto& decision : *decisions) applyAutomationDecision(decision);

    // Taken after the decisions are applied, so the impulses that applySemanticEvent sets on the
    // dynamics controller are in place before its update for this same frame.
    const MusicalStructureSnapshot structure = automationDirector_.structure();
    const MusicalDynamicsSnapshot dynamics = musicalDynamicsController_.update(snapshot, state_.clock, summary,
                                                                               structure, state_.listeningMode);
    mutateState([&](PerformanceSessionState& s) { s.musicalDynamics = dynamics; });

    handOverState();
    traceMusic(snapshot, summary, *decisions);
    publishInterface(false);
}

void PerformanceSession::handleDiscontinuity(const AudioFeaturesSnapshot& snapshot)
{
    // The sequence number makes a discontinuity count once, however many later snapshots repeat
    // it. The test is for inequality, so a jump of several numbers between two snapshots is
    // handled as a single discontinuity.
    if (snapshot.streamDiscontinuitySequence == lastAudioDiscontinuitySequence_) return;
    lastAudioDiscontinuitySequence_ = snapshot.streamDiscontinuitySequence;

    // A source reset clears the analysis whatever the length of the gap. For other kinds the
    // length decides.
    if (snapshot.streamDiscontinuityKind == AudioStreamDiscontinuityKind::sourceReset) {
        clockController_.resetAudioTracking(true);
        return fullAnalysisReset();
    }
    clockController_.resetAudioTracking(false);
    // A gap that is not a number counts as short.
    if (snapshot.streamDiscontinuityMilliseconds > kShortDiscontinuityMilliseconds) return fullAnalysisReset();
    // After a short gap the musical history and the dynamics are kept, and the director alone is
    // told to recover.
    automationDirector_.recoverFromShortDiscontinuity(state_.clock);
}

// Starts history, director and dynamics afresh. The clock is not touched here; handleDiscontinuity
// has already reset its audio tracking with the flag that suits the case.
void PerformanceSession::fullAnalysisReset()
{
    musicalHistoryAnalyzer_.reset();
    automationDirector_.reset();
    // Has to follow the director's reset, so that a visual already queued is handed to the fresh
    // director and still comes next.
    if (const auto& queued = queuedNextVisualID_.get()) automationDirector_.setNextVisualOverride(*queued);
    musicalDynamicsController_.reset();
}

// Tells the director that a change is due slightly early, in the last tenth of the interval. With
// an interval of 60 s and a deadline at 600 s, the window opens at 594 s and stays open past the
// deadline. Without a deadline it is open at once.
bool PerformanceSession::changeWindowOpen() const
{
    const auto& deadline = automaticChangeDeadlineUptime_.get();
    if (!deadline) return true;
    return now() >= *deadline - 0.1 * double(autoChangeIntervalSeconds_.get());
}

void PerformanceSession::traceMusic(const AudioFeaturesSnapshot& snapshot, const MusicalHistorySummary& summary,
                                    std::span<const AutomationDecision> decisions)
{
    const MusicalStructureSnapshot& structure = automationDirector_.state().structure;
    const int64_t beat = state_.clock.beatIndex;
    std::string_view reason;
    // The first matching reason wins: a decision, then a new section, then a new beat. A frame
    // with none of these leaves no trace, which keeps the trace to about one entry per beat.
    if (!decisions.empty()) reason = "decision";
    else if (lastMusicalTraceSection_ != structure.section) reason = "state";
    else if (lastMusicalTraceBeat_ != beat) reason = "beat";
    else return;

    if (diagnostics_.traceConfiguration().music) {
        const AudioAnalysisDiagnostics analysis = audioSourceManager_.analyzer().diagnosticsSnapshot();
        const MusicalHistoryValues history = historyValues(summary);
        diagnostics_.traceMusic(MusicTraceFrame{
            .trigger = reason,
            .audio = snapshot,
            .clock = state_.clock,
            .history = history,
            .structure = structure,
            .analysis = analysis,
            .autoLevel = audioSourceManager_.tuning().autoLevelEnabled(),
            .decisions = decisions,
        });
    }
    // Updated even when music tracing is off, so turning it on does not produce an entry for a
    // beat or section that has already passed.
    lastMusicalTraceBeat_ = beat;
    lastMusicalTraceSection_ = structure.section;
}

void PerformanceSession::applyAutomationDecision(const AutomationDecision& decision)
{
    if (const auto* semantic = std::get_if<AutomationDecision::Semantic>(&decision.value)) {
        applySemanticEvent(semantic->event);
        logSemantic("AUTO " + upperCased(rawValue(semantic->event)));
    } else if (const auto* prewarm = std::get_if<AutomationDecision::PrewarmVisual>(&decision.value)) {
        output_.prewarmVisualSystem(prewarm->visualSystemID);
        logSemantic("AUTO PREWARM " + prewarm->visualSystemID.rawValue());
    } else if (const auto* transition = std::get_if<AutomationDecision::Transition>(&decision.value)) {
        // Takes the same route as other world changes, so an automatic transition also clears the
        // queued visual and rearms the change deadline when the world differs.
        activateVisualSystem(transition->visualSystemID, transition->plan.kind, transition->plan.durationSeconds,
                             transition->plan.revealPoint);
        logSemantic("AUTO TRANSITION " + transition->visualSystemID.rawValue());
    }
}

// Turns an event into an impulse for the dynamics, a mark in the state and a pending event for the
// modulation. Events without a case below skip the impulse but are still recorded and passed on.
void PerformanceSession::applySemanticEvent(PerformanceEvent event)
{
    switch (event) {
    case PerformanceEvent::build:
        // A floor, not an assignment: an arc drive of 0.4 rises to 0.7, while one of 0.9 stays, so
        // a build never lowers the drive.
        musicalDynamicsController_.setArcDriveBuild(std::max(musicalDynamicsController_.snapshot().arcDrive.x, 0.7f));
        break;
    case PerformanceEvent::drop: musicalDynamicsController_.setImpactImpulse(1.0f); break;
    case PerformanceEvent::breakdown: musicalDynamicsController_.setReleaseEnvelope(1.0f); break;
    default: break;
    }
    mutateState([&](PerformanceSessionState& s) {
        s.semanticEvent = event;
        // The counter lets a reader of the state notice the same event happening twice in a row,
        // which the event value alone would not show.
        s.semanticEventSequence += 1;
    });
    // Holds a single event. If two arrive before the next evaluateModulation, the later one
    // replaces the earlier for the modulation, though both have acted on the dynamics.
    pendingSemanticEvent_ = event;
}

} // namespace velorama
