#pragma once

// Assembles a journey model: the GPU streams of its payload, shared by every
// texture size of one payload, and one colour texture and one normal map per
// material. It is the builder the journey preparation and construction hand
// to JourneyResourcePool::model, so it runs under the pool's lock and a
// model is assembled once per device and payload while it lives anywhere.
//
// Texture and normal names come from model manifests, which are files: a name
// that leaves its folder, or a file that links out of "SourcedForest", fails
// with the texture loader's error naming the file.

#include "platform/gpu/Device.h"
#include "rendering/NewJourneyModel.h"
#include "rendering/NewJourneyModelSource.h"
#include "rendering/TextureLoader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace velorama::journey {

// Textures already found during one preparation or construction, by
// "color:<name>:<class>" and "normal:<name>:<class>".
using TextureCache = std::unordered_map<std::string, std::shared_ptr<gpu::Texture>>;

// 512 for sizes up to 512, else 1024.
int textureSizeClass(int textureSize);

// "geometry:" + model name + ":" + the payload's SHA-256 in lower-case hex.
std::string geometryKey(const std::string& modelName, std::span<const uint8_t> payload);

// Builds (or finds live in the pool) the geometry under `key`, then each
// material's colour texture ("NewJourneys/<texture>_<class>.png" below
// "SourcedForest", packed replacement first) and normal map
// ("<normal>_<class>.png" in `journeysFolder`, linear), in material order,
// null where a material names none. Checks `stop` before each material and
// throws TaskCancelledError. Loader and allocation errors pass on.
std::shared_ptr<Model> makeModel(gpu::Device& device, const std::string& key, const ModelSource& source,
                                 const Manifest& manifest, const std::string& modelName, int textureSize,
                                 TextureCache& cache, const std::filesystem::path& resourcesFolder,
                                 const TextureLoader& loader, const std::filesystem::path& journeysFolder,
                                 std::stop_token stop = {});

} // namespace velorama::journey
