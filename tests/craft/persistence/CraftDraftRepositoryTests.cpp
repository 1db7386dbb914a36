/*
 * Exercises draft saving against a real temporary folder: saves write the current draft and a
 * version named by modification time, and later saves prune old versions. The tests look at both
 * sides, the files on disk and the documents that loadVersionsAndWait decodes from them. The
 * helpers of the fixture share one document, whose id selects the folder, so a test changes that
 * document and saves it again. File times are set by hand after a save, because pruning depends on
 * them.
 */
#include "craft/persistence/CraftDraftRepository.h"

#include "craft/model/CraftPackageEnvelope.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedXdgHome;
using testing::writeFile;

constexpr int64_t start = 1772396107;

// Members are built in declaration order. The temporary XDG home has to exist before drafts is
// built, since the repository's root is expected inside it, and main must outlive the repository
// that was given a reference to it.
struct Fixture {
    ScopedXdgHome home;
    MainExecutor main;
    CraftDraftRepository drafts{main};
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::fluidScene);
    fs::path folder() const { return drafts.draftFolder(document.id); }

    std::vector<std::string> versionNames() const
    {
        std::vector<std::string> names;
        // The suffix test is case-sensitive, so a file such as 5.JSON is not counted as a version
        // here.
        for (const auto& name : testing::namesIn(folder()))
            if (name != "current.json" && name.ends_with(".json")) names.push_back(name);
        return names;
    }

    // Saves at modifiedAt `seconds` and sets the version's file time to match.
    void saveAt(int64_t seconds)
    {
        // The expected name is built from whole seconds, so 1772396107 gives 1772396107000.json.
        // The file time is set once the save has returned, which means any pruning inside that
        // save has already run with the time of the write itself.
        document.modifiedAt = testing::dateAt(seconds);
        drafts.saveDraftAndWait(document);
        testing::setModified(folder() / (std::to_string(seconds * 1000) + ".json"), seconds);
    }
};

TEST(CraftDraftRepository, VersionNamesAreMillisecondsTruncatedTowardZero)
{
    struct Case {
        double seconds;
        std::string name;
    };
    // The value is multiplied by 1000 and cut, not rounded: 1772396107.9996 s is 1772396107999.6
    // ms and ends in 999. The cut is toward zero on the negative side too, so -0.4 ms becomes
    // plain 0 with no minus sign. Infinity is held at the largest int64_t, and NaN gives 0.
    const Case cases[] = {
        {1772396107.0, "1772396107000.json"},
        {1772396107.9996, "1772396107999.json"},
        {0.0, "0.json"},
        {-1.5, "-1500.json"},
        {-0.0004, "0.json"},
        {std::numeric_limits<double>::infinity(), "9223372036854775807.json"},
        {std::numeric_limits<double>::quiet_NaN(), "0.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(CraftDraftRepository::versionFileName(c.seconds), c.name) << c.seconds;
}

TEST(CraftDraftRepository, AFirstDraftWritesTheCurrentDraftAndOneCompactVersion)
{
    Fixture f;
    EXPECT_EQ(f.drafts.root(), f.home.root().path() / "data/Velorama/Craft/Drafts");
    EXPECT_EQ(f.folder().filename().string(), f.document.id.toString());
    f.document.name = "Slash/ed";
    f.document.nodes.front().x = 9;  // stored as given, not normalised
    f.saveAt(start);
    EXPECT_EQ(testing::namesIn(f.folder()), (std::vector<std::string>{"1772396107000.json", "current.json"}));
    const std::string text = readFile(f.folder() / "current.json");
    // The version is a byte-for-byte copy of the current draft, so the text checks below hold for
    // both files.
    EXPECT_EQ(text, readFile(f.folder() / "1772396107000.json"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"Slash\\/ed\""), std::string::npos);
    EXPECT_NE(text.find("\"2026-03-01T20:15:07Z\""), std::string::npos);
    EXPECT_LT(text.find("\"format\""), text.find("\"document\""));  // field order, not sorted

    const auto versions = f.drafts.loadVersionsAndWait(f.document.id);
    ASSERT_EQ(versions.size(), 1u);
    // Comparing whole documents also covers the x of 9 set above: a load or save that normalised
    // the node would break the equality.
    EXPECT_EQ(versions[0], f.document);
}

TEST(CraftDraftRepository, TwentyVersionsAreKeptByFileTimeAndARewrittenOneCountsOnce)
{
    Fixture f;
    // Saves run from start to start + 20, which is 21 names. The last one pushes out the oldest,
    // start, and leaves start + 1 to start + 20.
    for (int i = 0; i < 21; ++i) f.saveAt(start + i);
    auto names = f.versionNames();
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string(start * 1000) + ".json"), 0);
    EXPECT_TRUE(fs::exists(f.folder() / "current.json"));

    f.saveAt(start + 20);  // the same modifiedAt again: the same name, the same count
    EXPECT_EQ(f.versionNames().size(), 20u);

    // Pruning goes by file time, not by name: an old name with the newest
    // time stays, the oldest time goes.
    testing::setModified(f.folder() / (std::to_string((start + 1) * 1000) + ".json"), start + 100);
    // This is the 21st version again. By file time start + 2 is now the oldest, as start + 1 was
    // moved to start + 100, so start + 2 is the one that goes.
    f.saveAt(start + 21);
    names = f.versionNames();
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string((start + 1) * 1000) + ".json"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string((start + 2) * 1000) + ".json"), 0);

    const auto versions = f.drafts.loadVersionsAndWait(f.document.id);
    ASSERT_EQ(versions.size(), 20u);
    // The list is ordered by the document's modifiedAt, newest first. Ordering by file time would
    // put start + 1 ahead of start + 21 and fail here.
    for (size_t i = 1; i < versions.size(); ++i) EXPECT_GE(versions[i - 1].modifiedAt, versions[i].modifiedAt);
    EXPECT_EQ(versions.front().modifiedAt, testing::dateAt(start + 21));
}

TEST(CraftDraftRepository, UnreadableVersionsCountAndArePrunedAndUpperCaseJsonIsLeftAlone)
{
    Fixture f;
    f.saveAt(start);
    fs::create_directories(f.folder());
    writeFile(f.folder() / "1000.json", "not an envelope");
    // Fifty seconds before the first save makes this the oldest version, ten seconds older than
    // 2000.json below.
    testing::setModified(f.folder() / "1000.json", start - 50);
    writeFile(f.folder() / "5.JSON", "upper case");
    // With a file time of 1 this file would be the first to go if pruning counted it.
    testing::setModified(f.folder() / "5.JSON", 1);
    // Starting from a real envelope keeps the document decodable, so that the format and version
    // fields are all that differ.
    Json otherFormat = Json::parse(readFile(f.folder() / "current.json"));
    otherFormat["format"] = "elsewhere";
    otherFormat["version"] = 4;
    writeFile(f.folder() / "2000.json", otherFormat.dump());
    testing::setModified(f.folder() / "2000.json", start - 40);

    // Listed: the real version and the one of another format; not the unreadable one.
    EXPECT_EQ(f.drafts.loadVersionsAndWait(f.document.id).size(), 2u);

    // Seventeen more saves make 18 real versions, and with 1000.json and 2000.json that is exactly
    // 20, so nothing is pruned yet.
    for (int i = 1; i < 18; ++i) f.saveAt(start + i);
    EXPECT_EQ(f.versionNames().size(), 20u);
    EXPECT_TRUE(fs::exists(f.folder() / "1000.json"));
    f.saveAt(start + 18);  // the 21st version, counting the unreadable one
    EXPECT_FALSE(fs::exists(f.folder() / "1000.json")) << "the oldest, unreadable, goes first";
    EXPECT_TRUE(fs::exists(f.folder() / "2000.json"));
    EXPECT_TRUE(fs::exists(f.folder() / "5.JSON"));
    // Nineteen saved versions and 2000.json remain, and all of them decode.
    EXPECT_EQ(f.drafts.loadVersionsAndWait(f.document.id).size(), 20u);
}

TEST(CraftDraftRepository, ClearingAndDeletingNeverFail)
{
    Fixture f;
    // Before the first save there is no folder. Loading reports that as an error, while clearing
    // and deleting accept it quietly.
    EXPECT_THROW(f.drafts.loadVersionsAndWait(f.document.id), fs::filesystem_error);
    f.drafts.clearCurrentDraftAndWait(f.document.id);
    f.drafts.deleteDraftsAndWait(f.document.id);
    f.saveAt(start);
    f.drafts.clearCurrentDraftAndWait(f.document.id);
    // Clearing removes current.json alone; the version history stays and can still be loaded.
    EXPECT_EQ(testing::namesIn(f.folder()), std::vector<std::string>{"1772396107000.json"});
    EXPECT_EQ(f.drafts.loadVersionsAndWait(f.document.id).size(), 1u);

    bool cleared = false, deleted = false;
    // The callbacks capture local flags by reference, so the test has to pump the main executor
    // until both have run before it leaves this scope.
    f.drafts.clearCurrentDraft(f.document.id, [&] { cleared = true; });
    f.drafts.deleteDrafts(f.document.id, [&] { deleted = true; });
    ASSERT_TRUE(testing::pumpUntil(f.main, [&] { return cleared && deleted; }));
    EXPECT_FALSE(fs::exists(f.folder()));
    EXPECT_THROW(f.drafts.loadVersionsAndWait(f.document.id), fs::filesystem_error);

    CraftDocument broken = f.document;
    // JSON has no way to write infinity, so encoding throws, and the check below shows that no
    // version file came of it.
    broken.nodes.front().y = std::numeric_limits<double>::infinity();
    EXPECT_THROW(f.drafts.saveDraftAndWait(broken), EncodingError);
    EXPECT_EQ(f.versionNames(), std::vector<std::string>{});
}

} // namespace
} // namespace velorama
