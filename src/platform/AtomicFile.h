#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// Replaces file with contents so that a crash leaves the old or the new file,
// never half of one: a temporary file in the same folder, fsync, rename, then
// fsync of the folder. Creates missing folders. On failure returns false with
// a readable reason in error and leaves the old file untouched.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string& error);

// Keeps a file that could not be read from being overwritten: renames it to the
// first free "<name>.unreadable-<n>" beside it. Returns the new path, or nothing
// when the file could not be moved.
std::optional<std::filesystem::path> moveUnreadableFileAside(const std::filesystem::path& file);

} // namespace velorama
