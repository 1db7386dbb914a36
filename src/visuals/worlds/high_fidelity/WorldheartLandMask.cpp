/*
 * Turns a picture file into a single-channel texture in two steps. The file is first decoded to
 * RGBA and reduced to one grey byte per pixel in memory; that raster is then uploaded whole to a
 * texture of the same size. Failures at each step become resourceAllocation errors with different
 * labels, which tell the steps apart.
 */
#include "visuals/worlds/high_fidelity/WorldheartLandMask.h"

#include "platform/Logger.h"
#include "platform/ResourceLocator.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <exception>
#include <new>

namespace velorama {

GreyRaster readWorldheartLandMask(const std::filesystem::path& file)
{
    RgbaPicture picture;
    try {
        picture = TextureLoader::readPngFile(file);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it must be caught first to keep its own label.
        throw GeneratedVisualBackendError::resourceAllocation("Worldheart geography raster");
    } catch (const std::exception& error) {
        // The error thrown next carries only a fixed label, so the reader's message is logged here
        // or lost.
        Logger("worlds").error(error.what());
        throw GeneratedVisualBackendError::resourceAllocation("Worldheart Earth geography");
    }

    GreyRaster raster;
    try {
        // Widening to size_t before the multiplication keeps large pictures from overflowing 32
        // bits.
        raster.bytes.assign(size_t(picture.width) * picture.height, 0);
    } catch (const std::bad_alloc&) {
        throw GeneratedVisualBackendError::resourceAllocation("Worldheart geography raster");
    }
    raster.width = picture.width;
    raster.height = picture.height;
    for (size_t i = 0; i < raster.bytes.size(); ++i) {
        // Four bytes per source pixel; alpha is ignored. Pure red (255, 0, 0) gives (542130 +
        // 5000) / 10000 = 54.
        const uint8_t* p = &picture.rgba[i * 4];
        // Rec. 709 luminance in integers; a grey pixel (r = g = b) stays exactly itself.
        raster.bytes[i] = uint8_t((2126u * p[0] + 7152u * p[1] + 722u * p[2] + 5000u) / 10000u);
    }
    return raster;
}

std::shared_ptr<gpu::Texture> makeWorldheartLandMask(gpu::Device& device, const std::filesystem::path& file)
{
    const GreyRaster raster =
        readWorldheartLandMask(file.empty() ? resources::resourcesDirectory() / "earth-land-mask.png" : file);
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, raster.width, raster.height,
                                                        gpu::textureUsageShaderRead, "Worldheart Earth land mask");
    descriptor.storageMode = gpu::StorageMode::shared;
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device.makeTexture(descriptor);
    } catch (const std::exception&) {
    }
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation("Worldheart geography texture");
    // One byte per pixel, so the row length in bytes equals the width.
    device.replaceRegion(*texture, {{0, 0, 0}, {raster.width, raster.height, 1}}, 0, raster.bytes.data(), raster.width);
    return texture;
}

} // namespace velorama
