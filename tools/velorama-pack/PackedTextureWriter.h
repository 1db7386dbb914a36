#pragma once

// Writes the packed texture library: payload files (a KTX texture bare or in
// a VAT1 envelope: "VAT1", version 1, the KTX length, its SHA-256 and the KTX
// bytes as one LZFSE stream) and the index "TextureIndex.json".

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace velorama::pack {

std::vector<uint8_t> writeTextureEnvelope(std::span<const uint8_t> ktx);

// One variant of one image, as the index lists it.
struct PackedTextureRecord {
    std::string file;     // "<sha256>.vatexture"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    bool srgb = true;
    uint32_t format = 0;  // the GPU pixel format's raw value
    std::string sha256;   // of the KTX bytes, lower-case hex
};

// The record of a KTX texture written by writeAstcKtx with these settings.
PackedTextureRecord packedTextureRecord(std::span<const uint8_t> ktx, uint32_t width, uint32_t height,
                                        uint32_t blockEdge, bool srgb);

struct PackedTextureIndex {
    int version = 1;
    std::map<std::string, std::string> sources;   // relative image path -> digest of the source image
    // relative image path -> variant key ("top:srgb" …) -> record
    std::map<std::string, std::map<std::string, PackedTextureRecord>> textures;
    std::vector<std::string> fullyReplaced;
};

std::string writeTextureIndexJson(const PackedTextureIndex& index);

// Writes the KTX texture (in an envelope unless `bare`) as "<sha256>.vatexture"
// into `library` and returns its index record.
PackedTextureRecord writePackedTexture(const std::filesystem::path& library, std::span<const uint8_t> ktx,
                                       uint32_t width, uint32_t height, uint32_t blockEdge, bool srgb, bool bare = false);

} // namespace velorama::pack
