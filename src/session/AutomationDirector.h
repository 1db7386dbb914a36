#pragma once

// Follows the musical structure frame by frame (groove, build, pre-drop, drop,
// peak, breakdown), predicts and confirms drops, keeps a slower narrative of
// the show, and decides when the session changes to which world and with
// which transition.
//
// Owned by the performance session; main thread only. Every operation runs to
// completion and then tells the observers once when the state changed:
// observe() for any stored value, observeStructure() for the published
// structure. Writing an equal value notifies nobody.

#include "model/performance/AutoStyle.h"
#include "model/performance/ListeningMode.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/catalog/PerformanceEvent.h"
#include "platform/Observable.h"
#include "session/AutomationDirectorState.h"
#include "session/AutomationUpdateInput.h"
#include "session/AutomationWorldLookup.h"
#include "visuals/framework/HighFidelityJourneyState.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

class AutomationDirector {
public:
    explicit AutomationDirector(const AutomationWorldLookup& worlds = AutomationWorldLookup::catalogue());
    AutomationDirector(const AutomationDirector&) = delete;
    AutomationDirector& operator=(const AutomationDirector&) = delete;

    // The published reading of the music, as a copy.
    MusicalStructureSnapshot structure() const { return state_.structure; }
    const AutomationDirectorState& state() const { return state_; }
    // Replaces every stored value at once; observers hear of it only when
    // something differs.
    void setState(AutomationDirectorState state);

    [[nodiscard]] Subscription observe(std::function<void(const AutomationDirectorState&)> observer);
    [[nodiscard]] Subscription observeStructure(std::function<void(const MusicalStructureSnapshot&)> observer);

    // Every stored value back to its initial value.
    void reset();

    // One analysis frame: updates the confidences and the section, and
    // returns this frame's decisions in the order they were made (semantic
    // events, worlds to pre-warm, at most one transition). The list is the
    // director's own and is reused by the next update. While automatic
    // changes are not allowed nothing is decided, but a section the performer
    // set by hand still runs its course.
    const std::vector<AutomationDecision>& update(const AutomationUpdateInput& input);

    // --- Control by the session and the performer -------------------------

    // A performance event from the interface, keyboard, MIDI or OSC, noted
    // before the session acts on it. Holds automatic drop handling back
    // through bar index + 2 and mirrors build, drop and breakdown in the
    // structure, so that nothing automatic fights the performer's move.
    void noteManualEvent(PerformanceEvent event, const PerformanceClockSnapshot& clock);
    // Forgets the predicted drop: pending world, pending and armed cue.
    void cancelPendingCue();
    // Enabling also forgets the journey observation and restarts the hold.
    void setAutomaticChangesEnabled(bool enabled, const PerformanceClockSnapshot& clock);
    // After an audio dropout of at most 250 ms: the history stays, the build
    // and the cue do not.
    void recoverFromShortDiscontinuity(const PerformanceClockSnapshot& clock);
    // The world the performer queued as next, or none. A pending or prepared
    // world takes the new value; clearing the queue clears them only when
    // they were the queued world.
    void setNextVisualOverride(std::optional<VisualSystemID> id);
    // Drops the world prepared for the next phrase boundary.
    void clearNarrativePreparation();

    // --- Choosing the next world ------------------------------------------

    // The world of the rotation that should follow `current` now, or none.
    // Reads the director's state and changes nothing: the same inputs give
    // the same answer, and ties break by a hash of the world and the phrase.
    std::optional<VisualSystemID> selectNextVisual(AutoStyle style, const VisualSystemID& current,
                                                   PerformanceArcState arc, const PerformanceClockSnapshot& clock,
                                                   std::span<const VisualSystemID> rotation, float energy) const;
    // Remembers an automatic change (at most 6 recent worlds, each once).
    void recordTransition(const VisualSystemID& next, const VisualSystemID& current);
    // Counts the hold of a world from this clock's bar on.
    void restartHold(const PerformanceClockSnapshot& clock);

    // The energy read against the adaptive range, 0–1.
    float normalizedSelectionEnergy(float energy) const;
    // How strongly an impact or peak should be rendered, 0.45–1 (1 for other arcs).
    float arcEmphasis(PerformanceArcState arc, float energy) const;
    // How forceful a world is, 0–1.
    static float profileIntensity(const VisualPerformanceProfile& profile);

    struct EnergyFit {
        float fit = 0.0f;    // 0–1
        bool near = false;   // inside the range or less than 0.18 outside it
    };
    static EnergyFit energyFit(const VisualPerformanceProfile::EnergyRange& range, float energy);

    // --- Transition plans, hold window and journeys -------------------------

    // The plan of an ordinary automatic change between two worlds (either may
    // be unknown) at a tempo. Pure and symmetric.
    static VisualTransitionPlan transitionPlan(const VisualSystemDescriptor* from, const VisualSystemDescriptor* to,
                                               double bpm);

    // How many bars the active world should stay on screen.
    struct HoldWindow {
        int64_t minimum = 0;
        int64_t maximum = 0;
        std::optional<VisualSystemCatalog::BarRange> finale;
    };
    HoldWindow holdWindow(const VisualSystemID& active, int64_t minimumHoldBars, int64_t maximumHoldBars,
                          ListeningMode listeningMode) const;

    // What one look at the active world's journey found.
    struct JourneyObservation {
        bool managed = false;                     // the journey governs the hold
        bool hasJourney = false;                  // the world reports journey state
        std::optional<bool> allowsAutomaticExit;  // as reported
        std::optional<double> barPosition;        // bars into the journey, with a finale
        std::optional<VisualSystemCatalog::BarRange> finale;
    };
    // Follows the journey of `current` and updates the exit flag; see
    // journeyExitReached in the state.
    JourneyObservation observeJourney(const VisualSystemID& current,
                                      const std::optional<HighFidelityJourneyState>& journey,
                                      std::optional<VisualSystemCatalog::BarRange> finale);

    // Whether this update may change the world: due, and past the minimum
    // hold (a journey world: past its exit and min(4, minimum) bars), or past
    // the maximum hold.
    static bool changeAllowed(bool changeDue, int64_t barsHeld, const HoldWindow& hold, bool journeyManaged,
                              bool exitReached);
    // Whether preparing the next world is held back for now.
    static bool preparationLocked(const JourneyObservation& journey, bool exitReached, int64_t barsHeld,
                                  const HoldWindow& hold);

private:
    struct Frame;

    template <class Change> void publishing(Change&& change);
    void runUpdate(const AutomationUpdateInput& input);
    void keepUpWhileGated(const AutomationUpdateInput& input);
    void decayWhileInactive();
    bool advanceBar(const PerformanceClockSnapshot& clock);
    void countDownPeak(const PerformanceClockSnapshot& clock);
    void updateSelectionEnergyRange(AudioActivityState activity, float energy);
    void updateNarrativePhrase(AudioActivityState activity, int64_t phrase, float normalizedEnergy);
    float phraseEnergyTrend() const;
    void updateShowPhase(float normalizedEnergy);
    void enterDrop(const PerformanceClockSnapshot& clock, int64_t cueBeat, float energy);
    void computeEvidence(Frame& frame);
    bool passReadinessGate(Frame& frame);
    void judgeFreshBuild(Frame& frame);
    void resolveArmedCue(Frame& frame);
    void announceBuild(Frame& frame);
    void anticipateDrop(Frame& frame);
    void armPredictiveTransition(Frame& frame);
    void takeArmedDrop(Frame& frame, int64_t cue);
    bool detectImpact(Frame& frame);
    void detectBreakdown(Frame& frame);
    void endBuildOrBreakdown(AudioActivityState activity);
    void keepSectionUp(const AudioFeaturesSnapshot& audio, int64_t beatIndex);
    void changeOnHold(Frame& frame);
    std::optional<VisualSystemID> choose(const Frame& frame, AutoStyle style, PerformanceArcState arc) const;
    void emit(AutomationDecision decision);
    void resetState();
    void cancelCue();
    void clearFreshBuildEvidence();
    void forgetBuild();
    void clearPreparation();
    void holdFrom(const PerformanceClockSnapshot& clock);
    void forgetJourney();
    void remember(const VisualSystemID& next, const VisualSystemID& current);
    JourneyObservation followJourney(const VisualSystemID& current,
                                     const std::optional<HighFidelityJourneyState>& journey,
                                     std::optional<VisualSystemCatalog::BarRange> finale);

    const AutomationWorldLookup& worlds_;
    AutomationDirectorState state_;
    std::vector<AutomationDecision> decisions_;
    VisualSystemID journeyIDStorage_;
    ObserverList<const AutomationDirectorState&> observers_;
    ObserverList<const MusicalStructureSnapshot&> structureObservers_;
};

// Observers hear of a change once, after the whole operation, and only when a
// stored value differs; without observers nothing is compared or copied.
template <class Change> inline void AutomationDirector::publishing(Change&& change)
{
    if (observers_.empty() && structureObservers_.empty()) {
        change();
        return;
    }
    const AutomationDirectorState before = state_;
    change();
    if (!(state_.structure == before.structure)) structureObservers_.notify(state_.structure);
    if (!(state_ == before)) observers_.notify(state_);
}

} // namespace velorama
