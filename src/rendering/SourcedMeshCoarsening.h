#pragma once

// A coarse index list for a still mesh, over its own vertex records, for
// instances so far away that its triangles are finer than the pixels (or
// shadow texels) they cover: each material range's corners are gathered into
// cells of `cell` (in the model's units), one for each of the six directions
// a corner's normal may mostly face, and every corner takes the first record
// of its cell and direction. Triangles whose corners then meet vanish, and a
// triangle that repeats one already kept (same corners, same winding) goes.
// The normal's direction keeps a thin part's sides apart, so a stem far
// thinner than a cell stays a narrow prism rather than vanishing; no corner
// moves by a cell or more along any axis. Where that keeps most of the
// triangles (more than `keptAtMost` of them), leaves a range none (a part
// thinner than a cell every way, which would vanish), the cell is not a positive
// finite size, a referenced position is not finite, or the mesh is empty,
// there is none.

#include "rendering/NewJourneyManifest.h"
#include "rendering/SourcedMesh.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

struct CoarseIndexList {
    std::vector<uint32_t> indices;
    // Each of the manifest's ranges, in order, as a start and count in `indices`.
    std::vector<journey::Manifest::Range> ranges;
};

// `blocks` as readSourcedMesh gives them for a single frame; `ranges` the
// manifest's, over the index block (or over the records where there is none).
std::optional<CoarseIndexList> coarsenSourcedMesh(const SourcedMeshBlocks& blocks,
                                                  std::span<const journey::Manifest::Range> ranges, float cell,
                                                  float keptAtMost = 0.6f);

// The same over any vertex records: `stride` bytes each, the position's xyz at
// byte 0 and the normal's at byte 16; the corners in `indices` (32-bit, over the
// records in order where there are none). Corners meet only where the floats at
// each of `apartAt`'s byte offsets (at most four) agree as well, so that parts
// told apart by a value (a material number, a plant's own spring) never share one.
std::optional<CoarseIndexList> coarsenTriangles(std::span<const uint8_t> records, size_t stride,
                                                std::optional<std::span<const uint32_t>> indices,
                                                std::span<const journey::Manifest::Range> ranges, float cell,
                                                float keptAtMost = 0.6f, std::span<const size_t> apartAt = {});

} // namespace velorama
