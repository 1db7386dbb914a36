// velorama-pack: makes the shipped assets and checks them with the readers the
// program itself uses.
//
//   velorama-pack build <resources folder>
//   velorama-pack verify <model manifest .json | animation .vajelly>
//   velorama-pack verify <TextureIndex.json> <image path below SourcedForest>
//
// Each command prints one JSON line on success; on failure the reader's own
// error text goes to standard error and the exit status is 1 (2 for usage).

#include "platform/JsonCoding.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/NewJourneyModelLoader.h"
#include "rendering/TextureLoader.h"
#include "velorama-pack/StarterSet.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/PackedTextureIndex.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

// Returns the exit status for wrong usage, so that main can print and leave in one statement.
int usage()
{
    std::fprintf(stderr, "usage: velorama-pack build <resources folder>\n"
                         "       velorama-pack verify <model .json | animation .vajelly>\n"
                         "       velorama-pack verify <TextureIndex.json> <image path>\n");
    return 2;
}

void print(const Json& line) { std::printf("%s\n", line.dump().c_str()); }

// The loader wants a name and a folder, so the path is split: "models/tree.json" is loaded as
// "tree" from "models". A model that does not load throws, and main reports it.
Json verifyModel(const fs::path& manifest)
{
    const auto source = journey::loadModelSource(manifest.stem().string(), manifest.parent_path());
    Json line{{"kind", "model"},
              {"name", manifest.stem().string()},
              {"vertices", source.manifest.vertices},
              {"frames", source.manifest.frames},
              {"payloadBytes", source.data.size()}};
    // The count is optional in a manifest; without it the key is left out of the line.
    if (source.manifest.uniqueVertices) line["uniqueVertices"] = *source.manifest.uniqueVertices;
    return line;
}

Json verifyAnimation(const fs::path& file)
{
    // The loader takes a name below "SourcedForest" of a resources folder.
    const fs::path absolute = fs::absolute(file).lexically_normal();
    // Climbs to the nearest folder called SourcedForest. For /res/SourcedForest/sea/a.vajelly the
    // name becomes "sea/a.vajelly" and the resources folder /res. The root is its own parent, so
    // the loop has to stop there explicitly.
    fs::path forest = absolute.parent_path();
    while (!forest.empty() && forest.filename() != "SourcedForest" && forest != forest.root_path())
        forest = forest.parent_path();
    if (forest.filename() != "SourcedForest")
        throw std::runtime_error("an animation file lies below a SourcedForest folder: " + file.string());
    gpu::RecordingDevice device;
    const std::string name = absolute.lexically_relative(forest).generic_string();
    const auto resource =
        GeneratedVisualMeshLibrary::shared(device).loadSourcedAnimation(name, std::nullopt, forest.parent_path());
    return Json{{"kind", "animation"},
                {"name", name},
                {"vertices", resource->mesh().vertices.size()},
                {"indices", resource->mesh().indices.size()},
                {"frames", resource->animationFrames()},
                {"duration", resource->animationDuration()},
                {"lowestY", resource->mesh().minimumBounds[1]},
                {"vertexBytes", resource->vertexBuffer()->length()}};
}

Json verifyTexture(const fs::path& indexFile, const std::string& image)
{
    // The lookup below receives only the resources folder, never this file's path, so a file of
    // another name is refused instead of being silently ignored.
    if (indexFile.filename() != PackedVisualTextures::indexName)
        throw std::runtime_error(std::string("a packed texture is found through ") + PackedVisualTextures::indexName);
    // The index lies in the library folder and the lookup starts one level higher, hence two steps
    // up from the file.
    const fs::path library = indexFile.parent_path();
    const fs::path resourcesFolder = library.parent_path();
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    Json variants = Json::object();
    // An image need not have every variant: those without an entry are skipped. One that has an
    // entry is really made into a texture, so a file that cannot be loaded ends the command
    // through the exception.
    for (const char* variant : {"top:srgb", "top:linear", "bottom:srgb", "bottom:linear", "native:srgb", "native:linear"}) {
        const auto located = PackedVisualTextures::indexEntry(image, variant, resourcesFolder);
        if (!located) continue;
        const auto texture = PackedVisualTextures::makeTexture(located->library, located->entry, loader,
                                                               gpu::textureUsageShaderRead,
                                                               uint32_t(gpu::StorageMode::private_), image);
        variants[variant] = Json{{"file", located->entry.file},
                                 {"width", texture->width()},
                                 {"height", texture->height()},
                                 {"levels", texture->mipmapLevelCount()}};
    }
    // An image name that matches nothing would otherwise print an empty result and count as a
    // success.
    if (variants.empty()) throw std::runtime_error("no packed texture for " + image);
    return Json{{"kind", "texture"}, {"image", image}, {"variants", variants}};
}

} // namespace

int main(int argc, char** argv)
{
    // Two arguments are the least any command takes, and the count includes the program name. From
    // here on argv[1] and argv[2] exist.
    if (argc < 3) return usage();
    const std::string command = argv[1];
    try {
        if (command == "build" && argc == 3) {
            const auto files = pack::buildStarterSet(argv[2]);
            print(Json{{"built", files}});
            return 0;
        }
        if (command == "verify" && argc == 3) {
            // With a single path the extension alone picks the reader, and it is compared exactly,
            // so ".JSON" gets the usage text.
            const fs::path file = argv[2];
            if (file.extension() == ".json") print(verifyModel(file));
            else if (file.extension() == ".vajelly") print(verifyAnimation(file));
            else return usage();
            return 0;
        }
        if (command == "verify" && argc == 4) {
            print(verifyTexture(argv[2], argv[3]));
            return 0;
        }
    } catch (const std::exception& error) {
        // The result line is printed only once the work is complete, so a command that fails in
        // its reader leaves standard output empty.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Reached by an unknown command, or by a known one with the wrong number of arguments.
    return usage();
}
