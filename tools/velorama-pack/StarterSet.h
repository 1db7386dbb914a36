#pragma once

// The starter set of shipped assets, written into a resources folder: the
// moon jelly, the three seaweed strands and the brain coral as animated
// meshes with their pictures, the staghorn, elkhorn and rock journey models,
// the sand ground, the worldheart globe's land mask, and the packed texture
// library holding both mesh pictures.
// Every byte comes from the seeded generators, so two builds are identical.

#include <filesystem>
#include <string>
#include <vector>

namespace velorama::pack {

// Writes every file (atomically, making the folders) and returns their paths
// relative to `resourcesFolder`, in writing order. Throws std::runtime_error
// when a file cannot be written.
std::vector<std::string> buildStarterSet(const std::filesystem::path& resourcesFolder);

} // namespace velorama::pack
