#pragma once

// A resources folder holding "VisualTextureLibrary.bundle" with payloads and
// an index written by the packer, for the packed texture lookups.

#include "support/TempDir.h"
#include "velorama-pack/AstcKtxWriter.h"
#include "velorama-pack/PackedTextureWriter.h"

#include <filesystem>
#include <string>

namespace velorama::testing {

struct PackedTextureLibraryFixture {
    TempDir resources;
    pack::PackedTextureIndex index;

    std::filesystem::path library() const { return resources.path() / "VisualTextureLibrary.bundle"; }

    // Packs a `size` x `size` texture (zero blocks) for an image and variant.
    pack::PackedTextureRecord add(const std::string& image, const std::string& variant, uint32_t size = 16,
                                  uint32_t edge = 8)
    {
        const bool srgb = variant.ends_with("srgb");
        const auto ktx = pack::writeKtxLevels(size, size, pack::astcGlInternalFormat(edge, srgb),
                                              pack::zeroAstcLevels(size, size, edge));
        auto record = pack::writePackedTexture(library(), ktx, size, size, edge, srgb);
        index.textures[image][variant] = record;
        index.sources[image] = "source-" + image;
        return record;
    }

    void writeIndex(const std::string& text) const
    {
        std::filesystem::create_directories(library());
        writeFile(library() / "TextureIndex.json", text);
    }
    void writeIndex() const { writeIndex(pack::writeTextureIndexJson(index)); }
};

} // namespace velorama::testing
