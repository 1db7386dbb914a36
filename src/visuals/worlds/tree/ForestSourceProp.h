#pragma once

// One sourced mesh drawn by the tree world: a supporting prop round the
// trees, or one part (trunk, branches, leaves) of the complete forest's tree.
// For a prop, `center` is the bottom centre of its bounds and `scale` brings
// its wider side to a fixed width; for a complete-tree part, `center` is the
// origin and `scale` is 0 for the trunk and 1 otherwise (it picks the normal
// map and scales nothing).

#include "visuals/framework/Float3.h"
#include "visuals/framework/SourcedModel.h"

#include <memory>

namespace velorama {

namespace gpu {
class Texture;
}

struct ForestSourceProp {
    std::shared_ptr<const SourcedModelMesh> mesh;
    std::shared_ptr<gpu::Texture> texture;
    Float3 center{};
    float scale = 1.0f;
    bool vegetation = false;
};

} // namespace velorama
