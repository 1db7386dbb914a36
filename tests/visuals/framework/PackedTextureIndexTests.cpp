/*
 * Exercises the lookup that swaps an image file for a packed ASTC texture. The fixture writes
 * payloads and a JSON index to a temporary folder; a lookup then turns the image path and loader
 * options into an index key and a variant key, checks the index and loads the payload. Tests of
 * the index alone call indexEntry, which needs no device, while the others go through texture with
 * a recording device. An absent entry gives null, whereas a malformed index or payload throws.
 */
#include "visuals/framework/PackedTextureIndex.h"

#include "PackedTextureLibraryFixture.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <cctype>

namespace velorama {
namespace {

using testing::PackedTextureLibraryFixture;

// Gives the payload text of a backend error, or "none" if the lookup returns. Other exception
// types pass through and fail the test, which is why JSON errors are checked with EXPECT_THROW
// instead.
std::string failureOf(const std::function<void()>& lookup)
{
    try {
        lookup();
        return "none";
    } catch (const GeneratedVisualBackendError& error) {
        return error.payload();
    }
}

TextureLoaderOptions optionsOf(std::optional<TextureLoaderOrigin> origin, std::optional<bool> srgb)
{
    TextureLoaderOptions options;
    options.origin = origin;
    options.srgb = srgb;
    return options;
}

TEST(PackedTextureIndex, VariantsFollowTheLoaderOptions)
{
    // An unset origin and a vertical flip both map to "native", and an unset srgb counts as
    // linear, so different options can share one variant.
    const struct {
        std::optional<TextureLoaderOrigin> origin;
        std::optional<bool> srgb;
        const char* key;
    } cases[] = {
        {TextureLoaderOrigin::topLeft, true, "top:srgb"},
        {std::nullopt, std::nullopt, "native:linear"},
        {TextureLoaderOrigin::flippedVertically, false, "native:linear"},
        {TextureLoaderOrigin::bottomLeft, true, "bottom:srgb"},
    };
    for (const auto& c : cases) EXPECT_EQ(PackedVisualTextures::variantKey(optionsOf(c.origin, c.srgb)), c.key);
}

TEST(PackedTextureIndex, LookupUsesThePathAfterTheLastSourcedForestAndItsVariant)
{
    PackedTextureLibraryFixture f;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    // The folder name occurs twice, so cutting at the first occurrence would give
    // "b/SourcedForest/Worlds/sand.png" and cutting at the last gives "Worlds/sand.png".
    const std::filesystem::path image = "/a/SourcedForest/b/SourcedForest/Worlds/sand.png";
    const auto top = optionsOf(TextureLoaderOrigin::topLeft, true);

    // No index yet: nothing, and nothing remembered.
    EXPECT_EQ(PackedVisualTextures::texture(image, loader, top, f.resources.path()), nullptr);
    f.add("Worlds/sand.png", "top:srgb");
    // The linear variant gets another size and block edge, so its pixel format shows which record
    // was used.
    f.add("Worlds/sand.png", "native:linear", 32, 4);
    // A decoy under the key that the first occurrence would give. Its texture has the same size
    // and format as the right one, so only the label checked below tells them apart.
    f.add("b/SourcedForest/Worlds/sand.png", "top:srgb");
    f.writeIndex();

    const auto colour = PackedVisualTextures::texture(image, loader, top, f.resources.path());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->label(), "ASTC: Worlds/sand.png");
    EXPECT_EQ(colour->pixelFormat(), gpu::PixelFormat::astc8x8_srgb);
    const auto linear = PackedVisualTextures::texture(image, loader, optionsOf(TextureLoaderOrigin::flippedVertically, std::nullopt),
                                                      f.resources.path());
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->pixelFormat(), gpu::PixelFormat::astc4x4_ldr);
    EXPECT_EQ(PackedVisualTextures::texture(image, loader, optionsOf(TextureLoaderOrigin::bottomLeft, true), f.resources.path()),
              nullptr)
        << "a missing variant falls back to the file";
    // "Forest" alone is not the marker folder, so this path has no index key.
    EXPECT_EQ(PackedVisualTextures::texture("/a/Forest/Worlds/sand.png", loader, top, f.resources.path()), nullptr);
    EXPECT_EQ(PackedVisualTextures::texture(image, loader, top, {}), nullptr) << "no resources folder";

    // Shared while held; usage and storage make other textures.
    EXPECT_EQ(PackedVisualTextures::texture(image, loader, top, f.resources.path()), colour);
    auto writable = top;
    writable.textureUsage = gpu::textureUsageShaderRead | 8;
    EXPECT_NE(PackedVisualTextures::texture(image, loader, writable, f.resources.path()), colour);
    auto shared = top;
    // Storage mode 0 must reach the descriptor as shared, as well as keep this texture apart from
    // the one already held.
    shared.textureStorageMode = 0;
    const auto sharedTexture = PackedVisualTextures::texture(image, loader, shared, f.resources.path());
    EXPECT_NE(sharedTexture, colour);
    EXPECT_EQ(sharedTexture->descriptor().storageMode, gpu::StorageMode::shared);
}

TEST(PackedTextureIndex, IndexSizeIsCheckedFromTheFileBeforeReading)
{
    for (const auto& [length, expected] : {std::pair<size_t, std::string>{4'000'000, "none"},
                                           std::pair<size_t, std::string>{4'000'001, "packed texture: index size"}}) {
        PackedTextureLibraryFixture f;
        f.add("Worlds/a.png", "top:srgb");
        std::string text = pack::writeTextureIndexJson(f.index);
        // Trailing spaces are legal JSON, so padding changes the length but not the content.
        // Exactly 4,000,000 bytes still parse, and one byte more is refused.
        text.resize(length, ' ');
        f.writeIndex(text);
        EXPECT_EQ(failureOf([&] { PackedVisualTextures::indexEntry("Worlds/a.png", "top:srgb", f.resources.path()); }),
                  expected)
            << length;
    }
}

TEST(PackedTextureIndex, RejectedIndexesFailOnEveryLookup)
{
    {
        PackedTextureLibraryFixture f;
        f.add("Worlds/a.png", "top:srgb");
        f.index.version = 2;
        f.writeIndex();
        // The second pass shows that a refusal is not remembered as an empty index, which would
        // make the lookup return quietly.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(failureOf([&] { PackedVisualTextures::indexEntry("Worlds/a.png", "top:srgb", f.resources.path()); }),
                      "packed texture: index version");
        // Mended on disk, the next lookup reads it again and succeeds.
        f.index.version = 1;
        f.writeIndex();
        EXPECT_TRUE(PackedVisualTextures::indexEntry("Worlds/a.png", "top:srgb", f.resources.path()).has_value());
    }
    {
        PackedTextureLibraryFixture f;
        const auto record = f.add("p0", "top:srgb");
        // With p0 this makes 2049 images, p0 to p2048. They share one payload record, and the
        // index is refused with the same message as a wrong version.
        for (int i = 1; i < 2049; ++i) f.index.textures["p" + std::to_string(i)]["top:srgb"] = record;
        f.writeIndex();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(failureOf([&] { PackedVisualTextures::indexEntry("p0", "top:srgb", f.resources.path()); }),
                      "packed texture: index version");
    }
    {
        PackedTextureLibraryFixture f;
        // This text is valid JSON but has no "sources" object, so it fails in decoding; the next
        // text breaks off inside "textures" and fails earlier, in the parser.
        f.writeIndex(R"({"version": 1, "textures": {}, "fullyReplaced": []})");
        EXPECT_THROW(PackedVisualTextures::indexEntry("x", "top:srgb", f.resources.path()), DecodingError);
        f.writeIndex(R"({"version": 1, "sources": {}, "textures": {)");
        EXPECT_THROW(PackedVisualTextures::indexEntry("x", "top:srgb", f.resources.path()), nlohmann::json::parse_error);
    }
}

TEST(PackedTextureIndex, EntryNamesAreCheckedBeforeThePayloadIsRead)
{
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    const auto top = optionsOf(TextureLoaderOrigin::topLeft, true);
    const std::filesystem::path image = "/r/SourcedForest/Worlds/a.png";
    struct Case {
        const char* what;
        std::function<void(pack::PackedTextureRecord&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"upper-case digest passes the name check", [](auto& r) {
             // Upper-case hex digits are allowed in the file name, but the digest comparison is
             // case-sensitive, so the failure moves on to the integrity check.
             for (auto& c : r.sha256) c = char(std::toupper(c));
             r.file = r.sha256 + ".vatexture";
         }, "packed texture: KTX integrity"},
        {"another extension", [](auto& r) { r.file = r.sha256 + ".ktx"; }, "packed texture: payload name"},
        {"63 digits", [](auto& r) { r.sha256.pop_back(); r.file = r.sha256 + ".vatexture"; }, "packed texture: payload name"},
        {"not hexadecimal", [](auto& r) { r.sha256[0] = 'g'; r.file = r.sha256 + ".vatexture"; }, "packed texture: payload name"},
    };
    for (const auto& c : cases) {
        PackedTextureLibraryFixture f;
        auto record = f.add("Worlds/a.png", "top:srgb");
        const auto original = f.library() / record.file;
        c.change(record);
        // The payload is copied to its changed name so that the error comes from the check under
        // test and not from a missing file. Existing targets are skipped, because on a file system
        // that ignores case the upper-case name is already there.
        if (std::filesystem::path(record.file).filename() == record.file)
            std::filesystem::copy_file(original, f.library() / record.file, std::filesystem::copy_options::skip_existing);
        // Replaces the record that add stored, leaving the payload on disk as it was.
        f.index.textures["Worlds/a.png"]["top:srgb"] = record;
        f.writeIndex();
        EXPECT_EQ(failureOf([&] { PackedVisualTextures::texture(image, loader, top, f.resources.path()); }), c.message)
            << c.what;
    }
}

} // namespace
} // namespace velorama
