#include "app/shell/VeloramaAboutView.h"
#include "app/shell/VeloramaAppDelegate.h"

#include <gtest/gtest.h>

using namespace velorama;

TEST(MainWindowFitting, RefitsOnlyWindowsThatShowTooLittleOrDoNotFit)
{
    struct Case {
        const char* name;
        ScreenRect frame;
        ScreenRect visible;
        std::optional<ScreenRect> expected;
    };
    const Case cases[] = {
        {"300 of 1000 wide showing: centred, width kept", {1620, 100, 1000, 700}, {0, 0, 1920, 1080},
         ScreenRect{460, 190, 1000, 700}},
        {"480 of 1000 wide showing, full height: stays", {1440, 100, 1000, 700}, {0, 0, 1920, 1080}, std::nullopt},
        {"taller than the area: cut to it, centred", {0, 0, 1120, 800}, {0, 0, 1280, 700},
         ScreenRect{80, 0, 1120, 700}},
        {"wholly inside: unchanged", {100, 100, 700, 500}, {0, 0, 1920, 1080}, std::nullopt},
        {"too little height showing: raised to the minimum", {100, 1000, 700, 500}, {0, 0, 1920, 1080},
         ScreenRect{480, 200, 960, 680}},
        {"area with an origin: centred on it", {-2000, 0, 1000, 700}, {1920, 30, 1280, 970},
         ScreenRect{2060, 165, 1000, 700}},
        {"wider than the area", {0, 0, 1500, 700}, {0, 0, 1280, 1024}, ScreenRect{0, 162, 1280, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedMainWindowFrame(c.frame, c.visible), c.expected);
    }
}

TEST(AboutBox, VersionLineFromTheBuildConfiguration)
{
    EXPECT_EQ(aboutVersionLine("2.1", "214"), "Version 2.1 (214)");
    EXPECT_EQ(aboutVersionLine("2.1", ""), "Version 2.1");
    EXPECT_EQ(aboutVersionLine("", ""), "Version Development");
    EXPECT_EQ(aboutVersionLine("", "214"), "Version Development (214)");
    EXPECT_NE(makerLinkLabel(2031).find("2031"), std::string::npos);
}
