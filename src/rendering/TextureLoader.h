#pragma once

// Loads textures for the sourced worlds: KTX 1.1 textures of ASTC blocks from
// memory, and PNG pictures from files (through libpng, any colour type and
// depth, stored as 8-bit RGBA). Options say how the pixels are meant: colour
// space, mipmaps, which file row is the top, usage and storage.

#include "platform/gpu/Device.h"
#include "rendering/RgbaPicture.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velorama {

enum class TextureLoaderOrigin { topLeft, bottomLeft, flippedVertically };

struct TextureLoaderOptions {
    std::optional<bool> srgb;                    // sRGB-encoded colour; absent or false: linear data
    std::optional<bool> generateMipmaps;         // a full chain down to 1 x 1 (files only)
    std::optional<TextureLoaderOrigin> origin;   // absent or top-left: the first file row is row 0
    std::optional<uint32_t> textureUsage;        // gpu::TextureUsage bits; absent: shader read
    std::optional<uint32_t> textureStorageMode;  // gpu::StorageMode raw value; absent: private

    // The options present, each as "name=value", in ascending string order.
    std::vector<std::string> keyValuePairs() const;
};

// A file or texture the loader could not read; what() names the file.
class TextureLoaderError : public std::runtime_error {
public:
    TextureLoaderError(const std::string& subject, const std::string& reason);
};

class TextureLoader {
public:
    // The largest side a picture file may have; checked from its header before decoding.
    static constexpr uint32_t maximumFileSide = 16384;

    explicit TextureLoader(gpu::Device& device) : device_(device) {}

    gpu::Device& device() const { return device_; }

    // A KTX 1.1 texture of ASTC blocks (4x4, 6x6 or 8x8, linear or sRGB) with its
    // levels as stored. With `srgb` present the texture takes that colour space
    // with the stored block size. Throws TextureLoaderError for anything else or a
    // malformed layout, and the device's GpuError. `label` names the texture.
    std::shared_ptr<gpu::Texture> newTextureWithData(std::span<const uint8_t> ktx, const TextureLoaderOptions& options,
                                                     const std::string& label = {}) const;

    // A PNG file as rgba8Unorm, or rgba8Unorm_srgb with `srgb` true. Throws
    // TextureLoaderError naming the file when it is missing, unreadable, broken
    // or larger than maximumFileSide on a side, and the device's GpuError.
    std::shared_ptr<gpu::Texture> newTextureWithContentsOfFile(const std::filesystem::path& file,
                                                               const TextureLoaderOptions& options) const;

    // The pixels of a PNG file as 8-bit RGBA (grey repeated into red, green
    // and blue), the last file row first when `flipped`. Checks the signature
    // and maximumFileSide from the header before decoding; throws
    // TextureLoaderError naming the file.
    static RgbaPicture readPngFile(const std::filesystem::path& file, bool flipped = false);

private:
    gpu::Device& device_;
};

} // namespace velorama
