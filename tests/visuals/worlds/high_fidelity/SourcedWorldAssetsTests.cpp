// The generated worlds' sourced material: which shipped texture each world
// takes at which size, the neutral texel otherwise, the sharing of loaded
// textures, the errors, and the material record the frame input decides.

#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"

#include "model/performance/VisualFrameInput.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "support/TempDir.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

// The tests recognise the neutral texel by this label alone, so it must match the label the assets
// give it letter for letter. With any other text sourceOf would hand the label back as a file
// name, and each expectation of "neutral" would fail.
constexpr const char* neutralLabel = "Velorama Neutral World Material";

// The file name a texture was read from, or the neutral texel's label.
std::string sourceOf(const gpu::Texture& texture)
{
    // Any other label is taken as the path the texture was read from. Only the last component is
    // kept, so the expected names hold wherever the resources directory lies.
    return texture.label() == neutralLabel ? "neutral" : fs::path(texture.label()).filename().string();
}

} // namespace

TEST(SourcedWorldAssets, EachWorldTakesItsTexturesAtTheAskedSize)
{
    // One row per world. A nullptr name means that slot must hold the neutral texel even when
    // sourced material is enabled.
    struct Case {
        const VisualSystemID& world;
        const char* color;    // before "_<size>.png"; nullptr for the neutral texel
        const char* normal;
        const char* sky;
    };
    const Case cases[] = {
        {VisualSystemID::geometry(), "rock_boulder_dry_color", "rock_boulder_dry_normal", nullptr},
        {VisualSystemID::laserCathedral(), "rock_boulder_dry_color", "rock_boulder_dry_normal", nullptr},
        {VisualSystemID::basaltPilgrimage(), "rock_boulder_dry_color", "rock_boulder_dry_normal", nullptr},
        {VisualSystemID::particleWeatherGod(), "rock_boulder_dry_color", "rock_boulder_dry_normal", nullptr},
        {VisualSystemID::moltenOverhang(), "rock_boulder_dry_color", "rock_boulder_dry_normal", nullptr},
        {VisualSystemID::vectorOdyssey(), "asphalt_01_color", "asphalt_01_normal", nullptr},
        {VisualSystemID::obsidianDunes(), "sand_01_color", "sand_01_normal", nullptr},
        {VisualSystemID::worldheart(), "earth_color", nullptr, nullptr},
        {VisualSystemID::eventHorizon(), nullptr, nullptr, "stars_color"},
        {VisualSystemID::singularityBloom(), nullptr, nullptr, "stars_color"},
        {VisualSystemID::heliosDynamo(), nullptr, nullptr, "stars_color"},
        {VisualSystemID::feedbackBloom(), nullptr, nullptr, nullptr},
    };
    gpu::RecordingDevice device;
    // Twelve worlds, each disabled and enabled, at three sizes. 512 is the last size served by the
    // 512 files, 513 already moves up to the 1024 files, and 2048 shows that a larger request
    // still gets 1024.
    for (const Case& c : cases)
        for (const bool enabled : {false, true})
            for (const auto& [size, suffix] : {std::pair{512, "_512.png"}, {513, "_1024.png"}, {2048, "_1024.png"}}) {
                SCOPED_TRACE(c.world.rawValue() + (enabled ? " enabled " : " disabled ") + std::to_string(size));
                // The fields are enabled, supporting objects and size, in that order; the middle
                // one stays true because it has no part in choosing files.
                const SourcedWorldAssets assets(device, c.world, SourcedWorldSettings{enabled, true, size});
                EXPECT_EQ(assets.enabled(), enabled);
                // For the dunes at 513 this gives "sand_01_color_1024.png"; with the assets
                // disabled, or with no name in the row, it gives "neutral".
                const auto expected = [&](const char* name) {
                    return enabled && name ? std::string(name) + suffix : std::string("neutral");
                };
                // The three getters are dereferenced without a null check in disabled worlds too,
                // so an unused slot must hold a texture and not be empty.
                EXPECT_EQ(sourceOf(*assets.color()), expected(c.color));
                EXPECT_EQ(sourceOf(*assets.normal()), expected(c.normal));
                EXPECT_EQ(sourceOf(*assets.sky()), expected(c.sky));
                // Colour and sky are sRGB; a normal map is data.
                if (enabled && c.color) { EXPECT_EQ(assets.color()->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb); }
                if (enabled && c.sky) { EXPECT_EQ(assets.sky()->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb); }
                if (enabled && c.normal) { EXPECT_EQ(assets.normal()->pixelFormat(), gpu::PixelFormat::rgba8Unorm); }
                // A sourced colour texture must carry more than its base level; the test asks this
                // of colour only.
                if (enabled && c.color) { EXPECT_GT(assets.color()->mipmapLevelCount(), 1u); }
            }
}

// The files come from a private copy of the resource folder, because the test deletes one of them
// half way through.
TEST(SourcedWorldAssets, RenderersShareTexturesUntilTheLastIsGone)
{
    velorama::testing::TempDir resources;
    const fs::path worlds = resources / "SourcedForest" / "Worlds";
    fs::create_directories(worlds);
    const fs::path shipped = resources::resourcesDirectory() / "SourcedForest" / "Worlds";
    // Only the two 512 files of the dunes are copied, so a request for another size or another
    // world's texture would find nothing here.
    for (const char* file : {"sand_01_color_512.png", "sand_01_normal_512.png"})
        fs::copy_file(shipped / file, worlds / file);

    gpu::RecordingDevice device, other;
    const SourcedWorldSettings settings{true, true, 512};
    {
        // The inner block bounds the lifetime of the three renderers: sharing is checked while
        // they live, and release by what happens after the closing brace.
        const SourcedWorldAssets a(device, VisualSystemID::obsidianDunes(), settings, resources.path());
        const SourcedWorldAssets b(device, VisualSystemID::obsidianDunes(), settings, resources.path());
        // This compares the textures' identity and not their pixels: loading the same file twice
        // would fail here.
        EXPECT_EQ(a.color(), b.color());
        EXPECT_EQ(a.normal(), b.normal());
        // Guards against sharing by world alone, which would hand the colour texture out as the
        // normal map.
        EXPECT_NE(a.color(), a.normal());
        // Another device has textures of its own.
        const SourcedWorldAssets c(other, VisualSystemID::obsidianDunes(), settings, resources.path());
        EXPECT_NE(c.color(), a.color());
    }
    // Both are gone: the next renderer reads the files again, and finds one missing.
    fs::remove(worlds / "sand_01_color_512.png");
    // The normal map is still in the folder, so the error can only come from the missing colour
    // file. Had a texture outlived its renderers, it would be found again and nothing would be
    // thrown.
    EXPECT_THROW(SourcedWorldAssets(device, VisualSystemID::obsidianDunes(), settings, resources.path()),
                 TextureLoaderError);
    // A world without files of its own needs none.
    EXPECT_NO_THROW(SourcedWorldAssets(device, VisualSystemID::feedbackBloom(), settings, resources.path()));
    // The dunes' colour file is still missing here, so a disabled world must be built without
    // reading its files.
    EXPECT_NO_THROW(SourcedWorldAssets(device, VisualSystemID::obsidianDunes(), SourcedWorldSettings{false, true, 512},
                                       resources.path()));
}

// Two conditions meet in x: the assets must have been made enabled, and the frame must carry a
// detail that is enabled. w follows the frame alone and drops to 0 only when supporting objects
// are expressly switched off.
TEST(SourcedWorldAssets, MaterialRecordFollowsTheFrameDetail)
{
    gpu::RecordingDevice device;
    const SourcedWorldAssets on(device, VisualSystemID::feedbackBloom(), SourcedWorldSettings{true, true, 512});
    const SourcedWorldAssets off(device, VisualSystemID::feedbackBloom(), SourcedWorldSettings{false, true, 512});
    struct Case {
        const char* name;
        // Outer absence means that the frame says nothing about sourced worlds; the supporting
        // objects inside may be left unsaid as well. Both cases count as supporting objects being
        // on.
        std::optional<SourcedWorldSettings> detail;
        float onX, w;
    };
    const Case cases[] = {
        {"absent detail", std::nullopt, 0.0f, 1.0f},
        {"enabled", SourcedWorldSettings{true, true, 1024}, 1.0f, 1.0f},
        {"disabled", SourcedWorldSettings{false, true, 1024}, 0.0f, 1.0f},
        {"supporting objects off", SourcedWorldSettings{true, false, 1024}, 1.0f, 0.0f},
        {"supporting objects unsaid", SourcedWorldSettings{true, std::nullopt, 1024}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualFrameInput input;
        input.rendering.sourcedWorldDetail = c.detail;
        // Geometry and atmosphere get different levels, so y and z have different expected values
        // and an exchange of the two would show. Neither may move with the sourced detail.
        input.rendering.geometry = RenderDetail::low;
        input.rendering.atmosphere = RenderDetail::high;
        const Float4 record = on.materialRecord(input);
        EXPECT_EQ(record.x, c.onX);
        EXPECT_FLOAT_EQ(record.y, 0.35f);
        EXPECT_FLOAT_EQ(record.z, 0.78f);
        EXPECT_EQ(record.w, c.w);
        // Assets made disabled keep x at 0 even in the rows where the frame enables the detail.
        EXPECT_EQ(off.materialRecord(input).x, 0.0f);
        EXPECT_EQ(off.materialRecord(input).w, c.w);
    }
}
