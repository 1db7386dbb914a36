/*
 * Saves, lists and decodes craft documents in a temporary home folder, and checks the files on
 * disk as closely as the returned values. A save normalises the document, wraps it in a versioned
 * envelope and writes it under the document's id, with an optional thumbnail in a second folder. A
 * listing reads the envelopes back, newest first, and passes over those it cannot use, whereas
 * decoding a single envelope throws the reason. The failure tests check that a refused save leaves
 * earlier files as they were. The last test kills saving processes again and again, then looks at
 * what new repositories find.
 */
#include "craft/persistence/CraftPackageRepository.h"

#include "craft/model/CraftError.h"
#include "craft/persistence/CraftDraftRepository.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPlaceholderThumbnail.h"
#include "platform/MainExecutor.h"
#include "support/TempDir.h"
#include "support/UnprivilegedUser.h"

#include "CraftPersistenceFixtures.h"

#include "support/KillMidWay.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedXdgHome;
using testing::TempDir;
using testing::writeFile;

// `home` comes first because the library and the repository are given no folders here and settle
// under the home in force when they are built. It is also destroyed last.
struct Fixture {
    ScopedXdgHome home;
    MainExecutor main;
    CraftMediaLibrary media{main};
    CraftPackageRepository repository{main, media};
};

// Builds on a starter that the save's compile check accepts, so a test fails only for what it
// changes. Each call yields a document with its own id, which the listing test relies on.
CraftDocument compilingDocument(const std::string& name, int64_t modifiedAt)
{
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    document.name = name;
    document.modifiedAt = testing::dateAt(modifiedAt);
    return document;
}

std::optional<CraftError> craftErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CraftError& error) {
        return error;
    } catch (...) {
        return CraftError::rendererUnavailable();  // any other error, told apart from none
    }
    return std::nullopt;
}

TEST(CraftPackageRepository, SavesTheNormalisedEnvelopeSortedAndPrettyWithItsThumbnail)
{
    Fixture f;
    EXPECT_EQ(f.repository.documentsRoot(), f.home.root().path() / "data/Velorama/Craft/Documents");
    EXPECT_EQ(f.repository.thumbnailsRoot(), f.home.root().path() / "data/Velorama/Craft/Thumbnails");
    CraftDocument document = compilingDocument("  Night / Day  ", 1772396107);
    document.nodes.front().x = 7;  // the normaliser bounds it
    f.repository.saveAndWait(document, std::string("HEIC bytes"));

    const auto file = f.repository.documentFile(document.id);
    std::string lowerID = document.id.toString();
    // The cast is needed because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& c : lowerID) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The file name is in lower case, while the id inside the JSON keeps the form that toString
    // gives, as checked further down.
    EXPECT_EQ(file.filename().string(), lowerID + ".json");
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\n  \"document\": {"), std::string::npos) << "pretty";
    // The top-level keys must come in alphabetical order: document, format, minimumReaderVersion,
    // version.
    EXPECT_LT(text.find("\"document\""), text.find("\"format\""));
    EXPECT_LT(text.find("\"format\""), text.find("\"minimumReaderVersion\""));
    EXPECT_LT(text.find("\"minimumReaderVersion\""), text.find("\"version\""));
    // Two things in one search: the spaces around the name are trimmed by the normaliser, and the
    // slash is not written as an escaped one.
    EXPECT_NE(text.find("\"Night / Day\""), std::string::npos) << "slashes as they are";
    // 1772396107 seconds since 1970, written as UTC text with whole seconds.
    EXPECT_NE(text.find("\"2026-03-01T20:15:07Z\""), std::string::npos);
    EXPECT_NE(text.find(document.id.toString()), std::string::npos) << "the id keeps the document coding's form";

    const auto envelope = CraftPackageRepository::decodeEnvelope(text);
    EXPECT_EQ(envelope.format, "local.tolvik.velorama.craft");
    EXPECT_EQ(envelope.version, 3);
    EXPECT_EQ(envelope.minimumReaderVersion, 3);
    CraftDocument normalised = document;
    normalised.normalize();
    EXPECT_EQ(envelope.document, normalised);
    EXPECT_EQ(readFile(f.repository.thumbnailFile(document.id)), "HEIC bytes");

    // A save without a thumbnail keeps the earlier one; a second save replaces the first.
    document.name = "Second";
    f.repository.saveAndWait(document, std::nullopt);
    EXPECT_EQ(readFile(f.repository.thumbnailFile(document.id)), "HEIC bytes");
    const auto listed = f.repository.loadDocumentsAndWait();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Second");
    EXPECT_EQ(testing::namesIn(f.repository.documentsRoot()).size(), 1u);
}

TEST(CraftPackageRepository, AnEnvelopeOfExactlyEightMebibytesSavesAndOneByteMoreIsRefused)
{
    Fixture f;
    CraftDocument document = compilingDocument("size", 1772396107);
    // An empty string rather than no author, so that the first measurement already counts the
    // bytes of an empty author field.
    document.author = "";
    // Measures a normalised copy, as the save writes the normalised form. The document itself
    // stays as it is.
    const auto encodedSize = [&] {
        CraftDocument copy = document;
        copy.normalize();
        return int64_t(CraftPackageRepository::encodeEnvelope(CraftPackageEnvelope::wrapping(copy)).size());
    };
    // The author is stored as it is: pad it to the exact size.
    ASSERT_LT(encodedSize(), CraftPackageRepository::envelopeByteLimit) << "no room for the author";
    // Each 'a' takes one byte in JSON, so adding the limit minus the present size lands exactly on
    // the limit. A character that needs escaping would overshoot.
    document.author = std::string(size_t(CraftPackageRepository::envelopeByteLimit - encodedSize()), 'a');
    ASSERT_EQ(encodedSize(), CraftPackageRepository::envelopeByteLimit);
    ASSERT_NO_THROW(f.repository.saveAndWait(document, std::nullopt));
    const std::string saved = readFile(f.repository.documentFile(document.id));
    EXPECT_EQ(int64_t(saved.size()), CraftPackageRepository::envelopeByteLimit);
    EXPECT_EQ(f.repository.loadDocumentsAndWait().size(), 1u);

    *document.author += "a";
    // Now one byte over. A thumbnail is passed as well, to show that the refusal comes before
    // either file is touched: the old envelope stays and no thumbnail appears.
    EXPECT_EQ(craftErrorOf([&] { f.repository.saveAndWait(document, std::string("thumb")); }),
              CraftError::resourceLimit("craft.json exceeds 8 MB"));
    EXPECT_EQ(readFile(f.repository.documentFile(document.id)), saved);
    EXPECT_FALSE(fs::exists(f.repository.thumbnailFile(document.id)));
}

TEST(CraftPackageRepository, ADocumentThatDoesNotCompileIsRefusedWithTheCompilersError)
{
    Fixture f;
    CraftDocument document = compilingDocument("cycle", 1);
    document.nodes = {CraftNode::make(CraftNodeKind::bloom), CraftNode::make(CraftNodeKind::colorGrade)};
    // Bloom feeds the colour grade and the colour grade feeds bloom, which closes a loop without a
    // Feedback node.
    document.connections = {{Uuid::random(), {document.nodes[0].id, "image"}, {document.nodes[1].id, "image"}},
                            {Uuid::random(), {document.nodes[1].id, "image"}, {document.nodes[0].id, "image"}}};
    EXPECT_EQ(craftErrorOf([&] { f.repository.saveAndWait(document, std::string("t")); }),
              CraftError::invalidGraph("a recipe cycle requires an explicit Feedback node"));
    // The thumbnail was handed over too, yet neither folder may hold anything: compiling comes
    // before writing.
    EXPECT_EQ(testing::namesIn(f.repository.documentsRoot()), std::vector<std::string>{});
    EXPECT_EQ(testing::namesIn(f.repository.thumbnailsRoot()), std::vector<std::string>{});
}

TEST(CraftPackageRepository, AFolderThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFileWhole)
{
    // Root writes into any folder: the body runs as an unprivileged user.
    EXPECT_TRUE(testing::runAsUnprivilegedUser([] {
        Fixture f;
        const CraftDocument document = compilingDocument("old", 1772396107);
        f.repository.saveAndWait(document, std::nullopt);
        const auto file = f.repository.documentFile(document.id);
        const std::string old = readFile(file);
        // The folder can still be listed and entered, but no file can be created in it. An
        // existing file could still be opened for writing, so the expected failure shows that a
        // save needs a new entry in the folder.
        fs::permissions(f.repository.documentsRoot(), fs::perms::owner_read | fs::perms::owner_exec);
        CraftDocument changed = document;
        changed.name = "new";
        EXPECT_THROW(f.repository.saveAndWait(changed, std::nullopt), fs::filesystem_error);
        // Given back before the checks, so that the temporary home can be deleted afterwards.
        fs::permissions(f.repository.documentsRoot(), fs::perms::owner_all);
        EXPECT_EQ(readFile(file), old);
        // Exactly one name: the failed save left no partial file beside the old one.
        EXPECT_EQ(testing::namesIn(f.repository.documentsRoot()), std::vector<std::string>{file.filename().string()});
    }));
}

TEST(CraftPackageRepository, AFolderRemovedWhileRunningIsNotMadeAgain)
{
    Fixture f;
    const CraftDocument document = compilingDocument("gone", 1772396107);
    // Takes the folder away behind the repository's back, after it was built. A save must then
    // fail rather than quietly start a new, empty store.
    fs::remove_all(f.repository.documentsRoot());
    EXPECT_THROW(f.repository.saveAndWait(document, std::nullopt), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(f.repository.documentsRoot()));
    // Listing throws as well, so a lost folder cannot be mistaken for one without documents.
    EXPECT_THROW(f.repository.loadDocumentsAndWait(), fs::filesystem_error);
}

TEST(CraftPackageRepository, ListingSkipsEverythingButReadableEnvelopesOfThisVersion)
{
    Fixture f;
    const auto root = f.repository.documentsRoot();
    const CraftDocument older = compilingDocument("older", 1772396100);
    const CraftDocument newer = compilingDocument("newer", 1772396200);
    CraftDocument tieA = compilingDocument("tie", 1772396150);
    CraftDocument tieB = compilingDocument("tie", 1772396150);
    // The casts give the braced list a single element type: two of the documents are const and two
    // are not, and the type cannot be deduced from mixed pointers.
    for (const CraftDocument* d : {&older, &newer, static_cast<const CraftDocument*>(&tieA), static_cast<const CraftDocument*>(&tieB)}) f.repository.saveAndWait(*d, std::nullopt);
    const std::string envelopeText = readFile(f.repository.documentFile(older.id));

    // Changes a good envelope only in its two version numbers and its id, so that nothing else can
    // be the reason for skipping it.
    const auto withVersions = [&](int64_t version, int64_t minimum) {
        Json json = Json::parse(envelopeText);
        json["version"] = version;
        json["minimumReaderVersion"] = minimum;
        json["document"]["id"] = Uuid::random().toString();
        return json.dump();
    };
    const std::string v4 = withVersions(4, 3);
    const std::string min5 = withVersions(3, 5);
    const std::string upper = Uuid::random().toString();
    // These three hold a perfectly good envelope, so it must be the name that rules them out: a
    // leading dot, no UUID, an extension in capitals.
    writeFile(root / ".hidden.json", envelopeText);
    writeFile(root / "not-a-uuid.json", envelopeText);
    writeFile(root / (upper + ".JSON"), envelopeText);
    fs::create_directory(root / (Uuid::random().toString() + ".json"));
    const auto linked = Uuid::random().toString();
    // The target is a valid document and the link has a proper name. Were it followed, "older"
    // would be listed twice.
    fs::create_symlink(f.repository.documentFile(older.id), root / (linked + ".json"));
    // From here on the names are right and the content is at fault.
    writeFile(f.repository.documentFile(Uuid::random()), v4);
    writeFile(f.repository.documentFile(Uuid::random()), min5);
    writeFile(f.repository.documentFile(Uuid::random()), "{ truncated");

    const auto listed = f.repository.loadDocumentsAndWait();
    std::vector<std::string> names;
    for (const auto& d : listed) names.push_back(d.name);
    // Newest first: the times end in 200, 150, 150 and 100.
    EXPECT_EQ(names, (std::vector<std::string>{"newer", "tie", "tie", "older"}));
    // Equal times keep file-name order.
    const bool aFirst = f.repository.documentFile(tieA.id) < f.repository.documentFile(tieB.id);
    ASSERT_EQ(listed.size(), 4u);
    // The ids are random, so which of the two comes first changes from run to run and is worked
    // out from the paths.
    EXPECT_EQ(listed[1].id, aFirst ? tieA.id : tieB.id);

    // The error carries the number that was too high: 4 from `version` in the first text, 5 from
    // the lowest reader version in the second.
    EXPECT_EQ(craftErrorOf([&] { CraftPackageRepository::decodeEnvelope(v4); }), CraftError::unsupportedVersion(4));
    EXPECT_EQ(craftErrorOf([&] { CraftPackageRepository::decodeEnvelope(min5); }), CraftError::unsupportedVersion(5));
    Json other = Json::parse(envelopeText);
    other["format"] = "local.tolvik.velorama.composition";
    // Version 9 would be unsupported too. Getting legacyPackage shows that the format is judged
    // before the version.
    other["version"] = 9;
    EXPECT_EQ(craftErrorOf([&] { CraftPackageRepository::decodeEnvelope(other.dump()); }), CraftError::legacyPackage());
    Json missing = Json::parse(envelopeText);
    // The field is required: without it decoding fails, and no default is assumed.
    missing.erase("minimumReaderVersion");
    EXPECT_THROW(CraftPackageRepository::decodeEnvelope(missing.dump()), DecodingError);
}

TEST(CraftPackageRepository, ThePlaceholderIsOneOpaqueNineSixtyByFiveFortyHeicForEveryDocument)
{
    TempDir dir;
    const auto pixels = drawPlaceholderThumbnail();
    // Three bytes for each pixel, 1,555,200 in all, with no room for alpha.
    ASSERT_EQ(pixels.size(), size_t(960 * 540 * 3));
    // The fill colour in a corner, and dots that add up to brighter pixels near the centre.
    EXPECT_EQ(pixels[0], 2);
    EXPECT_EQ(pixels[2], 6);
    uint8_t brightest = 0;
    // Takes the highest value of any colour channel anywhere in the picture, so the check does not
    // depend on where the dots fall.
    for (uint8_t value : pixels) brightest = std::max(brightest, value);
    EXPECT_GT(brightest, 100);

    writePlaceholderThumbnail(compilingDocument("a", 1), dir / "a.heic");
    writePlaceholderThumbnail(compilingDocument("b", 2), dir / "b.heic");
    const std::string bytes = readFile(dir / "a.heic");
    // Two different documents give the same bytes, so nothing of the document goes into the
    // picture.
    EXPECT_EQ(bytes, readFile(dir / "b.heic"));

    heif_context* context = heif_context_alloc();
    // libheif reads straight from `bytes` here without a copy, so the string has to outlive the
    // context.
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_width(handle), 960);
    EXPECT_EQ(heif_image_handle_get_height(handle), 540);
    EXPECT_FALSE(heif_image_handle_has_alpha_channel(handle));
    heif_image_handle_release(handle);
    heif_context_free(context);

    // A folder sits where the file should go, which makes the write fail.
    fs::create_directory(dir / "folder.heic");
    EXPECT_EQ(craftErrorOf([&] { writePlaceholderThumbnail(compilingDocument("c", 3), dir / "folder.heic"); }),
              CraftError::archiveFailure());
}

TEST(CraftPackageRepository, CompletionsArriveOnTheMainExecutorInCallOrder)
{
    Fixture f;
    std::vector<std::string> order;
    const CraftDocument document = compilingDocument("async", 5);
    // Both calls are made without waiting in between. "listed 1" then shows that the listing ran
    // after the save and saw its file.
    f.repository.save(document, std::nullopt, [&](std::exception_ptr error) { order.push_back(error ? "save failed" : "saved"); });
    f.repository.loadDocuments([&](CraftOutcome<std::vector<CraftDocument>> outcome) {
        EXPECT_TRUE(f.main.isMainThread());
        // 99 stands for a failed listing, so an error shows up as a wrong entry in `order`.
        order.push_back("listed " + std::to_string(outcome.value ? outcome.value->size() : 99));
    });
    ASSERT_TRUE(testing::pumpUntil(f.main, [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"saved", "listed 1"}));
}

// Processes killed at any moment of saving documents and drafts leave every
// file whole, as one version that was written; a new repository clears the
// temporary files they left.
TEST(CraftPackageRepository, AKillDuringSavesLeavesWholeFilesAndNoTemporaries)
{
    ScopedXdgHome home;
    // A fixed seed gives the same sequence of delays on every run of the test, though the point
    // where a kill lands still varies.
    std::mt19937 random(11);
    // Large enough that a kill often lands inside a write.
    CraftDocument document = compilingDocument("kill", 1772396107);
    document.author = std::string(100000, 'k');
    // Normalised here so that envelopes read back at the end can be compared with it directly.
    document.normalize();
    for (int run = 0; run < 150; ++run) {
        const auto killed = testing::killMidWay(
            [&](const std::function<void()>& ready) {
                MainExecutor main;
                CraftMediaLibrary media(main);
                CraftPackageRepository documents(main, media);
                CraftDraftRepository drafts(main);
                CraftDocument changing = document;
                // The loop has no end, so the process can only stop by being killed or by failing,
                // and `signalled` tells the two apart.
                for (int64_t i = 0;; ++i) {
                    changing.name = "Version " + std::to_string(i);
                    changing.modifiedAt = testing::dateAt(1772396107 + i % 30);
                    // Between 20000 and 20006 bytes long, so a thumbnail cut short shows up below
                    // as smaller than 20000.
                    documents.saveAndWait(changing, std::string(size_t(20000 + i % 7), 'h'));
                    drafts.saveDraftAndWait(changing);
                    ready();
                }
            },
            std::chrono::microseconds(random() % 6000));
        ASSERT_TRUE(killed.started) << "the saving process did not get going";
        ASSERT_TRUE(killed.signalled) << "the saving process stopped by itself";
    }

    MainExecutor main;
    const auto craft = home.root().path() / "data/Velorama/Craft";
    std::vector<fs::path> temporaries;
    for (const auto& entry : fs::recursive_directory_iterator(craft))
        if (entry.path().filename().string().starts_with(".")) {
            temporaries.push_back(entry.path());
            // The time is set far back, so that a recent date gives the objects built below no
            // reason to spare these files.
            testing::setModified(entry.path(), 1000);
        }
    std::cerr << temporaries.size() << " temporary files left by the killed savers\n";
    CraftMediaLibrary media(main);
    CraftPackageRepository documents(main, media);
    CraftDraftRepository drafts(main);
    // Checked before any other call, so the clearing must have happened while the library and the
    // two repositories were being built.
    for (const auto& entry : fs::recursive_directory_iterator(craft))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    const auto listed = documents.loadDocumentsAndWait();
    // All the runs saved under one id, so a single document remains whichever process wrote last.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].name.starts_with("Version "));
    EXPECT_EQ(readFile(documents.thumbnailFile(document.id)).size() >= 20000, true);
    const auto folder = drafts.draftFolder(document.id);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string text = readFile(entry.path());
        CraftPackageEnvelope envelope;
        ASSERT_NO_THROW(envelope = craft::decodeRecord<CraftPackageEnvelope>(craft::parseJsonText(text))) << entry.path();
        EXPECT_TRUE(envelope.document.name.starts_with("Version "));
        // Puts the name and date that were read into the original document. The rest, including
        // the author of 100,000 characters, must then match exactly, which a torn or mixed file
        // would not.
        CraftDocument expected = document;
        expected.name = envelope.document.name;
        expected.modifiedAt = envelope.document.modifiedAt;
        EXPECT_EQ(envelope.document, expected) << entry.path();
    }
    const auto versions = drafts.loadVersionsAndWait(document.id);
    // At least one draft version survived the kills, and the cap on versions held although each
    // run added its own.
    EXPECT_GE(versions.size(), 1u);
    EXPECT_LE(versions.size(), CraftDraftRepository::versionLimit);
}

} // namespace
} // namespace velorama
