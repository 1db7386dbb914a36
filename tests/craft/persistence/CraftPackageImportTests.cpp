/*
 * Exports a small document with two pictures from one library, imports the package into another
 * and compares document, media bytes and thumbnail. The refusal tests unpack that good package,
 * change the tree, archive it again and expect a given error text, with no document, thumbnail or
 * staging folder left behind. Further tests offer files that are not packages at all, and wait for
 * a completion by pumping the importer's executor. The fixture points TMPDIR at a folder of its
 * own, so that whatever an import leaves there can be counted.
 */
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftArchive.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedEnv;
using testing::ScopedXdgHome;
using testing::TempDir;
using testing::writeFile;

// A library and a repository in folders of their own.
struct Side {
    // The order of these members matters: the library is built from the executor and the folder,
    // the repository from the library. Destruction runs the other way, so the folder goes last.
    TempDir dir;
    MainExecutor main;
    CraftMediaLibrary media{main, dir / "Media"};
    CraftPackageRepository repository{main, media, dir / "Documents"};
};

struct Fixture {
    ScopedXdgHome home;
    TempDir temporary;
    // Set before either side is built and restored only after both are gone, so imports made
    // through them stage inside `temporary`.
    ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
    TempDir work;
    Side exporter;
    Side importer;
    CraftDocument document;
    fs::path package;

    Fixture()
    {
        document = CraftDocument::starter(CraftStarterTemplate::particleScene);
        document.name = "Travelling";
        document.modifiedAt = testing::dateAt(1772396107);
        for (int i = 0; i < 2; ++i) {
            const auto source = work / ("pic" + std::to_string(i) + ".png");
            // The two pictures get different arguments, 6 and 0 against 7 and 40, so that they are
            // distinct media and not one file stored twice.
            testing::writeSolidPng(source, 6 + i, 5, uint8_t(40 * i));
            document.media.push_back(exporter.media.importMediaAndWait(source, document.id).asset);
        }
        package = work / "travelling.vrama";
        // The thumbnail is plain text, not an image. The round trip compares these bytes, so the
        // import must carry them over unread.
        exporter.repository.exportPackageAndWait(document, package, std::string("preview"));
    }

    // The package's tree, changed by `edit`, archived again.
    fs::path edited(const std::function<void(const fs::path&)>& edit)
    {
        // A random name lets one fixture make many edited packages. Each starts from the untouched
        // `package`, so changes never add up from one call to the next.
        const fs::path tree = work / ("tree-" + Uuid::random().toString());
        fs::create_directory(tree);
        extractCraftArchive(package, tree);
        edit(tree);
        const fs::path out = work / ("edited-" + Uuid::random().toString() + ".vrama");
        // Packed with the production writer, so the archive itself is well formed and a refusal
        // comes from what `edit` did to the tree.
        writeCraftArchive(tree, out);
        return out;
    }

    std::vector<std::string> stagingLeftovers() const
    {
        std::vector<std::string> names;
        // Only names with the import prefix count, so that other temporary files do not fail a
        // test.
        for (const auto& name : testing::namesIn(temporary.path()))
            if (name.starts_with("craft-import-")) names.push_back(name);
        return names;
    }
};

void editJson(const fs::path& file, const std::function<void(Json&)>& edit)
{
    Json json = Json::parse(readFile(file));
    edit(json);
    writeFile(file, json.dump(2));
}

TEST(CraftPackageImport, APackageRoundTripsBetweenTwoLibraries)
{
    Fixture f;
    const CraftDocument imported = f.importer.repository.importPackageAndWait(f.package);
    // The import returns the normalised form, so the comparison needs the fixture's document
    // normalised too.
    CraftDocument normalised = f.document;
    normalised.normalize();
    EXPECT_EQ(imported, normalised);
    for (const auto& asset : imported.media) {
        const auto file = f.importer.media.localURLAndWait(asset);
        // The first check ties the installed file to the hash in its own record, the second to the
        // bytes the exporter holds.
        EXPECT_EQ(sha256OfFile(file), asset.sha256);
        EXPECT_EQ(readFile(file), readFile(f.exporter.media.localURLAndWait(asset)));
    }
    EXPECT_EQ(readFile(f.importer.repository.thumbnailFile(imported.id)), "preview");
    const auto listed = f.importer.repository.loadDocumentsAndWait();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], normalised);

    f.importer.repository.importPackageAndWait(f.package);  // the same package again: still one document
    EXPECT_EQ(testing::namesIn(f.importer.repository.documentsRoot()).size(), 1u);
    EXPECT_EQ(f.stagingLeftovers(), std::vector<std::string>{});

    // A manifest of a later version that older readers may read imports.
    const auto later = f.edited([](const fs::path& tree) {
        // Only `version` is raised. The lowest reader version stays as exported, and that is the
        // number that decides: the refusal table below sets it to 4 and gets
        // unsupportedVersion(4).
        editJson(tree / "manifest.json", [](Json& m) { m["version"] = 7; });
    });
    EXPECT_EQ(testing::craftOutcome([&] { f.importer.repository.importPackageAndWait(later); }), "ok");
}

TEST(CraftPackageImport, AnOlderCopyOfSavedWorkGetsAFreshIdentity)
{
    Fixture f;
    CraftDocument newer = f.document;
    newer.name = "Edited since";
    // Ten minutes later than the packaged copy, under the same id. The import must then not
    // overwrite the saved work.
    newer.modifiedAt = testing::dateAt(1772396107 + 600);
    f.importer.repository.saveAndWait(newer, std::nullopt);
    const CraftDocument imported = f.importer.repository.importPackageAndWait(f.package);
    EXPECT_NE(imported.id, f.document.id);
    const auto listed = f.importer.repository.loadDocumentsAndWait();
    ASSERT_EQ(listed.size(), 2u);
    // The listing runs from newest to oldest, so the edited document comes before the imported
    // one.
    EXPECT_EQ(listed[0].name, "Edited since");
    EXPECT_EQ(listed[1].id, imported.id);
}

TEST(CraftPackageImport, EveryRefusalLeavesTheLibraryDocumentsAndTemporaryFolderAlone)
{
    Fixture f;
    const std::string archiveFailure = CraftError::archiveFailure().errorDescription();
    // pic1.png is the second picture, the one that the media cases below damage or remove.
    const std::string missing = CraftError::missingMedia("pic1.png").errorDescription();
    const auto asset1 = f.document.media[1];
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> edit;
        std::string expected;
        // Set for cases that fail at a media file or later. By then the other picture may already
        // be in the library, so its folder is not required to be empty.
        bool mediaMayBeInstalled = false;
    };
    const Case cases[] = {
        {"composition.json only",
         [](const fs::path& t) {
             // With both files gone, composition.json alone turns the answer into legacyPackage.
             // The next case, an empty tree, gives the plain archive failure.
             fs::remove(t / "craft.json");
             fs::remove(t / "manifest.json");
             writeFile(t / "composition.json", "{}");
         },
         CraftError::legacyPackage().errorDescription()},
        {"nothing", [](const fs::path& t) { fs::remove_all(t), fs::create_directory(t); }, archiveFailure},
        {"no manifest", [](const fs::path& t) { fs::remove(t / "manifest.json"); }, archiveFailure},
        {"manifest minimum 4",
         [](const fs::path& t) { editJson(t / "manifest.json", [](Json& m) { m["minimumReaderVersion"] = 4; }); },
         CraftError::unsupportedVersion(4).errorDescription()},
        {"manifest of another format",
         [](const fs::path& t) { editJson(t / "manifest.json", [](Json& m) { m["format"] = "other"; }); },
         CraftError::legacyPackage().errorDescription()},
        {"craft.json version 4",
         [](const fs::path& t) { editJson(t / "craft.json", [](Json& e) { e["version"] = 4; }); },
         CraftError::unsupportedVersion(4).errorDescription()},
        {"craft.json minimum 5",
         [](const fs::path& t) { editJson(t / "craft.json", [](Json& e) { e["minimumReaderVersion"] = 5; }); },
         CraftError::unsupportedVersion(5).errorDescription()},
        {"media count off by one",
         [](const fs::path& t) { editJson(t / "manifest.json", [](Json& m) { m["mediaCount"] = 3; }); }, archiveFailure},
        {"media bytes off by one",
         [](const fs::path& t) {
             editJson(t / "manifest.json", [](Json& m) { m["totalMediaBytes"] = m["totalMediaBytes"].get<int64_t>() + 1; });
         },
         archiveFailure},
        {"another document id",
         [](const fs::path& t) {
             // A fresh random id cannot match the one in craft.json, so the two files contradict
             // each other.
             editJson(t / "manifest.json", [](Json& m) { m["documentID"] = Uuid::random().toString(); });
         },
         archiveFailure},
        {"one media byte flipped",
         [&](const fs::path& t) {
             const auto file = t / "Media" / asset1.relativePath;
             std::string bytes = readFile(file);
             // Flipping one bit keeps the file's length, so the count and byte total in the
             // manifest still agree and only the content differs. The outcome is the same as for
             // an absent file.
             bytes[bytes.size() / 2] ^= 1;
             writeFile(file, bytes);
         },
         missing, true},
        {"a media file absent", [&](const fs::path& t) { fs::remove(t / "Media" / asset1.relativePath); }, missing, true},
        {"a preview of 16 MiB and one byte",
         [](const fs::path& t) { writeFile(t / "Thumbnail/preview.heic", std::string(16777217, 'p')); },
         CraftError::resourceLimit("preview.heic is too large or unreadable").errorDescription(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = f.edited(c.edit);
        EXPECT_EQ(testing::craftOutcome([&] { f.importer.repository.importPackageAndWait(package); }), c.expected);
        EXPECT_EQ(testing::namesIn(f.importer.repository.documentsRoot()), std::vector<std::string>{});
        EXPECT_EQ(testing::namesIn(f.importer.repository.thumbnailsRoot()), std::vector<std::string>{});
        // The importer is shared by the whole table. Cases that may install media therefore stand
        // last: a picture left by one of them would fail this check for any later case without the
        // flag.
        if (!c.mediaMayBeInstalled) { EXPECT_EQ(testing::namesIn(f.importer.media.root()), std::vector<std::string>{}); }
        EXPECT_EQ(f.stagingLeftovers(), std::vector<std::string>{});
    }
}

TEST(CraftPackageImport, FilesThatAreNoPackageAreRefusedBeforeExtraction)
{
    Fixture f;
    const auto repositoryOutcome = [&](const fs::path& file) {
        return testing::craftOutcome([&] { f.importer.repository.importPackageAndWait(file); });
    };
    const std::string whole = readFile(f.package);
    // The first half of a good package: it starts correctly and breaks off.
    writeFile(f.work / "cut.vrama", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(repositoryOutcome(f.work / "cut.vrama"), CraftError::archiveFailure().errorDescription());

    // A well-formed zip with an entry name that real packages use, so that the container format is
    // put to the test.
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, (f.work / "z.vrama").c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "craft.json");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, 2);
    archive_write_header(zip, entry);
    archive_write_data(zip, "{}", 2);
    archive_entry_free(entry);
    // Closing writes the end of the zip, so the file is complete before the import opens it.
    archive_write_close(zip);
    archive_write_free(zip);
    EXPECT_EQ(repositoryOutcome(f.work / "z.vrama"), CraftError::archiveFailure().errorDescription());

    // The link leads to a package that imports well by its own path, so the refusal is about the
    // link. The next line does the same with a folder.
    fs::create_symlink(f.package, f.work / "link.vrama");
    EXPECT_EQ(repositoryOutcome(f.work / "link.vrama"), CraftError::archiveFailure().errorDescription());
    EXPECT_EQ(repositoryOutcome(f.work.path()), CraftError::archiveFailure().errorDescription());

    writeFile(f.work / "huge.vrama", "");
    // Extends the empty file to one byte over the limit without writing any data, so the test is
    // quick on file systems with sparse files.
    ASSERT_EQ(::truncate((f.work / "huge.vrama").c_str(), craftArchive::packageByteLimit + 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(repositoryOutcome(f.work / "huge.vrama"),
              CraftError::resourceLimit("package exceeds 2 GB").errorDescription());
    // The short time shows that the size is checked up front rather than found out by reading 2
    // GB.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(f.stagingLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(testing::namesIn(f.importer.repository.documentsRoot()), std::vector<std::string>{});
}

TEST(CraftPackageImport, CompletionsArriveOnTheMainExecutor)
{
    Fixture f;
    std::optional<CraftOutcome<CraftDocument>> result;
    f.importer.repository.importPackage(f.package, [&](CraftOutcome<CraftDocument> outcome) { result = std::move(outcome); });
    // The completion is delivered through the importer's executor, so nothing arrives until the
    // test pumps it.
    ASSERT_TRUE(testing::pumpUntil(f.importer.main, [&] { return result.has_value(); }));
    ASSERT_TRUE(result->value);
    // The importer holds no document of this id, so the import keeps it, unlike the case of newer
    // saved work above.
    EXPECT_EQ(result->value->id, f.document.id);
}

} // namespace
} // namespace velorama
