/*
 * Works out the texts of the rendering status table by running two sets of settings through the
 * same size rules. The selected column uses the settings given at construction; the active one
 * uses the output's own settings, resolved height and workload budget. Both use one stage size and
 * one resolution profile, so a difference between them comes from the settings or the workload
 * limits, not from the screen.
 */
#include "app/workspace/DirectRenderingStatusViewModel.h"

#include "output/ProfessionalOutputController.h"
#include "platform/Localization.h"
#include "rendering/RenderingPresets.h"
#include "app/workspace/DirectPerformanceModeViewModel.h"

#include <algorithm>

namespace velorama::ui {

DirectRenderingStatusViewModel::Content DirectRenderingStatusViewModel::content() const
{
    // The output's own pixel size: selected and active are worked out from the same one.
    const RenderSize stage = output_.stagePixelSize();
    const RenderingResolutionProfile profile = output_.resolutionProfile();

    Content content;
    content.selectedInternal = std::to_string(selectedInternalHeight(settings_, profile, stage)) + "p";
    content.activeInternal = std::to_string(output_.resolvedInternalHeight()) + "p";

    const auto selected = renderSize(settings_, profile, stage.width, stage.height);
    content.selectedOutput = sizeText(int(selected.width), int(selected.height));
    const auto asked = renderSize(output_.activeRenderingSettings(), profile, stage.width, stage.height);
    // Only the active size passes through the workload budget. With the same settings in both
    // columns, this step is what can make them differ.
    const auto active = output_.workloadBudget().fittedRenderSize(asked.width, asked.height);
    content.activeOutput = sizeText(int(active.width), int(active.height));

    content.selectedMotion = selectedMotionText(settings_.motion);
    // The renderer can be null; the checks below test it before asking it anything, and a missing
    // one counts as not supporting interpolation.
    const MasterOutputRenderer* renderer = output_.renderer();
    content.activeMotion = activeMotionText(output_.activeRenderingSettings().motion, renderer != nullptr,
                                            renderer && renderer->frameInterpolationFailed(),
                                            renderer && renderer->supportsFrameInterpolation(),
                                            output_.targetFrameRate());
    if (sharing_) content.laptopPreview = DirectPerformanceModeViewModel::laptopPreviewTitle(output_.laptopPreviewRefresh());
    return content;
}

RenderSize DirectRenderingStatusViewModel::stagePixelSize(const std::optional<Screen>& screen)
{
    if (!screen) return noScreenDrawableSize;
    // Bounds are multiplied by the scale before sanitizing: 1440 × 900 at scale 2 goes in as 2880
    // × 1800.
    return sanitizedDrawableSize(screen->width * screen->scale, screen->height * screen->scale);
}

int DirectRenderingStatusViewModel::selectedInternalHeight(const DisplayRenderingSettings& settings,
                                                           RenderingResolutionProfile profile, RenderSize stage)
{
    // A fixed height returns at once and isn't held to the profile's cap. Otherwise the smaller
    // value wins: with a cap of 1080, a fitted height of 1440 gives 1080, and one of 900 stays
    // 900.
    if (auto fixed = fixedRenderHeight(settings.renderResolution)) return *fixed;
    const auto fitted = renderSize(settings, profile, stage.width, stage.height);
    return std::min(internalHeightCap(profile), int(fitted.height));
}

std::string DirectRenderingStatusViewModel::selectedMotionText(DisplayMotionRendering motion)
{
    switch (motion) {
    case DisplayMotionRendering::suggested: return localized("Suggested default \u00B7 60 FPS");
    case DisplayMotionRendering::fps30: return localized("30 FPS");
    case DisplayMotionRendering::hybrid: return localized("Hybrid \u00B7 Experimental");
    case DisplayMotionRendering::fps60: return localized("60 FPS");
    }
    // Reached only by a value outside the listed cases, which then reads like the suggested
    // default.
    return localized("Suggested default \u00B7 60 FPS");
}

std::string DirectRenderingStatusViewModel::activeMotionText(DisplayMotionRendering motion, bool hasRenderer,
                                                             bool interpolationFailed, bool interpolationSupported,
                                                             int targetFrameRate)
{
    const std::string rate = std::to_string(targetFrameRate);
    // At a target of 60 the hybrid text is "30 FPS scene / 60 FPS output target"; if one condition
    // fails it is "60 FPS target". The scene's 30 is part of the fixed text, and only the target
    // is filled in.
    if (motion == DisplayMotionRendering::hybrid && hasRenderer && !interpolationFailed && interpolationSupported)
        return localizedWith("30 FPS scene / %@ FPS output target", rate);
    return localizedWith("%@ FPS target", rate);
}

std::string DirectRenderingStatusViewModel::sizeText(int width, int height)
{
    return localizedWith("%@ \u00D7 %@", std::to_string(width), std::to_string(height));
}

} // namespace velorama::ui
