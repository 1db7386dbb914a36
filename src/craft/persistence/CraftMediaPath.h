#pragma once

// The checks and names of files in the Craft media folder. A media path is
// relative to the folder, pieces joined by "/", and is checked before it is
// ever joined to a folder; a stored file name is made safe as one piece.

#include <string>
#include <string_view>

namespace velorama {

// Throws CraftError::invalidMediaPath carrying the whole path when it is empty,
// begins with "/" or "~", holds a backslash or a NUL, or has a piece (split at
// every "/") that is empty, "." or "..". Nothing else is restricted.
void isSafeRelativeMediaPath(std::string_view path);

// The last piece of a file path ("a/b/" gives "b").
std::string lastPathComponent(std::string_view path);

// The last piece of `name`, split at "/", "\", ":", NUL and every control or
// format character (Unicode Cc and Cf), the non-empty pieces joined with "-",
// "media" when nothing is left, then cut to its first 220 user-perceived
// characters. Bytes that are not UTF-8 become U+FFFD.
std::string sanitizedMediaFilename(std::string_view name);

} // namespace velorama
