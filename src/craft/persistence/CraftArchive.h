#pragma once

// The container of a portable Craft package (".vrama"): a pax tar stream
// compressed with gzip, written and read through libarchive in 1 MiB blocks.
// A package comes from outside, so reading it bounds everything before it
// reaches the disk: only regular files and folders with safe relative paths,
// each path once, at most 1024 entries and 3 GiB of data (claimed sizes
// before the data, written bytes while it flows), and no more than 200 times
// the compressed bytes read once 64 MiB are out. Nothing is written outside
// the staging folder, and the working directory is never changed.

#include <cstdint>
#include <filesystem>

namespace velorama {

namespace craftArchive {
inline constexpr int64_t entryLimit = 1024;
inline constexpr int64_t expandedByteLimit = 3221225472;   // 3 GiB
inline constexpr int64_t expansionCheckStart = 67108864;   // 64 MiB
inline constexpr int64_t expansionRatioLimit = 200;
inline constexpr int64_t packageByteLimit = 2147483648;    // 2 GiB, the largest package a reader opens
} // namespace craftArchive

// Archives the files and folders under `sourceFolder` (paths relative to it,
// in name order) into `destination`, through ".<name>.<UPPER-UUID>.tmp"
// beside it (0600, created exclusively, flushed) renamed over it. A finished
// archive above `byteLimit` is resourceLimit "package exceeds 2 GB" (no
// reader would open it); any other failure is CraftError::archiveFailure.
// Either way the temporary file is removed and the destination untouched.
void writeCraftArchive(const std::filesystem::path& sourceFolder, const std::filesystem::path& destination,
                       int64_t byteLimit = craftArchive::packageByteLimit);

// Extracts `package` into the existing folder `staging`. An unsafe path, a
// link, hard link or special file, or a path seen before is invalidMediaPath
// "archive entry"; more than 1024 entries resourceLimit "too many archive
// entries"; more than 3 GiB resourceLimit "expanded package exceeds 3 GB";
// anything else that fails (another format, corrupt data, a bomb) archiveFailure.
void extractCraftArchive(const std::filesystem::path& package, const std::filesystem::path& staging);

// Walks the extracted tree (hidden items included) without following links:
// a link is invalidMediaPath with its name; then the entry and byte limits
// as above.
void validateExtractedPackage(const std::filesystem::path& staging);

} // namespace velorama
