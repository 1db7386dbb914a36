#pragma once

// The journey model named "page" is cut finer when it is loaded, so that its
// pages can bend: every triangle becomes sixteen.

#include "rendering/NewJourneyManifest.h"
#include "rendering/NewJourneyModelSource.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velorama::journey {

// Splits each triangle A B C of the single-frame payload (VAM1 or VAM2) into
// sixteen on the grid P(i, j) = ((1 − i/4 − j/4)·A + (i/4)·B) + (j/4)·C,
// computed per float in 32-bit arithmetic in that order (normals and colours
// too, not renormalised). Returns a single-frame VAM1 payload of 16·V records
// and a manifest with 16·V vertices, no unique-vertex count, the same materials
// and every range's start and count multiplied by 16.
ModelSource subdividePageSource(int64_t vertexCount, const std::vector<Manifest::Material>& materials,
                                const std::vector<Manifest::Range>& ranges, std::span<const uint8_t> payload);

} // namespace velorama::journey
