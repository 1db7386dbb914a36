#pragma once

#include <string>

namespace velorama {

// The language the text tables are chosen by ("en", "de", ...), from LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG; the POSIX locale is English.
std::string currentLanguageCode();

} // namespace velorama
