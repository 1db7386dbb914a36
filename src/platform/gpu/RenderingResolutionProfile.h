#pragma once

// The device class of the GPU: the platform's window layer works it out from the
// driver, and the rendering settings cap output size and internal height by it.

#include <array>

namespace velorama {

// GPU tier of the machine, worked out once at start by the output; never stored,
// so it has no JSON form.
enum class RenderingResolutionProfile { belowApple7, apple7, apple8, apple9AndAbove };
inline constexpr std::array<RenderingResolutionProfile, 4> allRenderingResolutionProfiles = {
    RenderingResolutionProfile::belowApple7, RenderingResolutionProfile::apple7, RenderingResolutionProfile::apple8,
    RenderingResolutionProfile::apple9AndAbove};

} // namespace velorama
