#pragma once

// The far trees' branches: a shipped branch mesh without the limbs too thin
// to cover a pixel from where the far trees stand. Each connected piece of
// the mesh (a limb's tube: triangles sharing a corner, or a corner's place)
// is kept or dropped whole, by its mean radius: its
// area over 2π times its length (the diagonal of its bounds), which is the
// radius for a tube and less for anything flatter.
//
// Pure function; any thread.

#include "visuals/framework/SourcedModel.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velorama {

// The triangles of `indices` (three to a triangle, every index below
// vertices.size()) whose piece has a mean radius of at least `minimumRadius`,
// in the order read.
std::vector<uint32_t> branchesWiderThan(std::span<const uint32_t> indices, std::span<const SourcedModelVertex> vertices,
                                        float minimumRadius);

} // namespace velorama
