#pragma once

// One payload of the packed texture library: an ASTC KTX 1.1 texture with its
// whole mipmap chain, bare or in a VAT1 envelope (version, KTX length, SHA-256
// of the KTX bytes, then the KTX bytes as one LZFSE stream). Every byte is
// checked against the index entry that announced it; nothing is repaired.
//
// Failures are GeneratedVisualBackendError::resourceAllocation carrying
// "packed texture: <check>"; file-system and loader errors pass through.

#include "rendering/TextureLoader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velorama::PackedVisualTextures {

// One variant of one image in the index.
struct Entry {
    std::string file;      // sha256 + ".vatexture"
    int64_t width = 0;
    int64_t height = 0;
    int64_t levels = 0;
    bool srgb = false;
    uint64_t format = 0;   // gpu::PixelFormat raw value
    std::string sha256;
};

// Both the payload file and the KTX texture inside it are at most this long.
constexpr uint64_t maximumPayloadLength = 67'108'864;

// The verified KTX bytes of a payload file's bytes.
std::vector<uint8_t> decodePayload(std::span<const uint8_t> payload, const Entry& entry);

// Reads `library`/`entry.file` (its size checked before it is read), verifies
// it and makes the texture, labelled "ASTC: " + relativePath. The texture must
// come out with the entry's size, level count and format.
std::shared_ptr<gpu::Texture> makeTexture(const std::filesystem::path& library, const Entry& entry,
                                          const TextureLoader& loader, uint32_t usage, uint32_t storageMode,
                                          const std::string& relativePath);

} // namespace velorama::PackedVisualTextures
