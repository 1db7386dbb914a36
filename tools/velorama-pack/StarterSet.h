#pragma once

// The starter set of shipped assets, written into a resources folder: the
// moon jelly, the three seaweed strands and the brain coral as animated
// meshes with their pictures, the staghorn, elkhorn and rock journey models,
// the sand ground, the worldheart globe's land mask, and the packed texture
// library holding both mesh pictures; also the journeys' scenery and grounds,
// the sourced layers' models, and the tree world's complete tree in three
// parts with its fern and their bark, leaf and frond pictures.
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
