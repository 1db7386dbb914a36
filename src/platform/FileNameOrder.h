#pragma once

// Names in the order a file browser shows them: letter case ignored, runs of
// digits compared by their value ("Look 2" before "look 10"), the current
// locale's alphabet (ICU's root collation under the POSIX locale).

#include <string>

namespace velorama {

// Negative, zero or positive as a sorts before, with or after b.
int compareFileNames(const std::string& a, const std::string& b);

} // namespace velorama
