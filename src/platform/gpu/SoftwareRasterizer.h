#pragma once

#include <string_view>

namespace velorama::gpu {

// Whether a GL renderer string names one of Mesa's software rasterisers
// (llvmpipe, softpipe, swrast), in any letter case.
bool isSoftwareRasterizer(std::string_view renderer);

} // namespace velorama::gpu
