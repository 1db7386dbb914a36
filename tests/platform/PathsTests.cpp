/*
 * Checks how base directories follow from environment variables and which relative paths may be
 * used below a base directory. The second test builds a real tree with symbolic links, since the
 * answer depends on where a path ends up and not on how it is spelt.
 */
#include "platform/Paths.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::ScopedEnv;
using velorama::testing::TempDir;
using velorama::testing::writeFile;
namespace fs = std::filesystem;

TEST(Paths, XdgVariablesWinAndRelativeValuesAreIgnored)
{
    ScopedEnv home("HOME", "/home/listener");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
        ScopedEnv data("XDG_DATA_HOME", "relative/data");   // invalid by XDG rules
        ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
        EXPECT_EQ(paths::configHome(), "/x/config");
        EXPECT_EQ(paths::applicationSupport(), "/home/listener/.local/share");
        // With the variable unset, the path falls back to one under HOME, as it does for the
        // relative value above.
        EXPECT_EQ(paths::caches(), "/home/listener/.cache");
        EXPECT_EQ(paths::defaultsFile(), "/x/config/velorama/defaults.json");
    }
}

TEST(Paths, ContainedPathRefusesEscapes)
{
    TempDir dir;
    const fs::path base = dir / "Media";
    fs::create_directories(base / "inner");
    writeFile(base / "inner/a.png", "x");
    // Points at the parent of base. Going on through Media leads back inside and is allowed, while
    // "outside/other" ends beside base and is refused.
    fs::create_symlink(dir.path(), base / "outside");
    fs::create_symlink(base / "inner", base / "alias");

    struct Case {
        const char* relative;
        bool allowed;
    } cases[] = {
        {"inner/a.png", true},
        {"inner/new.png", true},           // need not exist yet
        {"alias/a.png", true},             // a link that stays inside
        {"../escape", false},
        {"inner/../../escape", false},
        {"/etc/passwd", false},
        {"outside/Media/inner/a.png", true},   // resolves back inside
        {"outside/other", false},          // a link that leaves
        {"", false},
        {".", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        auto p = paths::containedPath(base, c.relative);
        // An empty path and "." both name the base itself, which does not count as contained.
        EXPECT_EQ(p.has_value(), c.allowed);
    }
}
