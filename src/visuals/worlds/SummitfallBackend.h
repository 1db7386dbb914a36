#pragma once

// Summitfall: a camera races down a towering snow face, takes off from jump
// ramps that kicks can boost and lands again, under cloud banks, with a GPU
// powder simulation (48-byte records in one private buffer that survives
// hand-overs) thrown up on landings and kicks.
//
// The run is one long slope falling 0.28 per unit of distance; every 480
// units a hashed segment may carry a ramp. mountainHeight here and the height
// function of shaders/vrama_summit_terrain.glsl are the same sum, so the
// camera rides the drawn snow.
//
// Per frame: one compute pass over the powder (simulation-only frames too),
// then, when drawing, one render pass labelled "Summitfall mountain, clouds
// and powder": sky, indexed terrain and the powder as one draw of
// 6 × instances vertices. Main thread only.

#include "visuals/framework/Float4.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/RunWorldKick.h"
#include "visuals/worlds/SummitfallPipelines.h"

#include <array>
#include <memory>
#include <optional>

namespace velorama {

class VramaShaderCache;
struct RenderSceneSettings;

namespace gpu {
class Buffer;
class DepthStencilState;
}

class SummitfallBackend final : public GeneratedVisualBackend {
public:
    static constexpr size_t powderRecordBytes = 48;
    static constexpr float segmentLength = 480.0f;

    // The uniform record of every pass, 8 × float4.
    using Uniforms = std::array<Float4, 8>;
    static_assert(sizeof(Uniforms) == 128);

    SummitfallBackend(gpu::Device& device, VisualQualityTier quality,
                      const std::optional<RenderSceneSettings>& settings = std::nullopt,
                      const Clock& clock = systemClock());
    SummitfallBackend(gpu::Device& device, VisualQualityTier quality, const std::optional<RenderSceneSettings>& settings,
                      const Clock& clock, VramaShaderCache& shaders);
    ~SummitfallBackend() override;

    // The take-off window of the segment holding `distance`: w runs from 0 to 1
    // across the ramp; strength is 0 on a segment without one.
    struct JumpWindow {
        float position = 0.0f;
        float strength = 0.0f;
    };
    static JumpWindow jumpWindow(float distance);
    // The snow height under the run at `distance`, ramp bump included.
    static float mountainHeight(float distance);

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    bool requiresPresentationYFlip() const override { return true; }
    void trigger(PerformanceArcState cue) override { motion_.trigger(cue); }

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // State, for tests and diagnostics.
    int count() const { return count_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    const std::shared_ptr<gpu::Buffer>& terrainIndices() const { return terrainIndices_; }
    const std::shared_ptr<gpu::Buffer>& powder() const { return debris_; }
    const std::shared_ptr<gpu::Texture>& depth() const { return depth_; }
    bool initialized() const { return initialized_; }
    float time() const { return time_; }
    float distance() const { return distance_; }
    float speed() const { return speed_; }
    float jumpBoost() const { return jumpBoost_; }
    float cameraHeight() const { return cameraHeight_; }
    float previousLift() const { return previousLift_; }
    float landingAge() const { return landingAge_; }
    Float4 bands() const { return bands_; }
    float pulseAge() const { return pulseAge_; }
    float kickStrength() const { return kickStrength_; }
    float seed() const { return seed_; }
    const Uniforms& lastUniforms() const { return uniforms_; }
    const VisualMotionController& motion() const { return motion_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    VisualMotionController motion_;
    int count_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::shared_ptr<gpu::Buffer> terrainIndices_;
    SummitfallPipelines pipelines_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::shared_ptr<gpu::DepthStencilState> skyDepth_;
    std::shared_ptr<gpu::Texture> depth_;
    std::shared_ptr<gpu::Buffer> debris_;
    // A handed-over buffer whose records are copied into debris_ at the next frame.
    std::shared_ptr<gpu::Buffer> pendingPowder_;
    bool initialized_ = false;

    float time_ = 0.0f;
    float distance_ = 0.0f;
    float speed_ = 40.0f;
    float jumpBoost_ = 0.0f;
    float cameraHeight_ = 2250.0f;
    float previousLift_ = 0.0f;
    float landingAge_ = 20.0f;
    Float4 bands_;
    float pulseAge_ = 20.0f;
    RunWorldKick kick_;
    float kickStrength_ = 0.0f;
    float seed_ = 0.37f;
    Uniforms uniforms_{};
};

} // namespace velorama
