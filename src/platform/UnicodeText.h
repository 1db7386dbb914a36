#pragma once

// Texts that people type and read, measured the way people see them: lengths
// in user-perceived characters (extended grapheme clusters), white space by
// the Unicode property, and two spellings of one text (a precomposed "é" and
// "e" with a combining accent) counted as the same text. Input that is not
// well-formed UTF-8 is read with U+FFFD in place of each bad sequence.
//
// Every function is safe on any thread; the common case (a short or plain
// ASCII text, two byte-identical texts) is answered without ICU. The texts
// returned are always well-formed UTF-8.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace velorama {

// The text without white space or line breaks at either end.
std::string trimmedWhitespace(std::string_view text);

// The text's first `limit` user-perceived characters; with `maxBytes`, only as
// many whole characters as fit that many bytes of UTF-8.
std::string firstGraphemes(std::string_view text, size_t limit,
                           size_t maxBytes = std::numeric_limits<size_t>::max());

// How many user-perceived characters the text holds.
size_t graphemeCount(std::string_view text);

// The text in lower case by the Unicode rules of no particular language
// (ICU's root locale), so a name compares alike wherever the program runs.
std::string lowercasedText(std::string_view text);

// True when the two texts hold the same characters after canonical
// decomposition.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

} // namespace velorama
