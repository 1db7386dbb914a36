// Automatic world changes: the rotation they pick from, the interval timer and
// its expiry.

#include "session/PerformanceSession.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <algorithm>
#include <limits>
#include <string>

namespace velorama {

// Changes worlds automatically along two paths. The interval path keeps one deadline, and its
// expiry picks another world and activates it, or arms again if the world stayed the same. The
// retirement path handles an active world that has left the rotation: it stores source, target and
// cue beat, then crossfades once a clock snapshot reaches the cue. Both work from the rotation
// filtered here, and both test the session again when they fire, because mode, style or live set
// may have changed since arming.
std::vector<VisualSystemID> PerformanceSession::automaticRotation() const
{
    std::vector<VisualSystemID> rotation = liveSet_.rotation();
    if (state_.autoStyle == AutoStyle::immersive) {
        // A world without a catalogue descriptor drops out too, so the result can be empty even
        // when the live set is not.
        std::erase_if(rotation, [](const VisualSystemID& id) {
            const auto* descriptor = VisualSystemCatalog::descriptor(id);
            return !descriptor || descriptor->automaticParticipation != VisualAutomaticParticipation::always;
        });
    }
    return rotation;
}

void PerformanceSession::rearmAutomaticChange()
{
    // Cancelling first means that each early return below leaves nothing armed; each call also
    // starts the interval from its full length.
    cancelAutomaticChange();
    if (!state_.phase.is(PerformanceSessionPhase::Case::performing) || !state_.autoModeEnabled) return;
    if (automaticRotation().size() < 2) return;
    if (state_.isSessionPaused) {
        // While paused, the whole interval is parked as remaining time and no task runs.
        automaticPausedRemainingSeconds_.set(double(autoChangeIntervalSeconds_.get()));
        return;
    }
    scheduleAutomaticChange(double(autoChangeIntervalSeconds_.get()));
}

// The deadline and the sleep both read the executor's monotonic clock: were
// the sleep on a clock that counts a machine's suspend and the deadline on
// one that does not, the handler could wake before its deadline, find nothing
// due and never arm again.
void PerformanceSession::scheduleAutomaticChange(double seconds)
{
    automaticDeadlineTask_.cancel();
    automaticPausedRemainingSeconds_.set(std::nullopt);
    automaticChangeDeadlineUptime_.set(now() + seconds);
    // The weak reference keeps a waiting task from extending the session's life, and the time is
    // read when the task runs.
    automaticDeadlineTask_ = executor_.schedule(seconds, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->handleAutomaticChangeDeadline(self->now());
    });
}

void PerformanceSession::cancelAutomaticChange()
{
    automaticDeadlineTask_.cancel();
    automaticDeadlineTask_ = TaskHandle();
    automaticChangeDeadlineUptime_.set(std::nullopt);
    automaticPausedRemainingSeconds_.set(std::nullopt);
}

void PerformanceSession::handleAutomaticChangeDeadline(double now)
{
    const auto rotation = automaticRotation();
    const auto& deadline = automaticChangeDeadlineUptime_.get();
    if (!state_.phase.is(PerformanceSessionPhase::Case::performing) || !state_.autoModeEnabled ||
        state_.isSessionPaused || rotation.size() < 2 || !deadline || *deadline > now)
        return;

    // Copied, because activation may replace the active world and the last test needs the old one.
    const VisualSystemID current = state_.activeVisualSystemID;
    const std::optional<VisualSystemID> next =
        directorScript_.nextVisual
            ? directorScript_.nextVisual()
            : automationDirector_.selectNextVisual(state_.autoStyle, current, automationDirector_.state().structure.arc,
                                                   state_.clock, rotation, state_.audio.energy);
    if (next && *next != current) {
        automationDirector_.cancelPendingCue();
        automationDirector_.clearNarrativePreparation();
        automationDirector_.recordTransition(*next, current);
        automationDirector_.restartHold(state_.clock);
        const VisualTransitionPlan plan = AutomationDirector::transitionPlan(
            VisualSystemCatalog::descriptor(current), VisualSystemCatalog::descriptor(*next), state_.clock.bpm);
        activateVisualSystem(*next, plan.kind, plan.durationSeconds, plan.revealPoint);
        logSemantic("AUTO TRANSITION " + next->rawValue());
    }
    // The task has been used up, so without this a round that changed nothing would end the
    // automatic changes.
    if (state_.activeVisualSystemID == current) rearmAutomaticChange();
}

// Gives the next multiple of four strictly after the beat: 3 gives 4, and 4 gives 8. Below -3 the
// formula would give zero or less (-4 gives 0), so the cue is set to 4.
int64_t PerformanceSession::retirementCueBeat(int64_t beatIndex)
{
    if (beatIndex < -3) return 4;
    // Adding four could overflow here; the beat itself is returned, which makes the cue due at
    // once.
    if (beatIndex > std::numeric_limits<int64_t>::max() - 4) return beatIndex;
    return 4 * (beatIndex / 4) + 4;
}

void PerformanceSession::armRetirementIfNeeded()
{
    const auto rotation = automaticRotation();
    const VisualSystemID& active = state_.activeVisualSystemID;
    const bool outside = std::find(rotation.begin(), rotation.end(), active) == rotation.end();
    const std::optional<VisualSystemID> next = state_.autoModeEnabled && outside ? nextRotationVisual(active) : std::nullopt;
    if (!next) {
        pendingLiveSetRetirement_.reset();
        return;
    }
    const int64_t cue = retirementCueBeat(state_.clock.beatIndex);
    pendingLiveSetRetirement_ = PendingLiveSetRetirement{active, *next, cue};
    // Warmed at arming, so the beats left before the cue can be used for preparation.
    output_.prewarmVisualSystem(*next);
    logSemantic("AUTO RETIRE ARMED " + active.rawValue() + " -> " + next->rawValue() + " @ " + std::to_string(cue));
}

void PerformanceSession::advancePendingRetirement(const PerformanceClockSnapshot& clock)
{
    if (!pendingLiveSetRetirement_) return;
    if (!state_.autoModeEnabled) {
        pendingLiveSetRetirement_.reset();
        return;
    }
    // Outside performing, the retirement is kept waiting, not dropped.
    if (!state_.phase.is(PerformanceSessionPhase::Case::performing)) return;
    const PendingLiveSetRetirement retirement = *pendingLiveSetRetirement_;
    const auto rotation = automaticRotation();
    if (state_.activeVisualSystemID != retirement.source ||
        std::find(rotation.begin(), rotation.end(), retirement.source) != rotation.end()) {
        pendingLiveSetRetirement_.reset();
        return;
    }
    // Compared by order, not equality: with cue 8, snapshots at 7 and then 9 still fire at 9.
    if (clock.beatIndex < retirement.cueBeat) return;

    std::optional<VisualSystemID> target = queuedNextVisualID_.get();
    // Worked out afresh, since the rotation may have changed after arming; the target can
    // therefore differ from the prewarmed one.
    if (!target) target = nextRotationVisual(retirement.source);
    if (!target) {
        pendingLiveSetRetirement_.reset();
        setAutoModeEnabled(false);
        return;
    }
    pendingLiveSetRetirement_.reset();
    if (*target != retirement.prewarmedTarget) output_.prewarmVisualSystem(*target);
    automationDirector_.cancelPendingCue();
    automationDirector_.restartHold(clock);
    activateVisualSystem(*target, VisualTransitionKind::crossfade, manualTransitionDuration(clock.bpm),
                         kManualRevealPoint);
    logSemantic("AUTO RETIRE " + retirement.source.rawValue() + " -> " + target->rawValue());
}

// Walks the live set's full order, so a world outside the rotation still has a place to continue
// from. With order 1, 2, 3, 4 and rotation 1, 4, world 2 tries 3 and returns 4.
std::optional<VisualSystemID> PerformanceSession::nextRotationVisual(const VisualSystemID& id) const
{
    const auto rotation = automaticRotation();
    if (rotation.empty()) return std::nullopt;
    const auto& order = liveSet_.orderedVisualSystemIDs.get();
    const auto at = std::find(order.begin(), order.end(), id);
    if (at == order.end()) return rotation.front();
    const size_t i = size_t(at - order.begin()), n = order.size();
    // The last step wraps back to the starting world, which is returned when it is the only one in
    // the rotation.
    for (size_t k = 1; k <= n; ++k) {
        const VisualSystemID& candidate = order[(i + k) % n];
        if (std::find(rotation.begin(), rotation.end(), candidate) != rotation.end()) return candidate;
    }
    return std::nullopt;
}

} // namespace velorama
