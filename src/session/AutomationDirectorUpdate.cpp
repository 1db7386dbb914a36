// The director's per-analysis-frame update: the evidence and confidences, the
// readiness gate, builds and the predicted drop with its cue, impacts, peaks
// and breakdowns, the section upkeep, the narrative and the hold-based
// changes of world, in this order.

#include "session/AutomationDirector.h"

#include "model/audio/AudioStructuralFeatures.h"
#include "session/BeatArithmetic.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Moves an integrated confidence toward its target, rising and falling at
// their own rates per update.
void integrate(float& value, float target, float rise, float fall)
{
    // Moves a fixed fraction of the remaining distance per call, so the speed depends on the
    // update rate. From 0 toward 1 at a rise of 0.065 the value becomes 0.065 and then about
    // 0.126.
    value += (target - value) * (value < target ? rise : fall);
}

// Both ends are inclusive. An unset bar is not within any range, and with a lower end of 0 neither
// is a bar that lies ahead of the current one, as after the clock jumped back.
bool within(int64_t bar, const std::optional<int64_t>& since, int64_t from, int64_t to)
{
    if (!since) return false;
    const int64_t distance = saturatingSubtract(bar, *since);
    return distance >= from && distance <= to;
}

double secondsPerBeat(double bpm) { return 60.0 / std::max(bpm, 1.0); }

// The first beat of the next four-beat group strictly after `beat`.
int64_t nextGroupStart(int64_t beat)
{
    // Negative beats all map to 4, so the remainder below is taken of non-negative values. Beats 4
    // to 7 give 8, and beat 4 itself does not count as its own next group.
    if (beat < 0) return 4;
    return saturatingAdd(beat - beat % 4, 4);
}

void setSection(MusicalStructureSnapshot& s, MusicalSectionState section, PerformanceArcState arc, float progress)
{
    s.section = section;
    s.arc = arc;
    s.arcProgress = progress;
}

} // namespace

// What one update knows beyond the stored state: its inputs, the evidence of
// this frame and the flags its steps share.
struct AutomationDirector::Frame {
    // Refers to the caller's input, so a frame must not outlive the update. It stays the first
    // member because runUpdate initialises the frame with the input alone.
    const AutomationUpdateInput& in;
    StructuralAudioFeaturesSnapshot f;
    float e = 0.0f;  // structural energy
    float n = 0.0f;  // normalised energy
    double position = 0.0;
    bool dj = false;
    float buildThreshold = 0.4f;

    float energyNorm = 0, onsetNorm = 0, kickNorm = 0, fluxNorm = 0, rising = 0, falling = 0, quietness = 0;
    float energyJump = 0, dropEvidence = 0, impactThreshold = 0, validation = 0, readiness = 0;
    bool nearDownbeat = false;
    int64_t activeBeats = 0;

    HoldWindow hold;
    JourneyObservation journey;
    bool preparationLocked = false;

    bool cancelled = false, confirmed = false, armed = false, override = false, standalone = false;
    bool fresh = false, ready = false, historyReady = false, recentBuild = false, newBar = false;
    bool changeAllowed = false, strong = false;

    // The memory keeps a recent high of the build confidence and fades slowly, so a build still
    // counts while its confidence is already falling in the gap before the drop.
    float buildEvidence(const AutomationDirectorState& d) const
    {
        return std::max(d.recentBuildMemory, d.structure.buildConfidence);
    }
    // Negative once the beat has passed. At 120 bpm and position 6.5, beat 8 is 1.5 * 0.5 = 0.75 s
    // away.
    double secondsTo(int64_t beat) const
    {
        return (static_cast<double>(beat) - position) * secondsPerBeat(in.clock.bpm);
    }
};

// The list is emptied first and filled inside publishing, so observers are told after the frame's
// decisions are complete. A caller who wants to keep decisions must copy them before the next
// update.
const std::vector<AutomationDecision>& AutomationDirector::update(const AutomationUpdateInput& input)
{
    decisions_.clear();
    publishing([&] { runUpdate(input); });
    return decisions_;
}

void AutomationDirector::emit(AutomationDecision decision) { decisions_.push_back(std::move(decision)); }

std::optional<VisualSystemID> AutomationDirector::choose(const Frame& frame, AutoStyle style,
                                                         PerformanceArcState arc) const
{
    return selectNextVisual(style, frame.in.activeVisualSystemID, arc, frame.in.clock, frame.in.rotation,
                            frame.in.audio.energy);
}

// The steps share state through the director and the frame, so their order matters: bars before
// the hold, evidence before the gate, and an armed cue before new drops are looked for. A gated,
// stopped, silent or warming-up frame leaves early.
void AutomationDirector::runUpdate(const AutomationUpdateInput& in)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = in.clock;
    const AudioActivityState activity = in.audio.activity;

    // 1. Gate.
    if (!in.automaticChangesAllowed) {
        keepUpWhileGated(in);
        return;
    }
    // With the clock stopped the confidences fade, but the section and the bar count stay as they
    // are.
    if (!clock.running) {
        decayWhileInactive();
        return;
    }

    // 2–4. Features, the adaptive energy range and the narrative phrase.
    Frame frame{in};
    frame.f = structuralFeatures(in.audio);
    frame.e = frame.f.energy;
    frame.position = static_cast<double>(clock.beatIndex) + clock.beatPhase;
    frame.dj = in.listeningMode == ListeningMode::dj;
    frame.buildThreshold = frame.dj ? 0.46f : 0.4f;
    // Cleared here so that the reason describes this frame. Gated and stopped frames return
    // earlier and keep the previous reason, unless a peak expires while gated.
    s.decisionReason = AutomationDecisionReason::none;
    // The range learns this frame's energy before that energy is read against it, so the order of
    // these two calls affects frame.n.
    updateSelectionEnergyRange(activity, frame.e);
    frame.n = normalizedSelectionEnergy(frame.e);
    updateNarrativePhrase(activity, clock.phraseIndex ? *clock.phraseIndex : clock.barIndex / 8, frame.n);

    // 5. Activity bookkeeping: no bars are counted during silence.
    if (activity == AudioActivityState::silent) {
        // Activity is counted anew after silence. When structural features are available,
        // passReadinessGate then asks for at least eight more beats of sound before anything is
        // decided.
        d.activeSinceBeat.reset();
        clearFreshBuildEvidence();
        d.lastClockSource = clock.source;
        // Moving the last bar along makes advanceBar see no progress. If silence lasts from bar 10
        // to bar 30, the return at bar 31 adds one held bar instead of 21.
        d.lastBarIndex = clock.barIndex;
    } else if (!d.activeSinceBeat) {
        d.activeSinceBeat = clock.beatIndex;
    }

    // 6. Silence exit, unless a build is still remembered.
    if (activity == AudioActivityState::silent && !d.buildWasAnnounced && d.recentBuildMemory < 0.38f) {
        setSection(s, MusicalSectionState::idle, PerformanceArcState::calm, 0.0f);
        decayWhileInactive();
        return;
    }

    // 7. Worlds that left the rotation are not prepared any more.
    const auto inRotation = [&](const VisualSystemID& id) {
        return std::find(in.rotation.begin(), in.rotation.end(), id) != in.rotation.end();
    };
    // A prewarmed world that is no longer offered takes its cue with it, since the cue exists to
    // bring in that world.
    if (d.pendingVisualID && !inRotation(*d.pendingVisualID)) cancelCue();
    if (d.narrativePreparedVisualID && !inRotation(*d.narrativePreparedVisualID)) clearPreparation();

    // 8. Bars.
    frame.newBar = advanceBar(clock);
    if (frame.newBar) {
        // The memory fades per bar change as well: 0.6 falls to about 0.37 over eight bars unless
        // new build confidence lifts it. A jump across several bars counts as one change here, for
        // the memory and for the peak countdown.
        d.recentBuildMemory *= 0.94f;
        countDownPeak(clock);
    }

    // 9. An expired drop prediction.
    if (d.pendingPredictionExpiryBeat && frame.position > static_cast<double>(*d.pendingPredictionExpiryBeat)) {
        // The predicted drop did not come. A cue at beat 16 expires at beat 17, so this runs once
        // the position is past 17; an armed cue has no expiry and is settled in resolveArmedCue
        // instead.
        cancelCue();
        d.buildWasAnnounced = false;
        d.recentBuildMemory *= 0.45f;
        s.preDropConfidence = 0.0f;
        setSection(s, MusicalSectionState::groove, PerformanceArcState::groove, std::min(frame.e, 1.0f));
        s.decisionReason = AutomationDecisionReason::cueCancelled;
        // Holds new predictions back for four beats, so the same fading build does not predict
        // again at once: after an expiry on beat 17, anticipation may resume on beat 21.
        d.predictionRefractoryUntilBeat = saturatingAdd(clock.beatIndex, 4);
    }

    // 10. Hold window, journey and the change eligibility.
    frame.hold = holdWindow(in.activeVisualSystemID, in.minimumHoldBars, in.maximumHoldBars, in.listeningMode);
    // Must come after holdWindow, which supplies the finale, and before the two tests below, which
    // read the exit flag this call updates.
    frame.journey = followJourney(in.activeVisualSystemID, in.journeyState, frame.hold.finale);
    frame.changeAllowed =
        changeAllowed(in.changeDue, s.barsHeld, frame.hold, frame.journey.managed, d.journeyExitReached);
    frame.preparationLocked = preparationLocked(frame.journey, d.journeyExitReached, s.barsHeld, frame.hold);

    // 11–12. Evidence and confidences.
    computeEvidence(frame);

    // 13. Readiness.
    if (!passReadinessGate(frame)) return;

    // 14–22. Builds, the predicted drop, impacts, breakdowns, upkeep.
    judgeFreshBuild(frame);
    // An armed cue is settled first, because its outcome decides which of the following steps may
    // run in this frame.
    resolveArmedCue(frame);
    announceBuild(frame);
    if (!frame.confirmed && !frame.cancelled) anticipateDrop(frame);
    if (!frame.confirmed && !frame.cancelled && !frame.override) armPredictiveTransition(frame);
    if (!frame.override) {
        // A frame that has confirmed, cancelled or armed a cue does not look for another impact.
        // After a confirmed drop detectBreakdown still runs, but its guard against the bars right
        // after a peak start turns it away.
        const bool impact = !frame.confirmed && !frame.cancelled && !frame.armed && detectImpact(frame);
        if (!impact) detectBreakdown(frame);
    }
    endBuildOrBreakdown(activity);
    // The general upkeep is skipped when anything was decided, so it cannot overwrite the section
    // that a decision has just set.
    if (decisions_.empty()) keepSectionUp(in.audio, clock.beatIndex);

    // 23–24. Hold-based changes, the narrative and the show phase.
    changeOnHold(frame);
    // A world prepared at bar 7 is kept through bar 9 and dropped at bar 10 if no change has used
    // it.
    if (d.narrativePreparedAtBar && saturatingSubtract(clock.barIndex, *d.narrativePreparedAtBar) > 2)
        clearPreparation();
    // Runs after the section is final. The choices made earlier in this frame therefore still read
    // the show phase of the previous frame.
    updateShowPhase(frame.n);
    s.lastDecision = decisions_.empty() ? std::nullopt : std::optional(decisions_.back());
}

// While automatic changes are not allowed nothing is decided, but a drop or
// breakdown the performer triggered by hand must still pass through its peak
// and back to the groove; otherwise the arc stays at the impact for good.
void AutomationDirector::keepUpWhileGated(const AutomationUpdateInput& in)
{
    decayWhileInactive();
    // Bars go on counting while gated, even in silence, so the hold time is current when automatic
    // changes return.
    if (advanceBar(in.clock)) {
        state_.recentBuildMemory *= 0.94f;
        countDownPeak(in.clock);
    }
    endBuildOrBreakdown(in.audio.activity);
    // Silence settles as it does while active, so a stopped show rests at calm.
    if (in.audio.activity == AudioActivityState::silent && !state_.buildWasAnnounced &&
        state_.recentBuildMemory < 0.38f)
        setSection(state_.structure, MusicalSectionState::idle, PerformanceArcState::calm, 0.0f);
    else
        keepSectionUp(in.audio, in.clock.beatIndex);
}

// Stands in for computeEvidence when no evidence is read. The short-lived confidences fade
// fastest: per call, drop confidence halves in about 7 updates, build confidence in about 23.
void AutomationDirector::decayWhileInactive()
{
    MusicalStructureSnapshot& s = state_.structure;
    s.buildConfidence *= 0.97f;
    s.preDropConfidence *= 0.92f;
    s.dropConfidence *= 0.90f;
    s.breakdownConfidence *= 0.97f;
    state_.recentBuildMemory *= 0.985f;
}

bool AutomationDirector::advanceBar(const PerformanceClockSnapshot& clock)
{
    AutomationDirectorState& d = state_;
    const int64_t bar = clock.barIndex;
    // A new clock source counts from scratch: its bar numbers mean nothing here.
    if (d.lastClockSource && !(*d.lastClockSource == clock.source)) {
        d.lastClockSource = clock.source;
        d.lastBarIndex = bar;
        return false;
    }
    d.lastClockSource = clock.source;
    // Only forward movement counts as a new bar. After a jump back the new number is taken over
    // and nothing is added.
    if (d.lastBarIndex && *d.lastBarIndex < bar) {
        // One jump adds at most 64 bars: from bar 10 to 13 adds 3, from 10 to 200 adds 64. The cap
        // keeps a relocated clock from inflating the hold time without limit.
        const int64_t passed = std::min<int64_t>(saturatingSubtract(bar, *d.lastBarIndex), 64);
        d.structure.barsHeld = std::min<int64_t>(d.structure.barsHeld + passed, 10000);
        d.lastBarIndex = bar;
        return true;
    }
    d.lastBarIndex = bar;
    return false;
}

void AutomationDirector::countDownPeak(const PerformanceClockSnapshot& clock)
{
    MusicalStructureSnapshot& s = state_.structure;
    const bool running = s.peakBarsRemaining > 0;
    // Lowers the count by one per bar change, while the elapsed bars are measured from the start
    // bar and so include bars that were jumped over.
    if (running) s.peakBarsRemaining -= 1;
    // A start bar ahead of the clock, as after a jump back, leaves the elapsed count untouched
    // instead of making it negative.
    if (state_.peakStartedBar && *state_.peakStartedBar <= clock.barIndex)
        s.peakBarsElapsed = std::min<int64_t>(saturatingSubtract(clock.barIndex, *state_.peakStartedBar), 10000);
    if (running && s.peakBarsRemaining == 0) s.decisionReason = AutomationDecisionReason::peakExpired;
}

void AutomationDirector::updateSelectionEnergyRange(AudioActivityState activity, float energy)
{
    // Silent frames are left out so that pauses do not pull the floor down to zero.
    if (activity == AudioActivityState::silent) return;
    AutomationDirectorState& d = state_;
    d.selectionEnergySamples = std::min<int64_t>(d.selectionEnergySamples + 1, 100000);
    const bool settled = d.selectionEnergySamples >= 240;
    const float m = clamp01(energy);
    float& floor = d.selectionEnergyFloor;
    float& ceiling = d.selectionEnergyCeiling;
    // The floor follows quieter energy quickly and creeps back slowly, slower still after 240
    // samples; the ceiling mirrors this for louder energy. From 0.12, an energy of 0.02 moves the
    // floor to 0.112, while 0.52 moves it to just 0.1224 early on.
    floor += (m < floor ? 0.08f : settled ? 0.0008f : 0.006f) * (m - floor);
    ceiling += (m > ceiling ? 0.07f : settled ? 0.0006f : 0.004f) * (m - ceiling);
    // Keeps the two ends at least 0.18 apart around their middle. At the edge of the scale the
    // clamp may leave less, such as 0 to 0.14 for a middle of 0.05; normalizedSelectionEnergy
    // applies its own minimum width for that case.
    if (ceiling - floor < 0.18f) {
        const float mid = (ceiling + floor) / 2.0f;
        floor = std::max(mid - 0.09f, 0.0f);
        ceiling = std::min(mid + 0.09f, 1.0f);
    }
}

void AutomationDirector::updateNarrativePhrase(AudioActivityState activity, int64_t phrase, float normalizedEnergy)
{
    AutomationDirectorState& d = state_;
    if (activity == AudioActivityState::silent) {
        // The first silent frame after sound ends the narrative; later silent frames have nothing
        // left to clear. The next sound starts with no phrases and the establish phase.
        if (d.narrativeWasAudible) {
            d.narrativePhraseIndex.reset();
            d.narrativePhraseEnergyTotal = 0.0f;
            d.narrativePhraseEnergySamples = 0;
            d.narrativePhraseEnergies.clear();
            d.structure.showPhase = ImmersiveShowPhase::establish;
            clearPreparation();
        }
        d.narrativeWasAudible = false;
        return;
    }
    d.narrativeWasAudible = true;
    // Any change of the index closes the phrase, also a jump backwards. Its mean energy is stored
    // before the totals restart, and this frame then counts toward the new phrase.
    if (d.narrativePhraseIndex && *d.narrativePhraseIndex != phrase) {
        if (d.narrativePhraseEnergySamples > 0) {
            auto& energies = d.narrativePhraseEnergies;
            energies.push_back(d.narrativePhraseEnergyTotal / static_cast<float>(d.narrativePhraseEnergySamples));
            // Drops the oldest entries so that the last 12 phrases remain, which also limits what
            // arcEmphasis treats as the loudest.
            if (energies.size() > 12) energies.erase(energies.begin(), energies.end() - 12);
        }
        d.narrativePhraseEnergyTotal = 0.0f;
        d.narrativePhraseEnergySamples = 0;
    }
    d.narrativePhraseIndex = phrase;
    d.narrativePhraseEnergyTotal += normalizedEnergy;
    d.narrativePhraseEnergySamples += 1;
}

// Compares the mean of the last two finished phrases with the two before them; the running phrase
// is not included. Phrases of 0.4, 0.5, 0.6 and 0.7 give 0.65 - 0.45 = 0.2, and with three phrases
// the first stands alone as the earlier part.
float AutomationDirector::phraseEnergyTrend() const
{
    const auto& p = state_.narrativePhraseEnergies;
    const size_t count = p.size();
    if (count < 2) return 0.0f;
    if (count == 2) return p[1] - p[0];
    const float recent = (p[count - 1] + p[count - 2]) / 2.0f;
    const float before = count == 3 ? p[0] : (p[count - 3] + p[count - 4]) / 2.0f;
    return recent - before;
}

void AutomationDirector::updateShowPhase(float n)
{
    MusicalStructureSnapshot& s = state_.structure;
    // Read before the switch writes the phase, so that a groove can tell that it follows a reveal
    // or a peak.
    const ImmersiveShowPhase previous = s.showPhase;
    const float trend = phraseEnergyTrend();
    switch (s.section) {
    case MusicalSectionState::drop: s.showPhase = ImmersiveShowPhase::reveal; break;
    case MusicalSectionState::peak: s.showPhase = ImmersiveShowPhase::peak; break;
    case MusicalSectionState::breakdown: s.showPhase = ImmersiveShowPhase::breathe; break;
    case MusicalSectionState::build:
    case MusicalSectionState::preDrop: s.showPhase = ImmersiveShowPhase::withhold; break;
    case MusicalSectionState::idle:
    case MusicalSectionState::groove:
        // Until one phrase is finished there is no trend to judge, so the show is still
        // establishing itself.
        if (state_.narrativePhraseEnergies.empty()) {
            s.showPhase = ImmersiveShowPhase::establish;
        } else {
            const bool afterHigh = previous == ImmersiveShowPhase::reveal || previous == ImmersiveShowPhase::peak;
            const bool breathe = s.arc == PerformanceArcState::release || trend < -0.075f || (afterHigh && n < 0.62f);
            s.showPhase = breathe ? ImmersiveShowPhase::breathe : ImmersiveShowPhase::develop;
        }
        break;
    }
    // In the other sections the arc was set together with the section. Idle and groove leave it
    // open, so the show phase may refine it.
    if (s.section != MusicalSectionState::idle && s.section != MusicalSectionState::groove) return;
    switch (s.showPhase) {
    case ImmersiveShowPhase::establish:
        s.arc = PerformanceArcState::calm;
        s.arcProgress = std::min(n / 0.55f, 1.0f);
        break;
    case ImmersiveShowPhase::develop:
        // A smaller or falling trend leaves the arc that keepSectionUp chose from the current
        // frame.
        if (trend > 0.055f) {
            s.arc = PerformanceArcState::lift;
            s.arcProgress = std::min(std::max(n, 0.25f), 1.0f);
        }
        break;
    case ImmersiveShowPhase::breathe:
        s.arc = PerformanceArcState::release;
        // Runs opposite to the energy: the quieter it is, the further the release has progressed.
        s.arcProgress = 1.0f - std::min(n, 1.0f);
        break;
    default: break;
    }
}

// Shared by confirmed cues and directly detected impacts. It moves the state into the drop but
// emits nothing; the callers emit the event and set the reason.
void AutomationDirector::enterDrop(const PerformanceClockSnapshot& clock, int64_t cueBeat, float energy)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    d.lastDropBar = clock.barIndex;
    clearFreshBuildEvidence();
    forgetBuild();
    // Leaves at most 0.25, below both build thresholds, so the build that led here is not
    // announced again straight away.
    s.buildConfidence *= 0.25f;
    s.preDropConfidence = 0.0f;
    s.dropConfidence = 0.0f;
    setSection(s, MusicalSectionState::drop, PerformanceArcState::impact, 1.0f);
    // keepSectionUp shows the drop until impactUntilBeat has passed and then the peak for as long
    // as these bars last.
    s.peakBarsRemaining = 8;
    d.peakEnergyReference = energy;
    d.peakStartedBar = clock.barIndex;
    s.peakBarsElapsed = 0;
    // Inclusive: for a cue at beat 16 the drop section lasts through beat 17.
    d.impactUntilBeat = saturatingAdd(cueBeat, 1);
}

void AutomationDirector::computeEvidence(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const StructuralAudioFeaturesSnapshot& f = fr.f;
    const MusicalHistorySummary& h = fr.in.history;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    const float e = fr.e;
    const float barPhase = static_cast<float>(clock.barPhase);
    const double beatPhase = clock.beatPhase;

    // These readings are stretched from their useful range to 0–1. An energy of 0.2 or less gives
    // 0, 0.48 gives 0.5, and 0.76 or more gives 1.
    fr.energyNorm = clamp01((e - 0.2f) / 0.56f);
    fr.onsetNorm = clamp01((f.onsetStrength - 0.24f) / 0.54f);
    fr.kickNorm = clamp01((f.kickLikelihood - 0.18f) / 0.58f);
    fr.fluxNorm = clamp01((f.spectralFlux - 0.025f) / 0.275f);
    fr.rising = clamp01((f.energyTrend - 0.012f) / 0.128f);
    fr.falling = clamp01((-0.015f - f.energyTrend) / 0.115f);
    fr.quietness = 1.0f - clamp01((e - 0.1f) / 0.28f);
    // The history takes over gradually and has full weight once it is two thirds full.
    const float historyWeight = clamp01(1.5f * h.historyFill);
    // Must read previousEnergy before the next line replaces it. A step from 0.30 to 0.54 gives
    // (0.24 - 0.05) / 0.19 = 1, while steps up to 0.05 count as no jump.
    fr.energyJump = clamp01((e - d.previousEnergy - 0.05f) / 0.19f);
    d.previousEnergy = e;
    // Covers both sides of the bar line, since the phase wraps from 1 to 0.
    fr.nearDownbeat = clock.barPhase < 0.12 || clock.barPhase > 0.96;
    fr.readiness = 0.08f * fr.fluxNorm + 0.3f * fr.rising + 0.28f * fr.onsetNorm + 0.22f * fr.kickNorm +
                   0.12f * h.bassReturn;

    // Build confidence: the frame alone while the history is short, then
    // mostly what the history says.
    const float cold = 0.24f * fr.energyNorm + 0.48f * fr.rising + 0.28f * fr.fluxNorm;
    // The scaled frame readings act as lower limits for the slower history values, so a clear rise
    // counts before the history has registered it. The end of a bar adds up to 0.1, and all the
    // weights sum to 1.
    const float historical = 0.24f * std::max(h.sustainedEnergyRise, 0.82f * fr.rising) +
                             0.2f * std::max(h.onsetDensityRise, 0.38f * fr.onsetNorm) +
                             0.18f * std::max(h.brightnessRise, 0.62f * fr.fluxNorm) + 0.16f * h.bassWithdrawal +
                             0.12f * h.steadiness + (barPhase > 0.72f ? 0.1f * (barPhase - 0.72f) / 0.28f : 0.0f);
    integrate(s.buildConfidence, cold * (1.0f - historyWeight) + historical * historyWeight, 0.065f, 0.016f);
    // Raises the memory to the new confidence at once; its fading happens elsewhere, per bar
    // change and in decayWhileInactive.
    d.recentBuildMemory = std::max(d.recentBuildMemory, s.buildConfidence);

    // Drop evidence: a confident clock only admits drops near a beat.
    const bool offBeat = beatPhase >= 0.18 && beatPhase <= 0.92;
    if (clock.beatConfidence >= 0.42f && offBeat) {
        fr.dropEvidence = 0.0f;
    } else {
        // Off the beat nothing is added for alignment. On it, the bar confidence counts only just
        // after the bar line, where a drop would land.
        const float alignment =
            offBeat ? 0.0f : std::max(clock.beatConfidence, clock.barPhase < 0.12 ? clock.barConfidence : 0.0f);
        // With less than a quarter of the history, build and bass return say little, so the
        // evidence leans on kick and onset of this frame.
        if (h.historyFill >= 0.25f)
            fr.dropEvidence = 0.12f * s.buildConfidence + 0.18f * fr.onsetNorm + 0.24f * alignment +
                              0.24f * h.bassReturn + 0.16f * fr.energyJump +
                              0.06f * clamp01((f.transient - 0.25f) / 0.57f);
        else
            fr.dropEvidence = 0.1f * fr.fluxNorm + 0.19f * fr.energyNorm + 0.28f * fr.onsetNorm +
                              0.38f * fr.kickNorm + 0.1f * fr.energyJump;
    }
    // Rises at once and loses 14 percent per update, so the parts of an impact may arrive a few
    // frames apart. Evidence of 0.70 still counts as about 0.60 one update later.
    s.dropConfidence = std::max(0.86f * s.dropConfidence, fr.dropEvidence);

    // Standalone drop evidence and the impact threshold.
    const float dramatic = static_cast<float>(fr.in.dramaticTransitionConfidence);
    const float standaloneFloor = std::max(0.68f, dramatic - 0.1f);
    // DJ mode asks for stronger evidence. A dramatic confidence of 0.8 gives a threshold of 0.70
    // there and 0.64 otherwise.
    fr.impactThreshold = fr.dj ? standaloneFloor : std::max(0.6f, dramatic - 0.16f);
    const bool calmSection = s.section == MusicalSectionState::groove || s.section == MusicalSectionState::breakdown ||
                             s.section == MusicalSectionState::idle;
    // A drop without a preceding build needs everything at once: a calm section, a well filled
    // history, a confident clock, a downbeat, and strong onset and kick with an energy jump or
    // returning bass.
    fr.standalone = calmSection && h.historyFill >= 0.75f && clock.confidence >= 0.55f && fr.nearDownbeat &&
                    fr.onsetNorm >= 0.72f && fr.kickNorm >= 0.68f &&
                    (fr.energyJump >= 0.58f || h.bassReturn >= 0.48f) && fr.fluxNorm >= 0.3f &&
                    fr.dropEvidence >= standaloneFloor;

    // Peak reference, breakdown and pre-drop.
    if (s.section == MusicalSectionState::drop || s.section == MusicalSectionState::peak)
        d.peakEnergyReference = std::max(d.peakEnergyReference, e);
    // Measures how far the energy has fallen from the loudest moment of this drop or peak; without
    // a reference it adds nothing. With a reference of 0.8, an energy of 0.5 gives the full 0.3.
    const float belowPeak =
        d.peakEnergyReference > 0.0f ? 0.3f * clamp01((d.peakEnergyReference - e - 0.07f) / 0.23f) : 0.0f;
    integrate(s.breakdownConfidence, 0.22f * fr.quietness + 0.38f * fr.falling + belowPeak + 0.1f * h.novelty, 0.075f,
              0.022f);
    const float buildEvidence = fr.buildEvidence(d);
    float preDropTarget = 0.08f * h.novelty + 0.16f * fr.quietness + 0.23f * fr.falling + 0.34f * h.bassWithdrawal +
                          0.19f * buildEvidence;
    // Quiet and missing bass look like the gap before a drop, but without a remembered build they
    // mean less, so the target is nearly halved.
    if (buildEvidence < 0.38f) preDropTarget *= 0.55f;
    integrate(s.preDropConfidence, preDropTarget, 0.08f, 0.035f);
}

bool AutomationDirector::passReadinessGate(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    const float fill = fr.in.history.historyFill;
    // An activity start ahead of the current beat, as after a clock jump back, counts as no active
    // beats.
    fr.activeBeats = d.activeSinceBeat && *d.activeSinceBeat <= clock.beatIndex
                         ? saturatingSubtract(clock.beatIndex, *d.activeSinceBeat)
                         : 0;
    const bool trusted = clock.source.kind != EffectiveSyncSource::Kind::audio || clock.confidence >= 0.35f;

    bool warmUp = false;
    if (!fr.f.isAvailable) {
        fr.historyReady = false;
        // Without structural features there is no history to wait for, so decisions may start at
        // once. historyReady stays false, which judgeFreshBuild treats as fresh.
        fr.ready = true;
    } else if (trusted) {
        // Eight beats and a quarter of the history end the warm-up; 16 beats and half of it are
        // needed for full readiness. In between, evidence is gathered, but a build cannot be
        // announced on build confidence alone.
        if (fr.activeBeats < 8 || fill < 0.25f) warmUp = true;
        else if (fr.activeBeats < 16 || fill < 0.5f) fr.historyReady = true;
        else fr.historyReady = fr.ready = true;
    } else {
        // An unsure audio clock has to show half the history before the warm-up ends, twice as
        // much as above.
        if (fr.activeBeats < 8 || fill < 0.5f) warmUp = true;
        else if (fr.activeBeats >= 16) fr.historyReady = fr.ready = true;
        else fr.historyReady = true;
    }
    if (!warmUp) return true;

    // Clears drop, peak and breakdown state so nothing from before the warm-up fires afterwards.
    // Build confidence is left to keep growing, so a build under way is recognised sooner.
    cancelCue();
    d.buildWasAnnounced = false;
    d.recentBuildMemory = 0.0f;
    d.impactUntilBeat.reset();
    d.peakEnergyReference = 0.0f;
    d.peakStartedBar.reset();
    s.preDropConfidence = 0.0f;
    s.dropConfidence = 0.0f;
    s.breakdownConfidence = 0.0f;
    s.peakBarsRemaining = 0;
    if (fr.in.audio.activity == AudioActivityState::active)
        setSection(s, MusicalSectionState::groove, PerformanceArcState::groove, fr.energyNorm);
    else
        setSection(s, MusicalSectionState::idle, PerformanceArcState::calm, 0.0f);
    s.lastDecision.reset();
    return false;
}

void AutomationDirector::judgeFreshBuild(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const MusicalHistorySummary& h = fr.in.history;
    const int64_t beat = fr.in.clock.beatIndex;
    // Missing bass counts only as far as the music is steady, hence the smaller of the two;
    // otherwise a plain stop would look like a build.
    const float m = std::max({h.energyRise, h.sustainedEnergyRise, h.onsetDensityRise, h.brightnessRise,
                              std::min(h.bassWithdrawal, h.steadiness)});
    if (fr.activeBeats > 7 && m >= 0.14f) {
        // Renewed while the rise goes on and valid for eight beats after it: evidence at beat 20
        // keeps the build fresh through beat 28.
        d.freshBuildEvidenceUntilBeat = saturatingAdd(beat, 8);
        d.freshBuildEvidenceStrength = std::max(0.82f * d.freshBuildEvidenceStrength, m);
    }
    fr.fresh = !fr.historyReady || (d.freshBuildEvidenceUntilBeat && *d.freshBuildEvidenceUntilBeat >= beat);
    if (fr.fresh) {
        s.buildFreshness = d.freshBuildEvidenceStrength;
    } else {
        d.freshBuildEvidenceStrength = 0.0f;
        s.buildFreshness = 0.0f;
    }
    // Build confidence falls slowly and can stay high after the rise has ended. The reason shows
    // that it is being held back for lack of a recent rise; later steps may replace it.
    if (fr.ready && s.buildConfidence >= fr.buildThreshold && !fr.fresh && !d.buildWasAnnounced)
        s.decisionReason = AutomationDecisionReason::waitingForFreshBuild;
    if (!fr.ready && s.buildConfidence >= fr.buildThreshold) s.decisionReason = AutomationDecisionReason::warmingUp;
}

void AutomationDirector::resolveArmedCue(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    const MusicalHistorySummary& h = fr.in.history;

    // Set before any return, because anticipateDrop, detectImpact and changeOnHold read it even
    // when no cue is armed.
    fr.recentBuild = within(clock.barIndex, d.lastBuildBar, 0, 16);
    const float v =
        std::min(1.0f, 0.3f * fr.onsetNorm + 0.3f * fr.kickNorm + 0.25f * h.bassReturn + 0.15f * fr.energyJump);
    fr.validation = v;
    if (d.armedImpactCueBeat) {
        // Keeps the best reading since arming, and 82 percent of it counts at the cue. An impact
        // that lands slightly ahead of the predicted beat can therefore still confirm it.
        d.armedImpactValidation = std::max(d.armedImpactValidation, v);
        s.cueValidation = std::max(v, 0.82f * d.armedImpactValidation);
    } else {
        s.cueValidation = v;
    }

    // While the performer's move holds, the armed cue is neither confirmed nor cancelled here, and
    // the flag also blocks arming, impacts and breakdowns in this frame.
    if (d.performerOverrideUntilBar && *d.performerOverrideUntilBar >= clock.barIndex) {
        fr.override = true;
        return;
    }
    if (!d.armedImpactCueBeat || fr.position < static_cast<double>(*d.armedImpactCueBeat)) return;

    const int64_t cue = *d.armedImpactCueBeat;
    const float validation = std::max(v, 0.82f * d.armedImpactValidation);
    s.cueValidation = validation;
    // From 0.5 the drop is confirmed; from 0.32 it gets one more beat, once; otherwise it is
    // cancelled. With a best reading of 0.55 and 0.3 now, 0.82 * 0.55 = 0.451 moves a cue from
    // beat 16 to 17, and the same reading there cancels it.
    if (validation >= 0.5f) {
        takeArmedDrop(fr, cue);
        s.decisionReason = AutomationDecisionReason::cueConfirmed;
    } else if (d.armedImpactDeferrals == 0 && validation >= 0.32f) {
        d.armedImpactCueBeat = saturatingAdd(cue, 1);
        s.anticipatedCueBeat = d.armedImpactCueBeat;
        d.armedImpactDeferrals = 1;
        s.decisionReason = AutomationDecisionReason::cueDeferred;
    } else {
        cancelCue();
        // Written again after cancelCue so the published value is the one that led to the
        // cancellation.
        s.cueValidation = validation;
        d.buildWasAnnounced = false;
        // Weakening the memory and dropping the fresh evidence makes a new build prove itself
        // before it can lead to another cue.
        d.recentBuildMemory *= 0.5f;
        clearFreshBuildEvidence();
        s.preDropConfidence = 0.0f;
        setSection(s, MusicalSectionState::groove, PerformanceArcState::groove, fr.energyNorm);
        s.decisionReason = AutomationDecisionReason::cueCancelled;
        fr.cancelled = true;
    }
}

void AutomationDirector::announceBuild(Frame& fr)
{
    if (fr.confirmed || fr.cancelled) return;
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;

    // The ordinary route to a build: a recent rise, full readiness and enough confidence, in
    // either a confident clock or a well filled history. The bar of a drop and the one after it
    // are excluded, since their energy can resemble a build.
    if (!fr.override && !d.buildWasAnnounced && fr.fresh && fr.ready && s.buildConfidence >= fr.buildThreshold &&
        !within(clock.barIndex, d.lastDropBar, 0, 1) &&
        (clock.confidence >= 0.42f || fr.in.history.historyFill >= 0.75f)) {
        d.buildWasAnnounced = true;
        d.lastBuildBar = clock.barIndex;
        // Ends a running peak; otherwise keepSectionUp would return the section to the peak while
        // bars remain.
        s.peakBarsRemaining = 0;
        d.peakEnergyReference = 0.0f;
        d.peakStartedBar.reset();
        s.peakBarsElapsed = 0;
        s.section = MusicalSectionState::build;
        s.decisionReason = AutomationDecisionReason::freshBuild;
        emit(AutomationDecision::semantic(PerformanceEvent::build));
        clearPreparation();
        if (!d.pendingVisualID) {
            // Chosen for the impact, not for the build, so that the drop's world can be warmed up
            // in advance. Without a suitable world the build is announced all the same.
            d.pendingVisualID = choose(fr, fr.in.style, PerformanceArcState::impact);
            if (d.pendingVisualID) emit(AutomationDecision::prewarmVisual(*d.pendingVisualID));
        }
    }

    const float buildEvidence = fr.buildEvidence(d);
    const bool preDropEvidence = fr.dj ? s.preDropConfidence >= 0.44f && buildEvidence >= 0.48f
                                       : s.preDropConfidence >= 0.4f && buildEvidence >= 0.44f;
    // The second route catches a build noticed only by the gap before its drop. It picks no world
    // here; anticipateDrop does so once its own thresholds are met.
    if (!d.buildWasAnnounced && fr.fresh && preDropEvidence) {
        d.buildWasAnnounced = true;
        d.lastBuildBar = clock.barIndex;
        s.section = MusicalSectionState::build;
        s.decisionReason = AutomationDecisionReason::preDropEvidence;
        emit(AutomationDecision::semantic(PerformanceEvent::build));
        clearPreparation();
    }
}

void AutomationDirector::anticipateDrop(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    const float bassReturn = fr.in.history.bassReturn;

    // Looks for the pickup into the next bar: the last beat of a four-beat group, late in the bar,
    // with bass returning or energy jumping, and a build within the last 16 bars.
    const bool moment = fr.recentBuild && clock.confidence >= 0.52f && clock.beatIndex >= 0 &&
                        clock.beatIndex % 4 == 3 && clock.barPhase >= 0.68 && clock.barPhase <= 0.94 &&
                        (bassReturn >= 0.35f || fr.energyJump >= 0.28f);
    if (moment && fr.readiness >= 0.62f) {
        // The drop is strongly expected: the build counts as announced without
        // telling the worlds, who are about to see the drop itself.
        d.buildWasAnnounced = true;
        s.preDropConfidence = std::max(s.preDropConfidence, 0.75f);
        fr.strong = true;
    }

    const bool refractory = d.predictionRefractoryUntilBeat && *d.predictionRefractoryUntilBeat > clock.beatIndex;
    if (!d.buildWasAnnounced || refractory || s.preDropConfidence < (fr.dj ? 0.42f : 0.39f)) return;

    // Once a cue is armed its world has already been sent as a transition, so no further one is
    // prepared.
    if (!d.pendingVisualID && !d.armedImpactCueBeat) {
        d.pendingVisualID = choose(fr, fr.in.style, PerformanceArcState::impact);
        if (d.pendingVisualID) emit(AutomationDecision::prewarmVisual(*d.pendingVisualID));
    }
    if (d.armedImpactCueBeat) {
        s.anticipatedCueBeat = d.armedImpactCueBeat;
    } else {
        // The cue is fixed once and kept on later frames, so it does not slide ahead with the
        // clock. At beat 13 it becomes beat 16, with expiry at 17.
        if (!d.pendingCueBeat && clock.confidence >= 0.52f) {
            d.pendingCueBeat = nextGroupStart(clock.beatIndex);
            d.pendingPredictionExpiryBeat = saturatingAdd(*d.pendingCueBeat, 1);
        }
        s.anticipatedCueBeat = d.pendingCueBeat;
    }

    const std::optional<int64_t> cue = d.armedImpactCueBeat ? d.armedImpactCueBeat : d.pendingCueBeat;
    const double beatSeconds = secondsPerBeat(clock.bpm);
    const double toCue = cue ? fr.secondsTo(*cue) : 0.0;
    // The pre-drop covers roughly the last beat before the cue, 0.525 s at 120 bpm, and 0.02 s
    // after it. Earlier, or without a cue, it is still the build.
    if (cue && toCue >= -0.02 && toCue <= 1.05 * beatSeconds)
        setSection(s, MusicalSectionState::preDrop, PerformanceArcState::preDrop, s.preDropConfidence);
    else
        setSection(s, MusicalSectionState::build, PerformanceArcState::build, fr.buildEvidence(d));

    s.transitionConfidence =
        std::min(1.0f, 0.42f * s.buildConfidence + 0.38f * s.preDropConfidence + 0.2f * clock.confidence);
    // Lifts a strongly expected drop over the transition thresholds of both modes in
    // armPredictiveTransition.
    if (fr.strong) s.transitionConfidence = std::max(s.transitionConfidence, 0.72f);
}

void AutomationDirector::armPredictiveTransition(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    // Only one cue can be armed at a time, and a world that has not been held long enough is not
    // replaced even for a predicted drop.
    if (d.armedImpactCueBeat || !fr.changeAllowed) return;
    if (s.preDropConfidence < (fr.dj ? 0.48f : 0.44f) || s.transitionConfidence < (fr.dj ? 0.56f : 0.52f)) return;
    if (!d.pendingVisualID || !d.pendingCueBeat) return;

    const double lead = fr.secondsTo(*d.pendingCueBeat);
    // The lead is 48 / bpm seconds, kept between 0.25 and 0.4: 0.4 s at 120 bpm and 0.3 s at 160.
    const double window = std::min(std::max(48.0 / std::max(clock.bpm, 1.0), 0.25), 0.4);
    if (!(lead >= 0.0 && lead <= window)) return;

    // Change the world now so that its reveal lands on the predicted drop.
    const VisualSystemID next = *d.pendingVisualID;
    // World and cue are copied out because the pending values are cleared below.
    const int64_t cue = *d.pendingCueBeat;
    emit(AutomationDecision::transition(next, VisualTransitionPlan::shortDissolve(clock.bpm, std::max(lead, 0.01))));
    remember(next, fr.in.activeVisualSystemID);
    s.barsHeld = 0;
    d.pendingVisualID.reset();
    d.pendingCueBeat.reset();
    // From here the armed cue is settled by its validation, so the expiry of the prediction must
    // no longer apply.
    d.pendingPredictionExpiryBeat.reset();
    d.armedImpactCueBeat = cue;
    // Starts from what is already heard, so evidence from the moment of arming counts at the cue.
    d.armedImpactValidation = std::max(fr.validation, fr.readiness);
    d.armedImpactDeferrals = 0;
    s.anticipatedCueBeat = cue;
    s.cueValidation = d.armedImpactValidation;
    s.decisionReason = AutomationDecisionReason::predictiveTransitionArmed;
    fr.armed = true;

    // The cue is practically now, so the drop is taken in this frame instead of waiting for
    // resolveArmedCue in the next.
    if (lead <= 0.02) takeArmedDrop(fr, cue);
}

// Emits only the drop event; the change of world was already emitted when the cue was armed.
void AutomationDirector::takeArmedDrop(Frame& fr, int64_t cue)
{
    enterDrop(fr.in.clock, cue, fr.e);
    state_.armedImpactCueBeat.reset();
    state_.armedImpactValidation = 0.0f;
    state_.armedImpactDeferrals = 0;
    state_.structure.anticipatedCueBeat.reset();
    state_.structure.transitionConfidence = 0.0f;
    emit(AutomationDecision::semantic(PerformanceEvent::drop));
    fr.confirmed = true;
}

bool AutomationDirector::detectImpact(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;

    const bool context = d.buildWasAnnounced || s.preDropConfidence >= 0.48f || d.recentBuildMemory >= 0.34f ||
                         fr.recentBuild;
    if (s.section == MusicalSectionState::drop) return false;
    // A peak does not drop again on loudness alone; a new build must have been announced first.
    if (s.section == MusicalSectionState::peak && !d.buildWasAnnounced) return false;
    const bool dropReady = s.dropConfidence >= fr.impactThreshold;

    AutomationDecisionReason reason;
    int64_t distance = 4;
    if (fr.standalone) {
        if (!dropReady) return false;
        reason = AutomationDecisionReason::standaloneImpact;
        distance = context ? 4 : 8;
    } else {
        // An unsure bar position cannot be used to reject a drop, so the downbeat is required only
        // from a bar confidence of 0.45.
        const bool aligned = clock.barConfidence < 0.45f || fr.nearDownbeat;
        if (!(context && fr.dropEvidence >= 0.54f && aligned && dropReady)) return false;
        reason = AutomationDecisionReason::contextualImpact;
    }
    // After a drop at bar 40, one with context may follow from bar 44 and a standalone one without
    // context from bar 48. A last drop ahead of the clock does not block.
    if (d.lastDropBar && *d.lastDropBar <= clock.barIndex &&
        saturatingSubtract(clock.barIndex, *d.lastDropBar) < distance)
        return false;

    enterDrop(clock, clock.beatIndex, fr.e);
    s.decisionReason = reason;
    emit(AutomationDecision::semantic(PerformanceEvent::drop));
    if (fr.changeAllowed) {
        clearPreparation();
        // Prefers the world prewarmed for this drop and chooses afresh only when none is pending.
        std::optional<VisualSystemID> next = d.pendingVisualID ? d.pendingVisualID
                                                               : choose(fr, fr.in.style, PerformanceArcState::impact);
        if (next) {
            // A fast dissolve to match the hit: 34 / 120 gives about 0.28 s at 120 bpm.
            const double duration = clock.bpm > 1.0 ? std::clamp(34.0 / clock.bpm, 0.24, 0.38) : 0.38;
            emit(AutomationDecision::transition(*next, {VisualTransitionKind::additiveDissolve, duration, 0.7f}));
            remember(*next, fr.in.activeVisualSystemID);
            s.barsHeld = 0;
        }
    }
    // Comes after the pending world has been read. The detected drop has overtaken the prediction,
    // so its cue must not fire as a second one.
    cancelCue();
    return true;
}

void AutomationDirector::detectBreakdown(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    // After a drop a fall in energy is expected, so less confidence is enough than in a plain
    // groove.
    const float threshold = d.peakStartedBar ? 0.58f : 0.72f;
    if (s.breakdownConfidence < threshold) return;
    // A breakdown is not accepted in the first two bars of a peak, nor within eight bars of the
    // last one: after bar 32 the next may come at bar 40.
    if (within(clock.barIndex, d.peakStartedBar, 0, 1) || within(clock.barIndex, d.lastBreakdownBar, 0, 7)) return;

    d.lastBreakdownBar = clock.barIndex;
    forgetBuild();
    setSection(s, MusicalSectionState::breakdown, PerformanceArcState::release, s.breakdownConfidence);
    s.peakBarsRemaining = 0;
    d.peakEnergyReference = 0.0f;
    d.peakStartedBar.reset();
    s.peakBarsElapsed = 0;
    s.decisionReason = AutomationDecisionReason::releaseDetected;
    emit(AutomationDecision::semantic(PerformanceEvent::breakdown));
    clearPreparation();
    // The breakdown event goes out even when the current world has to stay longer.
    if (!fr.changeAllowed) return;
    if (std::optional<VisualSystemID> next = choose(fr, fr.in.style, PerformanceArcState::release)) {
        // The slowest of the director's dissolves: 1.0 s at 120 bpm, within 0.9 to 1.35 s.
        const double duration = clock.bpm > 1.0 ? std::clamp(120.0 / clock.bpm, 0.9, 1.35) : 1.35;
        emit(AutomationDecision::transition(*next, {VisualTransitionKind::blurDissolve, duration, 0.58f}));
        remember(*next, fr.in.activeVisualSystemID);
        s.barsHeld = 0;
    }
}

void AutomationDirector::endBuildOrBreakdown(AudioActivityState activity)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    // All three readings must be low, so an announced build survives a short dip in one of them.
    if (d.buildWasAnnounced && s.buildConfidence < 0.24f && s.preDropConfidence < 0.25f &&
        d.recentBuildMemory < 0.34f) {
        d.buildWasAnnounced = false;
        d.pendingVisualID.reset();
        d.pendingCueBeat.reset();
        d.pendingPredictionExpiryBeat.reset();
        // An armed cue keeps its own resolution, and its beat stays the one anticipated.
        s.anticipatedCueBeat = d.armedImpactCueBeat;
        s.transitionConfidence = 0.0f;
        s.section = MusicalSectionState::groove;
    }
    // Ends well below the 0.58 or 0.72 that starts a breakdown, so the section does not flicker
    // around one value. Quiet or silent audio does not end it.
    if (s.section == MusicalSectionState::breakdown && activity == AudioActivityState::active &&
        s.breakdownConfidence < 0.32f)
        s.section = MusicalSectionState::groove;
}

void AutomationDirector::keepSectionUp(const AudioFeaturesSnapshot& audio, int64_t beatIndex)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    // The first matching case wins: the impact beats, then the remaining peak bars, then an
    // announced section, and last a reading of the audio itself.
    if (d.impactUntilBeat && *d.impactUntilBeat >= beatIndex) {
        setSection(s, MusicalSectionState::drop, PerformanceArcState::impact, 1.0f);
    } else if (s.peakBarsRemaining >= 1) {
        // The progress runs down with the bars that remain: 8 give 1 and 2 give 0.25.
        setSection(s, MusicalSectionState::peak, PerformanceArcState::peak,
                   0.125f * static_cast<float>(s.peakBarsRemaining));
    } else if (s.section == MusicalSectionState::build || s.section == MusicalSectionState::preDrop ||
               s.section == MusicalSectionState::breakdown) {
        // An announced section holds until its own rules end it.
    } else if (audio.activity == AudioActivityState::quiet) {
        setSection(s, MusicalSectionState::idle, PerformanceArcState::calm, std::min(audio.energy / 0.35f, 1.0f));
    } else if (audio.energyTrend > 0.025f) {
        // The trend that separates lift from groove is also the zero point of the progress: 0.025
        // gives 0 and 0.16 gives 1.
        setSection(s, MusicalSectionState::groove, PerformanceArcState::lift,
                   clamp01((audio.energyTrend - 0.025f) / 0.135f));
    } else {
        setSection(s, MusicalSectionState::groove, PerformanceArcState::groove, clamp01((audio.energy - 0.18f) / 0.62f));
    }
}

void AutomationDirector::changeOnHold(Frame& fr)
{
    AutomationDirectorState& d = state_;
    MusicalStructureSnapshot& s = d.structure;
    const PerformanceClockSnapshot& clock = fr.in.clock;
    const int64_t bar = clock.barIndex;

    const bool transitionEmitted = std::any_of(decisions_.begin(), decisions_.end(), [](const AutomationDecision& a) {
        return std::holds_alternative<AutomationDecision::Transition>(a.value);
    });
    // Needs the bar to have just begun, so a phrase boundary is seen in one frame and not
    // throughout bar 8, 16 and so on.
    const bool phraseBoundary = fr.newBar && bar % 8 == 0;
    const bool energeticBar = fr.newBar && fr.onsetNorm >= 0.38f && fr.fluxNorm >= 0.52f && fr.changeAllowed;
    // Adds some bars to the minimum but stays within the maximum. A hold of 8 to 32 bars gives 16
    // in DJ mode and 12 otherwise; with a finale its start is used.
    const int64_t phraseLength =
        fr.hold.finale ? fr.hold.finale->lower
                       : std::min(fr.hold.maximum, fr.hold.minimum + (fr.dj ? 8 : 4));
    const bool phraseChange = phraseBoundary && (fr.journey.managed ? fr.changeAllowed : s.barsHeld >= phraseLength) &&
                              clock.barConfidence >= 0.3f;
    // A build or expected drop should bring the next change itself, so ordinary changes and
    // preparation wait for it.
    const bool busy = d.buildWasAnnounced || d.pendingVisualID || d.pendingCueBeat || d.recentBuildMemory >= 0.34f ||
                      fr.recentBuild || s.buildConfidence >= 0.4f || s.preDropConfidence >= 0.3f;
    const bool atMaximumHold = fr.newBar && s.barsHeld >= fr.hold.maximum;

    // One bar before a phrase boundary, build the likely next world ahead of time.
    if (fr.newBar && saturatingAdd(bar, 1) % 8 == 0 && fr.in.style == AutoStyle::immersive &&
        !fr.preparationLocked && !busy && !transitionEmitted && !d.narrativePreparedVisualID) {
        if (std::optional<VisualSystemID> next = choose(fr, AutoStyle::immersive, s.arc)) {
            // Copied into the state before the decision takes the value by move. A world prepared
            // at bar 7 is ready for the boundary at bar 8.
            d.narrativePreparedVisualID = next;
            d.narrativePreparedAtBar = bar;
            emit(AutomationDecision::prewarmVisual(std::move(*next)));
        }
    }

    if (!fr.changeAllowed || transitionEmitted || !(energeticBar || phraseChange || atMaximumHold)) return;
    // At the maximum hold the change happens even while a build is under way.
    if (!atMaximumHold && (busy || d.pendingCueBeat)) return;
    // The prepared world is meant for the phrase boundary; a change on an energetic bar in between
    // chooses for the moment it happens in.
    std::optional<VisualSystemID> next = (phraseBoundary || phraseChange) && d.narrativePreparedVisualID
                                             ? d.narrativePreparedVisualID
                                             : choose(fr, fr.in.style, s.arc);
    if (!next) return;
    const VisualTransitionPlan plan = transitionPlan(worlds_.descriptor(fr.in.activeVisualSystemID),
                                                     worlds_.descriptor(*next), clock.bpm);
    // Must come before the next line moves the world into the decision, as must the plan above.
    remember(*next, fr.in.activeVisualSystemID);
    emit(AutomationDecision::transition(std::move(*next), plan));
    s.barsHeld = 0;
    clearPreparation();
}

} // namespace velorama
