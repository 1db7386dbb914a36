/*
 * Collects the characters beyond Latin-1 that views are about to draw, and rebuilds the ImGui font
 * atlas so its fonts can show them. Noting a text decodes it and marks each new character in a
 * table; a new mark raises the pending flag, which a rebuild clears once the atlas is built. The
 * rebuild turns the table into glyph ranges, adds the fonts again with them, and merges the
 * fallback face into each, found through fontconfig unless the caller named a file.
 */
#include "composition/editor/EditorGlyphCoverage.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace velorama::editor {

namespace {

// Marks the fallback configurations this object merges in, so a later rebuild
// replaces them instead of stacking another copy.
constexpr const char* fallbackConfigName = "velorama-editor-glyph-fallback";

// The code points of well-formed UTF-8; a bad byte is skipped.
template <class Visit> void forEachCodePoint(std::string_view text, Visit visit)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits, fewer for a longer sequence: D0 96 gives 0xD0 & 0x1F
        // = 0x10, then 0x10 << 6 | 0x16 = 0x416.
        unsigned code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (unsigned k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // After a bad sequence only its lead byte is passed over, so a character starting at the
        // next byte is still found.
        i += valid ? length : 1;
        if (valid) visit(code);
    }
}

} // namespace

std::string dejaVuSansFile()
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* family = nullptr;
        FcChar8* path = nullptr;
        // Fontconfig answers with the nearest font when the wanted one is absent, so the family is
        // compared before the path is taken.
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0 &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

EditorGlyphCoverage::EditorGlyphCoverage(std::string fallbackFace)
    : fallbackFace_(fallbackFace.empty() ? dejaVuSansFile() : std::move(fallbackFace)), noted_(0x10000, false)
{
}

void EditorGlyphCoverage::note(std::string_view utf8)
{
    forEachCodePoint(utf8, [&](unsigned code) {
        // Latin-1 is in every font already; ImGui cannot hold beyond the BMP.
        if (code <= 0xFF || code > 0xFFFF || noted_[code]) return;
        noted_[code] = true;
        ++notedCount_;
        pending_ = true;
    });
}

void EditorGlyphCoverage::rebuild(ImFontAtlas& atlas)
{
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesDefault());
    for (unsigned code = 0x100; code < noted_.size(); ++code)
        if (noted_[code]) builder.AddChar(ImWchar(code));
    // BuildRanges appends, so the earlier ranges and their closing zero must go first, or readers
    // would stop at that zero.
    ranges_.clear();
    builder.BuildRanges(&ranges_);

    // The fonts' data moves from the old configuration to the new one.
    ImVector<ImFontConfig> previous = atlas.ConfigData;
    // The copy taken above keeps the real ownership flags; clearing them here stops Clear() from
    // freeing data the new configurations still need.
    for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
    atlas.Clear();
    for (ImFontConfig config : previous) {
        if (std::strcmp(config.Name, fallbackConfigName) == 0) {
            if (config.FontDataOwnedByAtlas) IM_FREE(config.FontData);
            continue;
        }
        // Clear() deleted the font this pointed to. With null, AddFont targets the font it
        // creates, or the last one added for a merged face.
        config.DstFont = nullptr;
        if (!config.MergeMode) config.GlyphRanges = ranges_.Data;
        atlas.AddFont(&config);
        if (config.MergeMode || fallbackFace_.empty()) continue;
        ImFontConfig fallback;
        fallback.MergeMode = true;
        std::strncpy(fallback.Name, fallbackConfigName, sizeof fallback.Name - 1);
        atlas.AddFontFromFileTTF(fallbackFace_.c_str(), config.SizePixels, &fallback, ranges_.Data);
    }
    atlas.Build();
    pending_ = false;
}

} // namespace velorama::editor
