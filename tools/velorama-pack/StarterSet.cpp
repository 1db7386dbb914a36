/*
 * Builds the complete asset folder in one pass: generators return meshes and pictures in memory,
 * encoders turn them into bytes, and a small writer object places each result under the root and
 * notes its relative path. Most sections are tables walked by a loop, so a new asset is usually a
 * new row. The packed texture copies come last because their index stores digests of the source
 * PNG files, which are read back from disk. A failed write leaves by exception, so the caller gets
 * either the full list of paths or none, though files written earlier stay on disk.
 */
#include "velorama-pack/StarterSet.h"

#include "platform/AtomicFile.h"
#include "platform/Sha256.h"
#include "rendering/NewJourneyManifest.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/AstcKtxWriter.h"
#include "velorama-pack/EarthLandMask.h"
#include "velorama-pack/ForestTreeAssets.h"
#include "velorama-pack/JourneyMeshes.h"
#include "velorama-pack/JourneyModelWriter.h"
#include "velorama-pack/PackedTextureWriter.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedContainerWriter.h"
#include "velorama-pack/SourcedLayerAssets.h"
#include "velorama-pack/SourcedMeshWriter.h"
#include "velorama-pack/StarterMeshes.h"
#include "velorama-pack/StarterTextures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velorama::pack {

namespace fs = std::filesystem;

namespace {

// Couples each write with an entry in the list of paths. The list is public because the packed
// textures get their file names from their own writer and are added from outside.
class StarterWriter {
public:
    explicit StarterWriter(fs::path root) : root_(std::move(root)) {}

    const fs::path& root() const { return root_; }
    std::vector<std::string> written;

    // Makes the parent folders and records the path before the file itself exists. That is
    // harmless to callers, since a later failure throws and the list is lost with this object.
    fs::path place(const std::string& relative)
    {
        const fs::path file = root_ / relative;
        // With an error code, a folder that already exists counts as success, and a real failure
        // can be reported with the folder's name.
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) throw std::runtime_error("cannot make " + file.parent_path().string() + ": " + ec.message());
        written.push_back(relative);
        return file;
    }

    void bytes(const std::string& relative, std::span<const uint8_t> contents)
    {
        const fs::path file = place(relative);
        std::string error;
        // The length is passed along with the pointer because the contents are binary and may hold
        // zero bytes, which would end a plain C string early.
        if (!writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()),
                                 error))
            throw std::runtime_error("cannot write " + file.string() + ": " + error);
    }

    // The layout must suit the pixels. An 8-bit palette holds 256 colours at most, which is why
    // the ground pictures are quantised before they get here: 64 tones for a colour picture and
    // 225 directions for a normal map.
    void png(const std::string& relative, const RgbaPicture& picture, PngLayout layout)
    {
        writePngFile(place(relative), picture.width, picture.height, picture.rgba, layout);
    }

    // One model is two files, so both names are placed first; this also makes the folder that
    // writeJourneyModel is handed. The folder is joined to the name as plain text and therefore
    // has to end in a slash.
    void model(const std::string& name, const journey::Manifest& manifest, std::span<const uint8_t> payload,
               PayloadWrapping wrapping, const std::string& folder = "SourcedForest/NewJourneys/")
    {
        place(folder + name + ".json");
        place(folder + name + ".vamesh");
        writeJourneyModel(root_ / folder, name, manifest, payload, wrapping);
    }

private:
    fs::path root_;
};

// Describes a mesh of one frame, one material and one range over everything. The vertex count is
// the number of records drawn, not stored: an indexed mesh with 100 records and 180 indices passes
// 180 and 100, while a plain triangle list passes its record count and no unique count.
journey::Manifest stillManifest(int64_t vertices, std::optional<int64_t> unique, const Float4& color)
{
    journey::Manifest m;
    m.vertices = vertices;
    m.frames = 1;
    m.uniqueVertices = unique;
    m.materials.push_back({});
    m.materials.back().color = {color.x, color.y, color.z, color.w};
    m.ranges.push_back({0, vertices, 0});
    return m;
}

// Digests the bytes as they lie on disk, PNG encoding included, so the file has to be finished
// before this is called. Binary mode keeps line-end translation from changing the result on
// Windows.
std::string fileDigest(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Sha256::hex(Sha256::digest(contents));
}

} // namespace

std::vector<std::string> buildStarterSet(const fs::path& resourcesFolder)
{
    StarterWriter out(resourcesFolder);

    out.bytes("SourcedForest/Jellyfish/moon-jelly.vajelly", writeJel1(moonJellyAnimation()));
    // Kept until the end of the function, where the same pixels are packed a second time; the
    // brain coral's picture is held for the same reason.
    const RgbaPicture jellyPicture = moonJellyPicture();
    out.png("SourcedForest/Jellyfish/moon-jelly-source.png", jellyPicture, PngLayout::rgba8);

    for (int n = 1; n <= 3; ++n)
        out.bytes("SourcedForest/Reef/seaweed-" + std::to_string(n) + ".vajelly", writeJel1(seaweedAnimation(n)));
    // The brain coral ships in a container, as a packed animation would.
    out.bytes("SourcedForest/Reef/brain-coral.vajelly",
              writeSourcedContainer(writeJel1(brainCoralAnimation()), SourcedPayload::methodPlain));
    const RgbaPicture coralPicture = brainCoralPicture();
    out.png("SourcedForest/Reef/brain-coral-source.png", coralPicture, PngLayout::rgb8);

    // Between them the three models use both payload forms and every wrapping.
    const StillMesh staghorn = staghornCoralMesh();
    // The index count goes in as the drawn vertices. The material takes its colour from the first
    // record, so the mesh must not be empty.
    out.model("coral-staghorn", stillManifest(int64_t(staghorn.indices.size()), int64_t(staghorn.vertices.size()),
                                              staghorn.vertices.front().color),
              writeVam2(staghorn.vertices, staghorn.indices), PayloadWrapping::bytePlaneContainer);
    const StillMesh elkhorn = elkhornCoralMesh();
    const std::vector<MeshVertex> elkhornRecords = elkhorn.triangleRecords();
    // The plain form repeats shared records, so there is no unique count to give. Two triangles
    // sharing an edge take six records here, against four records and six indices in the indexed
    // form.
    out.model("coral-elkhorn", stillManifest(int64_t(elkhornRecords.size()), std::nullopt, elkhorn.vertices.front().color),
              writeVam1(elkhornRecords, 1), PayloadWrapping::container);
    const StillMesh staghornFar = staghornCoralFarMesh();
    out.model("coral-staghorn-far",
              stillManifest(int64_t(staghornFar.indices.size()), int64_t(staghornFar.vertices.size()),
                            staghornFar.vertices.front().color),
              writeVam2(staghornFar.vertices, staghornFar.indices), PayloadWrapping::raw);
    // The indexed mesh is a temporary that ends with this statement; only the expanded records are
    // kept, and the colour below is read from the first of them.
    const std::vector<MeshVertex> elkhornFarRecords = elkhornCoralFarMesh().triangleRecords();
    out.model("coral-elkhorn-far",
              stillManifest(int64_t(elkhornFarRecords.size()), std::nullopt, elkhornFarRecords.front().color),
              writeVam1(elkhornFarRecords, 1), PayloadWrapping::raw);
    const StillMesh rock = reefRockMesh();
    out.model("rock", stillManifest(int64_t(rock.indices.size()), int64_t(rock.vertices.size()), rock.vertices.front().color),
              writeVam2(rock.vertices, rock.indices), PayloadWrapping::raw);

    out.png("SourcedForest/Worlds/sand_01_color_1024.png", sandPicture(), PngLayout::palette8);

    // The worldheart globe's continents, and the generated worlds' own
    // material: the globe's colour, the starry sky and the rest below with
    // the journeys' grounds.
    out.png("earth-land-mask.png", earthLandMaskPicture(), PngLayout::grey8);
    out.png("SourcedForest/Worlds/sand_01_color_512.png", sandPicture(512), PngLayout::palette8);
    for (const uint32_t size : {512u, 1024u}) {
        const std::string suffix = std::to_string(size) + ".png";
        out.png("SourcedForest/Worlds/earth_color_" + suffix, earthColourPicture(size), PngLayout::palette8);
        out.png("SourcedForest/Worlds/stars_color_" + suffix, starsColourPicture(size), PngLayout::palette8);
        // These are the same pixels that the grounds table writes again under the
        // dune_sand_nor_gl_ names.
        out.png("SourcedForest/Worlds/sand_01_normal_" + suffix, groundNormalPicture(GroundMaterial::duneSand, size),
                PngLayout::palette8);
    }

    // The journeys' scenery.
    for (const auto& [name, make] : journeySceneryModels()) {
        // Scenery meshes bring their own manifest, so stillManifest plays no part here.
        const JourneyMesh mesh = make();
        out.model(name, mesh.manifest, writeVam2(mesh.vertices, mesh.indices), PayloadWrapping::raw);
    }

    // The journeys' grounds at both texture sizes.
    const struct {
        // The material selects one height function for both pictures, so the shading in the colour
        // and the slopes in the normal map fall on the same spots.
        GroundMaterial material;
        const char* colour;   // file names before "<size>.png"
        const char* normal;
    } grounds[] = {
        {GroundMaterial::ice, "NewJourneys/ice_001_diff_", "NewJourneys/ice_001_nor_gl_"},
        {GroundMaterial::coralGround, "NewJourneys/coral_ground_02_diff_", "NewJourneys/coral_ground_02_nor_gl_"},
        {GroundMaterial::crepeSatin, "NewJourneys/crepe_satin_diff_", "NewJourneys/crepe_satin_nor_gl_"},
        {GroundMaterial::meadow, "ground_", "ground_normal_"},
        {GroundMaterial::asphalt, "Worlds/asphalt_01_color_", "Worlds/asphalt_01_normal_"},
        {GroundMaterial::woodFloorWorn, "NewJourneys/wood_floor_worn_diff_", "NewJourneys/wood_floor_worn_nor_gl_"},
        {GroundMaterial::atriumSandstone, "NewJourneys/atrium_sandstone_diff_", "NewJourneys/atrium_sandstone_nor_gl_"},
        {GroundMaterial::duneSand, "NewJourneys/dune_sand_diff_", "NewJourneys/dune_sand_nor_gl_"},
        {GroundMaterial::cobblestone, "NewJourneys/cobblestone-0_", "NewJourneys/cobblestone-0-normal_"},
        {GroundMaterial::boulderRock, "Worlds/rock_boulder_dry_color_", "Worlds/rock_boulder_dry_normal_"},
    };
    // Ten grounds, two sizes and two pictures each make 40 files. For ice at 512 the first is
    // SourcedForest/NewJourneys/ice_001_diff_512.png.
    for (const auto& g : grounds)
        for (const uint32_t size : {512u, 1024u}) {
            const std::string suffix = std::to_string(size) + ".png";
            out.png("SourcedForest/" + std::string(g.colour) + suffix, groundColourPicture(g.material, size),
                    PngLayout::palette8);
            out.png("SourcedForest/" + std::string(g.normal) + suffix, groundNormalPicture(g.material, size),
                    PngLayout::palette8);
        }

    // The sourced layers over generated worlds: each model with its picture
    // (named "<picture>_<size>.png") at both texture sizes.
    const struct {
        // Needs its closing slash, because model() joins it directly to the name. The picture
        // prefix below carries its own folder and no trailing underscore.
        const char* folder;   // below the resources folder
        const char* model;
        JourneyMesh (*mesh)();
        const char* picture;   // below the resources folder, before "_<size>.png"
        RgbaPicture (*paint)(uint32_t);
    } layers[] = {
        {"SourcedForest/Musical/", "grass", layerGrassMesh, "SourcedForest/Musical/grass", layerGrassPicture},
        {"SourcedForest/Musical/", "fish", layerFishMesh, "SourcedForest/Musical/fish", layerFishPicture},
        {"SourcedForest/", "rock_moss_set_01_0", mossRockMesh, "SourcedForest/rock", mossRockPicture},
        {"SourcedForest/Worlds/", "gothic_statue_1", gothicStatueMesh, "SourcedForest/Worlds/gothic_statue_color",
         gothicStatuePicture},
    };
    // Model and picture names are independent: rock_moss_set_01_0 is painted by rock_512.png and
    // rock_1024.png.
    for (const auto& layer : layers) {
        const JourneyMesh mesh = layer.mesh();
        out.model(layer.model, mesh.manifest, writeVam2(mesh.vertices, mesh.indices), PayloadWrapping::raw, layer.folder);
        for (const uint32_t size : {512u, 1024u})
            out.png(std::string(layer.picture) + "_" + std::to_string(size) + ".png", layer.paint(size),
                    PngLayout::palette8);
    }

    // The tree world's complete tree in its three parts, its fern, and their
    // pictures: colour at both sizes, the leaves' normal map too, the bark's
    // normal maps at 512 only (the world always reads those).
    const struct {
        const char* model;
        JourneyMesh (*mesh)();
    } treeParts[] = {{"tree_trunk_2", completeTreeTrunkMesh},
                     {"tree_branches_2", completeTreeBranchesMesh},
                     {"tree_leaves_3", completeTreeLeavesMesh},
                     {"fern_02_0", forestFernMesh}};
    for (const auto& part : treeParts) {
        const JourneyMesh mesh = part.mesh();
        out.model(part.model, mesh.manifest, writeVam2(mesh.vertices, mesh.indices), PayloadWrapping::raw,
                  "SourcedForest/");
    }
    const struct {
        const char* picture;   // before "_<size>.png"
        RgbaPicture (*paint)(uint32_t);
        bool both;             // 512 and 1024, else 512 only
    } treePictures[] = {
        {"trunk", treeTrunkPicture, true},          {"branches", treeBranchPicture, true},
        {"leaves", treeLeavesPicture, true},        {"leaves_normal", treeLeavesNormalPicture, true},
        {"fern", forestFernPicture, true},          {"trunk_normal", treeTrunkNormalPicture, false},
        {"branches_normal", treeBranchNormalPicture, false},
    };
    // Five pictures at two sizes and two at 512 alone give 12 files.
    for (const auto& picture : treePictures)
        for (const uint32_t size : {512u, 1024u})
            if (picture.both || size == 512u)
                out.png("SourcedForest/" + std::string(picture.picture) + "_" + std::to_string(size) + ".png",
                        picture.paint(size), PngLayout::palette8);

    // Packed copies under the variants the animation loader asks for: the
    // coral's colour as sRGB in an envelope, the jelly's data as linear and bare.
    const std::string library = "VisualTextureLibrary.bundle/";
    // The packed files do not pass through place(), so their folder has to be made here before the
    // first one is written.
    fs::create_directories(resourcesFolder / library);
    PackedTextureIndex index;
    // Encodes one picture and enters it in the index. The srgb flag goes to the encoder, the
    // record and the variant key alike, so the three cannot disagree. The image name is relative
    // to SourcedForest, and its PNG must already be written there.
    const auto pack = [&](const std::string& image, const RgbaPicture& picture, bool srgb, bool bare) {
        AstcKtxOptions options;
        options.srgb = srgb;
        const std::vector<uint8_t> ktx = writeAstcKtx(picture, options);
        // The file name is known only from the returned record, so the path can join the list only
        // after the write.
        const PackedTextureRecord record = writePackedTexture(resourcesFolder / library, ktx, picture.width,
                                                              picture.height, options.blockEdge, srgb, bare);
        out.written.push_back(library + record.file);
        // The digest ties the packed copy to the exact PNG it was made beside. Packing the same
        // image again with the other colour flag would add a second variant under the same source
        // entry.
        index.sources[image] = fileDigest(resourcesFolder / "SourcedForest" / image);
        index.textures[image][srgb ? "native:srgb" : "native:linear"] = record;
    };
    pack("Reef/brain-coral-source.png", coralPicture, true, false);
    pack("Jellyfish/moon-jelly-source.png", jellyPicture, false, true);
    // Serialised after both packs so that it holds their records. The named string also keeps the
    // bytes alive while the span below refers to them.
    const std::string json = writeTextureIndexJson(index);
    out.bytes(library + "TextureIndex.json", std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
    return out.written;
}

} // namespace velorama::pack
