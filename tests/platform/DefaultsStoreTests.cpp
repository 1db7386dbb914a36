/*
 * Drives a JSON settings store through real files: what it keeps across reopening, what it
 * refuses, and what becomes of a file that is damaged, unreadable or caught by a kill during a
 * save. The usual path is to prepare a temporary folder, open a store on a file in it, set values,
 * flush, and read the file back as JSON. A set shows in memory at once while the save comes later,
 * so a test flushes, or ends the store's scope, before it looks at the disk. The tests share no
 * state: those that touch the disk make their own folder or home.
 */
#include "platform/DefaultsStore.h"

#include "support/KillMidWay.h"
#include "support/TempDir.h"
#include "support/UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <random>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velorama;
using velorama::testing::readFile;
using velorama::testing::ScopedXdgHome;
using velorama::testing::runAsUnprivilegedUser;
using velorama::testing::TempDir;
using velorama::testing::writeFile;

TEST(DefaultsStore, ValuesKeepTheirJsonTypesAcrossReopening)
{
    TempDir dir;
    const auto file = dir / "velorama/defaults.json";
    {
        // No flush is called in this block, so the values must have reached the disk by the time
        // the store is destroyed. Nothing here makes the velorama folder either; saving has to
        // create it.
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
    // Each flag says whether that typed read gives a value for the key. The text "1" must not turn
    // into a number, nor true into 1, and a missing key gives nothing for every type.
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
    ASSERT_TRUE(store.flush());
    // The damaged text must survive byte for byte under the numbered name, while the new document
    // starts empty and so holds b alone.
    EXPECT_EQ(readFile(dir / "defaults.json.unreadable-1"), "{\"a\": 1,");
    EXPECT_EQ(Json::parse(readFile(file)), (Json{{"b", 2}}));
}

TEST(DefaultsStore, NonFiniteNumbersAreRefused)
{
    DefaultsStore store{std::filesystem::path()};
    // A good value goes in first, so the test can show that a refused write leaves the old one
    // standing. JSON has no way to write NaN or infinity.
    store.set("gain", 1.0);
    EXPECT_FALSE(store.set("gain", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.set("gain", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.doubleValue("gain"), 1.0);
}

TEST(DefaultsStore, StandardFileFollowsXdgConfigHome)
{
    // Must outlive every standardFile() call below, as the expected path lies under this temporary
    // home.
    ScopedXdgHome home;
    EXPECT_EQ(DefaultsStore::standardFile(), home.root().path() / "config/velorama/defaults.json");
    DefaultsStore store(DefaultsStore::standardFile());
    store.set("syncPreference", "audio");
    ASSERT_TRUE(store.flush());
    EXPECT_TRUE(std::filesystem::exists(DefaultsStore::standardFile()));
    // Removing the last key leaves a file holding an empty object; the file itself is not deleted.
    EXPECT_TRUE(store.remove("syncPreference"));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(Json::parse(readFile(DefaultsStore::standardFile())), Json::object());
}

TEST(DefaultsStore, SaveFailureIsReportedAndTheValueKeptInMemory)
{
    TempDir dir;
    // A regular file as the parent makes the save fail for root too, which a folder without write
    // permission would not.
    writeFile(dir / "blocker", "a file where a folder should be");
    DefaultsStore store(dir / "blocker/defaults.json");
    // The result is not checked here, because the save runs behind the call and its failure is
    // certain only after the flush.
    store.set("x", 1);
    EXPECT_FALSE(store.flush());
    ASSERT_TRUE(store.issue().has_value());
    EXPECT_NE(store.issue()->find("Couldn't save defaults"), std::string::npos) << *store.issue();
    EXPECT_EQ(store.intValue("x"), 1);
    // Once the store knows it cannot save, later writes say so at once.
    EXPECT_FALSE(store.set("y", 2));
    // False from set means "not saved", not "not stored": the value can still be read.
    EXPECT_EQ(store.intValue("y"), 2);
}

TEST(DefaultsStore, ChangesAreReadAtOnceAndSavedBehindInCompactForm)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    DefaultsStore store(file);
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(store.set("analysisGainDecibels", 0.1 * i));
        // Read without a flush, so the new value has to come from memory, whatever the saving has
        // reached.
        ASSERT_EQ(store.doubleValue("analysisGainDecibels"), 0.1 * i);
    }
    store.set("nested", Json{{"a", Json::array({1, 2})}});
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(store.issue().has_value());
    const std::string text = readFile(file);
    EXPECT_EQ(Json::parse(text)["analysisGainDecibels"].get<double>(), 0.1 * 100);
    EXPECT_EQ(text, Json::parse(text).dump() + "\n");   // one compact line
    EXPECT_TRUE(store.flush());   // nothing pending: returns at once
    // The file is private to its owner.
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A file that is there but cannot be read must survive every save until it can
// be read again (or is removed); what was set meanwhile is kept and saved then.
TEST(DefaultsStore, AFileThatCannotBeReadIsNeverReplaced)
{
    // One way of making the file unreadable, paired with the step that undoes it. userKeysComeBack
    // is true only where that step gives back the original file; the other two delete what was in
    // the way, so no old keys are left to merge.
    struct Case {
        const char* name;
        bool needsUnprivilegedUser;
        std::function<void(const std::filesystem::path&)> makeUnreadable;
        std::function<void(const std::filesystem::path&)> makeReadable;
        bool userKeysComeBack;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so that case also shows
    // that the store doesn't hang on one.
    const Case cases[] = {
        {"no read permission", true,
         [](const std::filesystem::path& f) {
             writeFile(f, R"({"user":"kept"})");
             ::chmod(f.c_str(), 0);
         },
         [](const std::filesystem::path& f) { ::chmod(f.c_str(), 0600); }, true},
        {"a FIFO in its place", false, [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         [](const std::filesystem::path& f) { std::filesystem::remove(f); }, false},
        {"a folder in its place", false,
         [](const std::filesystem::path& f) {
             std::filesystem::create_directories(f);
             writeFile(f / "inside", "x");
         },
         [](const std::filesystem::path& f) { std::filesystem::remove_all(f); }, false},
    };
    auto run = [](const Case& c) {
        TempDir dir;
        const auto file = dir / "defaults.json";
        c.makeUnreadable(file);
        // symlink_status looks at the entry without opening it, so it works on a FIFO and on a
        // file with no read permission.
        const auto typeBefore = std::filesystem::symlink_status(file).type();
        {
            DefaultsStore store(file);
            ASSERT_TRUE(store.issue().has_value());
            EXPECT_NE(store.issue()->find("Can't read"), std::string::npos) << *store.issue();
            // Refused as a save but kept in memory: b must turn up in the file once it can be
            // written again.
            EXPECT_FALSE(store.set("b", 2));
            EXPECT_FALSE(store.flush());
            EXPECT_EQ(std::filesystem::symlink_status(file).type(), typeBefore);
            EXPECT_FALSE(std::filesystem::exists(dir / "defaults.json.unreadable-1"));

            c.makeReadable(file);
            store.set("c", 3);
            EXPECT_TRUE(store.flush());
            EXPECT_FALSE(store.issue().has_value());
        }
        // Read after the store is gone, so its closing is covered too. In the permission case the
        // file must hold user, b and c together.
        const Json saved = Json::parse(readFile(file));
        EXPECT_EQ(saved["b"], 2);
        EXPECT_EQ(saved["c"], 3);
        EXPECT_EQ(saved.contains("user"), c.userKeysComeBack);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivilegedUser)
            EXPECT_TRUE(runAsUnprivilegedUser([&] { run(c); }));   // root reads every file
        else
            run(c);
    }
}

TEST(DefaultsStore, DocumentsTooDeepOrTooLargeAreSetAsideAtLoad)
{
    // The object counts as one level, so nested(3) gives {"a":[[]]}: one object and two arrays.
    auto nested = [](int levels) {
        // `levels` containers in all, the top-level object included.
        return "{\"a\":" + std::string(size_t(levels - 1), '[') + std::string(size_t(levels - 1), ']') + "}";
    };
    // The 64 and 65 level cases pin the depth limit from both sides. The last text is eight bytes
    // over the size limit: kMaximumFileBytes letters plus the eight characters around them.
    struct Case {
        const char* name;
        std::string contents;
        bool refused;
    } cases[] = {
        {"64 levels", nested(64), false},
        {"65 levels", nested(65), true},
        {"20,000 levels", nested(20000), true},
        {"over the size limit", "{\"a\":\"" + std::string(DefaultsStore::kMaximumFileBytes, 'x') + "\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        writeFile(file, c.contents);
        DefaultsStore store(file);
        EXPECT_EQ(store.contains("a"), !c.refused);
        store.set("b", 2);
        ASSERT_TRUE(store.flush());
        if (c.refused) {
            EXPECT_EQ(readFile(dir / "defaults.json.unreadable-1"), c.contents);
            EXPECT_EQ(Json::parse(readFile(file)), (Json{{"b", 2}}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "defaults.json.unreadable-1"));
        }
    }
}

namespace {

// Backdates a file, so that a test can have an old one without waiting.
void setModified(const std::filesystem::path& file, std::chrono::seconds ago)
{
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - ago);
}

// Lists names by prefix alone, so it is looser than the store's own rule and would also report
// .defaults.json.bak. The order is whatever the folder iterator gives.
std::vector<std::string> temporaryFiles(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".defaults.json.", 0) == 0) names.push_back(name);
    }
    return names;
}

} // namespace

TEST(DefaultsStore, OpeningRemovesOnlyOurOwnStaleTemporaryFiles)
{
    // The rows after the first each change one thing about it: the age, the ending, the base name
    // or the leading dot. The age limit is pinned only to somewhere between 5 and 120 seconds.
    TempDir dir;
    struct Leftover {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    } leftovers[] = {
        {".defaults.json.a1B2c3", std::chrono::seconds(120), true},
        {".defaults.json.Zz9yX8", std::chrono::seconds(5), false},    // may be another process's save under way
        {".defaults.json.bak", std::chrono::seconds(120), false},     // not a name we make
        {".other.json.a1B2c3", std::chrono::seconds(120), false},
        {"defaults.json.a1B2c3", std::chrono::seconds(120), false},
    };
    for (const auto& l : leftovers) {
        writeFile(dir / l.name, "{");
        // Has to follow the write, which would set the time back to now.
        setModified(dir / l.name, l.age);
    }
    DefaultsStore store(dir / "defaults.json");
    store.set("x", 1);
    ASSERT_TRUE(store.flush());
    for (const auto& l : leftovers) {
        EXPECT_EQ(std::filesystem::exists(dir / l.name), !l.removed) << l.name;
    }
}

// A process killed at any moment of a save leaves the last saved document whole,
// and the next start clears the temporary files it left.
TEST(DefaultsStore, AKillDuringSavesLeavesAWholeDocumentAndNoStaleFiles)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    // A fixed seed gives the same series of delays each time the test runs.
    std::mt19937 random(7);
    // A large value makes each save longer, so that more of the kills land inside one.
    const std::string bulk(200000, 'v');
    // All runs share one file, so each new process opens what the last kill left behind.
    for (int run = 0; run < 150; ++run) {
        const auto killed = velorama::testing::killMidWay(
            [&](const std::function<void()>& ready) {
                DefaultsStore store(file);
                // The loop has no exit; only the kill ends it. Since ready() comes after a flush,
                // a document should already be on disk when the kill falls, 0 to 3999 microseconds
                // later.
                for (int64_t i = 0;; ++i) {
                    store.set("counter", i);
                    store.set("bulk", bulk);
                    store.flush();
                    ready();   // saving in a loop from now on
                }
            },
            std::chrono::microseconds(random() % 4000), 10.0);
        ASSERT_TRUE(killed.started) << "the saving process did not get going";
        const Json saved = Json::parse(readFile(file));   // throws on a torn document
        ASSERT_TRUE(saved.is_object());
        if (saved.contains("bulk")) {
            // A value that is there must be complete, all 200000 characters of it.
            EXPECT_EQ(saved["bulk"], bulk);
        }
    }

    // The leftovers are only moments old, and opening a store spares young files. Backdating them
    // to 120 seconds makes them stale enough to be cleared.
    for (const auto& name : temporaryFiles(dir.path())) setModified(dir / name, std::chrono::seconds(120));
    DefaultsStore store(file);
    store.set("after", true);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
}

TEST(DefaultsStore, SetValuesWritesTheWholeBatchOrNothing)
{
    TempDir dir;
    const auto file = dir / "velorama/defaults.json";
    DefaultsStore store(file);
    EXPECT_TRUE(store.setValues({{"a", Json::array({"x"})}, {"b", Json::object()}}));
    // The value for a is fine by itself, but infinity for c sinks the whole batch: a keeps ["x"]
    // and c never appears.
    EXPECT_FALSE(store.setValues({{"a", 1}, {"c", std::numeric_limits<double>::infinity()}}));
    ASSERT_TRUE(store.flush());
    const Json onDisk = Json::parse(readFile(file));
    EXPECT_EQ(onDisk, (Json{{"a", Json::array({"x"})}, {"b", Json::object()}}));
    // The refused batch must leave memory untouched as well as the file.
    EXPECT_EQ(store.value("a"), Json::array({"x"}));
}
