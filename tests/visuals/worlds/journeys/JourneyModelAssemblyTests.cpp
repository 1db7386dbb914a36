// Assembling journey models: geometry shared across texture sizes, textures
// shared by name, cancellation, and names that try to leave their folder.

#include "visuals/worlds/journeys/JourneyModelAssembly.h"

#include "platform/ResourceLocator.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/Buffer.h"
#include "rendering/NewJourneyModelLoader.h"
#include "support/GpuTestDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/JourneyResourcePool.h"
#include "support/TempDir.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/journeys/NewJourneyBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

using namespace velorama;
using namespace velorama::journey;

namespace {

// Builds journey models from small made-up pictures and vertex payloads in a temporary folder,
// then checks what they share, when they are freed and which texture names are turned away. A test
// writes its pictures first, then asks model(), which goes through the process-wide resource pool
// and runs makeModel when the pool has no live model under the key. The pool outlives each test,
// so keys carry the model's name and payload, and lookups also take the device. The later tests
// leave the folder aside and read the shipped models and textures instead.
struct ModelFolder {
    velorama::testing::TempDir resources;
    gpu::RecordingDevice device;
    // The loader is built from the device, and members are initialised in the order they are
    // declared, so the device must stay above it.
    TextureLoader loader{device};

    std::filesystem::path forest() const { return resources.path() / "SourcedForest"; }
    std::filesystem::path journeys() const { return forest() / "NewJourneys"; }

    void picture(const std::filesystem::path& file) const
    {
        std::filesystem::create_directories(file.parent_path());
        // Sixteen bytes are 2 x 2 pixels of four channels. The size in a file's name picks the
        // file; these pictures are 2 x 2 whatever their name says.
        pack::writePngFile(file, 2, 2, std::vector<uint8_t>(16, 120));
    }
    void colour(const std::string& name) const
    {
        // Both size classes are written, so a model asked for at 300 finds the 512 file and one
        // asked for at 2048 the 1024 file.
        for (const char* size : {"512", "1024"}) picture(journeys() / (name + "_" + size + ".png"));
    }

    // The tag becomes the x of every vertex, so two tags give different payload bytes and with
    // them different geometry keys. The source's own manifest stays at its default, since the
    // tests pass theirs separately.
    static ModelSource source(float tag)
    {
        const MeshVertex v{{tag, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}};
        ModelSource s;
        s.data = pack::writeVam1({v, v, v}, 1);
        return s;
    }
    // The three vertices and one frame must agree with what source() writes. The single range uses
    // material 0, so further materials show up in the texture lists without being drawn.
    static Manifest manifest(std::vector<Manifest::Material> materials)
    {
        Manifest m;
        m.vertices = 3;
        m.frames = 1;
        m.materials = std::move(materials);
        m.ranges = {{0, 3, 0}};
        return m;
    }
    // A name left out stays an empty optional, which the assembled model answers with a null
    // texture in that material's place.
    static Manifest::Material material(std::optional<std::string> texture, std::optional<std::string> normal = {})
    {
        Manifest::Material m;
        m.color = {1, 1, 1, 1};
        m.texture = std::move(texture);
        m.normal = std::move(normal);
        return m;
    }

    // Through the pool, as the preparation asks for it.
    std::shared_ptr<Model> model(const std::string& name, const ModelSource& s, const Manifest& m, int size,
                                 TextureCache& cache, std::stop_token stop = {})
    {
        // The key is made from the name and the payload, not the manifest. Tests that change the
        // manifest while an earlier model is alive therefore need another name, or the pool would
        // hand back the earlier model.
        const std::string key = geometryKey(name, s.data);
        // The size enters the key as its class: 300, 400 and 512 all end in ":512" and meet in one
        // model. The geometry key goes to makeModel without that suffix, which is how two sizes
        // come to share one geometry.
        return JourneyResourcePool::shared().model(
            device, key + ":" + std::to_string(textureSizeClass(size)),
            [&] { return makeModel(device, key, s, m, name, size, cache, resources.path(), loader, journeys(), stop); });
    }
};

TEST(JourneyModelAssembly, MaterialsTexturesAndSharing)
{
    ModelFolder f;
    f.colour("ice_wall");
    // The normal map exists at 512 alone, which is enough because the model naming it is asked for
    // at 300.
    f.picture(f.journeys() / "ice_wall_nor_512.png");
    const ModelSource source = ModelFolder::source(1.0f);

    // No names: one null per material in each list.
    TextureCache cache;
    const auto plain = f.model("plain", source, ModelFolder::manifest({ModelFolder::material({}), ModelFolder::material({})}),
                               512, cache);
    ASSERT_EQ(plain->textures.size(), 2u);
    ASSERT_EQ(plain->normals.size(), 2u);
    EXPECT_FALSE(plain->textures[0] || plain->textures[1] || plain->normals[0] || plain->normals[1]);
    EXPECT_TRUE(plain->geometry && plain->geometry->vertices);

    // One name on two materials: one texture object; the normal map is linear.
    const Manifest twice = ModelFolder::manifest({ModelFolder::material("ice_wall", "ice_wall_nor"),
                                                  ModelFolder::material({}), ModelFolder::material("ice_wall")});
    // The same payload as "plain", but under another name, so neither the model nor its geometry
    // is shared with it.
    const auto wall = f.model("wall", source, twice, 300, cache);
    ASSERT_TRUE(wall->textures[0]);
    EXPECT_EQ(wall->textures[0], wall->textures[2]);
    EXPECT_FALSE(wall->textures[1]);
    EXPECT_EQ(wall->textures[0]->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb);
    ASSERT_TRUE(wall->normals[0]);
    EXPECT_EQ(wall->normals[0]->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
    // The cache key holds the kind, the name and the size class, so one name used both as colour
    // and as normal map would not collide.
    EXPECT_TRUE(cache.count("color:ice_wall:512"));
    EXPECT_TRUE(cache.count("normal:ice_wall_nor:512"));
    // The pool keeps them under their paths.
    auto& pool = JourneyResourcePool::shared();
    // The pool's key contains the whole path as text, so it has to be spelled just as the assembly
    // joins it.
    const auto colourPath = (f.forest() / "NewJourneys/ice_wall_512.png").string();
    EXPECT_EQ(pool.cached<gpu::Texture>(f.device, "srgb-topLeft:" + colourPath), wall->textures[0]);
    EXPECT_EQ(pool.cached<gpu::Texture>(f.device, "linear:true:" + (f.journeys() / "ice_wall_nor_512.png").string()),
              wall->normals[0]);

    // One payload at 512 and 1024: one geometry, two models, other textures.
    const Manifest colourOnly = ModelFolder::manifest({ModelFolder::material("ice_wall")});
    TextureCache fresh;
    // These two are not const because the end of the test lets them go one at a time.
    auto small = f.model("rock", source, colourOnly, 512, fresh);
    auto large = f.model("rock", source, colourOnly, 2048, fresh);
    EXPECT_NE(small, large);
    EXPECT_EQ(small->geometry, large->geometry);
    EXPECT_NE(small->textures[0], large->textures[0]);
    EXPECT_EQ(f.model("rock", source, colourOnly, 400, fresh), small);   // the pool hands the live model back
    // Another payload under the same name is another geometry.
    EXPECT_NE(f.model("rock", ModelFolder::source(2.0f), colourOnly, 512, fresh)->geometry, small->geometry);

    // The geometry lives as long as its last model.
    const std::string key = geometryKey("rock", source.data);
    // A weak pointer watches the geometry without keeping it alive. "wall" was built from the same
    // payload, but its key has another name, so it does not hold this geometry either.
    std::weak_ptr<const Geometry> geometry = small->geometry;
    small.reset();
    EXPECT_FALSE(geometry.expired());
    EXPECT_TRUE(pool.cached<Geometry>(f.device, key));
    large.reset();
    // With both models gone nothing may own the geometry, which shows that the pool itself holds
    // no owning reference.
    EXPECT_TRUE(geometry.expired());
    EXPECT_FALSE(pool.cached<Geometry>(f.device, key));

    EXPECT_EQ(key.rfind("geometry:rock:", 0), 0u);
    // After the prefix come 64 characters, as many as a 256-bit digest takes in hexadecimal; the
    // next line rules out capital digits.
    EXPECT_EQ(key.size(), std::string("geometry:rock:").size() + 64);
    EXPECT_EQ(key.find_first_of("ABCDEF"), std::string::npos);
}

TEST(JourneyModelAssembly, CancellationAndFailuresStoreNoModel)
{
    ModelFolder f;
    f.colour("coral");
    const ModelSource source = ModelFolder::source(3.0f);
    const Manifest m = ModelFolder::manifest({ModelFolder::material("coral"), ModelFolder::material("coral")});
    auto& pool = JourneyResourcePool::shared();
    // This must match the key that model() puts together for size 512, or the lookups below would
    // find nothing for the wrong reason.
    const std::string modelKey = geometryKey("coral", source.data) + ":512";

    std::stop_source stop;
    // The stop is requested before assembly begins, so the outcome does not depend on timing.
    stop.request_stop();
    TextureCache cache;
    EXPECT_THROW(f.model("coral", source, m, 512, cache, stop.get_token()), TaskCancelledError);
    EXPECT_FALSE(pool.cachedModel(f.device, modelKey));
    // An empty cache shows that the cancellation was noticed before the first texture was stored.
    EXPECT_TRUE(cache.empty());

    // A missing file: the loader's error, no model.
    const Manifest missing = ModelFolder::manifest({ModelFolder::material("coral"), ModelFolder::material("absent")});
    // The first material's picture exists and the second's does not: one missing texture is enough
    // to refuse the whole model.
    EXPECT_THROW(f.model("coral", source, missing, 512, cache), TextureLoaderError);
    EXPECT_FALSE(pool.cachedModel(f.device, modelKey));
    // Then it assembles.
    EXPECT_TRUE(f.model("coral", source, m, 512, cache));
}

TEST(JourneyModelAssembly, NamesThatLeaveTheirFolderAreRefused)
{
    ModelFolder f;
    f.picture(f.forest() / "inside_512.png");   // exists, but "../inside" names it from outside NewJourneys
    velorama::testing::TempDir elsewhere;
    f.picture(elsewhere.path() / "secret_512.png");
    // Creating a link does not create its parent folder, and the pictures written so far have not
    // made this one.
    std::filesystem::create_directories(f.journeys());
    std::filesystem::create_symlink(elsewhere.path() / "secret_512.png", f.journeys() / "linked_512.png");
    f.picture(elsewhere.path() / "NewJourneys" / "linked_512.png");

    struct Case {
        std::optional<std::string> texture, normal;
        std::string file;   // what the error names
    };
    // "../inside" and "linked" lead to pictures that exist, so their refusal cannot come from a
    // missing file. Joining a path with an absolute one drops the left side, hence the case
    // starting with a slash. The last two cases go through the normal map's list instead of the
    // colour's.
    const Case cases[] = {
        {"../inside", {}, "inside_512.png"},
        {"/etc/hostname", {}, "hostname_512.png"},
        {"linked", {}, "linked_512.png"},
        {{}, "../../outside", "outside_512.png"},
        {{}, "linked", "linked_512.png"},
    };
    for (const Case& c : cases) {
        // A new cache for each case keeps a texture found earlier from answering for a later name.
        TextureCache cache;
        const Manifest m = ModelFolder::manifest({ModelFolder::material(c.texture, c.normal)});
        try {
            f.model("escape", ModelFolder::source(4.0f), m, 512, cache);
            ADD_FAILURE() << "accepted " << c.file;
        } catch (const TextureLoaderError& e) {
            // A missing file raises the same type of error, so the message is also checked for the
            // file it concerns.
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
    }
    // A link that stays inside the forest is fine.
    f.picture(f.forest() / "shared" / "moss_512.png");
    // The link sits in NewJourneys and its target in a sibling folder: what counts is that the
    // resolved path is still within the forest.
    std::filesystem::create_symlink(f.forest() / "shared" / "moss_512.png", f.journeys() / "moss_512.png");
    TextureCache cache;
    EXPECT_TRUE(f.model("moss", ModelFolder::source(5.0f), ModelFolder::manifest({ModelFolder::material("moss")}), 512,
                        cache)->textures[0]);
}

TEST(JourneyModelAssembly, EveryShippedJourneyModelAssemblesOnTheSoftwareRasteriser)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    const TextureLoader loader(*device);
    const auto resources = resources::resourcesDirectory();
    const auto folder = resources / "SourcedForest" / "NewJourneys";
    // One cache serves all the models, so a texture named by several of them can be shared across
    // journeys.
    TextureCache cache;
    for (size_t journey = 0; journey < journeyModelNames().size(); ++journey)
        for (const std::string& name : journeyModelNames()[journey]) {
            SCOPED_TRACE(name);
            const ModelSource source = loadModelSource(name, folder);
            const std::string key = geometryKey(name, source.data);
            const auto model = JourneyResourcePool::shared().model(*device, key + ":512", [&] {
                return makeModel(*device, key, source, source.manifest, name, 512, cache, resources, loader, folder);
            });
            ASSERT_TRUE(model && model->geometry && model->geometry->vertices);
            EXPECT_EQ(model->textures.size(), source.manifest.materials.size());
            if (source.manifest.uniqueVertices) {
                // A vertex takes 48 bytes, three vectors of four floats, so 100 unique vertices
                // need a buffer of 4800 bytes.
                EXPECT_EQ(model->geometry->vertices->length(), size_t(*source.manifest.uniqueVertices) * 48);
            }
        }
    // Every journey's ground loads at both sizes.
    for (const int journey : {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13})
        for (const int size : {512, 1024}) {
            const auto names = sourcedMaterialTextureNames(journey, size);
            ASSERT_TRUE(names);
            const auto colour = loadSourcedTexture(names->first, resources / "SourcedForest", loader, resources);
            const auto normal = loadLinearTextureFile(true, resources / "SourcedForest" / names->second, loader, resources);
            // The dimensions come from the loaded picture, so a 512 picture shipped under a 1024
            // name fails here.
            EXPECT_EQ(colour->width(), uint32_t(size));
            EXPECT_EQ(normal->height(), uint32_t(size));
        }
}

// The far forms shipped beside the forest's mushrooms, the reef's corals and
// the fish are those models turned coarser: the same materials in the same order, no part with
// more triangles and a third of them or fewer in all, and every corner one of the whole model's, so the form changes where
// an instance crosses over by no more than its facets.
TEST(JourneyModelAssembly, ShippedFarFormsAreTheirModelsTurnedCoarser)
{
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    // Without this an empty list would let the test pass having compared nothing.
    ASSERT_FALSE(modelsWithFarForms().empty());
    const auto positions = [](const ModelSource& source) {
        std::set<std::array<float, 3>> out;
        // When vertices are shared, the payload holds one record per unique vertex, fewer than the
        // corners drawn. Counting by corners would then read past the records.
        const int64_t records = source.manifest.uniqueVertices.value_or(source.manifest.vertices);
        for (int64_t i = 0; i < records; ++i) {
            std::array<float, 3> p;
            // Records start after 16 bytes and are 48 apart, with the position's three floats
            // first: record 2 begins at 16 + 96 = 112. Copying the bytes avoids relying on their
            // alignment.
            std::memcpy(p.data(), source.data.data() + 16 + 48 * size_t(i), sizeof p);
            out.insert(p);
        }
        return out;
    };
    for (const std::string& name : modelsWithFarForms()) {
        SCOPED_TRACE(name);
        const ModelSource whole = loadModelSource(name, folder), far = loadModelSource(farFormName(name), folder);
        EXPECT_EQ(far.manifest.materials, whole.manifest.materials);
        // The loop below indexes the far form's ranges by the whole model's count, so a mismatch
        // has to stop the test here.
        ASSERT_EQ(far.manifest.ranges.size(), whole.manifest.ranges.size());
        for (size_t r = 0; r < whole.manifest.ranges.size(); ++r) {
            EXPECT_EQ(far.manifest.ranges[r].material, whole.manifest.ranges[r].material);
            EXPECT_LE(far.manifest.ranges[r].count, whole.manifest.ranges[r].count);
        }
        // Both counts are corners, three to a triangle, so their ratio is that of the triangles: a
        // model of 900 corners allows its far form 300.
        EXPECT_LE(3 * far.manifest.vertices, whole.manifest.vertices);
        const auto corners = positions(whole);
        // Positions are compared bit for bit in effect, with no tolerance: a corner moved even
        // slightly while coarsening is not found.
        for (const auto& p : positions(far)) EXPECT_TRUE(corners.contains(p)) << p[0] << " " << p[1] << " " << p[2];
    }
}

} // namespace

// Only the night train's wheels and Clockwork Sky's armillary turn: the model
// shaders compile the turning of parts into those two journeys alone, so a
// turning part shipped with another journey would stand still.
TEST(JourneyModelAssembly, TurningPartsShipOnlyWithTheNightTrainAndClockworkSky)
{
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    for (size_t journey = 0; journey < journeyModelNames().size(); ++journey)
        for (const std::string& name : journeyModelNames()[journey]) {
            const Manifest manifest = loadModelSource(name, folder).manifest;
            // The uniforms are worked out from the name, manifest and material alone, so no device
            // is needed. A value above 0.5 in the last component of lane 3 marks a turning part.
            for (const Manifest::Material& material : manifest.materials)
                if (NewJourneyBackend::makeMaterialUniforms(name, manifest, material).lanes[3].w > 0.5f) {
                    EXPECT_TRUE(journey == 3 || journey == 11) << "journey " << journey << " " << name;
                }
        }
}
