#pragma once

// The GPU geometry of one journey model: its vertex block and, when the model
// is drawn indexed, its index block of unsigned 32-bit indices. Immutable once
// built; the buffers go when the last holder lets go.

#include "platform/gpu/Buffer.h"
#include "rendering/NewJourneyManifest.h"

#include <limits>
#include <memory>
#include <vector>

namespace velorama::journey {

struct Geometry {
    std::shared_ptr<gpu::Buffer> vertices;
    std::shared_ptr<gpu::Buffer> indices;   // nothing for a plain triangle list
    // The farthest any vertex of any frame lies from the model's origin:
    // scenery wholly outside the view by more than this is left undrawn.
    // Infinite where it is not known, so nothing is left out.
    float radius = std::numeric_limits<float>::infinity();
    // A still model whose surface is closed and faces outward
    // (isClosedOutwardSurface): only its faces turned to the eye can show.
    bool closed = false;
    // A still model's coarse form (coarsenSourcedMesh), for instances whose
    // triangles would be finer than the pixels they cover: the records it
    // keeps, its index list over them and the manifest's ranges, in order,
    // within that list; nothing where coarsening would keep most triangles.
    // `coarseCell` is the cell it was gathered in, in the model's units: no
    // corner moved by as much along any axis.
    std::shared_ptr<gpu::Buffer> coarseVertices;
    std::shared_ptr<gpu::Buffer> coarseIndices;
    std::vector<Manifest::Range> coarseRanges;
    float coarseCell = 0.0f;
};

} // namespace velorama::journey
