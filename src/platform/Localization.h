#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velorama {

// User-facing texts are keyed by their English text, which is also the default.
// A table for the current locale (resources/strings/<language>.json, a flat
// object from English text to translation) is loaded on first use from LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG; a missing table or entry gives the English text.
std::string localized(std::string_view english);

// The table's text for `english` with its "%@" replaced by `argument`, so a
// translation may place the argument anywhere. The argument is put in by hand,
// never through printf, since a translation is outside text.
std::string localizedWith(std::string_view english, std::string_view argument);
// The same with two "%@", filled in order.
std::string localizedWith(std::string_view english, std::string_view first, std::string_view second);

// A text keyed by a dotted identifier ("direct.rendering.sharingSummary")
// rather than by its English: the table's entry, else `english`.
std::string localizedKey(std::string_view key, std::string_view english);

// Replaces the current table, for tests and for a locale change.
void loadStringTable(const std::filesystem::path& file);
void clearStringTable();

} // namespace velorama
