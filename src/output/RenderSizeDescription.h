#pragma once

#include <string>

namespace velorama {

// "Native 1920×1080" when the render size is the output size, else
// "1280×720 → 1920×1080". Shown in the render status and the telemetry.
std::string describeRenderSize(int width, int height, int outputWidth, int outputHeight);

} // namespace velorama
