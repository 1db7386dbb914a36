/*
 * Turns a node parameter key into the label a user reads. craftParameterDisplayName first looks
 * the key up in fixedLabels and returns that entry localized. A key outside the table is split
 * into words, which appendWord joins with single spaces and capitalises; this fallback text is not
 * localized.
 */
#include "craft/compiler/CraftParameterDisplayName.h"

#include "platform/Localization.h"

#include <utility>

namespace velorama {
namespace {

// Keys match exactly and case counts: "scaleX" gives "Scale X" from the table, while "scalex"
// falls through to the word splitter and gives "Scalex".
constexpr std::pair<std::string_view, std::string_view> fixedLabels[] = {
    {"opacity", "Opacity"},       {"scale", "Scale"},         {"rotation", "Rotation"},
    {"intensity", "Intensity"},   {"amount", "Amount"},       {"size", "Size"},
    {"speed", "Speed"},           {"spread", "Spread"},       {"life", "Life"},
    {"width", "Width"},           {"curl", "Curl"},           {"shape", "Shape"},
    {"repeat", "Repeat"},         {"edge", "Edge"},           {"strength", "Strength"},
    {"radius", "Radius"},         {"falloff", "Falloff"},     {"advection", "Advection"},
    {"pressure", "Pressure"},     {"vorticity", "Vorticity"}, {"viscosity", "Viscosity"},
    {"dissipation", "Dissipation"}, {"stiffness", "Stiffness"}, {"damping", "Damping"},
    {"length", "Length"},         {"segments", "Segments"},   {"impulse", "Impulse"},
    {"cohesion", "Cohesion"},     {"separation", "Separation"}, {"alignment", "Alignment"},
    {"count", "Count"},           {"zoom", "Zoom"},           {"depth", "Depth"},
    {"threshold", "Threshold"},   {"decay", "Decay"},         {"angle", "Angle"},
    {"transient", "Transient"},   {"hue", "Hue"},             {"saturation", "Saturation"},
    {"contrast", "Contrast"},     {"exposure", "Exposure"},   {"x", "Position X"},
    {"y", "Position Y"},          {"scaleX", "Scale X"},      {"scaleY", "Scale Y"},
    {"anchorX", "Anchor X"},      {"anchorY", "Anchor Y"},    {"edr", "EDR"},
};

// These four helpers cover ASCII letters alone, so digits and bytes of multi-byte UTF-8 characters
// pass through unchanged and no locale plays a part.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char upper(char c) { return isLower(c) ? char(c - 'a' + 'A') : c; }
char lower(char c) { return isUpper(c) ? char(c - 'A' + 'a') : c; }

// Empty words, which come from leading, trailing or doubled spaces, are dropped before a separator
// is added, so the result has no stray spaces.
void appendWord(std::string& out, std::string_view word)
{
    if (word.empty()) {
        return;
    }
    if (!out.empty() && out.back() != ' ') {
        out += ' ';
    }
    // The acronym keeps its capitals in whatever case it arrives: "edrGain" becomes "EDR Gain",
    // not "Edr Gain".
    if (word.size() == 3 && lower(word[0]) == 'e' && lower(word[1]) == 'd' && lower(word[2]) == 'r') {
        out += "EDR";
        return;
    }
    out += upper(word[0]);
    for (char c : word.substr(1)) {
        out += lower(c);
    }
}

} // namespace

std::string craftParameterDisplayName(std::string_view key)
{
    for (const auto& [fixedKey, label] : fixedLabels) {
        if (fixedKey == key) {
            return localized(label);
        }
    }
    // Split at each lower-to-upper step and at spaces the key already has.
    std::string spaced;
    // "glowSize" becomes "glow Size". A run of capitals or a digit before a capital makes no
    // split, so "HDRGain" stays one word and ends as "Hdrgain".
    for (size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && isLower(key[i - 1]) && isUpper(key[i])) {
            spaced += ' ';
        }
        spaced += key[i];
    }
    std::string out;
    size_t start = 0;
    // The bound includes size() so that an empty key or a trailing space yields one last empty
    // word, which appendWord ignores. Without a further space, find returns npos and min turns it
    // into the end of the text; start then moves past size() and the loop ends.
    while (start <= spaced.size()) {
        const size_t end = std::min(spaced.find(' ', start), spaced.size());
        appendWord(out, std::string_view(spaced).substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace velorama
