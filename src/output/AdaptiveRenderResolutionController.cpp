#include "output/AdaptiveRenderResolutionController.h"

#include "platform/Localization.h"

#include <algorithm>

namespace velorama {

namespace {

std::string automaticReason() { return localized("Auto targets 75–90 FPS headroom"); }

// One string-table entry with the height put in by hand, never through printf,
// since a translation is outside text.
std::string fixedReason(int height)
{
    std::string text = localized("Fixed at %lldp internal");
    if (auto at = text.find("%lld"); at != std::string::npos) text.replace(at, 4, std::to_string(height));
    return text;
}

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
    lastChangeReason.set(p == InternalRenderResolutionPreference::automatic ? automaticReason()
                                                                            : fixedReason(currentHeight.get()));
}

} // namespace velorama
