#pragma once

// Search that ignores case and accents the way the user's language does: "Café"
// holds "CAFE", "Ärger" holds "arg". Texts are folded with ICU in the current
// locale (LC_ALL, LC_CTYPE, then LANG; the POSIX locale folds as ICU's root).
// Safe on any thread; input that is not well-formed UTF-8 reads with U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// Whether the folded text holds the folded query as one contiguous run. The
// query is taken exactly as given: it is not trimmed, so a query of spaces is
// found only in a text that holds those spaces. An empty query is in every text.
bool foldedContains(std::string_view text, std::string_view query);

// The pieces of the query between runs of Unicode white space (line breaks and
// no-break spaces included), empty pieces dropped: a query of white space alone
// has none.
std::vector<std::string> whitespaceTokens(std::string_view query);

// Whether every token of the query is folded-contained in the text; a query
// without tokens matches every text.
bool foldedContainsEveryToken(std::string_view text, std::string_view query);

// The locale folding follows, from the environment at first use; tests may set it.
void setFoldingLocale(std::string_view icuLocaleName);

} // namespace velorama
