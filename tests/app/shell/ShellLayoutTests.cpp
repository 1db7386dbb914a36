/*
 * Checks three separate helpers of the shell: the refitting of a main window's frame to the
 * visible area, the text lines of the about box, and the opening of web addresses. The first two
 * are plain functions compared with expected values. The last starts a real process, so a script
 * placed first on PATH records what it was given and the test waits for that record.
 */
#include "app/shell/LinkOpener.h"
#include "app/shell/VeloramaAboutView.h"
#include "app/shell/VeloramaAppDelegate.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace velorama;

TEST(MainWindowFitting, RefitsOnlyWindowsThatShowTooLittleOrDoNotFit)
{
    struct Case {
        const char* name;
        ScreenRect frame;
        ScreenRect visible;
        // Empty means the window is left as it is.
        std::optional<ScreenRect> expected;
    };
    // A refitted frame is raised to at least 960 by 680, cut to the area and centred: 700 by 500
    // becomes 960 by 680 at x (1920 - 960) / 2 = 480 and y (1080 - 680) / 2 = 200. The area's
    // origin is added, as in 1920 + (1280 - 1000) / 2 = 2060. A small window wholly inside is not
    // raised, because the minimum applies only once a refit is due.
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

// An empty version becomes "Development" and an empty build number drops the brackets, each
// independently of the other.
TEST(AboutBox, VersionLineFromTheBuildConfiguration)
{
    EXPECT_EQ(aboutVersionLine("2.1", "214"), "Version 2.1 (214)");
    EXPECT_EQ(aboutVersionLine("2.1", ""), "Version 2.1");
    EXPECT_EQ(aboutVersionLine("", ""), "Version Development");
    EXPECT_EQ(aboutVersionLine("", "214"), "Version Development (214)");
    EXPECT_NE(makerLinkLabel(2031).find("2031"), std::string::npos);
}

TEST(LinkOpener, OnlyHttpsAddressesReachXdgOpenAsOneArgument)
{
    velorama::testing::TempDir dir;
    const auto record = dir / "arguments";
    // A stand-in xdg-open that writes each argument it got on a line of its own.
    {
        std::ofstream script(dir / "xdg-open");
        // Writes under a temporary name and renames it, so the waiting loop below never finds a
        // half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".tmp'\n"
               << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    // The script's folder comes first so that it is found before an installed xdg-open; the system
    // folders stay because the script needs mv.
    velorama::testing::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");

    // The last one has the right scheme but no host.
    for (const char* refused : {"http://example.org/", "file:///etc/passwd", "javascript:alert(1)", "", "https://"})
        EXPECT_FALSE(openInBrowser(refused)) << refused;

    // A shell would split this at & and ; and run the $(...) part. Arriving unchanged on a single
    // line shows it was passed as one argument, without a shell.
    const std::string address = "https://example.org/terms/?a=1&b=$(touch%20x);c";
    ASSERT_TRUE(openInBrowser(address));
    // Waits at most 200 × 10 ms, two seconds, as the opener runs as a process of its own.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(velorama::testing::readFile(record), address + "\n");
}
