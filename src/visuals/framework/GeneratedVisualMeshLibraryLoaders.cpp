// The loaders of the mesh library: animated mesh files, the moon jelly and the
// reef set.

#include "visuals/framework/GeneratedVisualMeshLibrary.h"

#include "platform/LittleEndian.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "rendering/NewJourneyModelLoader.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedPayload.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SourcedMeshChecks.h"
#include "visuals/framework/SourcedTextures.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// Five words of four bytes: magic, vertex count V, index count I, frame count F and duration.
constexpr int64_t jel1HeaderSize = 20;
constexpr uint32_t maximumAnimationVertices = 50'000;
constexpr uint32_t maximumAnimationIndices = 150'000;
constexpr uint32_t maximumAnimationFrames = 512;

bool isFolder(const fs::path& folder)
{
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so callers can raise their own error.
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// Turns an exception from the device into null, so each caller can throw the error text that names
// its own buffers.
std::shared_ptr<gpu::Buffer> bufferOf(gpu::Device& device, const void* bytes, size_t length, const std::string& label)
{
    try {
        return device.makeBuffer(length, gpu::StorageMode::shared, bytes, label);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The caller must provide count * 48 readable bytes. The copy below relies on a MeshVertex being
// those same twelve words, without padding.
std::vector<MeshVertex> vertexRecords(const uint8_t* bytes, size_t count)
{
    // Position, normal and colour: twelve words a record, taken bit for bit.
    const std::vector<uint32_t> words = readUInt32Values(0, int64_t(count) * 12, bytes, 0, 0);
    std::vector<MeshVertex> vertices(count);
    static_assert(std::is_trivially_copyable_v<MeshVertex>);
    // With no records, data() may be null, which memcpy must not be given even for a length of
    // zero.
    if (count) std::memcpy(static_cast<void*>(vertices.data()), words.data(), count * sizeof(MeshVertex));
    return vertices;
}

float lowestY(const std::vector<MeshVertex>& vertices)
{
    if (vertices.empty()) return 0.0f;
    float lowest = vertices.front().position.y;
    for (const MeshVertex& v : vertices) lowest = std::min(lowest, v.position.y);
    return lowest;
}

} // namespace

std::shared_ptr<GeneratedVisualMeshResource> GeneratedVisualMeshLibrary::loadSourcedAnimation(
    const std::string& resourceName, const std::optional<std::string>& textureName, const fs::path& resourcesFolder)
{
    const auto fail = [](const char* text) { return GeneratedVisualBackendError::resourceAllocation(text); };
    if (!isFolder(resourcesFolder)) throw fail("sourced animation resources");
    const fs::path base = resourcesFolder / "SourcedForest";
    const std::vector<uint8_t> stream =
        readSourcedPayload(base / resourceName, 0, true, SourcedPayload::animationMaximumLength);
    // Must come before the header words are read, as a shorter stream would be read past its end.
    if (stream.size() < size_t(jel1HeaderSize)) throw fail("sourced animation header");

    const uint8_t* p = stream.data();
    const uint32_t magic = littleEndian::load32(p), V = littleEndian::load32(p + 4), I = littleEndian::load32(p + 8),
                   F = littleEndian::load32(p + 12), durationBits = littleEndian::load32(p + 16);
    float duration;
    std::memcpy(&duration, &durationBits, 4);
    const int64_t records = int64_t(F) * int64_t(V);
    // The stream length must match exactly, so both missing and trailing bytes are refused. With V
    // = 100, F = 2 and I = 300 it must be 20 + 48 * 200 + 4 * 300 = 10820 bytes. The index count
    // must be a multiple of three, since the indices form whole triangles.
    const bool headerHolds = magic == SourcedPayload::jel1 && V >= 1 && V <= maximumAnimationVertices && I >= 3
                          && I <= maximumAnimationIndices && I % 3 == 0 && F >= 1 && F <= maximumAnimationFrames
                          && std::isfinite(duration) && duration > 0.0f
                          && int64_t(stream.size()) == jel1HeaderSize + 48 * records + 4 * int64_t(I);
    if (!headerHolds) throw fail("validated sourced animation animation");

    ProceduralMesh mesh;
    // Only V records are read, so this mesh, and the lowest y taken from it, describe the first
    // frame and not the later ones.
    mesh.vertices = vertexRecords(p + jel1HeaderSize, V);
    const int64_t indexOffset = jel1HeaderSize + 48 * records;
    mesh.indices = readUInt32Values(0, I, p, indexOffset, 0);
    const float lowest = lowestY(mesh.vertices);
    // Covers the twelve floats of every record in all frames; the geometry check below sees only
    // the first frame, so a NaN in a later one would get past it.
    const bool allFramesFinite = sourcedFloatsAreFinite(0, 12 * records, p);
    const bool geometryHolds = isValidMeshGeometry(mesh.vertices, mesh.indices);
    if (!allFramesFinite || !geometryHolds) throw fail("finite sourced animation geometry");

    // Frames lie one after another, so frame k starts at byte 48 * V * k; with V = 100 the second
    // frame starts at byte 4800.
    auto vertexBuffer = bufferOf(device_, p + jel1HeaderSize, size_t(48 * records), "Sourced animation: " + resourceName);
    auto indexBuffer = bufferOf(device_, p + indexOffset, size_t(4) * I, {});
    if (!vertexBuffer || !indexBuffer) throw fail("sourced animation animation buffers");

    std::shared_ptr<gpu::Texture> texture;
    if (textureName) {
        TextureLoaderOptions options;
        // The jelly's picture lies under "Jellyfish/", so it is loaded without the sRGB option.
        options.srgb = textureName->starts_with("Reef/");
        options.generateMipmaps = true;
        texture = loadCachedTexture(base / *textureName, TextureLoader(device_), options, resourcesFolder);
    }

    // Only the bottom is measured, and from the first frame; the other five sides are fixed, so
    // this box need not fit the mesh tightly.
    mesh.minimumBounds = {-2.0f, lowest, -2.0f};
    mesh.maximumBounds = {2.0f, 2.0f, 2.0f};
    return std::make_shared<GeneratedVisualMeshResource>(std::move(mesh), std::move(vertexBuffer),
                                                         std::move(indexBuffer), int64_t(F), duration,
                                                         std::move(texture));
}

std::shared_ptr<GeneratedVisualMeshResource> GeneratedVisualMeshLibrary::moonJellyMesh(const VisualSystemID& world,
                                                                                       const fs::path& resourcesFolder)
{
    // The cache is asked before the world is checked, so a mesh that another caller stored for a
    // different world is returned too.
    if (auto cached = cachedMesh(world)) return cached;
    if (world != VisualSystemID::abyssalCrown()) return nullptr;
    auto jelly = loadSourcedAnimation("Jellyfish/moon-jelly.vajelly", std::string("Jellyfish/moon-jelly-source.png"),
                                      resourcesFolder);
    // The library keeps only a weak reference. The caller must hold the result, or the next call
    // reads the files again.
    storeMesh(world, jelly);
    return jelly;
}

std::vector<GeneratedVisualMeshLibrary::ReefAsset> GeneratedVisualMeshLibrary::loadReefAssets(
    const fs::path& resourcesFolder)
{
    if (auto cached = cachedReefAssets()) return *cached;
    if (!isFolder(resourcesFolder)) throw GeneratedVisualBackendError::resourceAllocation("reef sources");

    // Held only here until the set is complete, so a failure releases it all.
    std::vector<ReefAsset> assets;
    // Seaweed n gets kind n, 48 copies and no picture of its own.
    for (uint32_t n = 1; n <= 3; ++n)
        assets.push_back({loadSourcedAnimation("Reef/seaweed-" + std::to_string(n) + ".vajelly", std::nullopt,
                                               resourcesFolder),
                          n, 48});

    struct StillPiece {
        const char* name;
        uint32_t kind;
        int64_t instances;
    };
    const fs::path models = resourcesFolder / "SourcedForest" / "NewJourneys";
    // These pieces do not move, so they use the resource constructor without frame count, duration
    // or picture. Their order here continues the kinds after the seaweed.
    for (const StillPiece& piece : {StillPiece{"coral-staghorn", 4, 12}, StillPiece{"coral-elkhorn", 5, 12},
                                    StillPiece{"rock", 6, 24}}) {
        const journey::ModelSource source = journey::loadModelSource(piece.name, models);
        const SourcedMeshBlocks blocks = readSourcedMesh(source.data, source.manifest.vertices, 1);

        ProceduralMesh mesh;
        mesh.vertices = vertexRecords(blocks.vertices.data(), blocks.vertices.size() / sizeof(MeshVertex));
        // Without an index block the vertices are taken in stored order, three to a triangle: six
        // vertices get the indices 0 to 5 and form two triangles.
        if (!blocks.indices) {
            mesh.indices.resize(mesh.vertices.size());
            for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = uint32_t(i);
        } else {
            mesh.indices = readUInt32Values(0, int64_t(blocks.indices->size() / 4), blocks.indices->data(), 0, 0);
        }
        const float lowest = lowestY(mesh.vertices);
        if (!isValidMeshGeometry(mesh.vertices, mesh.indices))
            throw GeneratedVisualBackendError::resourceAllocation("finite reef source");

        // Both buffers are filled from the mesh's vectors, so they must be made before the mesh is
        // moved into the resource below. The bounds have to be set before that move as well.
        auto vertexBuffer = bufferOf(device_, mesh.vertices.data(), mesh.vertices.size() * sizeof(MeshVertex), {});
        auto indexBuffer = bufferOf(device_, mesh.indices.data(), mesh.indices.size() * 4, {});
        if (!vertexBuffer || !indexBuffer) throw GeneratedVisualBackendError::resourceAllocation("reef source buffers");
        mesh.minimumBounds = {-1.0f, lowest, -1.0f};
        mesh.maximumBounds = {1.0f, 1.0f, 1.0f};
        assets.push_back({std::make_shared<GeneratedVisualMeshResource>(std::move(mesh), std::move(vertexBuffer),
                                                                        std::move(indexBuffer)),
                          piece.kind, piece.instances});
    }

    // Added last to keep kind 7 at the end of the order. The complete set then asks for 3 * 48 +
    // 12 + 12 + 24 + 8 = 200 copies.
    assets.push_back({loadSourcedAnimation("Reef/brain-coral.vajelly", std::string("Reef/brain-coral-source.png"),
                                           resourcesFolder),
                      7, 8});
    // Reached only when all seven pieces have loaded, as any failure above leaves by exception.
    // The cache holds them weakly, so the returned vector is what keeps them alive.
    storeReefAssets(assets);
    return assets;
}

} // namespace velorama
