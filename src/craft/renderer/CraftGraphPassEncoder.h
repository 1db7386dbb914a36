#pragma once

// Draws a Craft program's image steps as full-screen passes of
// "craft_graph_fragment" into intermediate rgba16Float images, one per image
// resource slot of the program ("Craft Graph Image <slot>"), with each pass's
// fragment function built for its node kind and what it reads, the gates of
// the kinds that shade only part of the picture, the frame's motion image and
// the passes that draw a run of effects, layers or particle emitters at once.
//
// Main thread only.

#include "craft/compiler/CompiledCraftProgram.h"
#include "platform/gpu/GpuTypes.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Device;
class DepthStencilState;
class RenderPipelineState;
class Texture;
}

class CraftGraphPassEncoder {
public:
    // How many force fields the vertex stage hands the pixels flat
    // (craftFlatForces of the shaders).
    static constexpr int flatForceFields = 8;
    // How many nodes one pass of a run draws at most (craftRunLimit of the
    // shaders).
    static constexpr size_t runLimit = 6;

    // Where the shaders come from: the shipped library and its graph fragment
    // function unless a test names others.
    struct Shaders {
        std::optional<std::filesystem::path> directory;
        std::string vertex = "craft_vertex";
        std::string fragment = "craft_graph_fragment";
        // Marks where a gated kind's pass may change its input (in depth);
        // without it every pass draws all its pixels.
        std::string gate = "craft_graph_gate";
        std::string motion = "craft_graph_motion";
        // Draw a run of effects, or of layers, in one pass; without them each
        // node draws its own.
        std::string runVertex = "craft_run_vertex";
        std::string effects = "craft_graph_effects";
        std::string layers = "craft_graph_layers";
        // Marks where a run of particle emitters may draw; without it each
        // emitter draws its own pass.
        std::string runGate = "craft_run_gate";
        // A particle emitter's or a source's own pass draws over an outline of
        // where it may change its input (the vertex function built with style
        // 1 or 2); without it, behind its gate or over the whole picture.
        bool outlines = true;
    };

    // Nothing when the library, a function or the pipeline is unavailable.
    static std::unique_ptr<CraftGraphPassEncoder> make(gpu::Device& device, VramaShaderCache* cache = nullptr);
    static std::unique_ptr<CraftGraphPassEncoder> make(gpu::Device& device, VramaShaderCache* cache,
                                                       const Shaders& shaders);

    // Makes `count` images of max(width, 1) by max(height, 1), and the gate's
    // depth at that size, unless as many are held at that size. An image that
    // cannot be made is left out, so fewer than `count` may come back.
    void prepareTextures(int count, int width, int height);

    // The intermediate image an input reads, or nothing when its slot is out of range.
    std::shared_ptr<gpu::Texture> texture(const CraftExecutionInput& input) const;

    const std::vector<std::shared_ptr<gpu::Texture>>& textures() const { return textures_; }
    const std::shared_ptr<gpu::RenderPipelineState>& pipeline() const { return pipeline_; }
    // What a pass's fragment function is built for besides its node's kind:
    // how many motion fields are bound (in order, 0...4), how many force
    // fields the program has and the media slot (1...4) a source's node
    // shows, so its pixels sample no empty field and no other slot and loop
    // over no missing force field. A program with more force fields than the
    // vertex stage hands on flat reads the rest from the records; slot 0
    // reads the node record's.
    // With `motionImage` the pass reads its pixels' motion from the frame's
    // motion image instead of working it out.
    struct PassInputs {
        int boundFields = 4;
        int forceFields = 64;
        uint32_t mediaSlot = 0;
        bool motionImage = false;
    };

    // The pipeline for a pass of one node kind: the fragment function built
    // for that kind alone and the pass's inputs (made on first use), else the
    // general one.
    const std::shared_ptr<gpu::RenderPipelineState>& pipeline(CraftNodeKind kind, const PassInputs& inputs);
    const std::shared_ptr<gpu::RenderPipelineState>& pipeline(CraftNodeKind kind) { return pipeline(kind, PassInputs()); }
    // The frame's motion image (rg32Float, half the images' size rounded up,
    // made on first use) and the pipeline that draws it ("craft_graph_motion", built for the
    // fields and force fields of `inputs`); nothing when either is unavailable
    // or no images are prepared.
    const std::shared_ptr<gpu::Texture>& motionImage();
    const std::shared_ptr<gpu::RenderPipelineState>& motionPipeline(const PassInputs& inputs);

    // A gated kind's pass (the particle emitter's, the bloom's) keeps its
    // input where the gate finds the node cannot change it and shades only
    // the rest: the pass draws the gate's pipeline with gateMarks() over
    // gateDepth() first, then its own pipeline with gatedDraw(). Nothing when
    // the kind is not gated or the gate is unavailable.
    const std::shared_ptr<gpu::RenderPipelineState>& gatePipeline(CraftNodeKind kind);
    const std::shared_ptr<gpu::Texture>& gateDepth() const { return gateDepth_; }
    const std::shared_ptr<gpu::DepthStencilState>& gateMarks() const { return gateMarks_; }
    const std::shared_ptr<gpu::DepthStencilState>& gatedDraw() const { return gatedDraw_; }
    static bool gated(CraftNodeKind kind);
    // Whether a kind's own pass draws over the outline of where it may change
    // its input (outlineVertexCount vertices: a polygon round the particle
    // emitter's cloud, the rectangle round a source's box) rather than the
    // full-screen triangle: it keeps its input, copied, elsewhere, and needs
    // no gate.
    bool outlined(CraftNodeKind kind) const;
    static uint32_t outlineVertexCount(CraftNodeKind kind);
    // Whether a kind's pass and its gate, given the node that drew its input
    // on the ground over an outline (vector 6 z = node + 1: an emitter's cloud
    // or a source's box), draw over that outline rather than the whole
    // picture (the bloom's, which changes no pixel of the ground unless its
    // threshold lets the ground bloom; then, as without such a node, over the
    // whole picture). Such a pass clears its gate's depth to 0 first.
    bool outlinesInput(CraftNodeKind kind) const;
    // How many vertices a kind's own pass and its gate draw.
    uint32_t vertexCount(CraftNodeKind kind) const;

    // The effects that may share a pass with the effects before and after
    // them (camera, feedback, chromatic split, colour grade): each reads only
    // its input picture, at its pixel or at points it works out from it.
    static bool joinsEffectRuns(CraftNodeKind kind);
    // The layers that may share a pass with the layers before and after them
    // (ribbons, procedural geometry): each draws over its input at the pixel
    // alone, everywhere (no gate).
    static bool joinsLayerRuns(CraftNodeKind kind);
    // The emitters that may share a pass with the emitters before and after
    // them (particles): each draws over its input at the pixel alone, within
    // its cloud, so one gate marks where any of the run may draw.
    static bool joinsParticleRuns(CraftNodeKind kind);
    // The pipeline that draws `count` effects, layers or particle emitters of
    // `kinds` (upstream first) in one pass, with the node indices packed into
    // vector 6 of the uniforms (craft_run_vertex); layers and emitters moved
    // by the frame's motion image with `motionImage`, else not moved. A run
    // of particle emitters draws behind its gate (runGatePipeline, gateDepth).
    // Nothing when the kinds do not all join runs of one sort, the count is
    // outside 2...runLimit or the run's shaders are unavailable.
    const std::shared_ptr<gpu::RenderPipelineState>& runPipeline(const CraftNodeKind* kinds, size_t count,
                                                                 bool motionImage = false);
    // Marks where any of a run of `count` particle emitters may draw, as
    // gatePipeline does for one; nothing when the gate is unavailable.
    const std::shared_ptr<gpu::RenderPipelineState>& runGatePipeline(size_t count);
    // An image of the passes' size (made on first use) that a run draws into
    // when the slot it ends in is the slot it reads; swapIntoSlot then puts it
    // in that slot's place.
    const std::shared_ptr<gpu::Texture>& runImage();
    void swapIntoSlot(size_t slot);
    // Puts `image` in slot `slot`'s place and returns the image the slot
    // held; gives `image` back and changes nothing when the slot is out of
    // range or `image` is not an rgba16Float image of the slots' size that
    // can be drawn into.
    std::shared_ptr<gpu::Texture> tradeSlot(size_t slot, std::shared_ptr<gpu::Texture> image);
    gpu::Device& device() const { return device_; }
    // "Craft Graph · " and the kind's display name.
    const std::string& passLabel(CraftNodeKind kind) const;

private:
    // A pipeline of the shared vertex stage and `fragment` built for `style`;
    // nothing where it cannot be built.
    std::shared_ptr<gpu::RenderPipelineState> buildPipeline(const std::string& label, const std::string& fragment,
                                                            uint32_t style, gpu::PixelFormat colour, bool depth,
                                                            bool writesColour);
    std::shared_ptr<gpu::RenderPipelineState> buildPipeline(const std::string& label, const std::string& vertex,
                                                            const std::string& fragment, uint32_t style,
                                                            gpu::PixelFormat colour, bool depth, bool writesColour,
                                                            std::optional<uint32_t> vertexStyle = std::nullopt);
    static uint32_t fieldBits(const PassInputs& inputs);
    // The vertex stage's build for a kind's pass and gate: its outline's, or
    // nothing for the full-screen triangle.
    std::optional<uint32_t> vertexStyle(CraftNodeKind kind) const;

    CraftGraphPassEncoder(gpu::Device& device, VramaShaderCache& cache, const Shaders& shaders,
                          std::shared_ptr<gpu::RenderPipelineState> pipeline);

    gpu::Device& device_;
    VramaShaderCache& cache_;
    Shaders shaders_;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
    // By style (kind, bound fields, force fields); nothing where the build failed.
    std::map<uint32_t, std::shared_ptr<gpu::RenderPipelineState>> stylePipelines_;
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 16> gatePipelines_;
    std::array<bool, 16> gateTried_{};
    std::shared_ptr<gpu::Texture> gateDepth_;
    std::shared_ptr<gpu::Texture> motionImage_;
    std::map<uint32_t, std::shared_ptr<gpu::RenderPipelineState>> motionPipelines_;
    // By fragment function and style (run length and kinds); nothing where the build failed.
    std::map<std::pair<bool, uint32_t>, std::shared_ptr<gpu::RenderPipelineState>> runPipelines_;
    std::array<std::shared_ptr<gpu::RenderPipelineState>, runLimit + 1> runGatePipelines_;
    std::array<bool, runLimit + 1> runGateTried_{};
    std::shared_ptr<gpu::Texture> runImage_;
    std::shared_ptr<gpu::DepthStencilState> gateMarks_;
    std::shared_ptr<gpu::DepthStencilState> gatedDraw_;
    std::vector<std::shared_ptr<gpu::Texture>> textures_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::array<std::string, 16> labels_;
};

// The render pipeline of "craft_vertex" and a Craft fragment function (built
// with VRAMA_STYLE `style` when given) into rgba16Float, or nothing when
// either is missing or it cannot be made.
std::shared_ptr<gpu::RenderPipelineState> makeCraftPipeline(gpu::Device& device, VramaShaderCache& cache,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            const std::string& vertex, const std::string& fragment,
                                                            std::optional<uint32_t> style = std::nullopt);

} // namespace velorama
