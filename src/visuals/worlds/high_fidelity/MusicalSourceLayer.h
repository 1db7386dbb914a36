#pragma once

// A world's sourced mesh layer: a few authored model parts (a tuft of grass,
// a fish, mossy rocks, a statue) from "SourcedForest", drawn instanced in a
// render pass of their own into an offscreen colour and depth target of the
// frame's size. The world's own pass composites `texture()` over its
// picture: the colour is premultiplied by its alpha, and clear (0, 0, 0, 0)
// wherever no part was drawn.
//
// Which parts a world draws follows three flags fixed by the world: an
// encounter style (rocks drifting past, black-mercury 3, event-horizon 4,
// obsidian-dunes 5, molten-overhang 6), orbiting fish (singularity-bloom) and
// a seabed of rocks and statues (basalt-pilgrimage); every other world draws
// blended grass. The encounter style wins over the fish, the fish over the
// seabed.
//
// Each part is scaled so its largest side is its table scale, centred on its
// bounding box (standing on the box's bottom for grass, seabed rocks and the
// statue). The shaders place each instance from the 80-byte record: grass
// sways with the bands and the drive a, fish orbit, rocks drift by
// encounter style, seabed rocks and statues pass along the journey d and
// travel c; everything flares with the event in e.
//
// Bindings: the record at vertex uniform 1 and fragment uniform 0, the part's
// picture at fragment texture 0, its 32-byte vertices at vertex buffer 0.
//
// Main thread only. Once the targets exist a frame makes no GPU resource; a
// change of the target's size remakes them before drawing.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/ResourceLocator.h"
#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/SourcedModel.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class CommandBuffer;
class DepthStencilState;
class Device;
class RenderPipelineState;
class Texture;
} // namespace gpu

class MusicalSourceLayer {
public:
    static constexpr uint32_t recordVertexSlot = 1, recordFragmentSlot = 0, pictureSlot = 0;
    static constexpr const char* passLabel = "Sourced meadow / flooded ruin details";

    struct Flags {
        bool seabed = false;
        bool orbitalFish = false;
        float encounterStyle = 0.0f;
        bool operator==(const Flags&) const = default;
    };

    // One row of the parts table: the model's file and the picture's name
    // below "SourcedForest", its kind and the size of its largest side.
    struct PartSource {
        std::string model;
        std::string picture;
        float kind = 0.0f;
        float scale = 1.0f;
    };

    struct Part {
        SourcedModelMesh mesh;
        std::shared_ptr<gpu::Texture> texture;
        Float3 center;
        float scale = 1.0f;
        float kind = 0.0f;
    };

    // The record every draw reads: five vectors of four floats.
    struct Record {
        Float4 driveAndBands;         // a, b.x, b.y, b.z
        Float4 frame;                 // width / height, layer style, c, d
        Float4 event;                 // e
        Float4 part;                  // part scale, part kind, instance count, 0
        Float4 partCenter;            // x, y, z, 0
    };

    static Flags flags(const VisualSystemID& world);
    static std::vector<PartSource> parts(const Flags& flags);
    // The style the shaders read: the encounter style when above 0, else 2
    // with fish, 1 with a seabed, 0 for grass.
    static float layerStyle(const Flags& flags);
    // Instances per submesh of a part of `kind` at a detail scale.
    static uint32_t instanceCount(const Flags& flags, float kind, float detailScale);
    // The part's centre and scale from its bounding box and table scale.
    static void place(Float3 boundsMin, Float3 boundsMax, float kind, float tableScale, Float3& center, float& scale);

    // Reads the world's parts at texture size 1024 when the settings' size is
    // above 512, else 512; the settings are otherwise unused (callers decide
    // whether to make a layer at all). A missing model, and a model whose
    // geometry fails the shipped-mesh checks (logged), leaves its part out;
    // a missing or broken picture ends construction with the texture
    // loader's error, a broken model file with its reader's error, a missing
    // shader with GeneratedVisualBackendError missingShader.
    MusicalSourceLayer(gpu::Device& device, const VisualSystemID& world, const SourcedWorldSettings& settings,
                       const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());
    ~MusicalSourceLayer();

    // Draws every part into `texture()` and `depth()`, made or remade at the
    // target's size. Throws GeneratedVisualBackendError resourceAllocation
    // "source layer" when the targets cannot be made and encoderCreation
    // "source layer" when no render encoder can be opened.
    void encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& target, float a, Float3 b, float c, float d,
                float detailScale, Float4 e);

    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    const std::shared_ptr<gpu::Texture>& depth() const { return depth_; }
    const std::vector<Part>& loadedParts() const { return parts_; }
    const Flags& worldFlags() const { return flags_; }
    uint32_t textureSize() const { return textureSize_; }

private:
    gpu::Device& device_;
    Flags flags_;
    uint32_t textureSize_ = 1024;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::vector<Part> parts_;
    std::shared_ptr<gpu::Texture> texture_, depth_;
};

} // namespace velorama
