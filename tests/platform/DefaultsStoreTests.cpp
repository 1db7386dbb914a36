#include "platform/DefaultsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using velorama::testing::readFile;
using velorama::testing::ScopedXdgHome;
using velorama::testing::TempDir;
using velorama::testing::writeFile;

TEST(DefaultsStore, ValuesKeepTheirJsonTypesAcrossReopening)
{
    TempDir dir;
    const auto file = dir / "velorama/defaults.json";
    {
        DefaultsStore store(file);
        EXPECT_TRUE(store.set("analysisGainDecibels", 6.5));
        EXPECT_TRUE(store.set("audioAutoLevelEnabled", false));
        EXPECT_TRUE(store.set("lastSelectedAudioSourceID", "system-audio"));
        EXPECT_TRUE(store.set("liveSet.count.v2", 3));
        EXPECT_TRUE(store.set("musicalAudioResponseSettings", Json{{"a", 1.0}}));
    }
    DefaultsStore reopened(file);
    EXPECT_EQ(reopened.doubleValue("analysisGainDecibels"), 6.5);
    EXPECT_EQ(reopened.boolValue("audioAutoLevelEnabled"), false);
    EXPECT_EQ(reopened.stringValue("lastSelectedAudioSourceID"), "system-audio");
    EXPECT_EQ(reopened.intValue("liveSet.count.v2"), 3);
    EXPECT_EQ(reopened.value("musicalAudioResponseSettings"), (Json{{"a", 1.0}}));
    // The file on disk is plain JSON anyone can read back.
    EXPECT_EQ(Json::parse(readFile(file))["audioAutoLevelEnabled"], false);
}

TEST(DefaultsStore, TypedReadsRefuseOtherTypes)
{
    DefaultsStore store{std::filesystem::path()};
    store.set("s", "1");
    store.set("d", 2.5);
    store.set("b", true);
    struct Case {
        const char* key;
        bool hasBool, hasDouble, hasInt, hasString;
    } cases[] = {
        {"s", false, false, false, true},
        {"d", false, true, false, false},   // 2.5 is no integer
        {"b", true, false, false, false},
        {"missing", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.boolValue(c.key).has_value(), c.hasBool);
        EXPECT_EQ(store.doubleValue(c.key).has_value(), c.hasDouble);
        EXPECT_EQ(store.intValue(c.key).has_value(), c.hasInt);
        EXPECT_EQ(store.stringValue(c.key).has_value(), c.hasString);
    }
}

TEST(DefaultsStore, UnreadableDocumentIsKeptAsideNotOverwritten)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    writeFile(file, "{\"a\": 1,");   // truncated
    DefaultsStore store(file);
    EXPECT_FALSE(store.contains("a"));
    store.set("b", 2);
    EXPECT_EQ(readFile(dir / "defaults.json.unreadable-1"), "{\"a\": 1,");
    EXPECT_EQ(Json::parse(readFile(file)), (Json{{"b", 2}}));
}

TEST(DefaultsStore, NonFiniteNumbersAreRefused)
{
    DefaultsStore store{std::filesystem::path()};
    store.set("gain", 1.0);
    EXPECT_FALSE(store.set("gain", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.set("gain", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.doubleValue("gain"), 1.0);
}

TEST(DefaultsStore, StandardFileFollowsXdgConfigHome)
{
    ScopedXdgHome home;
    EXPECT_EQ(DefaultsStore::standardFile(), home.root().path() / "config/velorama/defaults.json");
    DefaultsStore store(DefaultsStore::standardFile());
    store.set("syncPreference", "audio");
    EXPECT_TRUE(std::filesystem::exists(DefaultsStore::standardFile()));
    EXPECT_TRUE(store.remove("syncPreference"));
    EXPECT_EQ(Json::parse(readFile(DefaultsStore::standardFile())), Json::object());
}

TEST(DefaultsStore, SaveFailureIsReportedAndTheValueKeptInMemory)
{
    TempDir dir;
    writeFile(dir / "blocker", "a file where a folder should be");
    DefaultsStore store(dir / "blocker/defaults.json");
    EXPECT_FALSE(store.set("x", 1));
    EXPECT_EQ(store.intValue("x"), 1);
}

TEST(DefaultsStore, SetValuesWritesTheWholeBatchOrNothing)
{
    TempDir dir;
    const auto file = dir / "velorama/defaults.json";
    DefaultsStore store(file);
    EXPECT_TRUE(store.setValues({{"a", Json::array({"x"})}, {"b", Json::object()}}));
    EXPECT_FALSE(store.setValues({{"a", 1}, {"c", std::numeric_limits<double>::infinity()}}));
    const Json onDisk = Json::parse(readFile(file));
    EXPECT_EQ(onDisk, (Json{{"a", Json::array({"x"})}, {"b", Json::object()}}));
    EXPECT_EQ(store.value("a"), Json::array({"x"}));
}
