#pragma once

// The factory's maker and asset step for the spatial procedural worlds. The
// asset step, on the preparation worker, compiles the style's pipeline set
// and builds its scene mesh through the shared caches, makes the backend's own
// textures for the request's tier and fluid detail, and hands all of it to the
// maker, so the main thread makes no GPU object. A backend made without
// preparation builds them inline. The maker reads its shader
// functions from the folder of the output's pipeline library.

#include "output/VisualBackendFactory.h"

#include <filesystem>
#include <optional>

namespace velorama {

VisualBackendFactory::Maker proceduralWorldBackendMaker();
// `shaders`: the folder to compile from, the shipped one when none is given.
VisualBackendFactory::AssetStep proceduralWorldAssetStep(std::optional<std::filesystem::path> shaders = std::nullopt);

} // namespace velorama
