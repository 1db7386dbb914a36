#pragma once

// How a media file enters the Craft media folder: copied to a hidden
// temporary file beside its destination (".<UPPER-UUID>.import" or
// ".install", created exclusively), flushed to disk, then renamed into place,
// so no reader ever sees a part-written file under a media path. The
// temporary file is removed on every failure.

#include <filesystem>
#include <string_view>

namespace velorama {

inline constexpr std::string_view mediaImportSuffix = ".import";
inline constexpr std::string_view mediaInstallSuffix = ".install";

// Copies source to destination through a temporary file ending in `suffix`.
// An existing destination is never replaced. Throws the file system's error.
void copyMediaIntoPlace(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::string_view suffix);

// Whether a name is one of our temporary copies (".<UPPER-UUID>.import" or ".install").
bool isMediaTemporaryName(std::string_view name);

// Removes our temporary copies anywhere under root last modified more than
// `olderThanSeconds` ago: what an import or install killed mid-copy left.
int removeStaleMediaTemporaries(const std::filesystem::path& root, double olderThanSeconds);

} // namespace velorama
