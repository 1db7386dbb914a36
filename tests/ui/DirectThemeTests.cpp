/*
 * Checks the interface theme's colours, font sizes and font lookup, and the settings read from the
 * desktop. Most checks need no window; the font installation test creates its own ImGui context
 * and destroys it at the end.
 */
#include "ui/DesktopInterfaceSettings.h"
#include "ui/DirectTheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>

using namespace velorama::ui;

namespace {

TEST(DirectTheme, CopiedColoursCarryTheirSourceValues)
{
    EXPECT_FLOAT_EQ(DirectTheme::selection.x, 0.95f);
    EXPECT_FLOAT_EQ(DirectTheme::selection.y, 0.74f);
    EXPECT_FLOAT_EQ(DirectTheme::selection.z, 0.45f);
    EXPECT_FLOAT_EQ(DirectTheme::editorAccent.x, DirectTheme::accent.x);
    EXPECT_FLOAT_EQ(DirectTheme::editorAccent.z, DirectTheme::accent.z);
    EXPECT_FLOAT_EQ(DirectTheme::hairline.w, 0.09f);
}

TEST(DirectTheme, FontsScaleWithTheDesktopExceptMono)
{
    for (int i = 0; i < DirectTheme::fontCount; ++i) {
        const auto font = static_cast<DirectTheme::Font>(i);
        const float points = DirectTheme::fontToken(font).points;
        // Mono stays at 11 points at a scale of 2, while the other fonts double.
        if (font == DirectTheme::Font::mono) EXPECT_FLOAT_EQ(DirectTheme::fontPoints(font, 2.0f), 11.0f);
        else EXPECT_FLOAT_EQ(DirectTheme::fontPoints(font, 2.0f), points * 2.0f);
    }
    EXPECT_FLOAT_EQ(DirectTheme::fontToken(DirectTheme::Font::headline).points, 15.0f);
    EXPECT_EQ(DirectTheme::fontToken(DirectTheme::Font::badge).weight, DirectTheme::FontWeight::semibold);
}

// Four threads ask for the faces and must all get the same address, which shows that they share
// one object.
TEST(DirectTheme, FacesAreLookedUpOnceForEveryThread)
{
    std::vector<std::future<const DirectTheme::FontFaces*>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [] { return &DirectTheme::fontFaces(); }));
    // A future's get() may be called only once, so the first result is kept and the loop starts at
    // 1.
    const auto* first = readers.front().get();
    for (size_t i = 1; i < readers.size(); ++i) EXPECT_EQ(readers[i].get(), first);
    // The test machine has DejaVu at least; a face that was found is a real file.
    ASSERT_FALSE(first->regular.empty());
    EXPECT_TRUE(std::filesystem::exists(first->regular));
    EXPECT_TRUE(first->family == "Avenir Next" || first->family == "Inter" || first->family == "DejaVu Sans");
    ASSERT_FALSE(first->mono.empty());
    EXPECT_NE(first->mono, first->regular);
}

TEST(DirectTheme, InstallsTheNineFontsAndFindsThemByToken)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    DirectTheme::installFonts(*io.Fonts, 1.5f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the texture makes ImGui build the atlas, which the size and glyph lookups below
    // depend on.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_EQ(io.Fonts->Fonts.Size, DirectTheme::fontCount);
    // At a scale of 1.5 the 13-point body font becomes 19.5, while mono keeps its 11.
    EXPECT_FLOAT_EQ(DirectTheme::font(DirectTheme::Font::body)->FontSize, 13.0f * 1.5f);
    EXPECT_FLOAT_EQ(DirectTheme::font(DirectTheme::Font::mono)->FontSize, 11.0f);
    // The interface writes these; each must have a glyph of its own, not the fallback.
    for (const ImWchar c : {ImWchar(0x2014), ImWchar(0x00B7), ImWchar(0x2026), ImWchar(0x2192)})
        EXPECT_NE(DirectTheme::font(DirectTheme::Font::callout)->FindGlyphNoFallback(c), nullptr) << int(c);
    ImGui::DestroyContext(context);
}

// The text scale depends on the machine's desktop, so the test checks a range instead of one
// value.
TEST(DesktopInterfaceSettings, ReadsSaneValues)
{
    const DesktopInterfaceSettings settings = readDesktopInterfaceSettings();
    EXPECT_GE(settings.textScale, 0.5f);
    EXPECT_LE(settings.textScale, 3.0f);
    // Comparing addresses shows that repeated calls return the same stored object.
    EXPECT_EQ(&desktopInterfaceSettings(), &desktopInterfaceSettings());
}

} // namespace
