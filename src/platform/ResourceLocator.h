#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velorama {

// Finds shipped files (shaders/, resources/): installed next to the executable
// (<exe dir>/../share/velorama or <exe dir>), else in the source tree when run
// from a build folder. Set VELORAMA_RESOURCE_DIR to override for a packaged build.
namespace resources {

std::filesystem::path shadersDirectory();
std::filesystem::path resourcesDirectory();

// A file under resources/ by relative name; nothing when it does not exist or leaves the folder.
std::optional<std::filesystem::path> locate(std::string_view relative);

} // namespace resources
} // namespace velorama
