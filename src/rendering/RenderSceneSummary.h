#pragma once

// One-line descriptions of scene settings for the render configuration log and
// the rendering controls, localized with the current locale.

#include "model/performance/RenderSceneSettings.h"

#include <string>

namespace velorama {

// "Low", "Medium", "High", "Highest".
std::string renderDetailLabel(RenderDetail detail);

// Labelled parts joined by " · ": the four detail levels, live transitions and
// prewarming, then the forest and the sourced-world parts. An absent forest or
// world record is described as switched off at 1024 px.
std::string summary(const RenderSceneSettings& settings);

// "Forest surface materials", "Forest supporting objects", "Forest texture
// resolution" and "Shadow detail" (Off at 0 px).
std::string summary(const ForestRenderingSettings& forest);

// "Sourced world materials", "World supporting objects", "World texture resolution".
std::string summary(const SourcedWorldSettings& world);

} // namespace velorama
