#include "rendering/DisplayRenderingSettingsStore.h"

#include "platform/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace velorama {
namespace {

using Store = DisplayRenderingSettingsStore;

class DisplayRenderingSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogSink([this](LogLevel, std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        });
    }
    void TearDown() override { setLogSink(nullptr); }

    std::filesystem::path file() const { return DefaultsStore::standardFile(); }

    // What is on disk, as another process would read it.
    Json onDisk() const
    {
        if (!std::filesystem::exists(file())) return Json::object();
        return Json::parse(testing::readFile(file()));
    }

    void writeDocument(const Json& document) { testing::writeFile(file(), document.dump(2)); }

    bool logged(std::string_view text)
    {
        std::lock_guard lock(logMutex);
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    static Json settingsJson(DisplayRenderingSettings s) { return Json(s); }

    testing::ScopedXdgHome home;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

DisplayRenderingSettings withQuality(int64_t level, DisplayMotionRendering motion = DisplayMotionRendering::suggested)
{
    DisplayRenderingSettings s;
    s.qualityLevel = level;
    s.motion = motion;
    return s;
}

TEST_F(DisplayRenderingSettingsStoreTest, NothingStoredGivesDefaultsAndWritesNothing)
{
    DefaultsStore defaults(file());
    Store store(defaults);
    EXPECT_EQ(store.load(), DisplayRenderingSettings{});
    EXPECT_EQ(store.load(), DisplayRenderingSettings{});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DisplayRenderingSettingsStoreTest, SaveThenLoadInAFreshProcessGivesTheSameSettings)
{
    DisplayRenderingSettings s = withQuality(2, DisplayMotionRendering::fps60);
    s.fineTuning = EffectsOverrides{};
    s.fineTuning->textures = 2048;
    s.hdrStrength = 0.35;
    {
        DefaultsStore defaults(file());
        Store(defaults).save(s);
    }
    EXPECT_EQ(onDisk()[std::string(Store::currentKey)], Json(s));
    DefaultsStore reopened(file());
    EXPECT_EQ(Store(reopened).load(), s);
}

TEST_F(DisplayRenderingSettingsStoreTest, FreshInstallationSavesExactlyTheSevenRequiredKeys)
{
    DefaultsStore defaults(file());
    Store(defaults).save(DisplayRenderingSettings{});
    ASSERT_TRUE(defaults.flush());
    const Json stored = onDisk()[std::string(Store::currentKey)];
    EXPECT_EQ(stored, Json::parse(R"({"resolution":"suggested","fourKQuality":1,"motion":"suggested",
        "hdrEnabled":true,"hdrStrength":0.2,"protectPerformance":true,"fillPicture":false})"));
}

TEST_F(DisplayRenderingSettingsStoreTest, MigrationTable)
{
    const Json local = settingsJson(withQuality(1));
    const Json audience = settingsJson(withQuality(0, DisplayMotionRendering::fps30));
    const Json current = settingsJson(withQuality(3, DisplayMotionRendering::hybrid));
    Json missingStrength = settingsJson(withQuality(2));
    missingStrength.erase("hdrStrength");

    struct Row {
        const char* name;
        std::optional<Json> current, local, audience;
        DisplayRenderingSettings expected;
        std::optional<Json> currentAfter;   // nothing: the key stays absent
    };
    const Row rows[] = {
        {"only audience", std::nullopt, std::nullopt, audience, withQuality(0, DisplayMotionRendering::fps30), audience},
        {"local wins over audience", std::nullopt, local, audience, withQuality(1), local},
        {"current wins, earlier keys unread", current, local, audience, withQuality(3, DisplayMotionRendering::hybrid),
         current},
        {"bad current text replaced by local", Json("{not json"), local, std::nullopt, withQuality(1), local},
        {"undecodable local falls to audience", std::nullopt, missingStrength, audience,
         withQuality(0, DisplayMotionRendering::fps30), audience},
        {"missing hdrStrength everywhere", std::nullopt, missingStrength, missingStrength, DisplayRenderingSettings{},
         std::nullopt},
        {"non-object earlier values count as missing", std::nullopt, Json(42), Json::array(),
         DisplayRenderingSettings{}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(file());
        Json document = Json::object();
        if (row.current) document[std::string(Store::currentKey)] = *row.current;
        if (row.local) document[std::string(Store::localKey)] = *row.local;
        if (row.audience) document[std::string(Store::audienceKey)] = *row.audience;
        writeDocument(document);

        DefaultsStore defaults(file());
        EXPECT_EQ(Store(defaults).load(), row.expected);

        ASSERT_TRUE(defaults.flush());
        const Json after = onDisk();
        if (row.currentAfter)
            EXPECT_EQ(after.value(std::string(Store::currentKey), Json()), *row.currentAfter);
        else
            EXPECT_FALSE(after.contains(std::string(Store::currentKey)));
        // Earlier keys are never changed or removed.
        EXPECT_EQ(after.value(std::string(Store::localKey), Json()), row.local.value_or(Json()));
        EXPECT_EQ(after.value(std::string(Store::audienceKey), Json()), row.audience.value_or(Json()));
    }
}

TEST_F(DisplayRenderingSettingsStoreTest, OneUnreadableValueDoesNotTurnTheUsersSettingsIntoDefaults)
{
    DisplayRenderingSettings users = withQuality(1);
    users.fillPicture = true;
    users.resolution = DisplayRenderResolution::p1440;
    Json stored = settingsJson(users);
    stored["motion"] = "fps120";   // written by a newer version
    writeDocument({{std::string(Store::currentKey), stored}});

    DefaultsStore defaults(file());
    Store store(defaults);
    const DisplayRenderingSettings loaded = store.load();
    EXPECT_EQ(loaded.qualityLevel, 1);
    EXPECT_TRUE(loaded.fillPicture);
    EXPECT_EQ(loaded.resolution, DisplayRenderResolution::p1440);
    EXPECT_EQ(loaded.motion, DisplayMotionRendering::suggested);
    EXPECT_TRUE(logged("motion"));

    // The next save writes the user's readable settings back, and the document as
    // stored survives beside them.
    store.save(loaded);
    ASSERT_TRUE(defaults.flush());
    const Json after = onDisk();
    EXPECT_EQ(after[std::string(Store::currentKey)].at("qualityLevel"), 1);
    EXPECT_EQ(after[std::string(Store::currentKey)].at("fillPicture"), true);
    EXPECT_EQ(after[std::string(Store::unreadableKey)], stored);
}

TEST_F(DisplayRenderingSettingsStoreTest, UnreadableCurrentValueIsKeptAsideBeforeAMigrationReplacesIt)
{
    Json stored = settingsJson(withQuality(3));
    stored["hdrEnabled"] = "yes";
    const Json local = settingsJson(withQuality(0));
    writeDocument({{std::string(Store::currentKey), stored}, {std::string(Store::localKey), local}});

    DefaultsStore defaults(file());
    EXPECT_EQ(Store(defaults).load(), withQuality(0));
    ASSERT_TRUE(defaults.flush());
    const Json after = onDisk();
    EXPECT_EQ(after[std::string(Store::currentKey)], local);
    EXPECT_EQ(after[std::string(Store::unreadableKey)], stored);
}

TEST_F(DisplayRenderingSettingsStoreTest, UnencodableSettingsLeaveTheStoredValueAlone)
{
    DefaultsStore defaults(file());
    Store store(defaults);
    ASSERT_TRUE(store.save(withQuality(2)));
    DisplayRenderingSettings broken = withQuality(0);
    broken.hdrStrength = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(store.save(broken));
    DisplayRenderingSettings notUtf8 = withQuality(0);
    notUtf8.fineTuning = EffectsOverrides{};
    notUtf8.fineTuning->fluid = std::string("\xff\xfe", 2);
    EXPECT_FALSE(store.save(notUtf8));
    EXPECT_EQ(Store(defaults).load(), withQuality(2));
    ASSERT_TRUE(defaults.flush());
    DefaultsStore reopened(file());
    EXPECT_EQ(Store(reopened).load(), withQuality(2));
}

} // namespace
} // namespace velorama
