// The worldheart land mask: the picture's bytes in a one-channel texture read
// back from the GPU, the shipped picture's shape, and the errors.

#include "visuals/worlds/high_fidelity/WorldheartLandMask.h"

#include "platform/ResourceLocator.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace velorama;

namespace {

// Runs make and returns the payload of the backend error it throws. The error's kind is checked
// here, so callers compare only the text; an exception of any other type passes through and fails
// the test.
std::string failureOf(const std::function<void()>& make)
{
    try {
        make();
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        return error.payload();
    }
    // This text matches no expected payload, so a call that succeeds fails the caller's
    // comparison.
    return "nothing thrown";
}

} // namespace

TEST(WorldheartLandMask, TextureHoldsThePictureBytes)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    velorama::testing::TempDir folder;
    // Odd widths: rows of one-byte pixels that are not 4-byte aligned.
    for (const auto& [width, height] : {std::pair{37u, 19u}, std::pair{64u, 32u}, std::pair{1u, 1u}}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> grey(size_t(width) * height), rgb;
        // Neighbours in a row differ by 97 modulo 256, and each new row adds 31 more. At width 37
        // pixel 36 is 164 and pixel 37 is 36, so a shifted row or column changes the bytes.
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t((i * 97 + i / width * 31) & 0xFF);
        // The writer gets three bytes per pixel. Equal channels make the picture grey, and the
        // reader must give back exactly that one value.
        for (const uint8_t g : grey) rgb.insert(rgb.end(), {g, g, g});
        const auto file = folder / ("mask-" + std::to_string(width) + ".png");
        ASSERT_TRUE(velorama::testing::writePng(file, width, height, rgb));

        // The reader is checked before the texture, which tells a decoding error from an upload or
        // read-back error.
        EXPECT_EQ(readWorldheartLandMask(file).bytes, grey);
        const auto texture = makeWorldheartLandMask(*device, file);
        EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::r8Unorm);
        EXPECT_EQ(texture->width(), width);
        EXPECT_EQ(texture->height(), height);
        // The comparison covers size as well: the read-back must be exactly width times height
        // bytes, with no padding left at the row ends.
        EXPECT_EQ(device->readPixels(*texture), grey);
    }
}

TEST(WorldheartLandMask, ShippedPictureIsAnEarthOfLandAndSea)
{
    const GreyRaster mask = readWorldheartLandMask(resources::resourcesDirectory() / "earth-land-mask.png");
    ASSERT_EQ(mask.width, 1024u);
    ASSERT_EQ(mask.height, 512u);
    // Longitude -180 is column 0 and latitude 90 is row 0. Longitude 20, latitude 5 gives column
    // 568 and row 241. Points must stay below longitude 180 and above latitude -90, since column
    // 1024 would already belong to the next row.
    const auto at = [&](float longitude, float latitude) {
        const auto x = uint32_t((longitude + 180.0f) / 360.0f * 1024.0f);
        const auto y = uint32_t((90.0f - latitude) / 180.0f * 512.0f);
        return mask.bytes[size_t(y) * 1024 + x];
    };
    const size_t land = size_t(std::count(mask.bytes.begin(), mask.bytes.end(), uint8_t(255)));
    // Land and sea together must account for every pixel, so the mask holds only 0 and 255 and no
    // grey along the coasts.
    EXPECT_EQ(land + size_t(std::count(mask.bytes.begin(), mask.bytes.end(), uint8_t(0))), mask.bytes.size());
    // Most of the planet is sea.
    EXPECT_GT(land, mask.bytes.size() / 5);
    // Of 524288 pixels, more than 104857 and fewer than 262144 must be land. These wide bounds
    // catch an inverted or nearly empty mask.
    EXPECT_LT(land, mask.bytes.size() / 2);
    // Deep inside continents and far out in the oceans.
    for (const auto& [longitude, latitude] : {std::pair{20.0f, 5.0f}, {90.0f, 50.0f}, {-100.0f, 45.0f}, {-60.0f, -10.0f},
                                              {134.0f, -25.0f}, {0.0f, -85.0f}})
        EXPECT_EQ(at(longitude, latitude), 255) << longitude << ", " << latitude;
    for (const auto& [longitude, latitude] : {std::pair{-150.0f, 0.0f}, {-30.0f, 20.0f}, {80.0f, -30.0f}, {-170.0f, -40.0f}})
        EXPECT_EQ(at(longitude, latitude), 0) << longitude << ", " << latitude;
}

TEST(WorldheartLandMask, Errors)
{
    velorama::testing::TempDir folder;
    ASSERT_TRUE(velorama::testing::writeFileBytes(folder / "broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
    // Unlike the broken file, this one is built from PNG header bytes, so it is refused for
    // another reason than unreadable text.
    ASSERT_TRUE(velorama::testing::writeFileBytes(folder / "huge.png", velorama::testing::pngHeaderBytes(40000, 2)));
    for (const auto& name : {"missing.png", "broken.png", "huge.png"}) {
        SCOPED_TRACE(name);
        // The three failures share one payload, which names the resource and not the file or the
        // cause.
        EXPECT_EQ(failureOf([&] { readWorldheartLandMask(folder / name); }), "Worldheart Earth geography");
    }
}
