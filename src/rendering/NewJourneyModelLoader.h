#pragma once

// Loads the sourced models of the musical journeys from the bundle's
// "SourcedForest/NewJourneys" folder: for each model its manifest
// ("<name>.json") and payload ("<name>.vamesh"), checked against each other.

#include "model/catalog/VisualSystemID.h"
#include "rendering/NewJourneyModelSource.h"

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace velorama::journey {

// For each journey, in the order of the journey catalogue, the models it loads
// in loading order. Shared names (rock, tree, facade …) are the same files.
const std::vector<std::vector<std::string>>& journeyModelNames();

// The models of journeyModelNames() that ship a far form beside them, named
// farFormName(model): the same materials in the same order, turned from
// fewer sides and rings, for instances a few dozen pixels across. A bundle
// without one draws the model whole there.
const std::vector<std::string>& modelsWithFarForms();
std::string farFormName(const std::string& model);

// Reads, checks and returns one model. Throws the file system's and the JSON
// decoder's own errors unchanged, and SourcedMeshError codes 1, 2, 4, 5 and 6.
// The model named "page" with one frame comes back subdivided.
ModelSource loadModelSource(const std::string& name, const std::filesystem::path& folder);

// Every model of the journey `world`, keyed by model name. Throws
// SourcedMeshError code 3 for a world that is not a journey,
// TaskCancelledError when `stop` is requested (checked before each model and
// once at the end, so a model being read is finished first), or the first
// model's error; never returns part of a journey.
std::map<std::string, ModelSource> loadJourneyModel(const VisualSystemID& world,
                                                    const std::filesystem::path& resourcesFolder,
                                                    std::stop_token stop = {});

} // namespace velorama::journey
