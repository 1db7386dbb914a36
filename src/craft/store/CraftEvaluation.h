#pragma once

// The node records of a compiled program at one playhead time: the compiled
// base values with the document's macros, keyframe tracks, motion paths and
// media clips written over them, in that order (a later one wins a lane).
// A pure function of its inputs; any thread may call it. Renderers call it
// once per drawn frame.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftTime.h"

#include <optional>
#include <vector>

namespace velorama {

// A copy of `program.nodes`, same length and order. A node id the program
// repeats resolves to its first record. Writes whose node, document node or
// parameter lane is missing are skipped; nothing fails.
std::vector<CraftGPUNode> evaluateCraftNodes(const CompiledCraftProgram& program, const CraftDocument& document,
                                             const CraftTime& time);

// A renderer's storage for evaluating every frame: its vectors keep their
// capacity, so a steady frame's evaluation allocates nothing.
struct CraftNodeEvaluation {
    std::vector<CraftGPUNode> records;
    std::vector<std::optional<CraftNodeKind>> kinds;   // scratch
};
// The same records, written into `into.records`.
void evaluateCraftNodes(const CompiledCraftProgram& program, const CraftDocument& document, const CraftTime& time,
                        CraftNodeEvaluation& into);

} // namespace velorama
