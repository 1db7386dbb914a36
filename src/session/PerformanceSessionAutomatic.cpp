// Automatic world changes: the rotation they pick from, the interval timer and
// its expiry.

#include "session/PerformanceSession.h"

#include "model/VisualSystemCatalog.h"

#include <algorithm>

namespace velorama {

std::vector<VisualSystemID> PerformanceSession::automaticRotation() const
{
    std::vector<VisualSystemID> rotation = liveSet_.rotation();
    if (state_.autoStyle == AutoStyle::immersive) {
        std::erase_if(rotation, [](const VisualSystemID& id) {
            const auto* descriptor = VisualSystemCatalog::descriptor(id);
            return !descriptor || descriptor->automaticParticipation != VisualAutomaticParticipation::always;
        });
    }
    return rotation;
}

void PerformanceSession::rearmAutomaticChange()
{
    cancelAutomaticChange();
    if (!state_.phase.is(PerformanceSessionPhase::Case::performing) || !state_.autoModeEnabled) return;
    if (automaticRotation().size() < 2) return;
    if (state_.isSessionPaused) {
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

    const VisualSystemID current = state_.activeVisualSystemID;
    const std::optional<VisualSystemID> next = automationDirector_.selectNextVisual(
        state_.autoStyle, current, automationDirector_.state().structure.arc, state_.clock, rotation,
        state_.audio.energy);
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
    if (state_.activeVisualSystemID == current) rearmAutomaticChange();
}

// Filled in with the retirement of a world that left the rotation.
void PerformanceSession::advancePendingRetirement(const PerformanceClockSnapshot& clock)
{
    (void)clock;
}

} // namespace velorama
