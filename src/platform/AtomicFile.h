#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// Replaces file with contents so that a crash leaves the old or the new file,
// never half of one: a temporary file ".<name>.XXXXXX" in the same folder,
// private to its owner, fsync, rename, then fsync of the folder. Creates missing
// folders. On failure returns false with a readable reason in error and leaves
// the old file untouched.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string& error);

// Keeps a file that could not be read from being overwritten: renames it to the
// first free "<name>.unreadable-<n>" beside it. Returns the new path, or nothing
// when the file could not be moved.
std::optional<std::filesystem::path> moveUnreadableFileAside(const std::filesystem::path& file);

// Removes the temporary files that writes of `file` left behind when the process
// died mid-write: only names of our own pattern, only regular files, only those
// last modified more than `olderThanSeconds` ago (a younger one may belong to a
// write under way in another process). Returns how many were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& file, double olderThanSeconds);

} // namespace velorama
