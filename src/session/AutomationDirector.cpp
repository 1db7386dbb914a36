/*
 * Keeps the automatic director's state in `state_` and adjusts it when something outside steps in:
 * a performer's move, a queued world, a clock discontinuity, a cancelled cue or the switching of
 * automatic changes. The public methods that change state do so inside `publishing`, while the
 * private helpers edit `state_` directly, so one public call can combine several helpers in a
 * single publication. Cue, build evidence, hold and journey each have a helper that clears their
 * fields together, so that no half-cleared group is left behind.
 */
#include "session/AutomationDirector.h"

#include "session/BeatArithmetic.h"

#include <algorithm>

namespace velorama {

namespace {

constexpr size_t kPhraseEnergyCapacity = 13;
// `remember` keeps six worlds but adds two before trimming, so the list can reach eight for a
// moment; reserving that many avoids a reallocation.
constexpr size_t kRecentCapacity = 8;

} // namespace

AutomationDirector::AutomationDirector(const AutomationWorldLookup& worlds) : worlds_(worlds)
{
    state_.narrativePhraseEnergies.reserve(kPhraseEnergyCapacity);
    state_.recentVisualIDs.reserve(kRecentCapacity);
}

void AutomationDirector::setState(AutomationDirectorState state)
{
    publishing([&] { state_ = std::move(state); });
}

Subscription AutomationDirector::observe(std::function<void(const AutomationDirectorState&)> observer)
{
    return observers_.subscribe(std::move(observer));
}

Subscription AutomationDirector::observeStructure(std::function<void(const MusicalStructureSnapshot&)> observer)
{
    return structureObservers_.subscribe(std::move(observer));
}

void AutomationDirector::reset()
{
    publishing([&] { resetState(); });
}

void AutomationDirector::resetState()
{
    // Keep the lists' storage so the frames after a reset allocate nothing.
    std::vector<float> energies = std::move(state_.narrativePhraseEnergies);
    std::vector<VisualSystemID> recent = std::move(state_.recentVisualIDs);
    energies.clear();
    recent.clear();
    // The lists must be moved out before this assignment, which would otherwise replace their
    // storage. Clearing a vector keeps its capacity, so they go back empty but still roomy.
    state_ = AutomationDirectorState{};
    state_.narrativePhraseEnergies = std::move(energies);
    state_.recentVisualIDs = std::move(recent);
}

void AutomationDirector::noteManualEvent(PerformanceEvent event, const PerformanceClockSnapshot& clock)
{
    publishing([&] {
        AutomationDirectorState& d = state_;
        // `d` and `s` refer into `state_`, so the helpers called below change the same objects.
        // Assignments placed after a helper call therefore have the last word.
        MusicalStructureSnapshot& s = d.structure;
        const int64_t bar = clock.barIndex;
        // Set for each event, including those that change nothing else: an event in bar 16 gives
        // 18. The addition saturates, so a huge bar index can't overflow.
        d.performerOverrideUntilBar = saturatingAdd(bar, 2);
        const auto endPeak = [&] {
            s.peakBarsRemaining = 0;
            d.peakEnergyReference = 0.0f;
            d.peakStartedBar.reset();
            s.peakBarsElapsed = 0;
        };
        switch (event) {
        case PerformanceEvent::nextVisual:
        case PerformanceEvent::previousVisual:
            cancelCue();
            break;
        // A pending cue survives an announced build, unlike a drop or a breakdown, which cancel
        // it. A running peak ends here, since build and peak exclude each other.
        case PerformanceEvent::build:
            d.buildWasAnnounced = true;
            d.recentBuildMemory = 1.0f;
            d.lastBuildBar = bar;
            endPeak();
            s.buildConfidence = 1.0f;
            s.section = MusicalSectionState::build;
            s.arc = PerformanceArcState::build;
            s.arcProgress = 1.0f;
            break;
        case PerformanceEvent::drop:
            // Unlike a detected drop, the confidences stay and the peak
            // reference only rises: the performer's drop may come early.
            cancelCue();
            clearFreshBuildEvidence();
            forgetBuild();
            d.lastDropBar = bar;
            s.dropConfidence = 0.0f;
            s.section = MusicalSectionState::drop;
            s.arc = PerformanceArcState::impact;
            s.arcProgress = 1.0f;
            s.peakBarsRemaining = 8;
            // A reference of 0.5 rises to 0.72, while one of 0.9 stays.
            d.peakEnergyReference = std::max(d.peakEnergyReference, 0.72f);
            d.peakStartedBar = bar;
            s.peakBarsElapsed = 0;
            d.impactUntilBeat = saturatingAdd(clock.beatIndex, 1);
            break;
        case PerformanceEvent::breakdown:
            cancelCue();
            clearFreshBuildEvidence();
            forgetBuild();
            d.lastBreakdownBar = bar;
            s.section = MusicalSectionState::breakdown;
            s.arc = PerformanceArcState::release;
            s.arcProgress = 1.0f;
            endPeak();
            break;
        case PerformanceEvent::blackout:
        case PerformanceEvent::freeze:
        case PerformanceEvent::flash:
            break;
        }
    });
}

void AutomationDirector::cancelPendingCue()
{
    publishing([&] { cancelCue(); });
}

// Drops the planned change as a whole: world, beats, armed impact and the values shown in the
// structure snapshot. Leaving one of them would describe a cue that no longer exists.
void AutomationDirector::cancelCue()
{
    state_.pendingVisualID.reset();
    state_.pendingCueBeat.reset();
    state_.pendingPredictionExpiryBeat.reset();
    state_.armedImpactCueBeat.reset();
    state_.armedImpactValidation = 0.0f;
    state_.armedImpactDeferrals = 0;
    state_.structure.anticipatedCueBeat.reset();
    state_.structure.transitionConfidence = 0.0f;
    state_.structure.cueValidation = 0.0f;
}

void AutomationDirector::clearFreshBuildEvidence()
{
    state_.freshBuildEvidenceUntilBeat.reset();
    state_.freshBuildEvidenceStrength = 0.0f;
    state_.structure.buildFreshness = 0.0f;
}

void AutomationDirector::forgetBuild()
{
    state_.buildWasAnnounced = false;
    state_.recentBuildMemory = 0.0f;
    state_.lastBuildBar.reset();
}

void AutomationDirector::setAutomaticChangesEnabled(bool enabled, const PerformanceClockSnapshot& clock)
{
    publishing([&] {
        // The cue goes in both directions, so none planned before the switch fires after it. Only
        // enabling also forgets the observed journey and restarts the hold, which gives the
        // current world a fresh count of bars.
        cancelCue();
        if (enabled) {
            forgetJourney();
            holdFrom(clock);
        }
    });
}

void AutomationDirector::recoverFromShortDiscontinuity(const PerformanceClockSnapshot& clock)
{
    publishing([&] {
        cancelCue();
        // Less than `forgetBuild`: the bar of the last build is kept, as are the section, the arc
        // and any running peak. Only the announcement, its memory and the fresh evidence are
        // dropped.
        state_.buildWasAnnounced = false;
        state_.recentBuildMemory = 0.0f;
        clearFreshBuildEvidence();
        holdFrom(clock);
    });
}

void AutomationDirector::setNextVisualOverride(std::optional<VisualSystemID> id)
{
    publishing([&] {
        // Taken before the overwrite, because `follow` needs the old queued world to recognise the
        // slots that were filled from it.
        std::optional<VisualSystemID> previous = std::move(state_.nextVisualOverrideID);
        state_.nextVisualOverrideID = id;
        // A world the director chose itself survives the queue being cleared.
        const auto follow = [&](std::optional<VisualSystemID>& slot) {
            // An empty slot stays empty, so queuing a world never creates a cue. A new world
            // replaces whatever a filled slot holds. On clearing, with A queued, A pending and B
            // prepared, the pending slot empties and B stays.
            if (!slot) return;
            if (id) slot = id;
            else if (slot == previous) slot.reset();
        };
        follow(state_.pendingVisualID);
        follow(state_.narrativePreparedVisualID);
    });
}

void AutomationDirector::clearNarrativePreparation()
{
    publishing([&] { clearPreparation(); });
}

void AutomationDirector::clearPreparation()
{
    state_.narrativePreparedVisualID.reset();
    state_.narrativePreparedAtBar.reset();
}

void AutomationDirector::restartHold(const PerformanceClockSnapshot& clock)
{
    publishing([&] { holdFrom(clock); });
}

// Starts counting bars from the given clock. The bar and the source are stored together, as a bar
// index only has meaning within the clock it came from.
void AutomationDirector::holdFrom(const PerformanceClockSnapshot& clock)
{
    state_.structure.barsHeld = 0;
    state_.structure.lastDecision.reset();
    state_.lastBarIndex = clock.barIndex;
    state_.lastClockSource = clock.source;
}

void AutomationDirector::forgetJourney()
{
    // The identifier's storage is kept for the next world observed, so that
    // the first frame on a new world allocates nothing.
    if (state_.observedJourneyID) journeyIDStorage_ = std::move(*state_.observedJourneyID);
    // Moving the string out leaves the optional engaged with a moved-from value, so it has to be
    // emptied explicitly.
    state_.observedJourneyID.reset();
    state_.observedJourneyEpoch.reset();
    state_.journeyExitReached = false;
}

void AutomationDirector::recordTransition(const VisualSystemID& next, const VisualSystemID& current)
{
    publishing([&] { remember(next, current); });
}

void AutomationDirector::remember(const VisualSystemID& next, const VisualSystemID& current)
{
    forgetJourney();
    // Copies first: either argument may refer into the list itself.
    VisualSystemID incoming = next, outgoing = current;
    auto& recent = state_.recentVisualIDs;
    // Removing both worlds first moves them to the end instead of listing them again; the newest
    // is last. With A B C D E F, going from F to G gives A B C D E F G, and the trim leaves B to
    // G.
    std::erase_if(recent, [&](const VisualSystemID& id) { return id == outgoing || id == incoming; });
    recent.push_back(std::move(outgoing));
    recent.push_back(std::move(incoming));
    if (recent.size() > 6) recent.erase(recent.begin(), recent.end() - 6);
}

} // namespace velorama
