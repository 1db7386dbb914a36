#pragma once

// The smallest complete world: it draws the audio lanes themselves (a
// scrolling band history with a ring on every rhythm event, and a meter per
// lane) with the shader vrama_audio_lanes_fragment. It keeps real simulation
// state (the history advances one column per 1/60 s step, the ring decays per
// step), uploads that state through its upload pool each drawn frame, and so
// exercises the whole backend contract on any device: a diagnostic view of
// what every world hears, and the reference for tests and benchmarks.

#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualGPUUploadPool.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class RenderPipelineState;
}

class AudioLanesVisualBackend final : public GeneratedVisualBackend {
public:
    static constexpr int historyLength = 128;
    static constexpr const char* fragmentFunctionName = "vrama_audio_lanes_fragment";
    static constexpr const char* vertexFunctionName = "vrama_fullscreen_vertex";

    // The uniform block of the shader (std140), binding 0.
    struct Uniforms {
        Float4 bands;
        Float4 rhythm;
        Float4 activity;
        Float4 stagesOpening;
        Float4 stagesEnding;
        Float4 motion;   // x time, y seed, z rhythm pulse, w newest history slot
        Float4 aspect;
    };

    // Throws missingShader when the shipped library lacks the world's functions.
    AudioLanesVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                            const Clock& clock = systemClock());
    AudioLanesVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                            const Clock& clock, VramaShaderCache& shaders);

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The simulation as it stands, for tests.
    uint64_t simulatedSteps() const { return simulatedSteps_; }
    float rhythmPulse() const { return pulse_; }
    const Uniforms& lastUniforms() const { return uniforms_; }

protected:
    void resetState(uint64_t seed) override;

private:
    std::shared_ptr<gpu::RenderPipelineState> pipelineFor(gpu::PixelFormat format);
    void step(const VisualFrameInput& input, const VisualAudioUniforms& lanes, double deltaTime);

    VramaShaderCache& shaders_;
    std::map<gpu::PixelFormat, std::shared_ptr<gpu::RenderPipelineState>> pipelines_;
    VisualGPUUploadPool uploads_;

    float seed_ = 0.0f;
    uint64_t simulatedSteps_ = 0;
    std::array<Float4, historyLength> history_{};
    int newest_ = 0;
    float pulse_ = 0.0f;
    std::optional<uint64_t> lastEventStream_;
    std::optional<uint64_t> lastEventSequence_;
    Uniforms uniforms_{};
};

} // namespace velorama
