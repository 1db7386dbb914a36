#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velorama {

// Finds shipped files (shaders/, resources/). An installed program finds them in
// its data folder (<prefix>/share/velorama beside <prefix>/bin, as configured at
// build time); a program run from the build folder reads the source tree.
// VELORAMA_RESOURCE_DIR, when set, is tried first (a packaged or relocated build).
namespace resources {

std::filesystem::path shadersDirectory();
std::filesystem::path resourcesDirectory();

// A file under resources/ by relative name; nothing when it does not exist or leaves the folder.
std::optional<std::filesystem::path> locate(std::string_view relative);

} // namespace resources
} // namespace velorama
