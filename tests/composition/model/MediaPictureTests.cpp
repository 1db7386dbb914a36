/*
 * Tests the decoding of picture files into RGBA pixels and the frame-by-frame reading of GIFs. The
 * still-picture tests draw four coloured quadrants, store them as PNG, JPEG or HEIC, decode them
 * and sample the middle of each quadrant, which reveals a wrong turn, flip or scale at any output
 * size. The GIF tests use flat palette frames and compare exact pixels, because nothing is lost in
 * that format. Tests of size limits and of scaled decoding also read a per-thread record of the
 * largest allocation, which they reset after building their input files.
 */
#include "composition/model/AnimatedPictureReader.h"
#include "composition/model/MediaPicture.h"
#include "support/AllocationCounter.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cstring>

#include <array>
#include <fstream>
#include <functional>
#include <string>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::GifPictureFrame;

// Channels are ints so that they can be compared with a tolerance; rgbPicture narrows them to
// bytes, so values should lie in 0 to 255.
struct Rgb {
    int r, g, b;
};

// An RGB picture whose pixel at (x, y) is `colour(x, y)`.
std::vector<uint8_t> rgbPicture(int width, int height, const std::function<Rgb(int, int)>& colour)
{
    // Rows are packed without padding, three bytes to a pixel. Widening to size_t before
    // multiplying keeps large pictures from overflowing int.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
        }
    return rgb;
}

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Rgb quadrant(int x, int y, int width, int height)
{
    // Halves are rounded down, so in a picture 37 wide, columns 0 to 17 are left and 18 to 36 are
    // right.
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!right && !bottom) return {255, 0, 0};
    if (right && !bottom) return {0, 255, 0};
    if (!right) return {0, 0, 255};
    return {255, 255, 255};
}

// Takes the position as a fraction of each side, so the same sample points work before and after
// scaling. For a width of 2048, 0.75 is column 1536, and 1.0 is held to the last column.
std::array<int, 4> pixel(const MediaPicture& picture, double fx, double fy)
{
    const int x = std::min(picture.width - 1, int(fx * picture.width));
    const int y = std::min(picture.height - 1, int(fy * picture.height));
    const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Near enough for a JPEG: each channel within 40 of the expected value.
void expectColour(const MediaPicture& picture, double fx, double fy, Rgb expected, const std::string& what)
{
    const auto p = pixel(picture, fx, fy);
    EXPECT_NEAR(p[0], expected.r, 40) << what << " at " << fx << "," << fy;
    EXPECT_NEAR(p[1], expected.g, 40) << what << " at " << fx << "," << fy;
    EXPECT_NEAR(p[2], expected.b, 40) << what << " at " << fx << "," << fy;
    // The tolerance doesn't extend to alpha: sources without transparency must come out fully
    // opaque.
    EXPECT_EQ(p[3], 255) << what;
}

void expectQuadrants(const MediaPicture& picture, const std::string& what)
{
    // Quarter points are the quadrants' centres, far from the borders where scaling and JPEG
    // compression blend neighbouring colours.
    expectColour(picture, 0.25, 0.25, {255, 0, 0}, what);
    expectColour(picture, 0.75, 0.25, {0, 255, 0}, what);
    expectColour(picture, 0.25, 0.75, {0, 0, 255}, what);
    expectColour(picture, 0.75, 0.75, {255, 255, 255}, what);
}

TEST(MediaPicture, PngAndJpegFamiliesDecodeAtTheirSizeOrFittedTo2048)
{
    testing::TempDir dir;
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // Pictures within 2048 on both sides keep their size and are not enlarged. Otherwise the
    // longer side becomes 2048 and the other is rounded: 1000 × 2048 / 3000 = 682.7 gives 683, and
    // 1000 × 2048 / 4100 = 499.5 gives 500.
    const Case cases[] = {
        {200, 200, 200, 200},   {640, 360, 640, 360},     {37, 211, 37, 211},
        {3000, 1000, 2048, 683}, {1000, 4100, 500, 2048}, {2048, 2048, 2048, 2048},
    };
    for (const Case& c : cases) {
        const auto rgb = rgbPicture(c.width, c.height, [&](int x, int y) { return quadrant(x, y, c.width, c.height); });
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        ASSERT_TRUE(testing::writePng(dir / (name + ".png"), uint32_t(c.width), uint32_t(c.height), rgb));
        ASSERT_TRUE(testing::writeFileBytes(dir / (name + ".jpg"), testing::jpegPictureBytes(c.width, c.height, rgb)));
        for (const std::string extension : {".png", ".jpg"}) {
            const auto picture = decodeMediaPicture(dir / (name + extension));
            ASSERT_TRUE(picture) << name << extension;
            EXPECT_EQ(picture->width, c.expectedWidth) << name << extension;
            EXPECT_EQ(picture->height, c.expectedHeight) << name << extension;
            // The output is tightly packed, four bytes to a pixel, which the index arithmetic in
            // pixel and at depends on.
            EXPECT_EQ(picture->rgba.size(), size_t(picture->width) * picture->height * 4);
            expectQuadrants(*picture, name + extension);
        }
    }
}

TEST(MediaPicture, JpegOrientationsShowUpright)
{
    testing::TempDir dir;
    // The upright picture is 60 wide and 40 high, red over blue; each file
    // stores it turned or mirrored as its EXIF orientation undoes.
    const int w = 60, h = 40;
    auto upright = [&](int x, int y) { return quadrant(x, y, w, h); };
    // Each row maps a stored position to the upright one, so the file can be drawn by looking up
    // the upright colour for each stored pixel. swaps tells whether the stored sides are
    // exchanged.
    struct Case {
        int orientation;
        std::function<std::pair<int, int>(int, int)> stored;  // stored (x, y) → upright (x, y)
        bool swaps;
    };
    const Case cases[] = {
        {1, [&](int x, int y) { return std::pair{x, y}; }, false},
        {2, [&](int x, int y) { return std::pair{w - 1 - x, y}; }, false},
        {3, [&](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }, false},
        {4, [&](int x, int y) { return std::pair{x, h - 1 - y}; }, false},
        {5, [&](int x, int y) { return std::pair{y, x}; }, true},
        // Turned a quarter anticlockwise in the file; the viewer turns it clockwise.
        {6, [&](int x, int y) { return std::pair{w - 1 - y, x}; }, true},
        {7, [&](int x, int y) { return std::pair{w - 1 - y, h - 1 - x}; }, true},
        {8, [&](int x, int y) { return std::pair{y, h - 1 - x}; }, true},
    };
    for (const Case& c : cases) {
        // For the swapping orientations the file is 40 wide and 60 high, while the decoded result
        // must be 60 by 40 for all eight.
        const int sw = c.swaps ? h : w, sh = c.swaps ? w : h;
        const auto rgb = rgbPicture(sw, sh, [&](int x, int y) {
            // For orientation 6, stored (0, 0) maps to upright (59, 0), so the file's top-left
            // corner holds the green of the upright top right, and a clockwise turn brings it
            // back.
            const auto [ux, uy] = c.stored(x, y);
            return upright(ux, uy);
        });
        const fs::path file = dir / ("o" + std::to_string(c.orientation) + ".jpg");
        ASSERT_TRUE(testing::writeFileBytes(file, testing::jpegPictureBytes(sw, sh, rgb, c.orientation)));
        const auto picture = decodeMediaPicture(file);
        ASSERT_TRUE(picture) << c.orientation;
        EXPECT_EQ(picture->width, w) << c.orientation;
        EXPECT_EQ(picture->height, h) << c.orientation;
        expectQuadrants(*picture, "orientation " + std::to_string(c.orientation));
    }
}

TEST(MediaPicture, LargeJpegIsScaledWhileDecodingAndStillFits)
{
    testing::TempDir dir;
    const int w = 4400, h = 1200;
    const auto rgb = rgbPicture(w, h, [&](int x, int y) { return quadrant(x, y, w, h); });
    // Orientation 6 makes the upright picture 1200 by 4400. Fitting the long side to 2048 gives a
    // width of 1200 × 2048 / 4400 = 558.5, rounded to 559.
    ASSERT_TRUE(testing::writeFileBytes(dir / "wide.jpg", testing::jpegPictureBytes(w, h, rgb, 6, 80)));
    // Reset only now, because drawing and encoding the source on this thread already made large
    // buffers.
    testing::resetLargestAllocationOnThisThread();
    const auto picture = decodeMediaPicture(dir / "wide.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height, 2048);
    EXPECT_EQ(picture->width, 559);
    // Decoded at half size (2200 × 600), never at the full 4400 × 1200.
    EXPECT_LT(testing::largestAllocationOnThisThread(), size_t(w) * h * 4 / 2);
}

// A HEIC of the RGB picture through libheif's own HEVC encoder.
bool writeHeic(const fs::path& file, int width, int height, const std::vector<uint8_t>& rgb)
{
    // Returns true only when both encoding and writing succeed. Without an encoder, nothing but
    // the context has been created, so it alone is released.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool written = false;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Copied row by row because libheif chooses the stride, which may be wider than the packed
        // width × 3 of the source.
        for (int y = 0; y < height; ++y) std::memcpy(plane + size_t(y) * stride, &rgb[size_t(y) * width * 3], size_t(width) * 3);
        // The file is written only if encoding succeeded, since the second call is not reached
        // otherwise.
        written = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
                  heif_context_write_to_file(context, file.c_str()).code == heif_error_Ok;
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return written;
}

TEST(MediaPicture, HeicDecodesAtItsSize)
{
    testing::TempDir dir;
    const int w = 128, h = 96;
    const auto rgb = rgbPicture(w, h, [&](int x, int y) { return quadrant(x, y, w, h); });
    if (!writeHeic(dir / "q.heic", w, h, rgb)) GTEST_SKIP() << "libheif has no HEVC encoder here";
    const auto picture = decodeMediaPicture(dir / "q.heic");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, w);
    EXPECT_EQ(picture->height, h);
    expectQuadrants(*picture, "heic");
}

TEST(MediaPicture, SizesAboveTheLimitsAreRefusedBeforeDecoding)
{
    // The accepted maximum is a side of 16384 and an area of 2^25 pixels, both reached at once
    // here. A zero side is refused too.
    EXPECT_TRUE(mediaPictureSizeAllowed(16384, 2048));
    EXPECT_TRUE(mediaPictureSizeAllowed(1, 1));
    EXPECT_FALSE(mediaPictureSizeAllowed(16385, 10));
    EXPECT_FALSE(mediaPictureSizeAllowed(16384, 2049));  // 2^25 + 16384 pixels
    EXPECT_FALSE(mediaPictureSizeAllowed(0, 10));

    testing::TempDir dir;
    // The first two sizes break the side limit, in width and in height. 8000 by 8000 has allowed
    // sides but 64,000,000 pixels, above the 33,554,432 allowed. 60000 by 60000 breaks both
    // limits, and its area exceeds a signed 32-bit integer.
    const std::pair<uint32_t, uint32_t> sizes[] = {{20000, 10}, {10, 16385}, {8000, 8000}, {60000, 60000}};
    for (const auto& [w, h] : sizes) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        ASSERT_TRUE(testing::writeFileBytes(dir / (name + ".png"), testing::pngHeaderBytes(w, h)));
        // The frame is only 2 by 2, so a refusal has to come from the declared screen size and not
        // from the frame.
        GifPictureFrame frame = testing::solidGifFrame(2, 2, 1, 10);
        ASSERT_TRUE(testing::writeFileBytes(
            dir / (name + ".gif"),
            testing::gifPictureBytes(int(std::min<uint32_t>(w, 65535)), int(std::min<uint32_t>(h, 65535)),
                                     {{0, 0, 0}, {255, 0, 0}}, {frame})));
        // One reset covers the three attempts below, so none of them may allocate 1 MiB in one
        // piece. A canvas for 8000 by 8000 would need 256,000,000 bytes.
        testing::resetLargestAllocationOnThisThread();
        EXPECT_FALSE(decodeMediaPicture(dir / (name + ".png"))) << name;
        EXPECT_FALSE(decodeMediaPicture(dir / (name + ".gif"))) << name;
        EXPECT_FALSE(AnimatedPictureReader::open(dir / (name + ".gif"))) << name;
        EXPECT_LT(testing::largestAllocationOnThisThread(), size_t(1) << 20) << name;
    }
}

TEST(MediaPicture, DamagedAndForeignFilesGiveNothing)
{
    testing::TempDir dir;
    const auto rgb = rgbPicture(300, 200, [](int x, int y) { return Rgb{x % 256, y % 256, 7}; });
    ASSERT_TRUE(testing::writePng(dir / "whole.png", 300, 200, rgb));
    auto bytes = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    auto png = bytes(dir / "whole.png");
    // Half the file still has an intact header, so the size check passes and the failure has to
    // come from the missing pixel data. Partial pictures are not returned.
    ASSERT_TRUE(testing::writeFileBytes(dir / "cut.png", {png.begin(), png.begin() + png.size() / 2}));
    ASSERT_TRUE(testing::writeFileBytes(dir / "text.png", {'h', 'e', 'l', 'l', 'o'}));
    ASSERT_TRUE(testing::writeFileBytes(dir / "empty.jpg", {}));
    // The start marker is followed by a segment that claims 16 bytes, none of which are there.
    ASSERT_TRUE(testing::writeFileBytes(dir / "head.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}));
    // The box announces 24 bytes but the file ends after 12, so it looks like a HEIC by its first
    // bytes only.
    ASSERT_TRUE(testing::writeFileBytes(dir / "ftyp.heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}));
    // Decoding reports each of these, a missing file included, by an empty result and not by an
    // exception.
    for (const char* name : {"cut.png", "text.png", "empty.jpg", "head.jpg", "ftyp.heic", "missing.png"})
        EXPECT_FALSE(decodeMediaPicture(dir / name)) << name;
    // Shows that the source of cut.png is itself decodable, so the failure above is due to the
    // cut.
    EXPECT_TRUE(decodeMediaPicture(dir / "whole.png"));

    // A link is never followed, wherever it points.
    fs::create_symlink(dir / "whole.png", dir / "link.png");
    EXPECT_FALSE(decodeMediaPicture(dir / "link.png"));
}

// ---- GIF frames

const std::vector<std::array<uint8_t, 3>> palette{{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};

// Reads an exact pixel without any bounds check, so x and y must lie inside the picture.
std::array<int, 4> at(const MediaPicture& picture, int x, int y)
{
    const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// clear has zero in the colour channels as well as in alpha, so an equality check also requires
// cleared pixels to lose their old colour.
constexpr std::array<int, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, clear{0, 0, 0, 0};

// index picks the palette entry: 1 is red, 2 blue and 3 green. The GIF disposal codes used here
// are 1 to keep the frame, 2 to clear its area and 3 to restore what was there before; each takes
// effect when the next frame is composed.
GifPictureFrame patch(int left, int top, int width, int height, uint8_t index, int disposal = 0)
{
    GifPictureFrame frame = testing::solidGifFrame(width, height, index, 10);
    frame.left = left;
    frame.top = top;
    frame.disposal = disposal;
    return frame;
}

TEST(AnimatedPictureReader, ComposesFramesByDisposalTransparencyAndClipping)
{
    testing::TempDir dir;
    // 0: red screen. 1: a blue 2×2 at (1,1), cleared after. 2: a green 1×1 at
    // (0,0), given back after. 3: a 3×3 frame at (6,6) on an 8×8 screen whose
    // index 1 is transparent: only its (6..7, 6..7) corner lands and only blue.
    GifPictureFrame transparent = patch(6, 6, 3, 3, 2);
    transparent.indices[0] = 1;
    transparent.transparentIndex = 1;
    const std::vector<GifPictureFrame> frames{patch(0, 0, 8, 8, 1, 1), patch(1, 1, 2, 2, 2, 2),
                                              patch(0, 0, 1, 1, 3, 3), transparent};
    ASSERT_TRUE(testing::writeFileBytes(dir / "a.gif", testing::gifPictureBytes(8, 8, palette, frames)));
    auto reader = AnimatedPictureReader::open(dir / "a.gif");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), 4u);
    EXPECT_EQ(reader->screenWidth(), 8);

    // Frames are requested in order, so each request builds on the previous canvas and decodes one
    // more frame, which gives the count of 4 checked below.
    const auto f0 = reader->frame(0);
    ASSERT_TRUE(f0);
    EXPECT_EQ(at(*f0, 1, 1), red);
    const auto f1 = reader->frame(1);
    ASSERT_TRUE(f1);
    EXPECT_EQ(at(*f1, 1, 1), blue);
    EXPECT_EQ(at(*f1, 0, 0), red);
    const auto f2 = reader->frame(2);
    ASSERT_TRUE(f2);
    EXPECT_EQ(at(*f2, 1, 1), clear) << "background disposal clears the blue square";
    EXPECT_EQ(at(*f2, 0, 0), green);
    const auto f3 = reader->frame(3);
    ASSERT_TRUE(f3);
    EXPECT_EQ(at(*f3, 0, 0), red) << "previous disposal gives back what was under the green pixel";
    EXPECT_EQ(at(*f3, 6, 6), red) << "the transparent index leaves the pixel below";
    EXPECT_EQ(at(*f3, 7, 7), blue);
    // The blue square covered (1, 1) to (2, 2). Its cleared area stays clear in later frames, as
    // neither of them draws there.
    EXPECT_EQ(at(*f3, 2, 2), clear);
    EXPECT_EQ(reader->decodedFrameCount(), 4u);

    // Going back reads from the top again; asking for the same frame twice does not.
    const auto again = reader->frame(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(at(*again, 1, 1), blue);
    // Returning to frame 1 decodes frames 0 and 1 again, which takes the count from 4 to 6. The
    // repeated request below adds nothing.
    EXPECT_EQ(reader->decodedFrameCount(), 6u);
    reader->frame(1);
    EXPECT_EQ(reader->decodedFrameCount(), 6u);
    // Valid indices are 0 to 3, and one past the end gives an empty result.
    EXPECT_FALSE(reader->frame(4));
}

TEST(AnimatedPictureReader, TimingsComeFromTheControlExtensions)
{
    testing::TempDir dir;
    ASSERT_TRUE(testing::writeFileBytes(
        dir / "t.gif", testing::gifPictureBytes(4, 4, palette,
                                                {testing::solidGifFrame(4, 4, 1, 200), testing::solidGifFrame(4, 4, 2, 1),
                                                 testing::solidGifFrame(4, 4, 3, 35)})));
    auto reader = AnimatedPictureReader::open(dir / "t.gif");
    ASSERT_TRUE(reader);
    // The file stores hundredths of a second: 200 becomes 2.0 and 35 becomes 0.35, while 1 would
    // be 0.01 and is raised to the minimum of 0.02.
    const auto delays = animatedImageFrameDelays(reader->timings());
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_DOUBLE_EQ(delays[0], 2.0);
    EXPECT_DOUBLE_EQ(delays[1], 0.02);
    EXPECT_DOUBLE_EQ(delays[2], 0.35);
}

TEST(AnimatedPictureReader, AFileCutInsideASecondFrameKeepsTheFirst)
{
    testing::TempDir dir;
    std::vector<GifPictureFrame> frames;
    uint32_t noise = 7;   // incompressible, so the frames outgrow any read buffer
    for (uint8_t i = 0; i < 3; ++i) {
        GifPictureFrame frame = testing::solidGifFrame(256, 256, 1, 10);
        // The fixed seed gives the same file on each run, and unsigned overflow wraps by
        // definition. The shift skips the low bits, which repeat quickly in such a generator, and
        // the remainder keeps indices within the four palette entries.
        for (auto& index : frame.indices) index = uint8_t(((noise = noise * 1103515245u + 12345u) >> 16) % 4);
        frames.push_back(frame);
    }
    const auto whole = testing::gifPictureBytes(256, 256, palette, frames);
    const auto first = testing::gifPictureBytes(256, 256, palette, {frames[0]});
    // Into the middle of the second frame's data.
    const size_t cut = first.size() + (whole.size() - first.size()) / 4;
    ASSERT_TRUE(testing::writeFileBytes(dir / "whole.gif", whole));
    ASSERT_TRUE(testing::writeFileBytes(dir / "cut.gif", {whole.begin(), whole.begin() + cut}));
    // Guards that estimate: the frames have to outweigh the shared header and palette for the cut
    // to land where intended.
    ASSERT_GT(whole.size(), 3 * first.size() / 2);

    // The reader has to be opened while the file is whole, so that it counts three frames and then
    // finds the data gone.
    auto reader = AnimatedPictureReader::open(dir / "whole.gif");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), 3u);
    // The file is cut under the reader: frame 0 stays readable, frame 2 fails without harm.
    ASSERT_TRUE(reader->frame(0));
    // Shortens the open file to the same length as cut.gif, which lets a reader opened earlier be
    // compared with one opened on the short file.
    fs::resize_file(dir / "whole.gif", cut);
    auto fresh = AnimatedPictureReader::open(dir / "cut.gif");
    ASSERT_TRUE(fresh);
    // Opening the short file counts only the complete frame, so the cut second one is not offered
    // at all.
    EXPECT_EQ(fresh->frameCount(), 1u);
    EXPECT_TRUE(fresh->frame(0));
    // The earlier reader still lists three frames, but decoding the second now gives nothing. The
    // next line checks that this failure doesn't stop it from going back to frame 0.
    EXPECT_FALSE(reader->frame(1));
    EXPECT_TRUE(reader->frame(0));
}

TEST(AnimatedPictureReader, FirstFrameIsThePictureOfAGifAndLargeScreensAreFitted)
{
    testing::TempDir dir;
    // The screen has 2^22 pixels, well within the size limits, but is wider than 2048. Fitting
    // halves both sides to 2048 by 512.
    ASSERT_TRUE(testing::writeFileBytes(
        dir / "big.gif",
        testing::gifPictureBytes(4096, 1024, palette, {testing::solidGifFrame(4096, 1024, 2, 10),
                                                       testing::solidGifFrame(4096, 1024, 1, 10)})));
    const auto picture = decodeMediaPicture(dir / "big.gif");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2048);
    EXPECT_EQ(picture->height, 512);
    // The first frame is blue and the second red, so blue shows that the still picture comes from
    // the first.
    EXPECT_EQ(at(*picture, 100, 100), blue);
}

} // namespace
} // namespace velorama
