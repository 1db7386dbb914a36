#pragma once

// The Earth land mask of the worldheart globe: the shipped grey picture
// "earth-land-mask.png" (light pixels are land), one byte per pixel in an
// r8Unorm texture of the picture's size. Made once per worldheart renderer.

#include "platform/gpu/Device.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace velorama {

struct GreyRaster {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;   // rows of width bytes, top row first
};

// The picture as one grey byte per pixel: a grey picture as stored, a colour
// one by its luminance. Throws GeneratedVisualBackendError resourceAllocation
// "Worldheart Earth geography" when the file cannot be read as a picture, and
// "Worldheart geography raster" when its pixels cannot be held.
GreyRaster readWorldheartLandMask(const std::filesystem::path& file);

// The land mask texture (shared storage, shader read, label "Worldheart Earth
// land mask") from `file`, by default the shipped picture. Throws as
// readWorldheartLandMask, and resourceAllocation "Worldheart geography
// texture" when the device gives no texture.
std::shared_ptr<gpu::Texture> makeWorldheartLandMask(gpu::Device& device, const std::filesystem::path& file = {});

} // namespace velorama
