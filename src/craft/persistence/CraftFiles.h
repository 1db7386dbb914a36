#pragma once

// File access shared by the Craft media library and the Craft repositories.
// Every file that comes from a stored folder or a package is size-checked
// from its recorded size before it is opened; folders are listed in file-name
// order, so every listing (and every stable sort over one) is the same on
// every run.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// Throws std::filesystem::filesystem_error for `file` with errno value `error`.
[[noreturn]] void throwFileSystemError(std::string_view what, const std::filesystem::path& file, int error);

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in
// chunks of 1 MiB up to the first empty read. The file is closed in every
// case; an open or read error is thrown as a filesystem_error.
std::string sha256OfFile(const std::filesystem::path& file);

// The whole file, when it is a regular file (not a link) of at most `limit`
// bytes (equal passes). A missing file or a failed lstat is the file system's
// error; anything else refused is CraftError::resourceLimit with the file's
// name followed by " is too large or unreadable".
std::string readLimitedFile(const std::filesystem::path& file, int64_t limit);

// The entries of a folder, sorted by name (byte order); hidden entries
// included. A folder that cannot be listed is the file system's error.
std::vector<std::filesystem::path> listFolderByName(const std::filesystem::path& folder);

// Removes, in `folder`, the temporary files that atomic writes killed mid-way
// left behind (".<name>.XXXXXX", older than `olderThanSeconds`).
void removeStaleWriteTemporaries(const std::filesystem::path& folder, double olderThanSeconds);

// Writes the file atomically (temporary file, fsync, rename) or throws the
// file system's error. The folder must exist: a removed folder is not made again.
void writeCraftFile(const std::filesystem::path& file, std::string_view contents);

} // namespace velorama
