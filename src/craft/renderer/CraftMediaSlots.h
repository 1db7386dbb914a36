#pragma once

// The two per-node values the musical mappings modulate for media slots: the
// frame input of an embedded built-in world and a clip's playback rate.
// The mapping records are the program's runtime ones, their smoothed values
// in envelope w; applying one is craftMapping::applyCraftMapping.
//
// Target kinds read here: 1 a media node's playback rate, 2 a built-in
// world's parameter (its key is mappingTargetKeys at the mapping's index),
// 3 a built-in world's intensity.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftDocument.h"
#include "model/performance/VisualFrameInput.h"
#include "platform/Uuid.h"

#include <optional>
#include <span>

namespace velorama {

namespace craftBuiltInWorld {
inline constexpr std::string_view retiredID = "local.tolvik.velorama.visual.reactive-attractor";
inline constexpr std::string_view successorID = "local.tolvik.velorama.visual.depth-point-cloud";
// The world a node's identifier names, the retired one read as its successor.
std::string resolvedID(const std::string& raw);
} // namespace craftBuiltInWorld

// The frame input for the slot's built-in-visual node: the base input with
// the node's world, its parameters (else the world's defaults) and its
// intensity (0…1.25), modulated by the node's mappings; nothing when the node
// is not a built-in visual of the program.
std::optional<VisualFrameInput> craftBuiltInFrameInput(const VisualFrameInput& base, const std::optional<Uuid>& nodeID,
                                                       const CraftDocument& document,
                                                       const CompiledCraftProgram& program,
                                                       std::span<const CraftGPUMapping> mappings);

// The playback rate of the node's last clip, modulated by the node's
// playback-rate mappings, within 0.05…4; nothing without a clip.
std::optional<double> craftClipPlaybackRate(const std::optional<Uuid>& nodeID, const CraftDocument& document,
                                            const CompiledCraftProgram& program,
                                            std::span<const CraftGPUMapping> mappings);

} // namespace velorama
