// The editor's fonts gain the characters of the texts on screen: a rebuild is
// due only for a character not seen before, and afterwards every font of the
// atlas draws it (from the fallback face when its own lacks it).

#include "composition/editor/EditorGlyphCoverage.h"
#include "ui/DirectTheme.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace velorama::editor {
namespace {

struct Context {
    Context() : context(ImGui::CreateContext()) {}
    ~Context() { ImGui::DestroyContext(context); }
    ImGuiContext* context;
};

TEST(EditorGlyphCoverage, NewCharactersAreAddedToEveryFontOfTheAtlas)
{
    EditorGlyphCoverage coverage;
    if (coverage.fallbackFace().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    Context context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ui::DirectTheme::installFonts(atlas, 1.0f);
    atlas.Build();
    const int fonts = atlas.Fonts.Size;
    ASSERT_GT(fonts, 0);

    coverage.note("Layer 1 \u00E9t\u00E9");   // Latin-1 only: every font has it
    EXPECT_FALSE(coverage.needsRebuild());
    coverage.note("\u041F\u0440\u0438\u0432\u0435\u0442 \u03A9 \u05E9\u05DC\u05D5\u05DD");
    EXPECT_TRUE(coverage.needsRebuild());
    EXPECT_EQ(atlas.Fonts[0]->FindGlyphNoFallback(0x041F), nullptr);
    coverage.rebuild(atlas);
    EXPECT_FALSE(coverage.needsRebuild());
    EXPECT_EQ(atlas.Fonts.Size, fonts) << "merged in, not added as fonts of their own";
    for (ImFont* font : atlas.Fonts) {
        EXPECT_NE(font->FindGlyphNoFallback(0x041F), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x03A9), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x05E9), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    }

    // Seen before: nothing to do. A later rebuild keeps the earlier characters
    // and does not stack a second copy of the fallback.
    coverage.note("\u041F\u0440\u0438");
    EXPECT_FALSE(coverage.needsRebuild());
    const int configs = atlas.ConfigData.Size;
    coverage.note("\u4E16\u754C");
    ASSERT_TRUE(coverage.needsRebuild());
    coverage.rebuild(atlas);
    EXPECT_EQ(atlas.ConfigData.Size, configs);
    EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(0x041F), nullptr);

    // Malformed input and characters beyond 16 bits are skipped.
    coverage.note(std::string("\xFF\xC3", 2));
    coverage.note("\U0001F600");
    EXPECT_FALSE(coverage.needsRebuild());
}

} // namespace
} // namespace velorama::editor
