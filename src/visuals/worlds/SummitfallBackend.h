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
#include "visuals/worlds/RunWorldBackend.h"

#include <array>
#include <memory>
#include <optional>

namespace velorama {

class VramaShaderCache;
struct RenderSceneSettings;

class SummitfallBackend final : public RunWorldBackend {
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

    // The sky and the mountain drawn opaque, the powder blended over them
    // (source alpha over one minus source alpha), and the powder simulation
    // kernel. Throws missingShader ("Summitfall library", or the missing
    // function's name); a compile error of the cache is passed on.
    static RunWorldPipelines pipelines(gpu::Device& device, VramaShaderCache& shaders);

    // The camera's height, boost, lift and landing go along.
    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // State, for tests and diagnostics.
    const std::shared_ptr<gpu::Buffer>& powder() const { return records(); }
    float jumpBoost() const { return jumpBoost_; }
    float cameraHeight() const { return cameraHeight_; }
    float previousLift() const { return previousLift_; }
    float landingAge() const { return landingAge_; }
    const Uniforms& lastUniforms() const { return uniforms_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    float jumpBoost_ = 0.0f;
    float cameraHeight_ = 2250.0f;
    float previousLift_ = 0.0f;
    float landingAge_ = 20.0f;
    Uniforms uniforms_{};
};

} // namespace velorama
