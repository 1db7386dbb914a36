#pragma once

// The end of every Craft frame, shared by each renderer: the program's image
// steps drawn through the graph encoder, then either the final image copied
// to the target or the renderer's main pass, then the target kept as the
// history of the next frame. Everything goes into the frame's one command
// buffer, after the physics steps.
//
// Every pass binds the same slots (fragment slots of the GPU layer):
//   bytes 0        the frame uniforms (vector 6 per pass)
//   storage 1-3    node, mapping and route buffers
//   textures 0-3   media slots, 4 history, 5 field 1, 6 the pass's input
//                  image, 7-9 fields 2-4; each texture slot with the sampler
//   texture 10     the frame's motion image (half size), when one was drawn,
//                  with the sampler
// A missing texture is bound as the 1×1 empty texture.
//
// Where the software rasteriser would shade much for nothing, the passes
// depart from one plain draw per step: the frame's motion is drawn once into
// a motion image ("Craft Graph Motion") when several passes move their
// pixels, and a gated kind's pass (emitter, bloom) starts from a copy of its
// input and shades only where its gate marks that the node may change it
// (CraftGraphPassEncoder). The pictures are those of the plain passes.
// Consecutive effects that each read only the picture before them (camera,
// feedback, chromatic split, colour grade) draw as one pass of the run
// ("Craft Graph · Effects"), whose picture differs from theirs only by the
// rounding of the images between them and where an effect reads between
// pixels (craft_graph_effects); so do consecutive ribbons and geometry
// ("Craft Graph · Layers") when the motion image, or nothing, moves them, and
// consecutive particle emitters ("Craft Graph · Particle Emitters"), which
// start from a copy of their input and shade behind one gate for all of them.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/renderer/CraftFrameUniforms.h"

#include <array>
#include <memory>
#include <vector>

namespace velorama {

class CraftGraphPassEncoder;
class VramaShaderCache;
class CraftPhysicsFieldBank;
class CraftProgramBuffers;

namespace gpu {
class CommandBuffer;
class Device;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
}

// The last frame's picture, sampled by feedback.
struct CraftHistory {
    std::shared_ptr<gpu::Texture> texture;
    bool valid = false;
};

// The two builds of the main pass ("craft_vertex" and "craft_fragment"): one
// swirled by the first motion field and one for frames that bind none, whose
// sample of the empty texture would cost the software rasteriser as much as
// a read of the whole picture.
struct CraftMainPipelines {
    std::shared_ptr<gpu::RenderPipelineState> swirling;
    std::shared_ptr<gpu::RenderPipelineState> still;
    explicit operator bool() const { return swirling && still; }
};

struct CraftFrameBindings {
    const CraftProgramBuffers* buffers = nullptr;
    std::array<std::shared_ptr<gpu::Texture>, 4> media;
    const CraftPhysicsFieldBank* fields = nullptr;
    std::shared_ptr<gpu::Texture> emptyTexture;
    std::shared_ptr<gpu::SamplerState> sampler;
};

namespace craftGraphFrame {

inline constexpr double clearRed = 0.002, clearGreen = 0.001, clearBlue = 0.008;

// A 1×1 transparent texture and the linear clamping sampler the passes use.
std::shared_ptr<gpu::Texture> makeEmptyTexture(gpu::Device& device);
std::shared_ptr<gpu::SamplerState> makeSampler(gpu::Device& device);

// Both builds of the main pass; either is nothing when it cannot be made.
CraftMainPipelines makeMainPipelines(gpu::Device& device, VramaShaderCache& cache);

// Draws the program's image steps and copies the final image to the target.
// True when the target received the final image; false when the caller must
// draw its main pass (no drawable step, no final slot, an encoder missing).
bool encodeGraphPasses(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program,
                       const CraftFrameUniforms& uniforms, const CraftFrameBindings& bindings,
                       const CraftHistory& history, const std::shared_ptr<gpu::Texture>& target,
                       gpu::CommandBuffer& commandBuffer);

// Draws the main pass on an open render encoder with the renderer's main
// pipelines (the still one when no field 1 is bound): uniforms with vector 6
// zero, the buffers, media slots, history (when valid) and field 1. It covers
// every pixel, opaque.
void drawMainPass(gpu::RenderCommandEncoder& encoder, const CraftMainPipelines& pipelines,
                  const CraftFrameUniforms& uniforms,
                  const CraftFrameBindings& bindings, const CraftHistory& history, uint32_t width, uint32_t height);

// Draws the main pass over the target, in a render pass labelled `label`.
// Throws std::logic_error when the pass cannot be made.
void encodeMainPass(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                    const CraftMainPipelines& pipelines, const CraftFrameUniforms& uniforms,
                    const CraftFrameBindings& bindings, const CraftHistory& history, const char* label);

// Keeps the final image that encodeGraphPasses copied to the target as the
// next frame's history: the history trades images with the final slot, which
// the next frame draws again, where a copy of the target would write the
// whole picture once more. False, and nothing done, when there is no final
// slot or no history image of the target's size to trade; the caller then
// keeps the target with encodeFrameTail.
bool keepFinalImageAsHistory(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program,
                             CraftHistory& history, const gpu::Texture& target);

// Keeps the target as the next frame's history, remaking the history image
// (and marking it invalid) when the target's size changed.
void encodeFrameTail(gpu::Device& device, const std::shared_ptr<gpu::Texture>& target, CraftHistory& history,
                     gpu::CommandBuffer& commandBuffer);

} // namespace craftGraphFrame
} // namespace velorama
