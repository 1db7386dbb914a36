#pragma once

// Writes one journey model into a folder: "<name>.json" (the manifest) and
// "<name>.vamesh" (the payload, raw or in a VAC1 container), each atomically.

#include "rendering/NewJourneyManifest.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace velorama::pack {

enum class PayloadWrapping { raw, container, bytePlaneContainer };

// Throws std::runtime_error when a file cannot be written.
void writeJourneyModel(const std::filesystem::path& folder, const std::string& name,
                       const journey::Manifest& manifest, std::span<const uint8_t> payload,
                       PayloadWrapping wrapping);

} // namespace velorama::pack
