/*
 * Carries the session's requests to the output controller and its renderer. Prepare and stop go to
 * a hook when one is set, and to the controller otherwise. The renderer is fetched anew for each
 * call that needs it and may be absent, so pausing still marks the controller, while pre-warming
 * and the journey query quietly yield nothing.
 */
#include "session/ProfessionalSessionOutput.h"

#include "session/PerformanceSession.h"

#include "visuals/framework/GeneratedVisualBackend.h"

namespace velorama {
namespace {

// The renderer's tiers follow the four detail levels one to one.
VisualQualityTier tierForDetail(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return VisualQualityTier::economy;
    case RenderDetail::medium: return VisualQualityTier::standard;
    case RenderDetail::high: return VisualQualityTier::high;
    case RenderDetail::full: return VisualQualityTier::ultra;
    }
    // Reached just for a value outside the enumeration.
    return VisualQualityTier::ultra;
}

} // namespace

void ProfessionalSessionOutput::attachSession(std::weak_ptr<PerformanceSession> session)
{
    controller_.setSession(std::move(session));
}

void ProfessionalSessionOutput::prepare()
{
    if (hooks_.prepare) hooks_.prepare();
    else controller_.prepare();
}

void ProfessionalSessionOutput::stop()
{
    if (hooks_.stop) hooks_.stop();
    else controller_.stop();
}

void ProfessionalSessionOutput::pauseSession(double mediaTime)
{
    // The mark makes a repeated pause harmless, so the renderer does not receive a second media
    // time for the same pause. Resuming mirrors this.
    if (controller_.isSessionPaused()) return;
    if (auto* r = renderer()) r->pauseSession(mediaTime);
    controller_.setSessionPaused(true);
}

void ProfessionalSessionOutput::resumeSession(double mediaTime)
{
    if (!controller_.isSessionPaused()) return;
    if (auto* r = renderer()) r->resumeSession(mediaTime);
    controller_.setSessionPaused(false);
}

void ProfessionalSessionOutput::prewarmVisualSystem(const VisualSystemID& world)
{
    const RenderSceneSettings settings = controller_.effectiveSceneSettings();
    auto* r = renderer();
    // Pre-warming is built at the tier of the simulation detail from the effective settings.
    if (!settings.prewarming || !r) return;
    r->prewarmVisualSystem(world, tierForDetail(settings.simulation));
}

std::optional<HighFidelityJourneyState> ProfessionalSessionOutput::journeyState(const VisualSystemID& active) const
{
    auto* r = renderer();
    // The renderer may still show a different world from the session's active one. Its journey
    // would then mislead the director, so none is reported.
    if (!r || !r->currentBackend() || r->sceneID() != active) return std::nullopt;
    return r->currentBackend()->journeyState();
}

} // namespace velorama
