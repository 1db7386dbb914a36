#pragma once

// User-perceived characters (extended grapheme clusters) of UTF-8 text, as a
// reader counts them: an emoji with its skin-tone modifier, or a letter with
// its combining accents, is one character. Names and texts are limited and
// cut by this count, never by bytes or code points, so no cut splits a
// character. Ill-formed UTF-8 counts each bad byte as one character.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace velorama {

size_t graphemeCount(std::string_view text);

// The longest prefix of whole characters with at most maxCharacters characters
// and at most maxBytes bytes of UTF-8. Text within both limits is returned as it is.
std::string graphemePrefix(std::string_view text, size_t maxCharacters,
                           size_t maxBytes = std::numeric_limits<size_t>::max());

} // namespace velorama
