/*
 * Derives the internal render height from the output height and the chosen preference, and
 * publishes it with a reason text for the interface. The output height is fixed at construction;
 * later changes come only through the preference.
 */
#include "output/AdaptiveRenderResolutionController.h"

#include "platform/Localization.h"

#include <algorithm>

namespace velorama {

namespace {

std::string automaticReason() { return localized("Auto targets 75–90 FPS headroom"); }

// One string-table entry, so a translation may place the height anywhere.
std::string fixedReason(int height) { return localizedWith("Fixed at %@p internal", std::to_string(height)); }

} // namespace

AdaptiveRenderResolutionController::AdaptiveRenderResolutionController(int outputHeight,
                                                                       InternalRenderResolutionPreference preference)
    : currentHeight(targetHeight(outputHeight, preference)),
      lastChangeReason(preference == InternalRenderResolutionPreference::automatic
                           ? automaticReason()
                           : localized("Fixed internal resolution")),
      preference(preference), outputHeight_(std::max(outputHeight, 2))
{
}

// The cap only ever lowers the height: with a cap of 720, a 1080 output renders at 720 and a 480
// output stays at 480. Heights below 2 count as 2.
int AdaptiveRenderResolutionController::targetHeight(int outputHeight, InternalRenderResolutionPreference preference)
{
    const int height = std::max(outputHeight, 2);
    const auto cap = internalHeightCap(preference);
    return cap ? std::min(height, *cap) : height;
}

void AdaptiveRenderResolutionController::setPreference(InternalRenderResolutionPreference p)
{
    preference.set(p);
    currentHeight.set(targetHeight(outputHeight_, p));
    // Must follow the height update, because the fixed text quotes the new, already limited
    // height.
    lastChangeReason.set(p == InternalRenderResolutionPreference::automatic ? automaticReason()
                                                                            : fixedReason(currentHeight.get()));
}

} // namespace velorama
