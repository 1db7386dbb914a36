/*
 * Each frame enters through encode(), which turns the audio into lanes, lets step() advance the
 * simulation and, when there is a target to draw to, fills the uniforms, uploads the band history
 * and draws a single triangle. The history is a ring whose newest slot number travels in the
 * uniforms, so the array is uploaded as stored, without reordering. Pipelines are built on first
 * use for each pixel format and kept across resets.
 */
#include "visuals/framework/AudioLanesVisualBackend.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualFrameHelpers.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// How fast the rhythm ring fades, in seconds of simulation.
constexpr double pulseDecaySeconds = 0.35;

} // namespace

AudioLanesVisualBackend::AudioLanesVisualBackend(gpu::Device& device, VisualSystemID systemID,
                                                 VisualQualityTier quality, const Clock& clock)
    : AudioLanesVisualBackend(device, std::move(systemID), quality, clock, VramaShaderCache::shared())
{
}

// The cache is held by reference and must outlive the backend. Both functions are looked up here
// so that a missing one fails at construction instead of at the first drawn frame.
AudioLanesVisualBackend::AudioLanesVisualBackend(gpu::Device& device, VisualSystemID systemID,
                                                 VisualQualityTier quality, const Clock& clock,
                                                 VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, std::move(systemID), quality, clock), shaders_(shaders), uploads_(device)
{
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        library = shaders_.library(device);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader("default library");
    }
    for (const char* name : {vertexFunctionName, fragmentFunctionName})
        if (!shaders_.function(library, name)) throw GeneratedVisualBackendError::missingShader(name);
}

std::shared_ptr<gpu::RenderPipelineState> AudioLanesVisualBackend::pipelineFor(gpu::PixelFormat format)
{
    // A build that throws leaves a null entry under this format, so the next call tries again.
    auto& pipeline = pipelines_[format];
    if (pipeline) return pipeline;
    auto library = shaders_.library(device());
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "audio lanes";
    descriptor.vertexFunction = shaders_.function(library, vertexFunctionName);
    descriptor.fragmentFunction = shaders_.function(library, fragmentFunctionName);
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader(vertexFunctionName);
    if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    descriptor.colorAttachments[0].pixelFormat = format;
    try {
        pipeline = shaders_.renderPipeline(device(), descriptor);
    } catch (const gpu::GpuError&) {
        // The driver would not build it: for this world the shader is as good as missing.
        throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    }
    return pipeline;
}

// Clearing the stream and sequence lets the first event after a reset count whatever its number.
void AudioLanesVisualBackend::resetState(uint64_t seed)
{
    seed_ = visualWorldFloatSeed(seed);
    simulatedSteps_ = 0;
    history_.fill(Float4{});
    newest_ = 0;
    pulse_ = 0.0f;
    lastEventStream_.reset();
    lastEventSequence_.reset();
}

void AudioLanesVisualBackend::step(const VisualFrameInput& input, const VisualAudioUniforms& lanes, double deltaTime)
{
    // Each rhythm event is taken once: steps that repeat an event carry its sequence again.
    const auto& event = input.audio.rhythmEvent;
    // Sequences are compared only within one stream. This runs before the time check, so a change
    // of stream is noted even on a frame that adds no time.
    if (lastEventStream_ != input.audio.streamDiscontinuitySequence) {
        lastEventStream_ = input.audio.streamDiscontinuitySequence;
        lastEventSequence_.reset();
    }
    // An event that arrives without time passing is not marked as taken; it still counts if a
    // later step carries it.
    if (deltaTime <= 0.0) return;

    // The decay depends only on elapsed time, not on how it is split: 0.35 s leaves about 37
    // percent. It runs before the event so that a new ring starts undimmed.
    pulse_ *= static_cast<float>(std::exp(-deltaTime / pulseDecaySeconds));
    if (event && (!lastEventSequence_ || event->sequence > *lastEventSequence_)) {
        lastEventSequence_ = event->sequence;
        // A weaker event never lowers a ring still glowing: 0.4 arriving at 0.6 leaves 0.6. A NaN
        // strength also leaves the pulse as it was.
        pulse_ = std::max(pulse_, std::min(std::max(event->strength, 0.0f), 1.0f));
    }
    // Slot 127 is followed by slot 0, overwriting the oldest column. The first step after a reset
    // writes slot 1.
    newest_ = (newest_ + 1) % historyLength;
    history_[size_t(newest_)] = lanes.bands;
    ++simulatedSteps_;
}

void AudioLanesVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                     gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    const VisualAudioUniforms lanes =
        makeVisualAudioUniforms(input.audio, input.parameters, VisualDynamicsTuning::neutral(),
                                Float4(input.musicalDynamics.bandDrive), Float4(input.musicalDynamics.rhythmDrive),
                                input.sceneMotion, clock());
    step(input, lanes, deltaTime);
    // The simulation has already advanced here, so undrawn frames still move the history;
    // uniforms_ keeps the values of the last drawn frame.
    if (input.simulationOnly || !target) return;

    const AuthoredSceneStages stages(static_cast<int>(input.performanceArc) % AuthoredSceneStages::stageCount,
                                     input.performanceArcProgress);
    // Time wraps every hour, 3605.5 becoming 5.5, because a float loses fine steps as it grows.
    uniforms_ = {lanes.bands,
                 lanes.rhythm,
                 lanes.activity,
                 stages.opening,
                 stages.ending,
                 Float4{static_cast<float>(std::fmod(time, 3600.0)), seed_, pulse_, static_cast<float>(newest_)},
                 targetAspectMetrics(*target)};

    auto pipeline = pipelineFor(target->pixelFormat());
    auto history = uploads_.upload(history_.data(), sizeof(history_), commandBuffer);
    if (!history) throw GeneratedVisualBackendError::resourceAllocation("audio lanes history buffer");

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // The old contents need not be loaded, since the triangle is meant to cover the whole target.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "audio lanes");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("audio lanes pass");
    }
    encoder.setRenderPipelineState(pipeline);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), 0);
    encoder.setUniformBuffer(history, 0, history->length(), 1);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

} // namespace velorama
