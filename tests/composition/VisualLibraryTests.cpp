/*
 * Exercises the on-disk visual library end to end, using real folders under a temporary directory.
 * The tests write through the library's own calls, or put files straight into its folders, then
 * read the result back from the bytes on disk, a separate SQLite connection and the listing calls.
 * The JSON files hold the documents and the index is derived from them, so several tests damage or
 * bypass the index and expect the files to win. Media imports run through a small rig that pairs a
 * library with generated pictures, and the last tests check the preview pictures drawn for
 * documents.
 */
#include "composition/VisualLibrary.h"
#include "composition/VisualThumbnail.h"
#include "composition/model/CompositionError.h"
#include "composition/model/VisualEnvelopeValidation.h"
#include "model/catalog/VisualDocumentSamples.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <random>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using samples::fixedID;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The number fixes both the id and the time: document 2 gets time 102 and so lists before document
// 1 with 101. That order holds only for files written directly, because saveVisual stamps its own
// time.
VisualDocument userDocument(uint8_t n, const std::string& name, const VisualSystemID& world = VisualSystemID::tidalHorizon())
{
    // The generated document brings at least one layer, which later tests change through layers[0]
    // without checking.
    VisualDocument document = VisualDocument::makeGenerated(world, name);
    document.id = fixedID(n);
    document.origin = VisualDocumentOrigin::user;
    document.modifiedAt = 100 + n;
    return document;
}

// Encodes with the library's own writer and parses the text again, so a test can spoil a single
// field and leave the rest as the library would write it.
Json envelopeJson(const VisualDocument& document)
{
    return Json::parse(encodeLibraryJson(FormatEnvelope<VisualDocument>{std::string(visualFormatName), 1, 1, document}));
}

// Goes round saveVisual: nothing is validated, stamped or added to the index, so the library meets
// the file for the first time when it lists the folder.
void writeVisual(const VisualLibrary& library, const std::string& fileName, const Json& json)
{
    writeFile(library.visualsFolder() / fileName, json.dump(2));
}

std::vector<std::string> names(const std::vector<VisualDocument>& documents)
{
    std::vector<std::string> out;
    for (const auto& d : documents) out.push_back(d.name);
    return out;
}

// An empty result means that nothing was thrown. Tests compare the text with that of an expected
// error, or only require it not to be empty when the exact cause doesn't matter.
template <class Fn> std::string failureText(Fn fn)
{
    try {
        fn();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Returns -1 when the file can't be opened or has no visuals table, which keeps a missing index
// apart from an empty one that gives 0. The connection is read-only and its own, so it sees what
// was really stored.
int indexRowCount(const fs::path& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM visuals", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        count = sqlite3_column_int(s, 0);
    // Finalizing a null statement does nothing, so this also holds after a failed prepare. It must
    // come before the close, which refuses while a statement is open.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return count;
}

// Directory iteration has no fixed order, so the names are sorted before tests compare them with a
// literal list. Subfolders appear by name but aren't entered.
std::vector<std::string> folderEntries(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// --- Opening ------------------------------------------------------------------

TEST(VisualLibrary, AFreshRootGetsTheMarkerTheFoldersAndTheIndex)
{
    // Declared before the library so that it is destroyed after it; the folder must outlive the
    // object that works in it.
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    // The whole content is compared, so a marker with a trailing newline would fail here.
    EXPECT_EQ(readFile(dir / "Velorama" / "Library Schema"), "composition-editor-v1-2026-08-11");
    for (const char* folder : {"Visuals", "Media", "Banks", "Cache", "Recovery"})
        EXPECT_TRUE(fs::is_directory(dir / "Velorama" / folder)) << folder;
    // Zero, not -1: the table exists already although nothing has been saved.
    EXPECT_EQ(indexRowCount(library.indexFile()), 0);
}

TEST(VisualLibrary, ALibraryOfAnotherLayoutIsSetAsideNotDeleted)
{
    // Three ways to mismatch: the right text with an extra newline, a different text, and an empty
    // string, which here means that the marker file is missing. The first shows that the
    // comparison is exact.
    for (const std::string& marker : {std::string("composition-editor-v1-2026-08-11\n"), std::string("other"), std::string()}) {
        TempDir dir;
        const fs::path root = dir / "Velorama";
        {
            // The inner scope ends this library before its files are changed underneath it.
            VisualLibrary library(root);
            library.saveVisual(userDocument(1, "Kept"));
        }
        fs::create_directory(root / "Library Backup 1");  // taken: the next free number is used
        // The empty case removes the file instead of writing an empty one.
        if (marker.empty()) fs::remove(root / "Library Schema");
        else writeFile(root / "Library Schema", marker);

        VisualLibrary library(root);
        // The root is reopened as a new, empty library, and the old document is found only in the
        // backup below.
        EXPECT_TRUE(library.loadVisuals().empty());
        EXPECT_EQ(readFile(root / "Library Schema"), "composition-editor-v1-2026-08-11");
        const fs::path backup = root / "Library Backup 2";
        EXPECT_TRUE(fs::exists(backup / "Visuals" / (lowerCaseIdentifier(fixedID(1)) + ".json"))) << marker;
        // The index moves along with the documents, so the backup is a complete library.
        EXPECT_TRUE(fs::exists(backup / "Library.sqlite3"));
    }
}

TEST(VisualLibrary, AMarkerThatCannotBeReadFailsOpeningAndTouchesNothing)
{
    TempDir dir;
    const fs::path root = dir / "Velorama";
    { VisualLibrary library(root); }
    fs::remove(root / "Library Schema");
    // A missing marker would lead to the library being set aside. A directory of the same name
    // exists but can't be read as text, and that has to stop the opening instead.
    fs::create_directory(root / "Library Schema");  // exists, but is no file to read
    const auto before = folderEntries(root);
    EXPECT_NE(failureText([&] { VisualLibrary library(root); }), "");
    // The same top-level names as before show that no backup folder was made and nothing was
    // moved.
    EXPECT_EQ(folderEntries(root), before);
}

TEST(VisualLibrary, ADamagedIndexIsMovedAsideAndMadeAgainFromTheFiles)
{
    // Noise replaces the whole database in one case; in the other only its start is spoiled and
    // the pages behind it remain.
    enum class Damage { randomBytes, overwrittenHeader };
    for (const Damage damage : {Damage::randomBytes, Damage::overwrittenHeader}) {
        TempDir dir;
        const fs::path root = dir / "Velorama";
        std::string first, second;
        {
            VisualLibrary library(root);
            library.saveVisual(userDocument(1, "One"));
            library.saveVisual(userDocument(2, "Two"));
            // The exact bytes are kept to show later that rebuilding the index only reads the
            // document files.
            first = readFile(library.visualFile(fixedID(1)));
            second = readFile(library.visualFile(fixedID(2)));
        }
        // A write-ahead log left beside the database could supply intact pages and hide the
        // damage. Removing a file that isn't there is no error.
        fs::remove(root / "Library.sqlite3-wal");
        fs::remove(root / "Library.sqlite3-shm");
        if (damage == Damage::randomBytes) {
            // The fixed seed gives the same bytes on every run.
            std::mt19937 random(7);
            std::string bytes(8192, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            writeFile(root / "Library.sqlite3", bytes);
        } else {
            std::string bytes = readFile(root / "Library.sqlite3");
            // The SQLite header takes the first 100 bytes, so the file no longer identifies itself
            // as a database.
            std::fill(bytes.begin(), bytes.begin() + 100, '\x5a');
            writeFile(root / "Library.sqlite3", bytes);
        }

        VisualLibrary library(root);
        // The damaged file is kept under a numbered name rather than overwritten.
        EXPECT_TRUE(fs::exists(root / "Library.sqlite3.corrupt-1"));
        // Both rows are back although neither document was saved again, so they can only come from
        // the JSON files.
        EXPECT_EQ(indexRowCount(library.indexFile()), 2);
        // "Two" was saved last and so has the later time. Name order alone would have put "One"
        // first.
        EXPECT_EQ(names(library.loadVisuals()), (std::vector<std::string>{"Two", "One"}));
        EXPECT_EQ(readFile(library.visualFile(fixedID(1))), first);
        EXPECT_EQ(readFile(library.visualFile(fixedID(2))), second);
    }
}

// --- Saving, deleting, listing --------------------------------------------------

TEST(VisualLibrary, SavedDocumentsListWithTheirNewTimeInSortedIndentedJson)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    VisualDocument document = userDocument(1, "Sky / Sea");
    // Taken before the save as a lower bound. The document's own time is 101, so the check shows
    // that saving replaced it with the current one.
    const double before = currentDocumentTime();
    const VisualDocument saved = library.saveVisual(document);
    EXPECT_GE(saved.modifiedAt, before);

    const auto listed = library.loadVisuals();
    ASSERT_EQ(listed.size(), 1u);
    // Compared with the returned document, not the one passed in, because only the returned one
    // carries the new time.
    EXPECT_EQ(listed[0], saved);

    // The file is named after the id, so the slash in the document's name never becomes part of a
    // path.
    const std::string text = readFile(dir / "Velorama" / "Visuals" / (lowerCaseIdentifier(document.id) + ".json"));
    // The line break and two spaces pin the indentation, and the spacing after the colon is part
    // of the format too.
    EXPECT_NE(text.find("\n  \"format\": \"local.velorama.visual\""), std::string::npos);
    // JSON also allows a slash to be written with a backslash before it; this search fails if the
    // writer does so.
    EXPECT_NE(text.find("Sky / Sea"), std::string::npos);
    // The positions rise in alphabetical order of the keys, at the top level and, with the canvas
    // sizes, inside the payload.
    EXPECT_LT(text.find("\"format\""), text.find("\"minimumReaderVersion\""));
    EXPECT_LT(text.find("\"minimumReaderVersion\""), text.find("\"payload\""));
    EXPECT_LT(text.find("\"canvasHeight\""), text.find("\"canvasWidth\""));
    // Saving also writes the preview picture and the index row.
    EXPECT_TRUE(fs::exists(library.pictureFile(document.id)));
    EXPECT_EQ(indexRowCount(library.indexFile()), 1);
}

TEST(VisualLibrary, ARefusedSaveWritesNothingAndAFailedOneLeavesTheOldFile)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    VisualDocument unnamed = userDocument(1, "Unnamed layer");
    // A layer without a name fails validation, and the empty folder below shows that the check
    // comes before any write.
    unnamed.layers[0].name = "";
    EXPECT_EQ(failureText([&] { library.saveVisual(unnamed); }), CompositionError::invalidLayer("").what());
    EXPECT_TRUE(folderEntries(library.visualsFolder()).empty());

    VisualDocument document = userDocument(2, "Version 1");
    library.saveVisual(document);
    const std::string v1 = readFile(library.visualFile(document.id));
    document.name = "Version 2";
    // NaN has no form in JSON, so this save fails although the new name is fine. The first version
    // must then still be on disk, byte for byte.
    document.createdAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(failureText([&] { library.saveVisual(document); }), "");
    EXPECT_EQ(readFile(library.visualFile(document.id)), v1);
    // One entry means that the failed save left no partial or temporary file behind.
    EXPECT_EQ(folderEntries(library.visualsFolder()), (std::vector<std::string>{lowerCaseIdentifier(document.id) + ".json"}));
}

TEST(VisualLibrary, DeletingRefusesBuiltInsAndRemovesTheRowEvenWithoutFiles)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    VisualDocument builtIn = library.saveVisual(userDocument(1, "Built in"));
    // Only the copy in memory changes; the stored file still says user. The refusal therefore
    // follows the origin of the document passed in.
    builtIn.origin = VisualDocumentOrigin::builtIn;
    EXPECT_EQ(failureText([&] { library.deleteVisual(builtIn); }),
              CompositionError::resourceLimitExceeded("built-in visuals cannot be deleted").what());
    EXPECT_TRUE(fs::exists(library.visualFile(builtIn.id)));

    const VisualDocument user = library.saveVisual(userDocument(2, "Mine"));
    // Both files are removed behind the library's back, so the delete finds only the index row and
    // has to finish without them.
    fs::remove(library.visualFile(user.id));
    fs::remove(library.pictureFile(user.id));
    library.deleteVisual(user);
    // The remaining row belongs to the refused built-in document.
    EXPECT_EQ(indexRowCount(library.indexFile()), 1);
}

TEST(VisualLibrary, ListingAdmitsOnlyReadableValidVisualFiles)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    const auto file = [](uint8_t n) { return lowerCaseIdentifier(fixedID(n)) + ".json"; };
    // Files 1 and 12 are the ones admitted. The others depart from a valid file in name, size,
    // kind, content or envelope, so each shows one reason for being left out.
    const Json valid = envelopeJson(userDocument(1, "Valid"));
    writeVisual(library, file(1), valid);

    writeVisual(library, lowerCaseIdentifier(fixedID(2)) + ".JSON", envelopeJson(userDocument(2, "Upper case")));
    writeVisual(library, ".hidden.json", envelopeJson(userDocument(3, "Hidden")));
    std::string large = envelopeJson(userDocument(4, "Too large")).dump();
    // One byte over 16 MiB (16777216). Spaces after the closing brace are still valid JSON, so the
    // size alone keeps the file out.
    large.resize(16777217, ' ');
    writeFile(library.visualsFolder() / file(4), large);
    Json bank = envelopeJson(userDocument(5, "Bank"));
    bank["format"] = "local.velorama.bank";
    writeVisual(library, file(5), bank);
    Json newer = envelopeJson(userDocument(6, "Needs reader 2"));
    // The reader version decides, not the format version: this file asks for reader 2 and is
    // skipped, while file 12 below has version 7 but reader 1 and is listed.
    newer["minimumReaderVersion"] = 2;
    writeVisual(library, file(6), newer);
    writeFile(dir / "outside.json", envelopeJson(userDocument(7, "Linked")).dump());
    // The link leads to a valid document outside the folder, so being a link is the only reason to
    // skip it.
    fs::create_symlink(dir / "outside.json", library.visualsFolder() / file(7));
    VisualDocument crowded = userDocument(8, "Crowded");
    // These come on top of the generated content, which makes at least 257 layers. Each gets its
    // own id and media path, so that the number of layers is what fails and not a duplicate.
    for (int i = 0; i < 256; ++i) {
        VisualLayer layer = samples::layerOf(VisualLayerKind::image, 1, "Picture " + std::to_string(i));
        layer.id = Uuid::random();
        layer.media = samples::sampleMedia("media/" + std::to_string(i) + ".png", 1, 0);
        crowded.layers.push_back(layer);
    }
    writeVisual(library, file(8), envelopeJson(crowded));
    VisualDocument cropped = userDocument(9, "Bad crop");
    // Each crop is possible alone, but together they take 1.4 of the width and leave nothing to
    // show.
    cropped.layers[0].cropLeft = 0.7;
    cropped.layers[0].cropRight = 0.7;
    writeVisual(library, file(9), envelopeJson(cropped));
    VisualDocument escaping = userDocument(10, "Escaping media");
    VisualLayer image = samples::layerOf(VisualLayerKind::image, 11, "Picture");
    // The path would climb out of the media folder.
    image.media = samples::sampleMedia("../x.png", 1, 0);
    escaping.layers.push_back(image);
    writeVisual(library, file(10), envelopeJson(escaping));
    Json later = envelopeJson(userDocument(12, "Version 7"));
    later["version"] = 7;
    writeVisual(library, file(12), later);
    // Text that can't be parsed is skipped too; it must not stop the listing of the other files.
    writeFile(library.visualsFolder() / file(13), "{ not json");

    // Newest first: file 12 has time 112 and file 1 has 101.
    EXPECT_EQ(names(library.loadVisuals()), (std::vector<std::string>{"Version 7", "Valid"}));
    // Listing also brings the index in step. Neither file was saved through the library, yet both
    // have rows now, and the refused ones have none.
    EXPECT_EQ(indexRowCount(library.indexFile()), 2);
}

TEST(VisualLibrary, EqualTimesListInNameOrderAndRetiredWorldsAreRenamedOnlyInMemory)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    VisualDocument b = userDocument(2, "B");
    VisualDocument a = userDocument(1, "A");
    VisualDocument newest = userDocument(3, "Newest", VisualSystemID("local.tolvik.velorama.visual.halation-garden"));
    // With equal times the name decides. "B" is written first, so the order of writing can't
    // produce the expected result by chance.
    a.modifiedAt = b.modifiedAt = 50;
    newest.modifiedAt = 60;
    // The file names aren't ids here, and the documents are listed all the same.
    writeVisual(library, "b.json", envelopeJson(b));
    writeVisual(library, "a.json", envelopeJson(a));
    writeVisual(library, "c.json", envelopeJson(newest));
    const std::string onDisk = readFile(library.visualsFolder() / "c.json");

    const auto listed = library.loadVisuals();
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Newest", "A", "B"}));
    // The layer comes back with a different world id from the one in its file, and the next check
    // shows that the file itself wasn't rewritten.
    EXPECT_EQ(listed[0].layers[0].visualSystemID, VisualSystemID("local.tolvik.velorama.visual.mercury-petals"));
    EXPECT_EQ(readFile(library.visualsFolder() / "c.json"), onDisk);
}

TEST(VisualLibrary, BanksAreReadFromTheirOwnEnvelopesNewestFirst)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    // Writes a bank with a chosen envelope, so that the format name and the required reader can be
    // varied separately.
    const auto bankFile = [&](const std::string& name, double modifiedAt, const std::string& format, int reader) {
        VisualBank bank;
        bank.id = Uuid::random();
        bank.name = name;
        bank.modifiedAt = modifiedAt;
        JsonWriter writer;
        writeJson(writer, FormatEnvelope<VisualBank>{format, 1, reader, bank});
        writeFile(library.banksFolder() / (name + ".json"), writer.text());
    };
    bankFile("Old", 1, "local.velorama.bank", 1);
    bankFile("New", 2, "local.velorama.bank", 1);
    // The two unsuitable files have the latest times. If either were let in, it would take the
    // first place and not go unnoticed at the end.
    bankFile("Visual", 3, "local.velorama.visual", 1);
    bankFile("Future", 4, "local.velorama.bank", 2);
    const auto banks = library.loadBanks();
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].name, "New");
    EXPECT_EQ(banks[1].name, "Old");
}

TEST(VisualLibrary, ClearingTheRecoverySessionRemovesOnlyItsFile)
{
    TempDir dir;
    VisualLibrary library(dir / "Velorama");
    // Called once with no session file present, which must not fail.
    library.clearRecoverySession();
    writeFile(library.recoveryFolder() / "Current Session.json", "{}");
    writeFile(library.recoveryFolder() / "Other.json", "{}");
    library.clearRecoverySession();
    EXPECT_EQ(folderEntries(library.recoveryFolder()), (std::vector<std::string>{"Other.json"}));
}

// --- Media ------------------------------------------------------------------------

struct ImportRig {
    // The library is built from this path, so the order of the two members matters: the folder is
    // made first and removed last.
    TempDir dir;
    VisualLibrary library{dir / "Velorama"};

    // A 4 by 4 picture with three bytes per pixel needs 48 bytes. The shade sets them all, so a
    // different shade gives different content and another digest.
    fs::path picture(const std::string& name, uint8_t shade)
    {
        const fs::path file = dir / "sources" / name;
        fs::create_directories(file.parent_path());
        testing::writePng(file, 4, 4, std::vector<uint8_t>(48, shade));
        return file;
    }
    // Filled in by hand for the pictures made above. The byte count is the real file size because
    // the import compares the two; tests alter it to provoke a refusal.
    static MediaInspection inspectionOf(const fs::path& file)
    {
        MediaInspection inspection;
        inspection.typeIdentifier = "image/png";
        inspection.pixelWidth = 4;
        inspection.pixelHeight = 4;
        inspection.byteCount = static_cast<int64_t>(fs::file_size(file));
        return inspection;
    }
    MediaReference import(const fs::path& file) { return library.importMedia(file, inspectionOf(file)); }
    // Lists folders as well as files, so a single stored picture gives two entries: its digest
    // folder and the file in it.
    std::vector<std::string> mediaEntries()
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(library.mediaFolder()))
            out.push_back(fs::relative(entry.path(), library.mediaFolder()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(VisualLibraryMedia, StoresEachContentOncePerNameUnderItsDigest)
{
    ImportRig rig;
    const fs::path source = rig.picture("Fog.png", 40);
    const MediaReference first = rig.import(source);
    // The second import of the same file returns an equal reference, and the entry list below
    // shows that it added no second copy.
    const MediaReference again = rig.import(source);
    EXPECT_EQ(first, again);
    const std::string digest = sha256OfMediaFile(source);
    EXPECT_EQ(first.sha256, digest);
    // The folder is named after the first 16 characters of the digest, while the reference keeps
    // the whole digest.
    EXPECT_EQ(first.relativePath, digest.substr(0, 16) + "/Fog.png");
    EXPECT_EQ(first.originalFilename, "Fog.png");
    EXPECT_EQ(first.frameCount, 1);
    EXPECT_EQ(first.durationSeconds, 0);

    // Same content under another name: it shares the digest folder but gets its own file. The
    // colon becomes a hyphen on disk, and the reference still remembers the name as it was.
    fs::copy_file(source, rig.dir / "sources" / "a:b.png");
    const MediaReference renamed = rig.import(rig.dir / "sources" / "a:b.png");
    EXPECT_EQ(renamed.relativePath, digest.substr(0, 16) + "/a-b.png");
    EXPECT_EQ(renamed.originalFilename, "a:b.png");
    EXPECT_EQ(rig.mediaEntries(), (std::vector<std::string>{digest.substr(0, 16), digest.substr(0, 16) + "/Fog.png",
                                                           digest.substr(0, 16) + "/a-b.png"}));
    EXPECT_EQ(readFile(rig.library.mediaFolder() / first.relativePath), readFile(source));
}

TEST(VisualLibraryMedia, NamesAreMadeSafe)
{
    EXPECT_EQ(sanitizedVisualMediaFilename("a:b.png"), "a-b.png");
    // Nothing usable is left of this name, so a fixed word takes its place.
    EXPECT_EQ(sanitizedVisualMediaFilename("::"), "media");
    // A run of unsuitable characters gives one hyphen, not one for each. The literal is split
    // before the c because the compiler would otherwise read it as part of the hex escape.
    EXPECT_EQ(sanitizedVisualMediaFilename("a::\\b\x01\x7f" "c"), "a-b-c");
    // The length is passed because a plain C string would end at the zero byte.
    EXPECT_EQ(sanitizedVisualMediaFilename(std::string("x\0y", 3)), "x-y");
    // A control character that takes two bytes in UTF-8 still becomes a single hyphen.
    EXPECT_EQ(sanitizedVisualMediaFilename("tab\u0085name"), "tab-name");
    // Cleaning leaves this name as it is; the check on the finished path has to refuse it, as the
    // next test shows.
    EXPECT_EQ(sanitizedVisualMediaFilename(".."), "..");
    // 240 user-perceived characters, not bytes: "é" written as e + combining accent counts once.
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "e\u0301";
    const std::string cut = sanitizedVisualMediaFilename(accented);
    // Each accented letter takes 3 bytes, one for the e and two for the accent, so 240 of the 300
    // remain as 720 bytes.
    EXPECT_EQ(cut.size(), 240u * 3);
}

TEST(VisualLibraryMedia, RefusesUnsafeNamesChangedSizesAndLinksLeavingNoTemporaryFile)
{
    ImportRig rig;
    // No file can be named "..", but a name that sanitises to it must never reach the media folder.
    try {
        validateMediaRelativePath(std::string(16, '0') + "/" + sanitizedVisualMediaFilename(".."));
        ADD_FAILURE() << "accepted";
    } catch (const CompositionError& error) {
        EXPECT_EQ(error.kind(), CompositionError::Case::invalidMediaPath);
    }

    const fs::path source = rig.picture("Sized.png", 90);
    MediaInspection inspection = ImportRig::inspectionOf(source);
    // One byte more than the file has, as if it had changed between inspection and import.
    inspection.byteCount += 1;
    EXPECT_EQ(failureText([&] { rig.library.importMedia(source, inspection); }),
              CompositionError::resourceLimitExceeded("media size changed during import").what());

    // The target is a good picture and the inspection matches it, so the link itself is the cause
    // of the refusal.
    fs::create_symlink(source, rig.dir / "sources" / "link.png");
    EXPECT_EQ(failureText([&] { rig.library.importMedia(rig.dir / "sources" / "link.png", ImportRig::inspectionOf(source)); }),
              MediaPipelineError(MediaPipelineError::Case::unreadable).what());
    // Not even an empty digest folder may remain after the refusals.
    EXPECT_TRUE(rig.mediaEntries().empty());
}

TEST(VisualLibraryMedia, ADamagedStoredCopyIsReplaced)
{
    ImportRig rig;
    const fs::path source = rig.picture("Damaged.png", 120);
    const std::string digest = sha256OfMediaFile(source);
    const fs::path stored = rig.library.mediaFolder() / digest.substr(0, 16) / "Damaged.png";
    fs::create_directories(stored.parent_path());
    // A file already stands at the very path the import will choose, but with other content.
    // Finding the path taken is therefore not enough to skip the copy.
    writeFile(stored, "half a picture");
    const MediaReference reference = rig.import(source);
    EXPECT_EQ(readFile(stored), readFile(source));
    EXPECT_EQ(reference.sha256, digest);
    // The digest folder and the picture, with no leftover of the replacement.
    EXPECT_EQ(rig.mediaEntries().size(), 2u);
}

// --- Preview pictures -------------------------------------------------------------

TEST(VisualThumbnail, WritesA960By540HeicThatDecodes)
{
    TempDir dir;
    const fs::path file = dir / "picture.heic";
    writeVisualThumbnail(userDocument(1, "Bass", VisualSystemID::bassReactor()), file);
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_file(context, file.c_str(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_width(handle), 960);
    EXPECT_EQ(heif_image_handle_get_height(handle), 540);
    heif_image* image = nullptr;
    // Reading the file only parses its structure. This call decodes the pixels, so it is what
    // shows that the picture can really be displayed.
    EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

TEST(VisualThumbnail, WorldsWithAMotifDrawItAndOthersDrawDotsSeededByTheirIdentity)
{
    const auto picture = [](const VisualDocument& d) { return drawVisualThumbnail(d); };
    VisualDocument noLayers = userDocument(1, "Empty");
    // Without a layer there is no world to take a motif from, so the picture falls back to dots.
    noLayers.layers.clear();
    VisualDocument otherId = noLayers;
    otherId.id = fixedID(2);
    const auto bass = picture(userDocument(3, "Bass", VisualSystemID::bassReactor()));
    const auto dots = picture(noLayers);
    EXPECT_EQ(bass.size(), 960u * 540 * 3);
    EXPECT_NE(bass, dots);
    // Only the id differs between the two documents, so it must be what places the dots. The next
    // line shows that the same id gives the same picture again.
    EXPECT_NE(dots, picture(otherId));
    EXPECT_EQ(dots, picture(noLayers));
    // A motif depends on the world alone, not on the document.
    EXPECT_EQ(bass, picture(userDocument(4, "Bass again", VisualSystemID::bassReactor())));
    // The circles are centred: the middle row is symmetric about the centre.
    const auto at = [&](int x, int y) { return bass[(size_t(y) * 960 + x) * 3 + 1]; };
    // Compares the green byte, the second of three, at two distances from the centre: the pixel at
    // x 508, y 270 starts at byte 779124, so 779125 is read. Different values mean that something
    // is drawn there, which keeps the symmetry check below from passing on a flat area.
    EXPECT_NE(at(480 + 28, 270), at(480 + 40, 270));
    EXPECT_EQ(at(480 + 28, 270), at(480 - 28, 270));
    // The background glow is dark blue-violet at the edges, never black.
    EXPECT_GT(bass[2], 0);
}

} // namespace
} // namespace velorama
