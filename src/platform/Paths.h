#pragma once

#include <filesystem>
#include <optional>

namespace velorama {

// The XDG folders, read from the environment at each call so tests can point them
// at temporary folders. Names below them stay as the product names them.
namespace paths {

std::filesystem::path home();
std::filesystem::path configHome();        // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path applicationSupport(); // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path caches();            // $XDG_CACHE_HOME or ~/.cache

// $XDG_CONFIG_HOME/velorama/defaults.json
std::filesystem::path defaultsFile();

// Joins a relative path under base and refuses anything that leaves base once
// resolved ("..", absolute parts, symlinks pointing outside). Returns nothing when refused.
std::optional<std::filesystem::path> containedPath(const std::filesystem::path& base,
                                                   const std::filesystem::path& relative);

} // namespace paths
} // namespace velorama
