#pragma once

// Whether a mesh's surface is closed and faces outward everywhere: every edge
// of its first frame's triangles (vertices matched by position) is shared by
// exactly two triangles that run it in opposite directions, and each
// connected piece encloses a volume that is not negative (a piece of zero
// thickness, whose two sides face away from each other, counts). Seen from
// outside such a surface, only the triangles that face the eye can show, so
// a rasteriser may skip the others without a pixel changing; triangles whose
// corners share a position are left out of the count. A mesh with no
// triangles, or with a position that is not finite, is not closed.

#include "rendering/SourcedMesh.h"

namespace velorama {

// `blocks` as readSourcedMesh gives them for `vertexCount` and `frameCount`.
bool isClosedOutwardSurface(const SourcedMeshBlocks& blocks, int64_t vertexCount, int64_t frameCount);

} // namespace velorama
