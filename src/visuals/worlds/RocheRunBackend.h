#pragma once

// Roche Run: a camera skims low over a cratered moon under a ringed planet.
// Kicks launch rocks and dust from the crater nearest the route ahead, a GPU
// debris simulation carries them (48-byte records in one private buffer that
// survives hand-overs), and during the middle chapters of the world's journey
// impact rings open in the ground beside the route.
//
// The CPU follows the drawn ground: terrainHeight here and the height
// function of shaders/vrama_roche_terrain.glsl are the same sum of hashed
// craters, impact rings and a travelling ridge, so the camera never sinks
// into or floats above what is drawn.
//
// Per frame: one compute pass over the debris (simulation-only frames too),
// then, when drawing, one render pass labelled "Roche Run terrain, planet and
// particles": sky, indexed terrain, instanced rocks, and the dust as one draw
// of 6 × instances vertices. Everything per frame goes as inline bytes.
// Main thread only.

#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/RunWorldBackend.h"

#include <array>
#include <memory>
#include <optional>
#include <span>

namespace velorama {

class VramaShaderCache;
struct RenderSceneSettings;

class RocheRunBackend final : public RunWorldBackend {
public:
    static constexpr size_t debrisRecordBytes = 48;
    static constexpr int impactCount = 8;
    static constexpr int rockVertices = 192;

    struct Float3Value {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // The uniform record of every pass, 9 × float4.
    using Uniforms = std::array<Float4, 9>;
    static_assert(sizeof(Uniforms) == 144);
    using Impacts = std::array<Float4, impactCount>;   // (x, z, age, strength)

    RocheRunBackend(gpu::Device& device, VisualQualityTier quality,
                    const std::optional<RenderSceneSettings>& settings = std::nullopt,
                    const Clock& clock = systemClock());
    RocheRunBackend(gpu::Device& device, VisualQualityTier quality, const std::optional<RenderSceneSettings>& settings,
                    const Clock& clock, VramaShaderCache& shaders);
    ~RocheRunBackend() override;

    // The ground height at p = (x, z): hashed craters in 30-unit cells, the
    // impact rings whose age is not negative, and a ridge of weight
    // `ridgeWeight` whose height follows `ridgeStrength` and the bass band.
    static float terrainHeight(Float2 p, float ridgeWeight, float ridgeStrength, std::span<const Float4> impacts,
                               float bass);
    float terrainHeight(Float2 p, float ridgeWeight, float ridgeStrength) const;

    // The sky, the terrain and the rocks drawn opaque, the dust added on top
    // (source alpha over one), and the debris simulation kernel. Throws
    // missingShader ("Roche Run library", or the missing function's name); a
    // compile error of the cache is passed on.
    static RunWorldPipelines pipelines(gpu::Device& device, VramaShaderCache& shaders);

    // The cue also carries the kick's origin; the impacts, the camera and the
    // pulse radius go along.
    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // State, for tests and diagnostics.
    const std::shared_ptr<gpu::Buffer>& debris() const { return records(); }
    Float2 kickOrigin() const { return kickOrigin_; }
    float pulseRadius() const { return pulseRadius_; }
    Float3Value cameraPosition() const { return cameraPosition_; }
    const Impacts& impacts() const { return impacts_; }
    int impactCursor() const { return impactCursor_; }
    float impactCooldown() const { return impactCooldown_; }
    const Uniforms& lastUniforms() const { return uniforms_; }
    // The ground samples the camera floor was taken from in the last frame.
    float lastGround() const { return lastGround_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    Float2 kickOrigin_;
    float pulseRadius_ = 10.0f;
    Float3Value cameraPosition_{0.0f, 26.0f, 0.0f};
    Impacts impacts_;
    int impactCursor_ = 0;
    float impactCooldown_ = 0.0f;
    float lastOnset_ = 0.0f;
    float lastGround_ = 0.0f;
    Uniforms uniforms_{};
};

} // namespace velorama
