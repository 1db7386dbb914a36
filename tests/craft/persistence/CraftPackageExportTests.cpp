/*
 * Exports craft documents to package files and looks at the result from outside, by extracting the
 * archive again and reading what is left on disk. The media are first imported into a library, as
 * export fetches them from there and checks them against the document's assets. Besides the
 * contents of a good package, the tests fix what must not change on a refusal: the earlier
 * package, the temporary folder and the folder around the destination. One test kills exporting
 * processes at varying moments to show that the destination is replaced in one step.
 */
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftArchive.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/persistence/CraftPlaceholderThumbnail.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include "support/KillMidWay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedEnv;
using testing::ScopedXdgHome;
using testing::TempDir;
using testing::writeFile;

// The order of members carries meaning: temporary must exist before its path goes into TMPDIR,
// both before anything is exported, and media before the repository that takes a reference to it.
// Staging folders then land in a folder that the test can list.
struct Fixture {
    ScopedXdgHome home;
    TempDir temporary;
    ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
    TempDir outside;
    MainExecutor main;
    CraftMediaLibrary media{main};
    CraftPackageRepository repository{main, media};

    // Writes pic0.png, pic1.png and so on, each with its own width and shade so that their
    // checksums differ, and imports them under the document's id. The sources stay in outside,
    // where a later test counts them.
    CraftDocument documentWithMedia(int count)
    {
        CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
        document.name = "Exported";
        for (int i = 0; i < count; ++i) {
            const auto source = outside / ("pic" + std::to_string(i) + ".png");
            testing::writeSolidPng(source, 8 + i, 8, uint8_t(10 * i));
            document.media.push_back(media.importMediaAndWait(source, document.id).asset);
        }
        return document;
    }

    // The package's files by path, and its folders.
    std::map<std::string, std::string> extract(const fs::path& package)
    {
        // A new random name each time lets one test extract several packages without mixing their
        // files.
        const fs::path staging = outside / ("x-" + Uuid::random().toString());
        fs::create_directory(staging);
        extractCraftArchive(package, staging);
        // The map keeps paths in byte order, the same order std::sort gives the expected list.
        // Folders get a trailing slash and empty content, so a missing or surplus folder shows up
        // as well.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(staging))
            files[fs::relative(entry.path(), staging).string() + (entry.is_directory() ? "/" : "")] =
                entry.is_directory() ? "" : readFile(entry.path());
        return files;
    }

    // Staging folders left in the temporary folder.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& name : testing::namesIn(temporary.path()))
            if (name.starts_with("craft-export-")) names.push_back(name);
        return names;
    }
};

TEST(CraftPackageExport, APackageHoldsExactlyTheManifestDocumentMediaAndPreview)
{
    Fixture f;
    CraftDocument document = f.documentWithMedia(2);
    // Both assets have the same relativePath, so the archive holds that file once, while the
    // manifest counts assets: three media, with the bytes of the first added twice.
    document.media.push_back(document.media[0]);  // a second asset of the same file
    document.media.back().id = Uuid::random();
    const auto package = f.outside / "out.vrama";
    f.repository.exportPackageAndWait(document, package, std::string("preview bytes"));
    EXPECT_EQ(f.leftovers(), std::vector<std::string>{});

    const auto files = f.extract(package);
    std::vector<std::string> paths;
    for (const auto& [path, content] : files) paths.push_back(path);
    std::vector<std::string> expected = {"Media/", "Thumbnail/", "Thumbnail/preview.heic", "craft.json", "manifest.json"};
    for (const auto& asset : document.media) {
        std::string folder;
        // Adds each parent folder of the file in turn: for owner/sum/pic0.png these are
        // Media/owner/ and Media/owner/sum/.
        for (size_t slash = asset.relativePath.find('/'); slash != std::string::npos;
             slash = asset.relativePath.find('/', slash + 1))
            expected.push_back("Media/" + asset.relativePath.substr(0, slash) + "/");
        expected.push_back("Media/" + asset.relativePath);
    }
    std::sort(expected.begin(), expected.end());
    // All assets share an owner folder and two share a file, so the list has repeats that the map
    // cannot have. std::unique drops neighbours only, hence the sort before it.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(paths, expected);

    // Export writes the normalised form of the document, so the expected text has to be made from
    // a normalised copy.
    CraftDocument normalised = document;
    normalised.normalize();
    EXPECT_EQ(files.at("craft.json"), CraftPackageRepository::encodeEnvelope(CraftPackageEnvelope::wrapping(normalised)));
    EXPECT_EQ(files.at("Thumbnail/preview.heic"), "preview bytes");
    for (const auto& asset : document.media)
        EXPECT_EQ(files.at("Media/" + asset.relativePath), readFile(f.media.localURLAndWait(asset)));

    const std::string manifestText = files.at("manifest.json");
    const Json manifest = Json::parse(manifestText);
    EXPECT_EQ(manifest.size(), 6u);
    EXPECT_EQ(manifest["format"], "local.tolvik.velorama.craft");
    EXPECT_EQ(manifest["version"], 3);
    EXPECT_EQ(manifest["minimumReaderVersion"], 3);
    EXPECT_EQ(manifest["documentID"], document.id.toString());
    EXPECT_EQ(manifest["mediaCount"], 3);
    EXPECT_EQ(manifest["totalMediaBytes"],
              document.media[0].byteCount * 2 + document.media[1].byteCount);
    // Sorted keys and indented lines set the manifest apart from the compact drafts, which keep
    // their field order.
    EXPECT_LT(manifestText.find("\"documentID\""), manifestText.find("\"format\""));
    EXPECT_NE(manifestText.find("\n  \""), std::string::npos);
}

TEST(CraftPackageExport, ThePreviewIsTheGivenBytesElseTheSavedThumbnailElseThePlaceholder)
{
    Fixture f;
    const CraftDocument document = f.documentWithMedia(0);
    const auto package = f.outside / "p.vrama";
    f.repository.exportPackageAndWait(document, package, std::nullopt);
    auto files = f.extract(package);
    TempDir placeholder;
    // The placeholder is drawn again from the same document and compared byte for byte, so this
    // relies on equal input giving equal output.
    writePlaceholderThumbnail(document, placeholder / "p.heic");
    EXPECT_EQ(files.at("Thumbnail/preview.heic"), readFile(placeholder / "p.heic"));
    // The Media folder is present even when there is nothing to put in it.
    EXPECT_EQ(files.count("Media/"), 1u);
    EXPECT_EQ(Json::parse(files.at("manifest.json"))["mediaCount"], 0);
    EXPECT_EQ(Json::parse(files.at("manifest.json"))["totalMediaBytes"], 0);

    // Saving stores a thumbnail for this document. The next export is given no preview and has to
    // pick that up, while the one after it shows that given bytes still win.
    f.repository.saveAndWait(document, std::string("saved thumbnail"));
    f.repository.exportPackageAndWait(document, package, std::nullopt);
    EXPECT_EQ(f.extract(package).at("Thumbnail/preview.heic"), "saved thumbnail");
    f.repository.exportPackageAndWait(document, package, std::string("given"));
    EXPECT_EQ(f.extract(package).at("Thumbnail/preview.heic"), "given");
    EXPECT_EQ(f.leftovers(), std::vector<std::string>{});
}

TEST(CraftPackageExport, RefusalsLeaveTheDestinationAndTheTemporaryFolderAsTheyWere)
{
    Fixture f;
    const auto package = f.outside / "p.vrama";
    writeFile(package, "the earlier package");
    CraftDocument document = f.documentWithMedia(2);

    struct Case {
        const char* what;
        std::function<void(CraftDocument&)> change;
        std::string expected;
    };
    // The byte counts are changed on the assets alone; the stored files remain small. Limit - 1
    // plus 1 meets the limit exactly and passes, and limit plus 1 is over it. Two values of the
    // int64_t maximum would wrap to -2 in a plain addition and look small, so the sum needs an
    // overflow check. The author text of 8400000 characters is just above 8 MiB, which is 8388608
    // bytes.
    const Case cases[] = {
        {"media of exactly 2 GiB",
         [](CraftDocument& d) {
             d.media[0].byteCount = CraftPackageRepository::packageMediaByteLimit - 1;
             d.media[1].byteCount = 1;
         },
         "ok"},
        // The compiler holds documents to the same budget, so it refuses first.
        {"one byte more",
         [](CraftDocument& d) {
             d.media[0].byteCount = CraftPackageRepository::packageMediaByteLimit;
             d.media[1].byteCount = 1;
         },
         CraftError::resourceLimit("media exceeds the 2 GB package budget").errorDescription()},
        {"an overflowing sum",
         [](CraftDocument& d) {
             d.media[0].byteCount = std::numeric_limits<int64_t>::max();
             d.media[1].byteCount = std::numeric_limits<int64_t>::max();
         },
         CraftError::resourceLimit("media exceeds the 2 GB package budget").errorDescription()},
        {"another checksum",
         [](CraftDocument& d) { d.media[1].sha256 = std::string(64, '0'); },
         CraftError::missingMedia("pic1.png").errorDescription()},
        {"an unsafe path",
         [](CraftDocument& d) { d.media[1].relativePath = "a/../b.png"; },
         CraftError::invalidMediaPath("a/../b.png").errorDescription()},
        {"a craft.json over 8 MiB", [](CraftDocument& d) { d.author = std::string(8400000, 'a'); },
         CraftError::resourceLimit("craft.json exceeds 8 MB").errorDescription()},
        {"a cycle",
         [](CraftDocument& d) {
             // The first connection leads from bloom to the colour grade and the second one back
             // again, which closes the loop.
             d.nodes = {CraftNode::make(CraftNodeKind::bloom), CraftNode::make(CraftNodeKind::colorGrade)};
             d.connections = {{Uuid::random(), {d.nodes[0].id, "image"}, {d.nodes[1].id, "image"}},
                              {Uuid::random(), {d.nodes[1].id, "image"}, {d.nodes[0].id, "image"}}};
         },
         CraftError::invalidGraph("a recipe cycle requires an explicit Feedback node").errorDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, since the accepted one replaces it with a real package.
        writeFile(package, "the earlier package");
        // Each case changes a fresh copy, so that one fault does not carry over into the next.
        CraftDocument changed = document;
        c.change(changed);
        EXPECT_EQ(testing::craftOutcome([&] { f.repository.exportPackageAndWait(changed, package, std::nullopt); }), c.expected);
        if (c.expected != "ok") { EXPECT_EQ(readFile(package), "the earlier package"); }
        EXPECT_EQ(f.leftovers(), std::vector<std::string>{});
        // The three entries are pic0.png, pic1.png and the package itself.
        EXPECT_EQ(testing::namesIn(f.outside.path()).size(), 3u) << "no temporary archive beside the destination";
    }

    // An edited or deleted media file.
    writeFile(package, "the earlier package");
    const auto stored = f.media.localURLAndWait(document.media[0]);
    // The asset still holds the old checksum, so edited content is reported in the same way as the
    // deleted file below: as missing media under its original name.
    writeFile(stored, "edited");
    EXPECT_EQ(testing::craftOutcome([&] { f.repository.exportPackageAndWait(document, package, std::nullopt); }),
              CraftError::missingMedia("pic0.png").errorDescription());
    fs::remove(stored);
    EXPECT_EQ(testing::craftOutcome([&] { f.repository.exportPackageAndWait(document, package, std::nullopt); }),
              CraftError::missingMedia("pic0.png").errorDescription());
    EXPECT_EQ(readFile(package), "the earlier package");
    EXPECT_EQ(f.leftovers(), std::vector<std::string>{});
}

// An exporter killed at any moment leaves the destination as it was or as a
// whole package, never a part of one.
TEST(CraftPackageExport, AKilledExportLeavesTheOldPackageOrAWholeNewOne)
{
    // The shared fixture is not used here because it would keep an executor, a library and a
    // repository alive for the whole test. The inner block builds its own and destroys them before
    // the first fork.
    ScopedXdgHome home;
    TempDir outside;
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    {
        // The media go in first; no worker thread may be running when the exporters fork.
        MainExecutor main;
        CraftMediaLibrary media(main);
        for (int i = 0; i < 3; ++i) {
            testing::writeSolidPng(outside / ("pic" + std::to_string(i) + ".png"), 8, 8, uint8_t(i));
            document.media.push_back(media.importMediaAndWait(outside / ("pic" + std::to_string(i) + ".png"), document.id).asset);
        }
    }
    const auto package = outside / "p.vrama";
    // The fixed seed repeats the same series of delays, from 0 up to just under 150 ms. Where in
    // an export a kill lands still depends on the speed of the machine.
    std::mt19937 random(5);
    int replaced = 0;
    for (int run = 0; run < 40; ++run) {
        writeFile(package, "the earlier package");
        const auto killed = testing::killMidWay(
            [&](const std::function<void()>& ready) {
                // The child reports that it is ready before building anything, so early kills can
                // also hit the set-up. It makes its own executor, library and repository and then
                // exports without end, which leaves the kill as the way out.
                ready();
                MainExecutor main;
                CraftMediaLibrary media(main);
                CraftPackageRepository repository(main, media);
                for (;;) repository.exportPackageAndWait(document, package, std::string(300000, 'p'));
            },
            std::chrono::microseconds(random() % 150000));
        ASSERT_TRUE(killed.started);
        ASSERT_TRUE(killed.signalled);
        const std::string now = readFile(package);
        // The old text in full is one of the two allowed outcomes. Anything else has to be a
        // complete archive: a truncated one would make the extraction throw or the long preview
        // differ.
        if (now == "the earlier package") continue;
        ++replaced;
        const auto staging = outside / ("x" + std::to_string(run));
        fs::create_directory(staging);
        extractCraftArchive(package, staging);
        EXPECT_EQ(readFile(staging / "Thumbnail/preview.heic"), std::string(300000, 'p'));
    }
    // The count is printed and not checked, because a slow machine may rightly finish few exports
    // before the kill.
    std::cerr << replaced << " of 40 killed exports had replaced the package\n";
}

TEST(CraftPackageExport, AnArchiveOverItsLimitIsNotPutInPlace)
{
    TempDir dir;
    fs::create_directories(dir / "tree/Media");
    writeFile(dir / "tree/craft.json", std::string(4096, 'c'));
    writeFile(dir / "out.vrama", "old");
    // The limit is a parameter, so 4096 bytes of content and a limit of 100 bring about the
    // refusal without gigabytes of data. The message speaks of 2 GB whatever limit was passed.
    EXPECT_EQ(testing::craftOutcome([&] { writeCraftArchive(dir / "tree", dir / "out.vrama", 100); }),
              CraftError::resourceLimit("package exceeds 2 GB").errorDescription());
    EXPECT_EQ(readFile(dir / "out.vrama"), "old");
    // The listing shows that no half-written archive stays beside the destination.
    EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"out.vrama", "tree"}));
}

} // namespace
} // namespace velorama
