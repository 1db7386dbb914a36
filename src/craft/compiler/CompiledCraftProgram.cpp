/*
 * Converts raw integers to resource kinds and compares compiled programs field by field.
 */
#include "craft/compiler/CompiledCraftProgram.h"

namespace velorama {

std::optional<CraftExecutionResourceKind> craftExecutionResourceKind(int raw)
{
    // The bounds mirror the enum's first and last values: 4 gives geometry, while -1 and 5 give
    // nothing. A new kind needs the upper bound raised.
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<CraftExecutionResourceKind>(raw);
}

bool operator==(const CompiledCraftProgram& a, const CompiledCraftProgram& b)
{
    // Duration is compared by its parts, so value 1 at timescale 2 differs from 2 at 4. A field
    // added to the struct counts only once it is listed here.
    return a.documentID == b.documentID && a.revision == b.revision && a.nodes == b.nodes && a.nodeIDs == b.nodeIDs &&
           a.mappings == b.mappings && a.authoredMappings == b.authoredMappings &&
           a.mappingTargetKeys == b.mappingTargetKeys && a.connections == b.connections &&
           a.mediaNodeIDs == b.mediaNodeIDs && a.duration.value == b.duration.value &&
           a.duration.timescale == b.duration.timescale && a.particleCapacity == b.particleCapacity &&
           a.fieldResolution == b.fieldResolution && a.feedbackHistoryFrames == b.feedbackHistoryFrames &&
           a.executionSteps == b.executionSteps && a.imageResourceCount == b.imageResourceCount &&
           a.persistentResourceCount == b.persistentResourceCount &&
           a.finalImageResourceSlot == b.finalImageResourceSlot &&
           a.motionFieldNodeIndices == b.motionFieldNodeIndices;
}

} // namespace velorama
