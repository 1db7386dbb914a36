#pragma once

// The help guide's texts. They live only in resources/help/<language>.json,
// a flat object from resource key to text; the resource key of a help key is
// "help." followed by it, and ".motion" after that for the keys whose wording
// speaks of movement (helpMotionKeys). There is no text in code: a key without
// an entry in the current language's table nor in the English one reads as its
// resource key, so a gap shows plainly instead of an empty line.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace velorama::ui {

// The help keys whose resource key carries ".motion"; built once, on first use,
// safe from any thread.
const std::set<std::string, std::less<>>& helpMotionKeys();

// "help." + key (+ ".motion").
std::string helpResourceKey(std::string_view key);

// The text of a help key; never fails. Safe from any thread.
std::string localizedHelpString(std::string_view key);

// Replaces the tables read (the current language's, then English), for tests;
// an empty path stands for no table. resetHelpTables goes back to the shipped ones.
void loadHelpTables(const std::filesystem::path& language, const std::filesystem::path& english);
void resetHelpTables();

} // namespace velorama::ui
