// Output telemetry: smoothing on every completed frame, and at most four times
// a second the render-output log lines and the hand-over to the session. Only
// observes; nothing here changes how frames are rendered.

#include "output/ProfessionalOutputController.h"
#include "output/RenderSizeDescription.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "rendering/FluidFieldDetail.h"
#include "rendering/RenderSceneSummary.h"
#include "rendering/RenderingPresets.h"

#include <algorithm>
#include <cstdio>

namespace velorama {

namespace {

// The two weights add up to 1, so a steady input settles at its own value. Each frame closes 18
// percent of the gap: from 0, two frames of 10 ms give 1.8 and then 3.276 ms.
constexpr double averageKeep = 0.82;
constexpr double averageTake = 0.18;
constexpr double publicationInterval = 0.25;
constexpr const char* separator = " · ";

VisualQualityTier qualityTier(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return VisualQualityTier::economy;
    case RenderDetail::medium: return VisualQualityTier::standard;
    case RenderDetail::high: return VisualQualityTier::high;
    // Leaves the switch for the return below, which also covers a value outside the enumeration.
    case RenderDetail::full: break;
    }
    return VisualQualityTier::ultra;
}

// The integer part, as the lines show it; out-of-range values print as 0.
std::string integerText(double value)
{
    // The negated test also catches NaN, for which both comparisons are false. The bound stays
    // just inside the range of long long, because converting a larger value would be undefined.
    if (!(value > -9.2e18 && value < 9.2e18)) return "0";
    return std::to_string(static_cast<long long>(value));
}

} // namespace

// The order of the tests sets the precedence: thermal protection hides performance protection,
// which hides the economy start.
std::string ProfessionalOutputController::qualityReasonText() const
{
    if (thermalProtection().level != 0)
        return localized("Thermal protection · background preparation stopped; scene fidelity preserved");
    // The setting is tested as well because detailProtection_ is only reset at the next recorded
    // frame; switching protection off changes the text at once.
    if (detailProtection_.level != 0 && activeRenderingSettings().protectPerformance)
        return localized("Performance protection · detail lowered to hold the frame rate");
    if (startsAtEconomy(activeRenderingSettings())) return localized("Economy detail for this GPU");
    return localized("Chosen settings");
}

void ProfessionalOutputController::publishTelemetry(double renderDuration, double cadenceDuration, double gpuDuration)
{
    // Runs ahead of the interval check, so the thermal level is re-evaluated on each call and the
    // reason text below already reflects a change.
    updateThermalProtection();
    measuredRealFPS_.set(frameTrace_.realFPS());
    telemetryRenderDuration_ = averageKeep * telemetryRenderDuration_ + averageTake * renderDuration;
    telemetryCadenceDuration_ = averageKeep * telemetryCadenceDuration_ + averageTake * cadenceDuration;
    telemetryGPUDuration_ = averageKeep * telemetryGPUDuration_ + averageTake * gpuDuration;

    const double now = services_.clock.now();
    // Zero means nothing has been published yet, so the first call passes. After a publication at
    // 10.00 s, a call at 10.20 s stops here and one at 10.27 s publishes.
    if (lastTelemetryPublicationTime_ != 0 && now - lastTelemetryPublicationTime_ < publicationInterval) return;
    lastTelemetryPublicationTime_ = now;

    if (const auto& error = lastError_.get()) outputLog_.logFailure(*error);

    const auto session = session_.lock();
    const DisplayRenderingSettings active = activeRenderingSettings();
    const RenderSceneSettings scene = effectiveSceneSettings();
    // Taken once, so both log lines and the session's constraint give the same reason.
    const std::string reason = qualityReasonText();
    const int target = targetFrameRate();

    std::string configuration = "destination=";
    configuration += hasVisibleStageSurface() ? "presentation" : "local";
    configuration += " display=";
    const auto screen = stageScreen();
    configuration += screen ? screen->name : std::string("unknown");
    configuration += " requested=" + jsonDescription(active);
    configuration += " scene=";
    configuration += session ? session->outputState().activeVisualSystemID.rawValue() : std::string("preparing");
    const OutputSize size = outputSize();
    configuration += " output=" + std::to_string(size.width) + "x" + std::to_string(size.height);
    configuration += " internal=" + rendererStatusText();
    configuration += " effectiveFPS=" + std::to_string(target);
    configuration += " effects=" + summary(scene);
    configuration += " fluid=" + fluidFieldDetailDisplayName(effectiveFluidDetail());
    configuration += " reason=" + reason;

    char gpuMilliseconds[32];
    std::snprintf(gpuMilliseconds, sizeof gpuMilliseconds, "%.1f", telemetryGPUDuration_ * 1000.0);
    // The floor of 0.001 s prevents a division by zero and limits the figure to 1000. The fraction
    // is cut, not rounded: a cadence of 0.01667 s is about 59.99 frames a second and prints as 59.
    std::string performance = "submissionCadenceFPS=" + integerText(1.0 / std::max(telemetryCadenceDuration_, 0.001));
    performance += " realFPS=" + integerText(frameTrace_.realFPS());
    performance += " generatedFPS=" + integerText(frameTrace_.generatedFPS());
    performance += " osPresentedFPS=" + integerText(measuredPresentedFPS_.get());
    performance += " target=" + std::to_string(target);
    performance += " gpuMs=";
    performance += gpuMilliseconds;
    performance += " thermal=" + std::to_string(std::clamp(thermalState(), 0, 3));
    performance += " reason=" + reason;
    outputLog_.logConfiguration(configuration, performance, now);

    // The log lines above are written even without a session; only this hand-over needs one.
    if (session) {
        std::string constraint = frameRateTargetLabel() + separator + reason;
        // With a renderer the status text is the size and, when it is scaled, the upscaler.
        if (renderer_) constraint += separator + rendererStatusText();
        session->publishRenderTelemetry(telemetryCadenceDuration_, telemetryRenderDuration_, telemetryGPUDuration_,
                                        qualityTier(scene.simulation), constraint, droppedFrameCount_);
    }
    // Cleared by prepare and stop, so it becomes true again only with the first publication after
    // them.
    hasFrameTelemetry_.set(true);
}

} // namespace velorama
