#pragma once

// Headless GPU devices for tests: Mesa's software rasteriser through SDL's
// offscreen driver, chosen here when the environment names no driver.

#include "platform/gpu/GlDevice.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velorama::testing {

inline std::unique_ptr<gpu::GlDevice> makeHeadlessDevice()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return gpu::GlDevice::createHeadless();
}

// GLSL files that exist only for tests (vrama_test_*).
inline std::filesystem::path testShadersDirectory()
{
    return std::filesystem::path(VELORAMA_SOURCE_DIR) / "tests" / "support" / "shaders";
}

} // namespace velorama::testing
