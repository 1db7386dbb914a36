// The performer's commands: performance events, choosing a world, automatic
// mode with its style and interval, the rotation, scene motion and sync.

#include "session/PerformanceSession.h"

#include "output/CraftLiveRuntime.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velorama {
namespace {

// Turns the performer's commands into session state and brings the automation into line with it.
// State or live set is changed first, because the rotation and the retirement check read them;
// then the queued world, the pending retirement and the interval timer are updated as the command
// requires. Worlds chosen by hand or by a next or previous event go through one selection path
// that overrides pending automation. Style, interval and scene motion are also written to the
// defaults.
bool contains(const std::vector<VisualSystemID>& list, const VisualSystemID& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

// Lasts nine tenths of a beat within fixed limits: 100 bpm gives 0.54 seconds, 60 bpm is held to
// 0.68 and 140 bpm to 0.42.
double PerformanceSession::manualTransitionDuration(double bpm)
{
    // The negated test also catches NaN, which a plain "bpm <= 1.0" would let through.
    if (!(bpm > 1.0)) return 0.68;
    return std::clamp(54.0 / bpm, 0.42, 0.68);
}

void PerformanceSession::triggerEvent(PerformanceEvent event, PerformanceEventSource source)
{
    automationDirector_.noteManualEvent(event, state_.clock);
    switch (event) {
    case PerformanceEvent::blackout: {
        const bool on = !state_.isBlackout;
        mutateState([&](PerformanceSessionState& s) { s.isBlackout = on; });
        diagnostics_.logEvent(DiagnosticEvent::blackoutChanged(on));
        break;
    }
    case PerformanceEvent::freeze: {
        const bool on = !state_.isFrozen;
        mutateState([&](PerformanceSessionState& s) { s.isFrozen = on; });
        diagnostics_.logEvent(DiagnosticEvent::freezeChanged(on));
        break;
    }
    case PerformanceEvent::nextVisual: {
        // A queued world takes precedence going forward; going back uses only the live set's
        // neighbour.
        std::optional<VisualSystemID> target = queuedNextVisualID_.get();
        if (!target) target = liveSet_.adjacentVisualSystemID(state_.activeVisualSystemID, +1);
        if (target) selectVisualSystem(*target);
        break;
    }
    case PerformanceEvent::previousVisual:
        if (const auto target = liveSet_.adjacentVisualSystemID(state_.activeVisualSystemID, -1))
            selectVisualSystem(*target);
        break;
    case PerformanceEvent::build:
    case PerformanceEvent::drop:
    case PerformanceEvent::breakdown:
    case PerformanceEvent::flash:
        applySemanticEvent(event);
        logSemantic(upperCased(rawValue(source)) + " " + upperCased(rawValue(event)));
        break;
    }
    publishInterface(true);
}

void PerformanceSession::selectVisualSystem(const VisualSystemID& id)
{
    // Pending automation is cleared before activation, so an earlier retirement or cue cannot
    // replace the world just chosen.
    pendingLiveSetRetirement_.reset();
    CraftLiveRuntime::shared().deactivate();
    automationDirector_.cancelPendingCue();
    automationDirector_.restartHold(state_.clock);
    activateVisualSystem(id, VisualTransitionKind::crossfade, manualTransitionDuration(state_.clock.bpm),
                         kManualRevealPoint);
}

void PerformanceSession::setAutoModeEnabled(bool enabled)
{
    // Only switching on is refused for an empty rotation. Switching off must pass, since other
    // methods call it exactly when no world is left.
    if (enabled && automaticRotation().empty()) return;
    // Must precede arming: with the old flag still off, the retirement check would clear instead
    // of arm.
    mutateState([&](PerformanceSessionState& s) { s.autoModeEnabled = enabled; });
    revalidateQueuedNextVisual();
    if (enabled) armRetirementIfNeeded();
    else pendingLiveSetRetirement_.reset();
    automationDirector_.setAutomaticChangesEnabled(enabled, state_.clock);
    rearmAutomaticChange();
    diagnostics_.logEvent(DiagnosticEvent::autoModeChanged(enabled));
    publishInterface(true);
}

void PerformanceSession::setAutoStyle(AutoStyle style)
{
    mutateState([&](PerformanceSessionState& s) { s.autoStyle = style; });
    revalidateQueuedNextVisual();
    automationDirector_.cancelPendingCue();
    // If the active world falls outside the new style's rotation, its retirement is armed anew
    // with a fresh target and cue.
    if (!state_.autoModeEnabled || contains(automaticRotation(), state_.activeVisualSystemID))
        pendingLiveSetRetirement_.reset();
    else
        armRetirementIfNeeded();
    defaults_.set(kAutoStyleKey, rawValue(style));
    rearmAutomaticChange();
    logSemantic("AUTO STYLE " + upperCased(rawValue(style)));
    publishInterface(true);
}

void PerformanceSession::applyAutoChangeInterval(int64_t seconds)
{
    const int64_t clamped = std::clamp(seconds, kMinimumAutoChangeInterval, kMaximumAutoChangeInterval);
    // Compares the clamped value, so asking for more than the maximum while already there neither
    // writes nor restarts the countdown.
    if (clamped == autoChangeIntervalSeconds_.get()) return;
    autoChangeIntervalSeconds_.set(clamped);
    defaults_.set(kAutoChangeIntervalKey, clamped);
    rearmAutomaticChange();
}

void PerformanceSession::setVisualSystemEnabled(const VisualSystemID& id, bool enabled)
{
    liveSet_.setEnabled(enabled, id);
    automationDirector_.cancelPendingCue();
    revalidateQueuedNextVisual();
    if (automaticRotation().empty()) {
        pendingLiveSetRetirement_.reset();
        if (state_.autoModeEnabled) setAutoModeEnabled(false);
    } else if (enabled) {
        // Enabling a world calls off only its own retirement; one pending for another world stays.
        if (pendingLiveSetRetirement_ && pendingLiveSetRetirement_->source == id) pendingLiveSetRetirement_.reset();
    } else if (state_.autoModeEnabled && id == state_.activeVisualSystemID) {
        armRetirementIfNeeded();
    }
}

void PerformanceSession::setSceneMotion(float value)
{
    // Clamping would let NaN through, and infinities are ignored rather than moved to a limit.
    if (!std::isfinite(value)) return;
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    mutateState([&](PerformanceSessionState& s) { s.sceneMotion = clamped; });
    defaults_.set(kSceneMotionKey, double(clamped));
    handOverState();
    publishInterface(true);
}

void PerformanceSession::setSyncPreference(SyncPreference preference)
{
    clockController_.applySyncPreference(preference);
    // The snapshot is taken after the preference is applied, so the state receives the resulting
    // clock.
    mutateState([&](PerformanceSessionState& s) { s.clock = clockController_.snapshot(); });
}

} // namespace velorama
