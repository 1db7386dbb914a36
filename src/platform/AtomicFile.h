#pragma once

#include <filesystem>
#include <functional>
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

// True for a name the atomic writer gives its temporary files: ".<name>.XXXXXX".
bool isAtomicWriteTemporaryName(std::string_view name);

// Removes, from `folder` (and its subfolders when `recursive`), the regular files
// whose name `isTemporary` accepts and that were last modified more than
// `olderThanSeconds` ago. Symbolic links are never followed or removed. Returns
// how many were removed; an unreadable folder removes nothing.
int removeStaleFiles(const std::filesystem::path& folder, bool recursive, double olderThanSeconds,
                     const std::function<bool(std::string_view name)>& isTemporary);

} // namespace velorama
