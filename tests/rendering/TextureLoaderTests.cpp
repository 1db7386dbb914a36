/*
 * Writes small ASTC and PNG pictures with the pack writers, loads them through a TextureLoader and
 * checks what comes back. The tests that compare pixels use a headless device, because they read
 * the texture back with readPixels; those about formats, limits and errors use a RecordingDevice.
 * ASTC data reaches the loader as bytes in memory, PNG data as files in a temporary directory. The
 * last test needs no device and checks how set options are listed as text.
 */
#include "rendering/TextureLoader.h"

#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"
#include "velorama-pack/AstcKtxWriter.h"
#include "velorama-pack/PngFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velorama {
namespace {

RgbaPicture solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> color)
{
    RgbaPicture p{width, height, {}};
    for (uint32_t i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), color.begin(), color.end());
    return p;
}

std::unique_ptr<gpu::GlDevice> headless(bool decodeOnCpu)
{
    // The last argument 0 keeps a driver already set in the environment. The call has to come
    // before createHeadless if the device is to start under it.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return gpu::GlDevice::createHeadless(gpu::GlDevice::Options{decodeOnCpu});
}

void expectColor(const std::vector<uint8_t>& pixels, std::array<uint8_t, 4> color, int tolerance, const std::string& what)
{
    // Without this an empty read-back would skip the loop and pass. In a void helper ASSERT leaves
    // just the helper, so the calling test goes on to its next level.
    ASSERT_FALSE(pixels.empty()) << what;
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_NEAR(int(pixels[i]), int(color[i % 4]), tolerance) << what << " byte " << i;
}

// An 8 x 8 texture with four levels reads back its colour on every level, whether
// llvmpipe samples the blocks itself or the device decodes them first, and still
// reports the ASTC format either way.
TEST(TextureLoaderAstc, EveryBlockSizeReadsBackItsColourNativelyAndDecoded)
{
    const std::array<uint8_t, 4> color{200, 100, 50, 255};
    struct Case {
        uint32_t edge;
        bool srgb;
        gpu::PixelFormat format;
    };
    // Blocks of 4 and 8 divide a side of 8, but blocks of 6 do not: there the top level takes 2 x
    // 2 blocks covering 12 x 12 texels, so block counts must round up.
    const Case cases[] = {{4, false, gpu::PixelFormat::astc4x4_ldr}, {6, true, gpu::PixelFormat::astc6x6_srgb},
                          {8, false, gpu::PixelFormat::astc8x8_ldr}, {4, true, gpu::PixelFormat::astc4x4_srgb}};
    for (bool onCpu : {false, true}) {
        auto device = headless(onCpu);
        EXPECT_EQ(device->decodesAstcOnCpu(), onCpu) << "llvmpipe offers native ASTC";
        const TextureLoader loader(*device);
        for (const auto& c : cases) {
            const auto ktx = pack::writeAstcKtx(solid(8, 8, color), {c.edge, c.srgb, true, {}});
            const auto texture = loader.newTextureWithData(ktx, {});
            const std::string what = std::string(gpu::pixelFormatInfo(c.format).name) + (onCpu ? " decoded" : " native");
            EXPECT_EQ(texture->pixelFormat(), c.format) << what;
            ASSERT_EQ(texture->mipmapLevelCount(), 4u) << what;
            for (uint32_t level = 0; level < 4; ++level)
                expectColor(device->readPixels(*texture, level), color, 2, what + " level " + std::to_string(level));
        }
    }
}

TEST(TextureLoaderAstc, SrgbOptionChoosesTheColourSpaceAndBrokenLayoutsAreRefused)
{
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    const auto ktx = pack::writeAstcKtx(solid(8, 8, {1, 2, 3, 4}), {6, false, true, {}});
    TextureLoaderOptions srgb;
    srgb.srgb = true;
    EXPECT_EQ(loader.newTextureWithData(ktx, srgb)->pixelFormat(), gpu::PixelFormat::astc6x6_srgb);
    // With the option unset the file's own colour space stands: linear here, and sRGB for the sRGB
    // files of the test above.
    EXPECT_EQ(loader.newTextureWithData(ktx, {})->pixelFormat(), gpu::PixelFormat::astc6x6_ldr);

    auto shortened = ktx;
    shortened.pop_back();
    EXPECT_THROW(loader.newTextureWithData(shortened, {}), TextureLoaderError);
    auto rgba = ktx;
    // Bytes 28 to 31 hold the KTX header's internal format, low byte first, so these make 0x8058.
    rgba[28] = 0x58;   // GL_RGBA8, not ASTC
    rgba[29] = 0x80;
    rgba[30] = rgba[31] = 0;
    EXPECT_THROW(loader.newTextureWithData(rgba, {}), TextureLoaderError);
    // A KTX header takes 64 bytes, so this one ends a byte too early.
    EXPECT_THROW(loader.newTextureWithData(std::span(ktx).first(63), {}), TextureLoaderError);
}

// A 2 x 3 picture whose rows differ, so a flip or a channel mix-up shows.
RgbaPicture rows()
{
    RgbaPicture p{2, 3, {}};
    // Red, green and blue are equal so that the grey layouts lose nothing. The alphas reveal
    // premultiplying: 120 at alpha 128 would come back near 60, and 250 at alpha 0 as 0.
    const uint8_t values[3][4] = {{10, 10, 10, 255}, {120, 120, 120, 128}, {250, 250, 250, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) p.rgba.insert(p.rgba.end(), values[y], values[y] + 4);
    return p;
}

TEST(TextureLoaderPng, EveryLayoutReadsAsRgbaWithTheFirstFileRowOnTop)
{
    testing::TempDir dir;
    auto device = testing::makeHeadlessDevice();
    const TextureLoader loader(*device);
    const auto picture = rows();
    struct Case {
        pack::PngLayout layout;
        bool keepsAlpha;
    };
    // The rgba8 case has to stay first: the flip check below reuses layout0.png and expects its
    // alpha intact.
    const Case cases[] = {{pack::PngLayout::rgba8, true},      {pack::PngLayout::rgb8, false},
                          {pack::PngLayout::grey8, false},     {pack::PngLayout::greyAlpha8, true},
                          {pack::PngLayout::rgba16, true},     {pack::PngLayout::palette8, true}};
    int n = 0;
    for (const auto& c : cases) {
        const auto file = dir / ("layout" + std::to_string(n++) + ".png");
        pack::writePngFile(file, picture.width, picture.height, picture.rgba, c.layout);
        std::vector<uint8_t> expected = picture.rgba;
        if (!c.keepsAlpha)
            for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
        TextureLoaderOptions top;
        top.origin = TextureLoaderOrigin::topLeft;
        const auto texture = loader.newTextureWithContentsOfFile(file, top);
        EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
        EXPECT_EQ(device->readPixels(*texture), expected) << file;
    }

    const auto file = dir / "layout0.png";
    TextureLoaderOptions bottom;
    bottom.origin = TextureLoaderOrigin::bottomLeft;
    bottom.srgb = true;
    bottom.generateMipmaps = true;
    const auto flipped = loader.newTextureWithContentsOfFile(file, bottom);
    EXPECT_EQ(flipped->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb);
    EXPECT_EQ(flipped->mipmapLevelCount(), 2u);
    const auto pixels = device->readPixels(*flipped);
    // Eight bytes are one row of two pixels. The first row read back must be the file's last, 250
    // 250 250 0 twice, and the sRGB format must leave the stored bytes unconverted.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8),
              std::vector<uint8_t>(picture.rgba.end() - 8, picture.rgba.end()));
}

TEST(TextureLoaderPng, MissingBrokenAndOversizedFilesFailNamingTheFile)
{
    testing::TempDir dir;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    // The message must hold both the path and the reason. An empty reason is found in every
    // string, so it checks the path alone. An exception of another type is not caught here and
    // fails the whole test.
    auto expectFailure = [&](const std::filesystem::path& file, const std::string& reason) {
        try {
            loader.newTextureWithContentsOfFile(file, {});
            ADD_FAILURE() << file << " loaded";
        } catch (const TextureLoaderError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            EXPECT_NE(what.find(reason), std::string::npos) << what;
        }
    };
    expectFailure(dir / "missing.png", "No such file");

    const auto good = dir / "good.png";
    pack::writePngFile(good, 2, 3, rows().rgba);
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
    // chunk before it.
    testing::writeFile(dir / "cut.png", bytes.substr(0, bytes.size() - 20));
    expectFailure(dir / "cut.png", "");
    testing::writeFile(dir / "text.png", "not a picture at all");
    expectFailure(dir / "text.png", "not a PNG");

    // The side is read from the header and refused before any pixel is decoded.
    const auto wide = dir / "wide.png";
    pack::writePngFile(wide, 16385, 1, std::vector<uint8_t>(16385 * 4, 7), pack::PngLayout::grey8);
    expectFailure(wide, "16385 pixels is more than 16384");
    const auto widest = dir / "widest.png";
    // One pixel less than the refused file: the limit of 16384 is itself allowed.
    pack::writePngFile(widest, 16384, 1, std::vector<uint8_t>(16384 * 4, 7), pack::PngLayout::grey8);
    EXPECT_EQ(loader.newTextureWithContentsOfFile(widest, {})->width(), 16384u);
}

TEST(TextureLoaderOptions, KeyValuePairsAreSortedAndOnlyThosePresent)
{
    TextureLoaderOptions options;
    EXPECT_TRUE(options.keyValuePairs().empty());
    options.textureUsage = 1;
    options.srgb = false;
    options.origin = TextureLoaderOrigin::topLeft;
    options.generateMipmaps = true;
    // The options were set in another order. Sorting is by character code, which puts the capital
    // S first, and srgb appears although false, because being set is what counts.
    EXPECT_EQ(options.keyValuePairs(),
              (std::vector<std::string>{"SRGB=false", "generateMipmaps=true", "origin=topLeft", "textureUsage=1"}));
}

} // namespace
} // namespace velorama
