/*
 * Checks how media files get into the library: import takes a file from outside, inspects it and
 * stores it under owner, checksum and name, while install takes a file with a ready-made asset and
 * stores it only if the two agree. Tests write small images, movies or sparse files into a folder
 * outside the library, call the waiting form of a method, then compare the returned asset, the
 * stored bytes and the folder listing. Failures are compared as whole error values, and a refused
 * file must leave the library as it was. The last tests cover callback order and the clean-up done
 * when a library is constructed.
 */
#include "craft/persistence/CraftMediaLibrary.h"

#include "composition/model/CompositionError.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaCopy.h"
#include "platform/MainExecutor.h"
#include "platform/Sha256.h"
#include "support/GifWriter.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedXdgHome;
using testing::TempDir;
using testing::writeFile;

// Owner folders are lower-case while Uuid::toString is not, so expected paths go through here. The
// cast matters because std::tolower is undefined for negative values, which a plain char above 127
// may have.
std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The library's inspector is wrapped to count its calls, which lets a test tell a refusal made
// before inspection from one made after it. The counter is declared before the library so that it
// exists for as long as the inspector can be called, and it is atomic so that the inspector may
// run on another thread. Passing no root makes the library use its default place, which lies
// inside the temporary home.
struct Fixture {
    ScopedXdgHome home;
    TempDir outside;
    MainExecutor main;
    std::atomic<int> inspections{0};
    CraftMediaLibrary library{main, std::nullopt, [this](const fs::path& file) {
                                  ++inspections;
                                  return MediaInspection::inspect(file);
                              }};
};

// Runs the call and hands back the error if it has exactly the wanted type or derives from it. No
// error and an error of another type both give an empty optional, so a comparison with an expected
// error fails in either case.
template <class Error> std::optional<Error> errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

TEST(CraftMediaLibrary, ImportStoresTheFileUnderOwnerAndChecksumWithTheInspectedFacts)
{
    Fixture f;
    EXPECT_EQ(f.library.root(), f.home.root().path() / "data/Velorama/Craft/Media");
    const auto red = f.outside / "red.png";
    testing::writeSolidPng(red, 40, 30, 255);
    const Uuid owner = Uuid::random();
    const auto imported = f.library.importMediaAndWait(red, owner);

    const std::string content = readFile(red);
    // The folder name below uses the first 16 of the 64 hex digits, while the asset keeps the
    // whole checksum.
    const std::string sha = Sha256::hex(Sha256::digest(content));
    const auto& asset = imported.asset;
    EXPECT_EQ(asset.relativePath, lower(owner.toString()) + "/" + sha.substr(0, 16) + "/red.png");
    EXPECT_EQ(imported.localURL, f.library.root() / asset.relativePath);
    EXPECT_EQ(readFile(imported.localURL), content);
    EXPECT_EQ(asset.sha256, sha);
    EXPECT_EQ(asset.byteCount, int64_t(content.size()));
    EXPECT_EQ(asset.originalFilename, "red.png");
    EXPECT_EQ(asset.typeIdentifier, "image/png");
    EXPECT_EQ(asset.pixelWidth, 40);
    EXPECT_EQ(asset.pixelHeight, 30);
    EXPECT_EQ(asset.frameCount, 1);
    // A still image has no length, but its zero is still written on the 60000 timescale that the
    // other media use.
    EXPECT_EQ(asset.duration, (CraftTime{0, 60000}));
    EXPECT_FALSE(asset.hasAlpha);
    EXPECT_EQ(asset.orientation, CraftMediaOrientation::identity);
    EXPECT_EQ(asset.isMirrored, false);
    EXPECT_EQ(asset.hasAudio, false);
    EXPECT_EQ(asset.nominalFrameRate, std::nullopt);
    // The asset gets an id of its own; the owner shows up in the path instead.
    EXPECT_NE(asset.id, owner);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(testing::namesIn(imported.localURL.parent_path()), std::vector<std::string>{"red.png"});
}

TEST(CraftMediaLibrary, AnimatedGifsGetTheirFramesAndADurationOnTheGrid)
{
    Fixture f;
    // GIF delays are given in hundredths of a second, so three frames of 7 last 0.21 s, which is
    // 12600 ticks at a timescale of 60000.
    const auto bytes = testing::gifBytes(16, 8, {{7}, {7}, {7}});  // 3 × 0.07 s
    writeFile(f.outside / "spin.gif", std::string(bytes.begin(), bytes.end()));
    const auto asset = f.library.importMediaAndWait(f.outside / "spin.gif", Uuid::random()).asset;
    EXPECT_EQ(asset.typeIdentifier, "image/gif");
    EXPECT_EQ(asset.frameCount, 3);
    EXPECT_EQ(asset.duration, CraftTime::fromSeconds(0.21));
    EXPECT_EQ(asset.duration.timescale, 60000);
}

TEST(CraftMediaLibrary, MoviesGetTheirTypeRotationAudioAndFrameRate)
{
    Fixture f;
    // True if the command ran and exited with 0. Error output is dropped, and -nostdin stops
    // ffmpeg from reading the test's own input.
    const auto ffmpeg = [](const std::string& arguments) {
        return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " 2>/dev/null").c_str()) == 0;
    };
    const auto plain = f.outside / "clip.mp4";
    const auto turned = f.outside / "turned.mov";
    // This first command doubles as the probe for ffmpeg: if it fails the test is skipped, whereas
    // a failure of the second one below counts as a real failure.
    if (!ffmpeg("-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                "-c:v mpeg4 -c:a aac -shortest " + plain.string()))
        GTEST_SKIP() << "no ffmpeg command";
    // Copies the video stream without encoding it again, drops the sound and adds a rotation tag.
    // The stored frames therefore stay 64 by 48, and only the metadata says that they are to be
    // turned.
    ASSERT_TRUE(ffmpeg("-i " + plain.string() + " -an -c copy -metadata:s:v:0 rotate=90 " + turned.string()));

    const auto movie = f.library.importMediaAndWait(plain, Uuid::random()).asset;
    EXPECT_EQ(movie.typeIdentifier, "video/mp4");
    EXPECT_EQ(movie.pixelWidth, 64);
    EXPECT_EQ(movie.pixelHeight, 48);
    EXPECT_EQ(movie.frameCount, 1);  // not reported for movies
    EXPECT_EQ(movie.duration.timescale, 60000);
    // The container's length depends on whole audio and video frames, so it is close to one second
    // but need not be exact.
    EXPECT_NEAR(movie.duration.seconds(), 1, 0.1);
    // Converting to seconds and back must give the same value, which holds when the duration
    // already sits on the tick grid.
    EXPECT_EQ(movie.duration, CraftTime::fromSeconds(movie.duration.seconds()));
    EXPECT_EQ(movie.hasAudio, true);
    ASSERT_TRUE(movie.nominalFrameRate);
    EXPECT_NEAR(*movie.nominalFrameRate, 30, 1e-6);

    const auto rotated = f.library.importMediaAndWait(turned, Uuid::random()).asset;
    EXPECT_EQ(rotated.typeIdentifier, "video/quicktime");
    EXPECT_EQ(rotated.orientation, CraftMediaOrientation::clockwise90);
    // A quarter turn swaps the sides: the stored height of 48 becomes the displayed width.
    EXPECT_EQ(rotated.pixelWidth, 48);  // as displayed
    EXPECT_EQ(rotated.hasAudio, false);
}

TEST(CraftMediaLibrary, TheSameFileIsStoredOncePerOwnerAndAnotherFileOfThatNameElsewhere)
{
    Fixture f;
    testing::writeSolidPng(f.outside / "red.png", 8, 8, 255);
    const Uuid owner = Uuid::random();
    const auto first = f.library.importMediaAndWait(f.outside / "red.png", owner);
    const auto second = f.library.importMediaAndWait(f.outside / "red.png", owner);
    EXPECT_EQ(first.asset.relativePath, second.asset.relativePath);
    // Both imports point at one stored file, yet each returns a separate asset with a new id, so
    // two assets can share a relativePath.
    EXPECT_NE(first.asset.id, second.asset.id);
    EXPECT_EQ(testing::namesIn(first.localURL.parent_path()), std::vector<std::string>{"red.png"});

    const Uuid other = Uuid::random();
    const auto third = f.library.importMediaAndWait(f.outside / "red.png", other);
    // The owner is part of the path, so equal bytes are stored once more for another owner.
    EXPECT_NE(third.localURL, first.localURL);
    EXPECT_EQ(readFile(third.localURL), readFile(first.localURL));

    // Changing the colour from 255 to 254 changes the checksum and so the folder below the owner.
    // The name can stay red.png without a clash, and both files share the same owner folder two
    // levels up.
    testing::writeSolidPng(f.outside / "red.png", 8, 8, 254);  // same name, other bytes
    const auto fourth = f.library.importMediaAndWait(f.outside / "red.png", owner);
    EXPECT_NE(fourth.localURL.parent_path(), first.localURL.parent_path());
    EXPECT_EQ(fourth.localURL.parent_path().parent_path(), first.localURL.parent_path().parent_path());
}

TEST(CraftMediaLibrary, AnotherFileAtTheStoredPlaceFailsTheImportAndIsKept)
{
    Fixture f;
    testing::writeSolidPng(f.outside / "red.png", 8, 8, 255);
    const Uuid owner = Uuid::random();
    const auto first = f.library.importMediaAndWait(f.outside / "red.png", owner);
    // The path is derived from the checksum of the source, so a second import arrives at this same
    // file. Finding other bytes there, it must report a failure and not overwrite them.
    writeFile(first.localURL, "tampered");
    const auto error = errorOf<CraftError>([&] { f.library.importMediaAndWait(f.outside / "red.png", owner); });
    EXPECT_EQ(error, CraftError::archiveFailure());
    EXPECT_EQ(readFile(first.localURL), "tampered");
}

TEST(CraftMediaLibrary, StoredNamesAreSanitised)
{
    Fixture f;
    struct Case {
        std::string name;
        std::string stored;
    };
    // The long name has 246 + 4 = 250 bytes, which the file system accepts, and the cut to 220
    // characters takes the extension with it. The last name has no extension to begin with. The
    // type is still image/png for both, so it can't rest on the extension of the stored name, and
    // originalFilename keeps the name as it was given.
    const Case cases[] = {
        {"a:b\\c.png", "a-b-c.png"},
        {std::string(246, 'n') + ".png", std::string(220, 'n')},  // a file name holds at most 255 bytes
        {"\x01\x02\x03", "media"},
    };
    for (const auto& c : cases) {
        testing::writeSolidPng(f.outside / c.name, 4, 4, 9);
        const auto imported = f.library.importMediaAndWait(f.outside / c.name, Uuid::random());
        EXPECT_EQ(imported.localURL.filename().string(), c.stored);
        EXPECT_EQ(imported.asset.originalFilename, c.name);
        EXPECT_EQ(imported.asset.typeIdentifier, "image/png");
    }
    // A legal file name on disk, but sanitising drops the trailing zero-width space and leaves
    // "..", which would step out of the checksum folder. The path check that follows has to catch
    // it, and its error carries the whole path, from the owner to the two dots.
    const std::string dots = "..\u200B";
    testing::writeSolidPng(f.outside / dots, 4, 4, 9);
    const Uuid owner = Uuid::random();
    const auto error = errorOf<CraftError>([&] { f.library.importMediaAndWait(f.outside / dots, owner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CraftError::Kind::invalidMediaPath);
    EXPECT_TRUE(error->text().ends_with("/..")) << error->text();
    EXPECT_TRUE(error->text().starts_with(lower(owner.toString()) + "/"));
}

TEST(CraftMediaLibrary, LinksSpecialFilesAndUnknownTypesAreUnreadable)
{
    Fixture f;
    testing::writeSolidPng(f.outside / "red.png", 4, 4, 1);
    fs::create_symlink(f.outside / "red.png", f.outside / "link.png");
    // Opening a FIFO for reading normally blocks until a writer appears, so an import that opened
    // this one before looking at its file type could hang the test.
    ASSERT_EQ(::mkfifo((f.outside / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"link.png", "pipe.png"}) {
        const auto error =
            errorOf<MediaPipelineError>([&] { f.library.importMediaAndWait(f.outside / name, Uuid::random()); });
        EXPECT_EQ(error, MediaPipelineError(MediaPipelineError::Case::unreadable)) << name;
    }
    writeFile(f.outside / "notes.txt", "not media");
    const auto unsupported =
        errorOf<MediaPipelineError>([&] { f.library.importMediaAndWait(f.outside / "notes.txt", Uuid::random()); });
    EXPECT_EQ(unsupported, MediaPipelineError(MediaPipelineError::Case::unsupported));
    // None of the refused imports may leave even an owner folder behind.
    EXPECT_EQ(testing::namesIn(f.library.root()), std::vector<std::string>{});
}

TEST(CraftMediaLibrary, OneGibibyteImportsAndOneByteMoreIsTooLarge)
{
    Fixture f;
    // The file is sparse, so its size can pass the limit without that much data being written. One
    // byte over the import limit is refused by the library itself, with the file's name in the
    // message.
    testing::writeSparsePng(f.outside / "big.png", CraftMediaLibrary::importByteLimit + 1);
    const auto error = errorOf<CraftError>([&] { f.library.importMediaAndWait(f.outside / "big.png", Uuid::random()); });
    EXPECT_EQ(error, CraftError::resourceLimit("big.png is too large"));

    // This larger size also passes the inspection's own limit. That error is the one that comes
    // out, unchanged and of another type, so the inspection's check comes before the import limit.
    testing::writeSparsePng(f.outside / "big.png", int64_t(mediaByteLimit) + 1);
    const auto inspected =
        errorOf<CompositionError>([&] { f.library.importMediaAndWait(f.outside / "big.png", Uuid::random()); });
    EXPECT_EQ(inspected, CompositionError::resourceLimitExceeded("media is too large"));

    // Exactly the limit is still accepted: the bound is inclusive.
    testing::writeSparsePng(f.outside / "big.png", CraftMediaLibrary::importByteLimit);
    const auto imported = f.library.importMediaAndWait(f.outside / "big.png", Uuid::random());
    EXPECT_EQ(imported.asset.byteCount, CraftMediaLibrary::importByteLimit);
    EXPECT_EQ(fs::file_size(imported.localURL), uint64_t(CraftMediaLibrary::importByteLimit));
    fs::remove(imported.localURL);
}

// Describes the file truthfully, so that a test can then falsify one field at a time. The file
// must be an image for which inspection reports width, height and frame count, since those
// optionals are read without a check. The original name is fixed, which is why the errors expected
// from install name original.png whatever the file is called.
CraftMediaAsset assetFor(const fs::path& file, const std::string& relativePath)
{
    CraftMediaAsset asset;
    asset.id = Uuid::random();
    asset.relativePath = relativePath;
    asset.originalFilename = "original.png";
    asset.typeIdentifier = "image/png";
    asset.byteCount = int64_t(fs::file_size(file));
    const auto inspection = MediaInspection::inspect(file);
    asset.pixelWidth = *inspection.pixelWidth;
    asset.pixelHeight = *inspection.pixelHeight;
    asset.frameCount = *inspection.frameCount;
    asset.sha256 = sha256OfFile(file);
    return asset;
}

TEST(CraftMediaLibrary, InstallChecksThePackagesFileAgainstItsAsset)
{
    Fixture f;
    const auto file = f.outside / "extracted.png";
    testing::writeSolidPng(file, 12, 10, 77);
    const auto asset = assetFor(file, "owner/abcdef0123456789/pic.png");

    const auto missing = CraftError::missingMedia("original.png");
    struct Case {
        const char* what;
        std::function<void(CraftMediaAsset&)> change;
        // Whether the refusal comes after the inspection has run. A wrong size is found without
        // it; wrong dimensions, frame count or checksum are found with one inspection.
        bool inspected;
    };
    // Each change makes exactly one field disagree with the file. The checksum case swaps its
    // first digit for another valid hex digit, so it is still well formed and differs only in
    // value.
    const Case cases[] = {
        {"one byte short", [](CraftMediaAsset& a) { a.byteCount += 1; }, false},
        {"another width", [](CraftMediaAsset& a) { a.pixelWidth += 1; }, true},
        {"another frame count", [](CraftMediaAsset& a) { a.frameCount = 2; }, true},
        {"another checksum", [](CraftMediaAsset& a) { a.sha256[0] = a.sha256[0] == 'a' ? 'b' : 'a'; }, true},
    };
    for (const auto& c : cases) {
        CraftMediaAsset changed = asset;
        c.change(changed);
        // The counter runs on over all cases, so what matters is the difference made by this one
        // call.
        const int before = f.inspections;
        EXPECT_EQ(errorOf<CraftError>([&] { f.library.installMediaAndWait(file, changed); }), missing) << c.what;
        EXPECT_EQ(f.inspections - before, c.inspected ? 1 : 0) << c.what;
    }
    fs::create_symlink(file, f.outside / "link.png");
    EXPECT_EQ(errorOf<CraftError>([&] { f.library.installMediaAndWait(f.outside / "link.png", asset); }), missing);
    // The text file is given the very size the asset states. It gets past the size check that way
    // and is refused for its type.
    writeFile(f.outside / "notes.txt", std::string(size_t(asset.byteCount), 't'));  // no media type
    EXPECT_EQ(errorOf<CraftError>([&] { f.library.installMediaAndWait(f.outside / "notes.txt", asset); }), missing);
    // A file that claims a type it does not hold fails in the inspection, whose error passes unchanged.
    writeFile(f.outside / "fake.png", std::string(size_t(asset.byteCount), 't'));
    EXPECT_EQ(errorOf<MediaPipelineError>([&] { f.library.installMediaAndWait(f.outside / "fake.png", asset); }),
              MediaPipelineError(MediaPipelineError::Case::unreadable));
    // After all these refusals nothing may stand at the destination.
    EXPECT_FALSE(fs::exists(f.library.root() / asset.relativePath));

    CraftMediaAsset unsafe = asset;
    // The file itself is good here, so the refusal comes from the path alone, and the error quotes
    // that path.
    unsafe.relativePath = "../escape.png";
    EXPECT_EQ(errorOf<CraftError>([&] { f.library.installMediaAndWait(file, unsafe); }),
              CraftError::invalidMediaPath("../escape.png"));

    f.library.installMediaAndWait(file, asset);
    const auto stored = f.library.root() / asset.relativePath;
    EXPECT_EQ(readFile(stored), readFile(file));
    EXPECT_EQ(testing::namesIn(stored.parent_path()), std::vector<std::string>{"pic.png"});
    // Installing again is not an error: matching bytes at the destination count as already
    // installed.
    f.library.installMediaAndWait(file, asset);  // the same bytes already there
    EXPECT_EQ(readFile(stored), readFile(file));
}

TEST(CraftMediaLibrary, InstallNeverVouchesForOtherBytesAtTheDestination)
{
    Fixture f;
    const auto file = f.outside / "extracted.png";
    testing::writeSolidPng(file, 12, 10, 77);
    const auto asset = assetFor(file, "victim/0123456789abcdef/photo.png");
    const auto stored = f.library.root() / asset.relativePath;
    fs::create_directories(stored.parent_path());
    // The asset and the incoming file agree with each other, but the place is already taken by
    // different content. Install must compare what is stored there, neither overwriting it nor
    // reporting success just because a file exists.
    writeFile(stored, "the other document's bytes");
    EXPECT_EQ(errorOf<CraftError>([&] { f.library.installMediaAndWait(file, asset); }),
              CraftError::missingMedia("original.png"));
    EXPECT_EQ(readFile(stored), "the other document's bytes");
}

TEST(CraftMediaLibrary, LocalURLsStayInsideTheRootWhetherOrNotTheFileExists)
{
    Fixture f;
    CraftMediaAsset asset;
    asset.relativePath = "owner/0011/a.png";
    // No such file was ever created. The method works out a location and checks the form of the
    // path, not the presence of the file.
    EXPECT_EQ(f.library.localURLAndWait(asset), f.library.root() / "owner/0011/a.png");
    // The three forms climb out of the root, replace it (joining an absolute path with operator/
    // discards the left side) and hold an empty component.
    for (const char* bad : {"owner/../../x.png", "/etc/passwd", "a//b"}) {
        asset.relativePath = bad;
        EXPECT_EQ(errorOf<CraftError>([&] { f.library.localURLAndWait(asset); }), CraftError::invalidMediaPath(bad));
    }
}

TEST(CraftMediaLibrary, CompletionsArriveOnTheMainExecutorInCallOrder)
{
    Fixture f;
    testing::writeSolidPng(f.outside / "a.png", 4, 4, 1);
    // Needs no lock: the callbacks run on the main executor, which this same thread pumps below.
    std::vector<std::string> order;
    f.library.importMedia(f.outside / "a.png", Uuid::random(), [&](CraftOutcome<CraftImportedMedia> outcome) {
        EXPECT_TRUE(f.main.isMainThread());
        order.push_back(outcome.value ? "import" : "import failed");
    });
    f.library.importMedia(f.outside / "none.png", Uuid::random(), [&](CraftOutcome<CraftImportedMedia> outcome) {
        order.push_back(outcome.error ? "missing failed" : "missing imported");
    });
    CraftMediaAsset asset;
    // Nothing is stored at this path, yet a URL is expected. The call is also the cheapest of the
    // three and must still be reported last, after the failed import before it.
    asset.relativePath = "x/y.png";
    f.library.localURL(asset, [&](CraftOutcome<fs::path> outcome) { order.push_back(outcome.value ? "url" : "no url"); });
    ASSERT_TRUE(testing::pumpUntil(f.main, [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"import", "missing failed", "url"}));
}

TEST(CraftMediaLibrary, ANewLibraryRemovesOldTemporaryCopiesOnly)
{
    ScopedXdgHome home;
    MainExecutor main;
    const fs::path root = home.root().path() / "media";
    const fs::path folder = root / "owner/0123456789abcdef";
    fs::create_directories(folder);
    // Temporary names are a dot, an upper-case UUID and .import or .install. The lower-case
    // variant is old enough to go but does not match that form, so it has to stay.
    const std::string id = Uuid::random().toString();
    const std::string oldImport = "." + id + ".import";
    const std::string oldInstall = "." + Uuid::random().toString() + ".install";
    const std::string young = "." + Uuid::random().toString() + ".import";
    const std::string lowerCase = "." + lower(id) + ".import";
    for (const auto& name : {oldImport, oldInstall, young, lowerCase, std::string("keep.png")}) writeFile(folder / name, "x");
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // Two minutes back is old enough for removal. The file called young is left out and keeps its
    // present time, so only its age protects it.
    for (const auto& name : {oldImport, oldInstall, lowerCase, std::string("keep.png")}) testing::setModified(folder / name, now - 120);
    // Constructing the library is what triggers the clean-up; no method is called before the
    // folder is read.
    CraftMediaLibrary library(main, root);
    auto expected = std::vector<std::string>{young, lowerCase, "keep.png"};
    // The names hold random UUIDs, so their order is not known beforehand and is brought in line
    // with the sorted listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::namesIn(folder), expected);
}

} // namespace
} // namespace velorama
