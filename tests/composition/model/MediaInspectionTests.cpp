/*
 * Tests the facts that media inspection reports for still pictures, animations and videos, and the
 * errors it gives for files it refuses. Most tests write a small file into a temporary directory,
 * run it through the local inspect helper, which turns a result or an exception into one Outcome
 * value, and compare that through expectInspection or expectFailure. Limits are probed at the last
 * accepted value and the first refused one. Later tests cover the asynchronous MediaInspector,
 * which delivers its results when the main executor is pumped, and the plain functions for frame
 * delays, frame lookup and dimension checks.
 */
#include "composition/model/CompositionError.h"
#include "composition/model/MediaInspection.h"
#include "platform/Localization.h"
#include "platform/MainExecutor.h"
#include "support/AllocationCounter.h"
#include "support/GifWriter.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <variant>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using Case = MediaPipelineError::Case;

// Replaces any earlier content, so loops can reuse one file name for each case. The stream closes
// on return, so the bytes are in the file before a test inspects it.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // The empty braces make a default iterator, which marks the end of the stream. A file that
    // can't be opened therefore gives an empty vector.
    return {std::istreambuf_iterator<char>(file), {}};
}

// The inspection, or the pipeline error's case, or the text of another error.
using Outcome = std::variant<MediaInspection, Case, std::string>;

Outcome inspect(const fs::path& path)
{
    try {
        // The pipeline error is caught ahead of the general one so that its case survives; the
        // second handler keeps only the text.
        return MediaInspection::inspect(path);
    } catch (const MediaPipelineError& e) {
        return e.kind();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// A failure is recorded without ending the test, and the default inspection returned then lets the
// caller carry on with its own comparisons.
MediaInspection expectInspection(const fs::path& path)
{
    const Outcome outcome = inspect(path);
    if (const auto* failure = std::get_if<Case>(&outcome)) {
        ADD_FAILURE() << "failed with " << MediaPipelineError(*failure).what();
    } else if (const auto* text = std::get_if<std::string>(&outcome)) {
        ADD_FAILURE() << "failed with " << *text;
    } else {
        return std::get<MediaInspection>(outcome);
    }
    return {};
}

void expectFailure(const fs::path& path, Case expected)
{
    const Outcome outcome = inspect(path);
    const auto* failure = std::get_if<Case>(&outcome);
    // The assertion leaves only this helper, so the calling test goes on to its next file. When no
    // case is present the message shows the other error's text, or "inspected" if the file was
    // accepted.
    ASSERT_TRUE(failure) << (std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "inspected");
    EXPECT_EQ(*failure, expected) << MediaPipelineError(*failure).what();
}

// A small real JPEG whose frame header is patched to the given size, with an
// EXIF orientation when one is given.
std::vector<uint8_t> jpegBytes(uint16_t width, uint16_t height, std::optional<int> orientation)
{
    // Only 8 by 8 grey pixels are encoded, so the file stays tiny even when its header claims 3000
    // by 4000.
    std::vector<uint8_t> bytes = testing::jpegPictureBytes(8, 8, std::vector<uint8_t>(8 * 8 * 3, 128), orientation);
    // The scan starts behind the two-byte start marker, and the bound keeps the last byte written,
    // i + 8, inside the buffer.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // After the marker come two length bytes and one precision byte, so height sits at
            // offset 5 and width at 7, high byte first. A height of 4000 is 0x0FA0 and is stored
            // as 0F A0.
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            break;
        }
    }
    return bytes;
}

bool runFfmpeg(const std::string& arguments)
{
    // The arguments reach the shell as they stand, so paths in them must not contain spaces. -y
    // allows overwriting, and -nostdin keeps ffmpeg from waiting on the terminal.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " 2>/dev/null";
    // A missing ffmpeg also lands here as false, because the shell then exits with a nonzero
    // status.
    return std::system(command.c_str()) == 0;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and file names can't clash between tests.
class MediaInspectionFiles : public ::testing::Test {
protected:
    void SetUp() override { clearStringTable(); }
    testing::TempDir dir;
    fs::path file(const std::string& name) const { return dir.path() / name; }
};

TEST_F(MediaInspectionFiles, PngHeadersAreHeldToTheLimits)
{
    // This is the largest accepted shape on both counts: the side is exactly 16384 and the area is
    // 16384 × 2048 = 2^25 pixels.
    writeBytes(file("wide.png"), testing::pngHeaderBytes(16384, 2048));
    const MediaInspection wide = expectInspection(file("wide.png"));
    EXPECT_EQ(wide.kind, VisualLayerKind::image);
    EXPECT_EQ(wide.typeIdentifier, "image/png");
    EXPECT_EQ(wide.pixelWidth, 16384);
    EXPECT_EQ(wide.pixelHeight, 2048);
    EXPECT_EQ(wide.frameCount, 1);
    EXPECT_FALSE(wide.duration);
    EXPECT_FALSE(wide.hasAlpha);
    EXPECT_EQ(wide.byteCount, int64_t(fs::file_size(file("wide.png"))));
    EXPECT_FALSE(wide.nominalFrameRate);

    // Named apart from the Case alias, which a local struct of the same name would hide and which
    // the last field needs.
    struct Case2 {
        uint32_t width, height;
        Case expected;
    };
    // The first row breaks only the area limit, by 16384 pixels, and the second only the side
    // limit. A zero side counts as unreadable rather than too large. The last row's area, 4 ×
    // 10^12, doesn't fit in 32 bits, so a wrapped product could look small.
    for (const auto& c : {Case2{16384, 2049, Case::dimensionsTooLarge}, Case2{16385, 1, Case::dimensionsTooLarge},
                          Case2{0, 5, Case::unreadable}, Case2{2000000, 2000000, Case::dimensionsTooLarge}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        writeBytes(file("size.png"), testing::pngHeaderBytes(c.width, c.height));
        expectFailure(file("size.png"), c.expected);
    }

    // Alpha from the colour type or from a transparency chunk.
    const std::tuple<uint8_t, bool, bool> alphaCases[] = {{6, false, true}, {2, true, true}, {3, true, true}, {3, false, false}};
    // Colour type 6 stores alpha with each pixel and needs no extra chunk. Types 2 and 3 have none
    // of their own, and the two rows for type 3 show that the tRNS chunk alone makes the
    // difference.
    for (const auto& [colourType, tRNS, alpha] : alphaCases) {
        writeBytes(file("alpha.png"), testing::pngHeaderBytes(4, 4, colourType, tRNS));
        EXPECT_EQ(expectInspection(file("alpha.png")).hasAlpha, alpha) << int(colourType) << " " << tRNS;
    }

    // The bytes decide the type, whatever the name says.
    writeBytes(file("actually-png.gif"), testing::pngHeaderBytes(10, 20));
    EXPECT_EQ(expectInspection(file("actually-png.gif")).typeIdentifier, "image/png");
}

TEST_F(MediaInspectionFiles, JpegOrientationSwapsTheSides)
{
    // Orientations 5, 6 and 8 include a quarter turn, so the stored 3000 by 4000 is reported as
    // 4000 by 3000. Orientation 3 is a half turn and leaves the sides as they are, as does a file
    // without EXIF.
    const std::tuple<std::optional<int>, int64_t, int64_t> cases[] = {
        {6, 4000, 3000}, {8, 4000, 3000}, {5, 4000, 3000}, {3, 3000, 4000}, {1, 3000, 4000}, {std::nullopt, 3000, 4000}};
    for (const auto& [orientation, width, height] : cases) {
        SCOPED_TRACE(orientation.value_or(0));
        writeBytes(file("photo.jpg"), jpegBytes(3000, 4000, orientation));
        const MediaInspection photo = expectInspection(file("photo.jpg"));
        EXPECT_EQ(photo.typeIdentifier, "image/jpeg");
        EXPECT_EQ(photo.pixelWidth, width);
        EXPECT_EQ(photo.pixelHeight, height);
        // For photos the turn shows only in the swapped sides. The rotation and mirror fields stay
        // at their neutral values, unlike for the rotated videos further down.
        EXPECT_EQ(photo.rotationQuarterTurns, 0);
        EXPECT_FALSE(photo.isMirrored);
        EXPECT_FALSE(photo.hasAlpha);
    }
}

TEST_F(MediaInspectionFiles, GifFramesAndDelays)
{
    using testing::GifFrame;
    // GIF delays count hundredths of a second, so 4000 frames of 5 last 4000 × 0.05 = 200 seconds.
    // This is the highest accepted frame count; one more frame is refused below.
    writeBytes(file("limit.gif"), testing::gifBytes(1, 1, std::vector<GifFrame>(4000, GifFrame{5})));
    const MediaInspection limit = expectInspection(file("limit.gif"));
    EXPECT_EQ(limit.kind, VisualLayerKind::animatedImage);
    EXPECT_EQ(limit.frameCount, 4000);
    EXPECT_NEAR(*limit.duration, 200, 1e-6);

    writeBytes(file("over.gif"), testing::gifBytes(1, 1, std::vector<GifFrame>(4001, GifFrame{5})));
    expectFailure(file("over.gif"), Case::tooManyFrames);

    // A lone frame makes the file a still image, and its delay of 50 is not reported as a
    // duration.
    writeBytes(file("one.gif"), testing::gifBytes(3, 2, {GifFrame{50}}));
    const MediaInspection one = expectInspection(file("one.gif"));
    EXPECT_EQ(one.kind, VisualLayerKind::image);
    EXPECT_EQ(one.frameCount, 1);
    EXPECT_FALSE(one.duration);
    EXPECT_EQ(one.pixelWidth, 3);
    EXPECT_EQ(one.pixelHeight, 2);
    EXPECT_EQ(one.typeIdentifier, "image/gif");

    // A delay of zero is raised to 0.02 seconds, so three frames give 0.06.
    writeBytes(file("fast.gif"), testing::gifBytes(1, 1, {GifFrame{0}, GifFrame{0}, GifFrame{0}}));
    EXPECT_NEAR(*expectInspection(file("fast.gif")).duration, 0.06, 1e-9);
    // A frame without a delay counts 0.1 seconds, a delay of 1 is raised from 0.01 to 0.02, and 50
    // stays 0.5, which adds up to 0.62.
    writeBytes(file("mixed.gif"), testing::gifBytes(1, 1, {GifFrame{}, GifFrame{1}, GifFrame{50}}));
    EXPECT_NEAR(*expectInspection(file("mixed.gif")).duration, 0.1 + 0.02 + 0.5, 1e-9);

    writeBytes(file("empty.gif"), testing::gifBytes(1, 1, {}));
    expectFailure(file("empty.gif"), Case::unreadable);

    // A huge logical screen is refused from its numbers alone.
    writeBytes(file("screen.gif"), testing::gifBytes(65535, 65535, {GifFrame{5}, GifFrame{5}}));
    // The counter belongs to the calling thread and is reset after the file is built, so only the
    // inspection is measured. A full RGBA canvas of this screen would take about 17 GB, against
    // the bound of 1 MiB.
    testing::resetLargestAllocationOnThisThread();
    expectFailure(file("screen.gif"), Case::dimensionsTooLarge);
    EXPECT_LT(testing::largestAllocationOnThisThread(), size_t(1) << 20);
}

TEST_F(MediaInspectionFiles, HeicPrimaryImage)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // An HEVC encoder is optional in libheif, so a build without one skips the test instead of
    // failing it. The context has to be released on this way out too.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        GTEST_SKIP() << "no HEVC encoder in this libheif";
    }
    heif_image* image = nullptr;
    heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // x counts bytes, four to a pixel, and rows advance by stride because libheif may pad them.
    // The pattern also fills the alpha bytes.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 4; ++x) pixels[y * stride + x] = uint8_t(x ^ y);
    heif_encoder_set_lossy_quality(encoder, 30);
    // Encoding the same image twice puts two top-level images into one file, which is what makes
    // the inspection report two frames.
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_context_write_to_file(context, file("pair.heic").c_str());
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);

    const MediaInspection pair = expectInspection(file("pair.heic"));
    EXPECT_EQ(pair.typeIdentifier, "image/heic");
    EXPECT_EQ(pair.pixelWidth, 64);
    EXPECT_EQ(pair.pixelHeight, 48);
    EXPECT_TRUE(pair.hasAlpha);
    EXPECT_EQ(pair.frameCount, 2);
    EXPECT_EQ(pair.kind, VisualLayerKind::animatedImage);
    // The images carry no delays, so each counts the default 0.1 seconds: 2 × 0.1 = 0.2.
    EXPECT_NEAR(*pair.duration, 0.2, 1e-9);

    auto bytes = readBytes(file("pair.heic"));
    // The remaining third still begins like a HEIC file, so it is recognised by its first bytes
    // and then fails as unreadable, not as unsupported.
    bytes.resize(bytes.size() / 3);
    writeBytes(file("cut.heic"), bytes);
    expectFailure(file("cut.heic"), Case::unreadable);
}

TEST_F(MediaInspectionFiles, HostileAndOddFilesEndInErrors)
{
    // Writes only the first keep bytes and returns the path. keep must not exceed the size of the
    // given bytes.
    auto cut = [&](const std::vector<uint8_t>& bytes, size_t keep, const char* name) {
        writeBytes(file(name), std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(keep)));
        return file(name);
    };
    // Twenty bytes hold the 8-byte signature, the chunk's length and type, and the 4-byte width,
    // so the file ends just before the height.
    expectFailure(cut(testing::pngHeaderBytes(100, 100), 20, "cut.png"), Case::unreadable);
    const auto gif = testing::gifBytes(1, 1, {testing::GifFrame{5}, testing::GifFrame{5}});
    // A GIF ends with a block terminator and a one-byte trailer, so dropping four bytes reaches
    // into the last frame. The whole first frame is not enough for inspection to succeed.
    expectFailure(cut(gif, gif.size() - 4, "cut.gif"), Case::unreadable);
    // A JPEG with tables but no frame header.
    writeBytes(file("nosof.jpg"), {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'h', 'i', 0xFF, 0xD9});
    // The comment segment's length of 4 counts its own two bytes plus the two letters, so the
    // segments are well formed up to the end marker and only the size is absent.
    expectFailure(file("nosof.jpg"), Case::unreadable);
    // Neither this text nor the one in notes.txt is a media format, yet the .mp4 name leads to
    // unreadable and the .txt name to unsupported.
    writeBytes(file("text.mp4"), {'h', 'e', 'l', 'l', 'o', '\n'});
    expectFailure(file("text.mp4"), Case::unreadable);
    writeBytes(file("doc.pdf"), {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    expectFailure(file("doc.pdf"), Case::unsupported);
    writeBytes(file("notes.txt"), {'h', 'i'});
    expectFailure(file("notes.txt"), Case::unsupported);

    fs::create_directory(file("folder.png"));
    expectFailure(file("folder.png"), Case::unreadable);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // inspection has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(file("pipe.png").c_str(), 0600), 0);
    expectFailure(file("pipe.png"), Case::unreadable);
    writeBytes(file("good.png"), testing::pngHeaderBytes(8, 8));
    // The target is a regular PNG, so the refusal comes from the link itself.
    fs::create_symlink(file("good.png"), file("link.png"));
    expectFailure(file("link.png"), Case::unreadable);

    // A missing file is not a pipeline error. It arrives as another exception, whose text has to
    // name the file.
    const Outcome missing = inspect(file("missing.png"));
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_NE(std::get<std::string>(missing).find("missing.png"), std::string::npos);
}

TEST_F(MediaInspectionFiles, FilesAboveTwoGigabytesAreRefusedUnread)
{
    // The limit is 2^31 bytes inclusive: 2147483648 may still be read, and one byte more is
    // refused.
    for (const auto& [size, refused] : {std::pair<off_t, bool>{2147483648, false}, {2147483649, true}}) {
        SCOPED_TRACE(size);
        const fs::path path = file("sparse.png");
        writeBytes(path, testing::pngHeaderBytes(8, 8));
        // Growing the file this way leaves a hole after the PNG bytes, so two gigabytes need not
        // be written to disk on file systems that support sparse files.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        // Calls the class directly because the inspect helper would reduce a CompositionError to
        // its text, and the error value is compared here. At the limit itself, both a normal
        // return and a pipeline error are accepted.
        try {
            (void)MediaInspection::inspect(path);
            EXPECT_FALSE(refused);
        } catch (const CompositionError& e) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(e, CompositionError::resourceLimitExceeded("media is too large"));
        } catch (const MediaPipelineError&) {
            EXPECT_FALSE(refused);  // read, and found to be no picture the size says
        }
    }
}

TEST_F(MediaInspectionFiles, VideoFactsFromTheContainer)
{
    const std::string source = "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 ";
    // The first conversion also serves as the check for ffmpeg. Once it has worked, later
    // conversions are asserted rather than skipped.
    if (!runFfmpeg(source + audio + "-c:v mpeg4 -c:a aac -shortest " + file("plain.mp4").string()))
        GTEST_SKIP() << "no ffmpeg command";
    const MediaInspection plain = expectInspection(file("plain.mp4"));
    EXPECT_EQ(plain.kind, VisualLayerKind::video);
    EXPECT_EQ(plain.typeIdentifier, "video/mp4");
    EXPECT_EQ(plain.pixelWidth, 320);
    EXPECT_EQ(plain.pixelHeight, 240);
    EXPECT_EQ(plain.rotationQuarterTurns, 0);
    EXPECT_FALSE(plain.isMirrored);
    EXPECT_TRUE(plain.hasAudio);
    EXPECT_FALSE(plain.hasAlpha);
    EXPECT_FALSE(plain.frameCount);
    ASSERT_TRUE(plain.nominalFrameRate);
    EXPECT_NEAR(*plain.nominalFrameRate, 25, 1e-6);
    ASSERT_TRUE(plain.duration);
    // The tolerance leaves room for the audio track: AAC packs 1024 samples into a frame, and
    // 48000 samples are not a whole number of frames.
    EXPECT_NEAR(*plain.duration, 1, 0.1);

    // The rotation is written when the stream is copied: ffmpeg turns the
    // "rotate" tag into the track header's matrix.
    ASSERT_TRUE(runFfmpeg(source + "-c:v mpeg4 " + file("silent.mov").string()));
    ASSERT_TRUE(runFfmpeg("-i " + file("silent.mov").string() + " -c copy -metadata:s:v:0 rotate=90 " +
                          file("r90.mov").string()));
    const MediaInspection r90 = expectInspection(file("r90.mov"));
    EXPECT_EQ(r90.typeIdentifier, "video/quicktime");
    // The stream was copied, so the stored frames are still 320 by 240. The reported sides are
    // those after the turn, and the turn is reported as well.
    EXPECT_EQ(r90.pixelWidth, 240);
    EXPECT_EQ(r90.pixelHeight, 320);
    EXPECT_EQ(r90.rotationQuarterTurns, 1);
    EXPECT_FALSE(r90.hasAudio);

    ASSERT_TRUE(runFfmpeg("-i " + file("silent.mov").string() + " -c copy -metadata:s:v:0 rotate=270 " +
                          file("r270.mp4").string()));
    EXPECT_EQ(expectInspection(file("r270.mp4")).rotationQuarterTurns, 3);

    // Patch the track header's matrix to a horizontal flip.
    auto bytes = readBytes(file("plain.mp4"));
    const std::string tkhd = "tkhd";
    const auto at = std::search(bytes.begin(), bytes.end(), tkhd.begin(), tkhd.end());
    ASSERT_NE(at, bytes.end());
    // The match points at the box type, four bytes into the box, so subtracting 4 gives the box
    // start. The matrix follows at offset 48: 8 bytes of box header, 4 of version and flags, 20 of
    // times, track number and duration, and 16 of reserved and layout fields.
    const size_t matrix = size_t(at - bytes.begin()) - 4 + 48;  // version 0 header
    // Version 1 headers use 64-bit times, which would move the matrix, so the patch is valid only
    // for version 0.
    ASSERT_EQ(bytes[size_t(at - bytes.begin()) + 4], 0);
    // The first matrix entry is a 16.16 fixed-point number. Turning 00 01 00 00 into FF FF 00 00
    // changes 1.0 to -1.0, which flips x.
    bytes[matrix] = 0xFF;
    bytes[matrix + 1] = 0xFF;
    writeBytes(file("mirror.mp4"), bytes);
    const MediaInspection mirror = expectInspection(file("mirror.mp4"));
    EXPECT_TRUE(mirror.isMirrored);
    EXPECT_EQ(mirror.pixelWidth, 320);

    ASSERT_TRUE(runFfmpeg(source + "-c:v libvpx -b:v 200k " + file("clip.webm").string()) ||
                runFfmpeg(source + "-c:v mpeg4 " + file("clip.webm").string()));
    const MediaInspection webm = expectInspection(file("clip.webm"));
    EXPECT_EQ(webm.pixelWidth, 320);

    // The container is valid but has sound only, and without a picture track it counts as
    // unreadable.
    ASSERT_TRUE(runFfmpeg(audio + "-c:a aac " + file("voice.m4a").string()));
    expectFailure(file("voice.m4a"), Case::unreadable);
}

TEST_F(MediaInspectionFiles, PlaylistsCannotOpenOtherFiles)
{
    writeBytes(file("second.mp4"), {'x'});
    // An ffconcat script names other files to play. With the .mp4 name it tests that the content
    // can't lead the inspection to follow the list.
    const std::string list = "ffconcat version 1.0\nfile 'second.mp4'\n";
    writeBytes(file("list.mp4"), std::vector<uint8_t>(list.begin(), list.end()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added after second.mp4 has been written, so that write isn't recorded, and
    // before the inspection, so an open during it would be.
    ASSERT_GE(inotify_add_watch(watch, file("second.mp4").c_str(), IN_OPEN | IN_ACCESS), 0);
    expectFailure(file("list.mp4"), Case::unreadable);
    char events[4096];
    // On a non-blocking descriptor, a read with no queued events returns -1 instead of waiting, so
    // a negative result means the file was not touched.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the second file was opened";
    ::close(watch);
}

TEST(MediaInspector, CompletesOnTheMainLoop)
{
    testing::TempDir dir;
    writeBytes(dir.path() / "a.png", testing::pngHeaderBytes(5, 6));
    MainExecutor main;
    MediaInspector inspector(main);
    std::vector<MediaInspector::Result> results;
    // The callback is delivered from pump on this thread, so results needs no lock. It must
    // outlive both requests because it is captured by reference.
    inspector.inspect(dir.path() / "a.png", [&](MediaInspector::Result r) {
        EXPECT_TRUE(main.isMainThread());
        results.push_back(std::move(r));
    });
    inspector.inspect(dir.path() / "b.png", [&](MediaInspector::Result r) { results.push_back(std::move(r)); });
    // The deadline turns a lost callback into a failed size check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (results.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        main.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(results.size(), 2u);
    // The two requests are expected to complete in the order they were made: a.png first, then the
    // missing b.png, which brings an error and no inspection.
    ASSERT_TRUE(results[0].inspection);
    EXPECT_EQ(results[0].inspection->pixelHeight, 6);
    EXPECT_FALSE(results[1].inspection);
    EXPECT_TRUE(results[1].error);
}

TEST(AnimatedImageTiming, DelaysAndFrameIndex)
{
    using T = AnimatedImageFrameTiming;
    const double nan = std::nan("");
    // The first field wins over the second, and with neither the delay is 0.1. Values below 0.02,
    // negative ones included, become 0.02. A NaN in the first field gives 0.1 and does not fall
    // back to the second field's 0.3.
    const std::pair<std::optional<T>, double> delays[] = {
        {std::nullopt, 0.1},           {T{0.5, 0.1}, 0.5},          {T{std::nullopt, 0.3}, 0.3},
        {T{}, 0.1},                    {T{0.0, std::nullopt}, 0.02}, {T{0.01, std::nullopt}, 0.02},
        {T{0.02, std::nullopt}, 0.02}, {T{nan, 0.3}, 0.1},           {T{-1, std::nullopt}, 0.02},
    };
    for (const auto& [timing, expected] : delays) EXPECT_DOUBLE_EQ(animatedImageFrameDelay(timing), expected);

    const std::vector<double> three{0.1, 0.1, 0.1};
    // Frames start at 0, 0.1 and 0.2, and a start time belongs to its own frame, so 0.1 gives 1.
    // Times past the end stay on the last frame without looping; negative and NaN times give 0.
    const std::pair<double, size_t> indices[] = {{0.05, 0}, {0.1, 1}, {0.25, 2}, {5, 2}, {-1, 0}, {nan, 0}, {0, 0}};
    for (const auto& [time, frame] : indices) EXPECT_EQ(animatedImageFrameIndex(three, time), frame) << time;
    EXPECT_EQ(animatedImageFrameIndex(std::vector<double>{0.1}, 5), 0u);
    // An empty list also gives 0, so a caller must check for frames before using the result as an
    // index.
    EXPECT_EQ(animatedImageFrameIndex(std::vector<double>{}, 5), 0u);
    EXPECT_EQ(animatedImageFrameIndex(std::vector<double>{nan, 0.1}, 0.05), 0u);
}

TEST(MediaPipelineErrors, DimensionRuleAndTexts)
{
    // The texts below are compared word for word, so no string table may be in force.
    clearStringTable();
    // An absent, zero or negative side is unreadable, and no expected case means the call must
    // return normally. In the last row the product of the two sides would overflow 64 bits.
    const std::tuple<std::optional<int64_t>, std::optional<int64_t>, std::optional<Case>> cases[] = {
        {16384, 2048, std::nullopt},
        {16384, 2049, Case::dimensionsTooLarge},
        {std::nullopt, 5, Case::unreadable},
        {0, 5, Case::unreadable},
        {5, -1, Case::unreadable},
        {16385, 1, Case::dimensionsTooLarge},
        {1, 16385, Case::dimensionsTooLarge},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), Case::dimensionsTooLarge},
    };
    for (const auto& [w, h, expected] : cases) {
        try {
            validatePixelDimensions(w, h);
            EXPECT_FALSE(expected);
        } catch (const MediaPipelineError& e) {
            // Comparing optionals makes a throw fail for the rows that expect none, as well as for
            // the wrong case.
            EXPECT_EQ(std::optional(e.kind()), expected);
        }
    }
    EXPECT_STREQ(MediaPipelineError(Case::unsupported).what(), "This media type is not supported.");
    EXPECT_STREQ(MediaPipelineError(Case::unreadable).what(), "The media file could not be read.");
    EXPECT_STREQ(MediaPipelineError(Case::dimensionsTooLarge).what(), "The media dimensions exceed the safe import limit.");
    EXPECT_STREQ(MediaPipelineError(Case::tooManyFrames).what(), "The animated image has too many frames.");
    EXPECT_STREQ(MediaPipelineError(Case::durationTooLong).what(), "The media duration exceeds the safe import limit.");
}

} // namespace
} // namespace velorama
