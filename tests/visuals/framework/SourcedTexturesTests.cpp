/*
 * Checks how a journey's surface pictures are chosen, loaded and shared. The first two tests cover
 * pure functions that pick file names and build model cache keys. The others set up a resources
 * folder holding a packed library, loose PNG files or both, then load by name through a recording
 * device. A packed texture is taken before a file of the same name, and a loaded texture is kept
 * in the shared resource pool under string keys, so the tests look those exact keys up to learn
 * which route a load took.
 */
#include "visuals/framework/SourcedTextures.h"

#include "PackedTextureLibraryFixture.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/JourneyResourcePool.h"
#include "velorama-pack/PngFileWriter.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

TEST(SourcedTextures, GroundMaterialNamesPerJourney)
{
    using Names = std::optional<std::pair<std::string, std::string>>;
    // Journeys 4, 6, 14 and -1 have no sourced ground, so the result is an empty optional rather
    // than a pair of empty names. In the other rows the colour picture comes first and the normal
    // map second.
    const struct {
        int journey, size;
        Names names;
    } cases[] = {
        {0, 1024, Names{{"NewJourneys/ice_001_diff_1024.png", "NewJourneys/ice_001_nor_gl_1024.png"}}},
        {5, 512, Names{{"Worlds/asphalt_01_color_512.png", "Worlds/asphalt_01_normal_512.png"}}},
        {3, 512, Names{{"ground_512.png", "ground_normal_512.png"}}},
        {12, 512, Names{{"NewJourneys/dune_sand_diff_512.png", "NewJourneys/dune_sand_nor_gl_512.png"}}},
        {4, 512, std::nullopt},
        {6, 1024, std::nullopt},
        {14, 512, std::nullopt},
        {-1, 512, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sourcedMaterialTextureNames(c.journey, c.size), c.names) << c.journey;
}

TEST(SourcedTextures, ModelCacheKeysRoundTheSizeToTwoTiers)
{
    // 512 and 513 sit on either side of the step: up to 512 shares the smaller tier, anything
    // tested above it the larger, and 2048 still maps to 1024. The first element is spelled as
    // std::pair so that the type of the braced list can be deduced.
    for (const auto& [size, tier] : {std::pair{256, "512"}, {512, "512"}, {513, "1024"}, {2048, "1024"}})
        EXPECT_EQ(sourcedModelCacheKey("tree", size, "/opt/velorama/resources"),
                  std::string("bundle-model:/opt/velorama/resources:tree:") + tier);
}

// Puts the loose pictures under the same resources root as the packed library, so one load can
// find either form of a texture.
struct SourcedFolders {
    testing::PackedTextureLibraryFixture packed;
    std::filesystem::path base() const { return packed.resources.path() / "SourcedForest"; }
    void writePicture(const std::string& name) const
    {
        // Names may carry a subfolder such as NewJourneys, which has to exist before the PNG can
        // be written.
        std::filesystem::create_directories((base() / name).parent_path());
        // Four pixels of four bytes make the 16 values. A 2 × 2 picture is the smallest square
        // that still has a second mipmap level.
        pack::writePngFile(base() / name, 2, 2, std::vector<uint8_t>(16, 90));
    }
};

TEST(SourcedTextures, APackedTextureIsPreferredAndTheFileNeverOpened)
{
    SourcedFolders folders;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    // The index is written after the texture is added, so that it lists the new record.
    folders.packed.add("Worlds/sand_01_color_1024.png", "top:srgb");
    folders.packed.writeIndex();
    // No picture file exists at all: any attempt to open it would fail.
    const auto texture = loadSourcedTexture("Worlds/sand_01_color_1024.png", folders.base(), loader, folders.packed.resources.path());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->label(), "ASTC: Worlds/sand_01_color_1024.png");
    // This is the key a load from the PNG would have been pooled under; finding nothing there
    // shows that the file route was not taken.
    const std::string fileKey = "srgb-topLeft:" + (folders.base() / "Worlds/sand_01_color_1024.png").string();
    EXPECT_EQ(JourneyResourcePool::shared().cached<gpu::Texture>(device, fileKey), nullptr);
    // The second load must return the same object, not an equal copy.
    EXPECT_EQ(loadSourcedTexture("Worlds/sand_01_color_1024.png", folders.base(), loader, folders.packed.resources.path()),
              texture);
}

// Damage in the packed library has to surface as an error. The valid PNG of the same name is there
// so that a silent fallback would succeed and be caught.
TEST(SourcedTextures, ADamagedPackedTextureFailsBesideAGoodFile)
{
    SourcedFolders folders;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    const auto record = folders.packed.add("ground_512.png", "top:srgb");
    folders.packed.writeIndex();
    // Overwrites the packed file only after the index is written, so the index still describes the
    // original contents and the 100 bytes found here cannot match it.
    testing::writeFile(folders.packed.library() / record.file, std::string(100, 'x'));
    folders.writePicture("ground_512.png");
    try {
        loadSourcedTexture("ground_512.png", folders.base(), loader, folders.packed.resources.path());
        // Reached only if the load returns normally. An exception of another type is not caught
        // below and fails the test as well.
        ADD_FAILURE() << "fell back to the file";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.payload(), "packed texture: KTX integrity");
    }
}

TEST(SourcedTextures, FilesAreSharedUnderTheirPathAndOptions)
{
    // Nothing is added to the packed library here, so the loads have to come from the PNG files.
    SourcedFolders folders;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    folders.writePicture("NewJourneys/ice_001_diff_512.png");
    folders.writePicture("NewJourneys/ice_001_nor_gl_512.png");
    const auto resources = folders.packed.resources.path();

    const auto colour = loadSourcedTexture("NewJourneys/ice_001_diff_512.png", folders.base(), loader, resources);
    EXPECT_EQ(colour->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb);
    // Level 0 is 2 × 2 and level 1 is 1 × 1.
    EXPECT_EQ(colour->mipmapLevelCount(), 2u);
    EXPECT_EQ(loadSourcedTexture("NewJourneys/ice_001_diff_512.png", folders.base(), loader, resources), colour);
    const auto path = (folders.base() / "NewJourneys/ice_001_diff_512.png").string();
    auto& pool = JourneyResourcePool::shared();
    // One texture is held under two keys: a short one for the sourced colour route and a full one
    // that spells out the loader options. Both must give the same object, or the picture would be
    // held twice.
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "srgb-topLeft:" + path), colour);
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "png:" + path + ":SRGB=true;generateMipmaps=true;origin=topLeft"), colour);

    const auto normal = folders.base() / "NewJourneys/ice_001_nor_gl_512.png";
    const auto linear = loadLinearTextureFile(false, normal, loader, resources);
    EXPECT_EQ(linear->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
    // The linear load has its own key, with SRGB=false and no origin entry, so it can never be
    // mistaken for a colour load of the same path.
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "png:" + normal.string() + ":SRGB=false;generateMipmaps=true"), linear);
    // The first argument has to be part of what identifies the texture: the same path with the
    // other value gives a different object.
    EXPECT_NE(loadLinearTextureFile(true, normal, loader, resources), linear);

    // A missing file fails with the loader's error and leaves nothing behind.
    const auto missing = folders.base() / "absent.png";
    // With default options the key ends right after the colon that follows the path, which is the
    // key looked up next.
    EXPECT_THROW(loadCachedTexture(missing, loader, {}, resources), TextureLoaderError);
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "png:" + missing.string() + ":"), nullptr);
}

} // namespace
} // namespace velorama
