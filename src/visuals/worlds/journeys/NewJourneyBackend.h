#pragma once

// The world renderer of the fourteen musical journeys. One class serves them
// all; the journey's position in the journey catalogue (`style`) picks its
// models, ground textures and extras: storm water (journeys 1, 4, 6, 9), a moon
// shadow (4, 10, 11, 13), a volumetric sky (10, 13), a plaza (5) and accents
// on arc cues (10 to 13).
//
// The output prepares a journey off the main thread with prepareSources (the
// models, their textures and the pipelines, all registered in the journey
// resource pool) and hands the result to the constructor, which then only
// fetches live objects. Built without it, the constructor finds or builds
// the same objects itself.
//
// A frame advances the journey's motion state, steps the storm water (whose
// contact pass stirs it before pressure projection), integrates the sky,
// draws the moon shadow (only when its casters moved since it was drawn) and
// then one render pass (after a pass that draws the backdrop at half size,
// for the journeys that do so at the economy tier): a full-screen
// environment, the instanced models in
// ascending name order (each model's instances nearest first, so hidden
// scenery is not shaded; those wholly out of view left out; closed models
// without their inward faces) and a cloud of motes. Each
// journey's pipelines are compiled for it alone. The
// picture is drawn bottom-up, so the output flips it when presenting.
// Main thread only, except prepareSources.

#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/Clock.h"
#include "platform/ResourceLocator.h"
#include "rendering/FluidFieldDetail.h"
#include "rendering/JourneyInstanceBufferPool.h"
#include "rendering/NewJourneyModel.h"
#include "rendering/NewJourneyModelSource.h"
#include "rendering/NewJourneyVertexLayout.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/NewJourneyMotionState.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class ComputePipelineState;
class DepthStencilState;
class RenderCommandEncoder;
class RenderPipelineState;
}

// The 352-byte frame block both stages of every journey draw read.
struct JourneyFrameUniforms {
    std::array<Float4, 22> lanes{};
};
static_assert(sizeof(JourneyFrameUniforms) == 352);

// The 80-byte block of one draw range of a model.
struct JourneyMaterialUniforms {
    std::array<Float4, 5> lanes{};
};
static_assert(sizeof(JourneyMaterialUniforms) == 80);

class NewJourneyBackend final : public GeneratedVisualBackend {
public:
    // Model name to source; after a preparation with a device every entry
    // holds its model and no payload, and the first model's entry keeps the
    // ground textures alive.
    using PreparedSources = std::map<std::string, journey::ModelSource>;

    // Where the shaders read each record. Vertex and fragment slots are
    // mapped with gpu::vertexBinding / gpu::fragmentBinding.
    struct Binding {
        static constexpr uint32_t vertices = journey::modelVertexBuffer;      // the model's MeshVertex records, as attributes
        static constexpr uint32_t frame = 1;          // vertex uniform, fragment uniform 0
        static constexpr uint32_t instances = journey::modelInstanceBuffer;   // 96-byte instance records, as attributes
        static constexpr uint32_t material = 3;       // vertex uniform, fragment uniform 1
        // Plant sway, 16 bytes a plant: the models' vertex uniform (a fixed block
        // of swayBlockLength, the count in the material's lane 2 w), the motes' vertex storage.
        static constexpr uint32_t displacement = 4;
        static constexpr uint32_t whaleTrail = 5;     // vertex and fragment storage
        static constexpr uint32_t lanterns = 6;       // vertex (backdrop) and fragment storage
        static constexpr uint32_t reducedBackdrop = 10;   // fragment texture: the half-size backdrop
    };

    // The catalogue positions of the worlds with storm water, moon shadows and a sky.
    static bool hasStormWater(int style);
    static bool hasMoonShadow(int style);
    static bool hasVolumetricSky(int style);
    // Whether the journey draws its backdrop at half the target's size on each
    // axis at `quality`, in a pass of its own, and brings it up to full size
    // under the models: at the economy tier, for Lantern River, whose river
    // and night sky cost a pixel dearly and hold little finer than two pixels.
    static bool drawsBackdropReduced(int style, VisualQualityTier quality);
    // Whether the journey works out its backdrop's sky and ground at the
    // vertices of a grid of cells across each strip at `quality`, its pixels
    // taking the look interpolated (the two strips meeting at the horizon,
    // with no band between them): at the economy tier, for Glacier Run's ice
    // and polar dawn (its pixels still finding the ice's hairline fractures),
    // Rainlight Passage's wet street and night sky (its pixels still finding
    // the puddles, the rain's rings and its streaks, in the sky and mirrored),
    // Stormwatch's swells and storm clouds, Silk Migration's meadow and
    // afternoon sky, Moonwake's seabed, trail and water overhead and Mycelium
    // Chorus's forest floor and sky (its pixels still finding the roots, the
    // caps' shadows and the clouds), which change over many pixels and cost
    // each pixel dearly.
    static bool drawsBackdropAtVertices(int style, VisualQualityTier quality);
    // Whether the journey lights its models' surfaces at their vertices at
    // `quality`: at the economy tier, for every journey but Ribbon Tempest,
    // whose sheets are lit so at every tier. Their light changes little
    // across a triangle: the key light's map is read at the vertices too
    // (Lantern River's moon shadows, Mycelium Chorus's caps, Clockwork Sky's
    // rings, Resonant Atrium's bells and arches), as are the glows (lit
    // windows, lanterns, chandeliers, Mycelium Chorus's gills and roots);
    // Glacier Run's pixels still find the ice's hairline fractures and Amber
    // Dunes' shade the sun's edge over their crests and the ripples.
    static bool litAtVertices(int style, VisualQualityTier quality);
    // Whether the backdrop's pixels read the ground's colour texture still
    // sRGB-encoded, through a sampler that leaves it so, and decode it once
    // filtered, at `quality` on `device`: at the economy tier, for the
    // journeys whose backdrop's pixels read it (not where the backdrop's
    // vertices work its look out), on a device whose samplers can skip the
    // decode. A software rasteriser filters encoded 8-bit texels in fixed
    // point, where it decodes and filters sRGB ones texel by texel in
    // floating point.
    static bool readsGroundEncoded(int style, VisualQualityTier quality, const gpu::Device& device);
    // The storm water's grid: the detail's, halved each way for Moonwake
    // where it works out its backdrop at vertices (the economy tier), and
    // for the reef and Lantern River at the economy tier (their motes'
    // vertices read it, and Lantern River's half-size backdrop, whose
    // ripples it tilts a little).
    static FluidGridSize stormWaterGrid(int style, VisualQualityTier quality, FluidFieldDetail detail);
    // Whether a key light's map laid in one frame serves the next as well
    // even where its casters moved, so that a map whose casters move every
    // frame is laid every other one: at the economy tier, where the casters
    // (caps breathing, the armillary turning, bells swinging, lanterns
    // drifting, all travelling toward the eye) move a frame by well under one
    // of the map's texels, and a shadow a frame late reads the same.
    static bool keepsKeyMapAFrame(VisualQualityTier quality);
    // The vertices of the sky's and the ground's strips drawn so: six a cell,
    // 16 by 6 cells of the sky and 48 by 16 of the ground.
    static constexpr uint32_t skyGridVertices = 6 * 16 * 6;
    static constexpr uint32_t groundGridVertices = 6 * 48 * 16;

    // Reads, builds and registers a journey's models, its ground textures and
    // its three pipelines. Without a device (or for a world that is not a
    // journey) it returns loadJourneyModel's answer: raw sources, or its error.
    // Checks `stop` before each model, each pipeline and at the end
    // (TaskCancelledError). Any thread.
    static PreparedSources prepareSources(const VisualSystemID& world, const std::filesystem::path& resourcesFolder,
                                          gpu::Device* device, int textureSize, std::stop_token stop = {});

    // Throws GeneratedVisualBackendError: resourceAllocation "unknown musical
    // journey" (before any GPU object), missingShader naming the first missing
    // kernel, "incomplete prepared journey meshes", "journey source bundle",
    // "journey depth state", "journey translucent depth", "journey moon
    // shadow", the flow engine's errors; loader and pool errors pass on.
    NewJourneyBackend(gpu::Device& device, VisualSystemID world, VisualQualityTier quality,
                      const RenderSceneSettings& settings, FluidFieldDetail fluidDetail,
                      const PreparedSources* prepared = nullptr,
                      std::filesystem::path resourcesFolder = resources::resourcesDirectory(),
                      const Clock& clock = systemClock());
    ~NewJourneyBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    std::shared_ptr<gpu::Texture> sceneDepthTexture() const override;
    bool requiresPresentationYFlip() const override { return true; }
    void trigger(PerformanceArcState cue) override;
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The frame block as the frame builds it from the state as it stands.
    JourneyFrameUniforms makeFrameUniforms(const VisualFrameInput& input, const gpu::Texture& target,
                                           const HighFidelityJourneyState& after) const;
    // The draw-range block of one material of a model.
    static JourneyMaterialUniforms makeMaterialUniforms(const std::string& modelKey, const journey::Manifest& manifest,
                                                        const journey::Manifest::Material& material);
    // Instances of the mote draw at particle detail scale `particles`.
    int moteCount(float particles) const;

    // The depth-only moon-shadow pass; does nothing without a shadow map, nor
    // while the map already holds what the casters would lay (they moved less
    // than a quarter of a texel since it was drawn, and nothing else of them changed).
    void encodeMoonShadow(gpu::CommandBuffer& commandBuffer, const JourneyFrameUniforms& uniforms);
    // The contact pass run between the flow solver's update and its pressure
    // projection. Nothing without a contact kernel or contacts; throws
    // encoderCreation "journey water contacts".
    void encodeWaterContacts(const std::shared_ptr<gpu::Texture>& field, const std::vector<Float4>& contacts,
                             gpu::CommandBuffer& commandBuffer, Float4 step);

    int style() const { return style_; }
    double journeyTotalBars() const { return journeyTotalBars_; }
    const NewJourneyMotionState& state() const { return state_; }
    NewJourneyMotionState& mutableState() { return state_; }
    const FlowFieldEngine* stormWater() const { return stormWater_.get(); }
    bool hasContactPipeline() const { return contactPipeline_ != nullptr; }
    bool hasShadowPipeline() const { return shadowPipeline_ != nullptr; }
    const std::shared_ptr<gpu::Texture>& moonShadow() const { return moonShadow_; }
    const std::shared_ptr<gpu::Texture>& depth() const { return depth_; }
    // The half-size backdrop of the last frame; none where the journey draws it at full size.
    const std::shared_ptr<gpu::Texture>& reducedBackdrop() const { return reducedBackdrop_; }
    const std::map<std::string, std::shared_ptr<const journey::Model>>& models() const { return models_; }
    const VolumetricSkyField& skyField() const { return *skyField_; }
    const std::shared_ptr<gpu::Texture>& surfaceColor() const { return surfaceColor_; }
    const std::shared_ptr<gpu::Texture>& surfaceNormal() const { return surfaceNormal_; }
    const std::shared_ptr<gpu::Texture>& plazaColor() const { return plazaColor_; }
    const std::shared_ptr<gpu::Texture>& plazaNormal() const { return plazaNormal_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    void buildModels(const PreparedSources* prepared, int textureSize);
    void loadGround(int textureSize);
    void ensureDepth(const gpu::Texture& target, bool readable);
    void ensureReducedBackdrop(const gpu::Texture& target);
    // Lays out, culls (by depth, then those wholly out of view), orders and
    // uploads every model's instances (throws resourceAllocation "journey
    // instances" when a buffer cannot be had).
    void layScenery(float progress, const JourneyFrameUniforms& uniforms, uint32_t targetHeight,
                    gpu::CommandBuffer& commandBuffer);
    // Moves the kept instances that `coarse` picks after the others, each
    // group in its order (and drawOrder_ with them); returns where they start.
    template <typename Coarse> size_t placeCoarseLast(std::vector<journey::Instance>& kept, Coarse coarse);
    // The laid-out models' draws, in ascending key order, with what their surfaces read.
    void encodeSceneryDraws(gpu::RenderCommandEncoder& encoder);
    void advanceState(const VisualFrameInput& input, float dt, float clampedDt, const HighFidelityJourneyState& before,
                      const HighFidelityJourneyState& after, const VisualAudioUniforms& lanes);

    std::filesystem::path resourcesFolder_;
    std::shared_ptr<JourneyInstanceBufferPool> instanceBuffers_ = JourneyInstanceBufferPool::make();
    int style_ = 0;
    double journeyTotalBars_ = 1.0;
    VisualMotionController motion_;
    NewJourneyMotionState state_;
    // The backdrop's sky, ground and horizon band, drawn in that order; no
    // band where the strips are worked out at their vertices.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 3> backdropPipelines_;
    bool backdropAtVertices_ = false;
    bool litAtVertices_ = false;
    // Reads the ground's textures tile after tile as the journey travels.
    std::shared_ptr<gpu::SamplerState> groundSampler_;
    // Reads the ground's colour so, still encoded, where the backdrop's pixels decode it; none elsewhere.
    std::shared_ptr<gpu::SamplerState> encodedGroundSampler_;
    // Brings the half-size backdrop up to the target; none where the backdrop is drawn at full size.
    std::shared_ptr<gpu::RenderPipelineState> backdropUpsamplePipeline_;
    std::shared_ptr<gpu::Texture> reducedBackdrop_;
    std::shared_ptr<gpu::RenderPipelineState> modelPipeline_;
    // For the materials that read a colour texture or a normal map; none when no model has one.
    std::shared_ptr<gpu::RenderPipelineState> texturedModelPipeline_;
    // Amber Dunes' rocks where its models are lit at their vertices: compiled
    // without the sand's shade; none elsewhere.
    std::shared_ptr<gpu::RenderPipelineState> sandlessModelPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> motePipeline_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::shared_ptr<gpu::DepthStencilState> translucentDepthState_;
    std::unique_ptr<VolumetricSkyField> skyField_;
    std::unique_ptr<FlowFieldEngine> stormWater_;
    std::shared_ptr<gpu::ComputePipelineState> contactPipeline_;
    std::shared_ptr<gpu::Texture> depth_;
    std::shared_ptr<gpu::Texture> moonShadow_;
    std::shared_ptr<gpu::RenderPipelineState> shadowPipeline_;   // depth alone
    // For the materials with a colour texture, whose clear texels cast no shadow; none when no model has one.
    std::shared_ptr<gpu::RenderPipelineState> cutOutShadowPipeline_;
    std::vector<std::string> shadowCasters_;   // the models the shadow pass draws, in order
    std::map<std::string, std::shared_ptr<const journey::Model>> models_;
    float detail_ = 1.0f;
    std::shared_ptr<gpu::Texture> surfaceColor_;
    std::shared_ptr<gpu::Texture> surfaceNormal_;
    std::shared_ptr<gpu::Texture> plazaColor_;
    std::shared_ptr<gpu::Texture> plazaNormal_;
    std::shared_ptr<gpu::Texture> environmentColor_;   // nothing fills it yet; bound empty
    float atmosphere_ = 1.0f;
    bool enhancedSurfaces_ = true;
    bool supportingObjects_ = true;
    // At the economy tier, scenery so far away (or so small in the key
    // light's map) that a model's coarse index list moves no corner by more
    // than a few pixels (texels) is drawn with that list.
    bool coarseFarScenery_ = false;
    // At the economy tier, one model's instances whose near edge lies
    // `farFormFrom_` units ahead or more take a far form of their own, as
    // their coarse form (nothing else): Amber Dunes' tile from 60 units with
    // every other row and column of its grid between its first and last rows
    // (coarsenRegularGrid), Midnight Express's track and Mycelium Chorus's
    // strands from 28 units with their upward faces alone (upwardFaces),
    // where their pieces' sides span less than a pixel.
    std::string farFormModel_;
    float farFormFrom_ = 0.0f;
    std::unique_ptr<journey::Geometry> farForm_;
    // At the economy tier, the far forms the bundle ships (Mycelium Chorus's
    // mushrooms, the reef's corals and fish), by the model's key: drawn for
    // its instances whose reach spans at most farFormPixels of the target,
    // nearer than those its coarse list takes. `geometry` lends the far
    // model's records, indices and ranges as its coarse form.
    struct FarForm {
        std::shared_ptr<const journey::Model> model;
        journey::Geometry geometry;
    };
    std::map<std::string, FarForm> farForms_;
    void addFarForm(const std::string& name, std::shared_ptr<const journey::Model> far);
    void makeFarDuneTiles();
    void makeFarTops(const std::string& name, float from);
    std::vector<Float4> contacts_;   // this frame's water contacts, reused
    // The sway as the models' vertex stage reads it: a block of fixed length,
    // filled from the front (the shader reads no further than the count it is given).
    static constexpr size_t swayBlockLength = 256;
    std::array<Float4, swayBlockLength> swayBlock_{};
    // Binds `count` sway records (at most swayBlockLength) for the models; returns the count bound.
    uint32_t bindSway(gpu::RenderCommandEncoder& encoder, const Float4* sway, size_t count);
    // The contacts as the kernel's uniform block reads them: 32 points, more
    // than any journey lays.
    std::array<Float4, 64> contactBlock_{};
    // A model's instances sorted nearest first, reused from draw to draw: each
    // one's former place, the sorting's working copy and the plants' sway in
    // the new order.
    std::vector<uint32_t> drawOrder_;
    std::vector<journey::Instance> sortScratch_;
    std::vector<uint32_t> orderScratch_;
    // The plants' sway in each model's draw order, back to back.
    std::vector<Float4> swayInDrawOrder_;
    // The key light's casters as one frame lays them: each model's kept
    // instances and the sway they read, back to back.
    struct ShadowCasters {
        struct Draw {
            const journey::Model* model;
            size_t start, count;            // in `instances`
            size_t swayStart, swayCount;    // in `sway`
            size_t frameOffset;             // where the model's vertex buffer is bound
            gpu::CullMode cull;             // the faces the light cannot see
            bool coarse;                    // drawn with the model's coarse index list
        };
        std::vector<Draw> draws;
        std::vector<journey::Instance> instances;
        std::vector<Float4> sway;
        Float4 motion;   // the frame's values the casters' vertices move with
        // Whether these casters lay the map `drawn` laid: the same in all but
        // translations that differ by no more than `tolerance`.
        bool showsAs(const ShadowCasters& drawn, float tolerance) const;
    };
    void gatherShadowCasters(const JourneyFrameUniforms& uniforms, ShadowCasters& into) const;
    // This frame's casters, and those the map was last drawn from (swapped, so
    // both keep their storage).
    ShadowCasters shadowFrame_;
    ShadowCasters shadowDrawn_;
    bool shadowMapCurrent_ = false;   // the map holds what shadowDrawn_ lays
    bool shadowMapLaidLastFrame_ = false;

    // One model's instances as this frame draws them.
    struct SceneryDraw {
        const std::string* key;
        const journey::Model* model;
        std::shared_ptr<gpu::Buffer> instances;   // nothing when none is left
        uint32_t count;
        size_t swayStart;     // where its sway starts in swayInDrawOrder_
        bool swayReordered;   // its sway is there, in its draw order
        gpu::CullMode cull;   // the faces no pixel can show (a closed surface's inward ones)
        uint32_t coarseFrom;  // the instances from here on are drawn with the coarse index list
        const journey::Geometry* coarse;   // whose coarse list they take: the model's own, or the far dunes'
        // The instances from middleFrom up to coarseFrom are drawn with the
        // model's shipped far form (as `middle`'s coarse form).
        uint32_t middleFrom = 0;
        const journey::Geometry* middle = nullptr;
        // At the economy tier, the parts thinner than a pixel from
        // thinPartsFrom on (the bands about the Archive's flying books' spines) are
        // drawn for the nearer instances alone (where thinNearOnly): these,
        // in draw order, with their sway from thinSwayStart in
        // swayInDrawOrder_ (nothing where none is near).
        bool thinNearOnly = false;
        std::shared_ptr<gpu::Buffer> thinInstances = nullptr;
        uint32_t thinCount = 0;
        size_t thinSwayStart = 0;
    };
    std::vector<journey::Instance> thinScratch_;
    // Lays `draw`'s thin parts for its nearer instances of `kept`.
    void layThinParts(SceneryDraw& draw, const std::vector<journey::Instance>& kept, gpu::CommandBuffer& commandBuffer);
    std::vector<SceneryDraw> sceneryDraws_;
};

} // namespace velorama
