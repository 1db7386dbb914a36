#include "visuals/framework/FlowFieldEngine.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// What a later pass may do with a field an earlier pass wrote through an image:
// sample it, load or store it as an image, or copy it.
constexpr uint32_t fieldBarrier = gpu::barrierTextureFetch | gpu::barrierShaderImage | gpu::barrierTextureUpdate;

// Every argument block is at least 16 bytes: a std140 block never binds less.
struct PressureBlock {
    float clear, relaxation, iterations, unused;
};

// The vorticity and pressure kernels each finish a block of 4 × 4 cells per
// invocation from the cells around it: a software rasteriser spends more on
// waking its threads for a pass than on the arithmetic of a border read
// again. The vorticity pass leaves the divergence too, and the pressure pass
// runs up to four iterations; longer solves take one pass per four.
constexpr uint32_t fieldBlockCells = 4;
constexpr int pressureIterationsPerPass = 4;

struct FractionBlock {
    float fraction, unused0, unused1, unused2;
};

std::shared_ptr<gpu::Texture> makeFieldTexture(gpu::Device& device, gpu::PixelFormat format, FluidGridSize grid,
                                               std::string label)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, uint32_t(grid.width), uint32_t(grid.height),
                                                        gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                                                        std::move(label));
    descriptor.storageMode = gpu::StorageMode::private_;
    try {
        return device.makeTexture(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

gpu::ComputeCommandEncoder openEncoder(gpu::CommandBuffer& commandBuffer, const char* label, const char* failure)
{
    try {
        return commandBuffer.makeComputeCommandEncoder(label);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(failure);
    }
}

} // namespace

FlowFieldPipelines FlowFieldPipelines::make(const GeneratedVisualPipelineLibrary& library)
{
    return FlowFieldPipelines{
        library.computePipeline("visualStateUpdate"),     library.computePipeline("visualFluidVorticity"),
        library.computePipeline("visualFluidDivergence"), library.computePipeline("visualFluidPressure"),
        library.computePipeline("visualFluidProjection"), library.computePipeline("visualFluidInterpolation"),
    };
}

FlowFieldEngine::FlowFieldEngine(gpu::Device& device, FlowFieldProfile profile, VisualQualityTier quality,
                                 FluidFieldDetail detail, FlowFieldPipelines pipelines)
    : FlowFieldEngine(device, profile, quality, fluidGridSize(detail), std::move(pipelines))
{
}

FlowFieldEngine::FlowFieldEngine(gpu::Device& device, FlowFieldProfile profile, VisualQualityTier quality,
                                 FluidGridSize grid, FlowFieldPipelines pipelines)
    : profile_(profile),
      profileVector_(flowFieldSolverParameters(profile)),
      pipelines_(std::move(pipelines)),
      pressureIterations_(4 + 2 * tierIndex(quality))
{
    for (size_t i = 0; i < textures_.size(); ++i)
        textures_[i] = makeFieldTexture(device, gpu::PixelFormat::rgba16Float, grid, "Velorama Flow Field " + std::to_string(i));
    if (!textures_[0] || !textures_[1]) throw GeneratedVisualBackendError::resourceAllocation("persistent flow field");

    previousResolvedTexture_ = makeFieldTexture(device, gpu::PixelFormat::rgba16Float, grid, "Velorama Flow Previous");
    interpolatedTexture_ = makeFieldTexture(device, gpu::PixelFormat::rgba16Float, grid, "Velorama Flow Interpolated");
    if (!previousResolvedTexture_ || !interpolatedTexture_)
        throw GeneratedVisualBackendError::resourceAllocation("interpolated flow field");

    if (!isProjected()) return;
    for (size_t i = 0; i < pressureTextures_.size(); ++i)
        pressureTextures_[i] = makeFieldTexture(device, gpu::PixelFormat::r16Float, grid, "Velorama Flow Pressure " + std::to_string(i));
    divergenceTexture_ = makeFieldTexture(device, gpu::PixelFormat::r16Float, grid, "Velorama Flow Divergence");
    if (!divergenceTexture_ || !pressureTextures_[0] || !pressureTextures_[1])
        throw GeneratedVisualBackendError::resourceAllocation("projected fluid solver");
}

void FlowFieldEngine::reset()
{
    readIndex_ = 0;
    pressureReadIndex_ = 0;
    simulationAccumulator_ = 0.0f;
    hasState_ = false;
    pressureIsInitialized_ = false;
    pendingRestore.reset();
    owedStep_.reset();
}

void FlowFieldEngine::dispatchOver(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
                                   const gpu::Texture& grid)
{
    const uint32_t width = std::max(1u, std::min(pipeline.threadExecutionWidth(), 16u));
    const uint32_t total = pipeline.maxTotalThreadsPerThreadgroup();
    const uint32_t height = std::clamp(width < 2 ? total : total / width, 1u, 16u);
    encoder.dispatchThreadsCompatibly({grid.width(), grid.height(), 1}, {width, height, 1});
}

void FlowFieldEngine::copyIntoPrevious(const std::shared_ptr<gpu::Texture>& source, gpu::CommandBuffer& commandBuffer)
{
    gpu::BlitCommandEncoder blit;
    try {
        blit = commandBuffer.makeBlitCommandEncoder("Velorama Flow Previous Copy");
    } catch (const std::logic_error&) {
        return;   // the blend then shows an older field for a moment; nothing is lost
    }
    blit.copyTextureToTexture(source, 0, {}, {source->width(), source->height(), 1}, previousResolvedTexture_, 0, {});
    blit.endEncoding();
}

std::shared_ptr<gpu::Texture> FlowFieldEngine::solve(const FlowFieldUniforms& block, gpu::CommandBuffer& commandBuffer,
                                                     const AfterUpdate* afterUpdate)
{
    const size_t r = size_t(readIndex_);
    const size_t w = 1 - r;

    if (pendingRestore) {
        // The blend kernel samples by normalised coordinates, so a field from
        // another grid size is rescaled into this one.
        auto encoder = openEncoder(commandBuffer, "Velorama Flow Restore", "restore projected flow");
        const FractionBlock whole{1.0f, 0, 0, 0};
        encoder.setComputePipelineState(pipelines_.interpolation);
        encoder.setTexture(pendingRestore, 0);
        encoder.setTexture(pendingRestore, 1);
        encoder.setImage(textures_[r], 2, gpu::ImageAccess::write);
        encoder.setBytes(&whole, sizeof whole, 0);
        dispatchOver(encoder, *pipelines_.interpolation, *textures_[0]);
        encoder.memoryBarrier(fieldBarrier);
        encoder.endEncoding();
        copyIntoPrevious(textures_[r], commandBuffer);
        hasState_ = true;
        pendingRestore.reset();
    }

    FlowFieldUniforms copy = block;
    const bool fresh = !hasState_;
    if (fresh) copy.lanes[FlowFieldUniforms::resetLane].w = 1.0f;

    {
        auto encoder = openEncoder(commandBuffer, "Velorama Persistent Flow Field", "persistent flow field");
        encoder.setComputePipelineState(pipelines_.update);
        encoder.setTexture(textures_[r], 0);
        encoder.setImage(textures_[w], 1, gpu::ImageAccess::write);
        encoder.setBytes(&copy, sizeof copy, 0);
        dispatchOver(encoder, *pipelines_.update, *textures_[w]);
        encoder.memoryBarrier(fieldBarrier);
        encoder.endEncoding();
    }

    if (afterUpdate && *afterUpdate) (*afterUpdate)(textures_[w], copy.timeStep(), commandBuffer);

    if (isProjected() && divergenceTexture_ && pressureTextures_[0] && pressureTextures_[1]) {
        auto encoder = openEncoder(commandBuffer, "Velorama Projected Flow Solver", "projected fluid solver");

        // Confinement and the divergence it leaves, in one pass of 4 × 4 blocks.
        const auto& grid = *textures_[w];
        const gpu::Size3 blocks{(grid.width() + fieldBlockCells - 1) / fieldBlockCells,
                                (grid.height() + fieldBlockCells - 1) / fieldBlockCells, 1};
        encoder.setComputePipelineState(pipelines_.vorticity);
        encoder.setTexture(textures_[w], 0);
        encoder.setImage(textures_[r], 1, gpu::ImageAccess::write);
        encoder.setImage(divergenceTexture_, 2, gpu::ImageAccess::write);
        encoder.setBytes(&copy, sizeof copy, 0);
        encoder.setBytes(&profileVector_, sizeof profileVector_, 1);
        encoder.dispatchThreadsCompatibly(blocks, pipelines_.vorticity->threadgroupSize());
        encoder.memoryBarrier(fieldBarrier);

        encoder.setComputePipelineState(pipelines_.pressure);
        for (int done = 0; done < pressureIterations_;) {
            const int count = std::min(pressureIterations_ - done, pressureIterationsPerPass);
            const size_t p = size_t(pressureReadIndex_);
            const PressureBlock pressure{done == 0 && !pressureIsInitialized_ ? 1.0f : 0.0f, profileVector_.y,
                                         float(count), 0};
            encoder.setTexture(pressureTextures_[p], 0);
            encoder.setTexture(divergenceTexture_, 1);
            encoder.setImage(pressureTextures_[1 - p], 2, gpu::ImageAccess::write);
            encoder.setBytes(&pressure, sizeof pressure, 0);
            encoder.dispatchThreadsCompatibly(blocks, pipelines_.pressure->threadgroupSize());
            encoder.memoryBarrier(fieldBarrier);
            pressureReadIndex_ = 1 - pressureReadIndex_;
            done += count;
        }

        encoder.setComputePipelineState(pipelines_.projection);
        encoder.setTexture(textures_[r], 0);
        encoder.setTexture(pressureTextures_[size_t(pressureReadIndex_)], 1);
        encoder.setImage(textures_[w], 2, gpu::ImageAccess::write);
        encoder.setBytes(&copy, sizeof copy, 0);
        encoder.setBytes(&profileVector_, sizeof profileVector_, 1);
        dispatchOver(encoder, *pipelines_.projection, *textures_[w]);
        // Nothing orders separate passes in GL: the blend and the next step read this field.
        encoder.memoryBarrier(fieldBarrier);
        encoder.endEncoding();

        readIndex_ = int(w);
        hasState_ = true;
        pressureIsInitialized_ = true;
        if (fresh) copyIntoPrevious(textures_[w], commandBuffer);
    } else {
        readIndex_ = int(w);
        hasState_ = true;
    }
    return textures_[size_t(readIndex_)];
}

std::shared_ptr<gpu::Texture> FlowFieldEngine::interpolate(gpu::CommandBuffer& commandBuffer, float fraction)
{
    const FractionBlock block{fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f, 0, 0, 0};   // NaN blends nothing
    auto encoder = openEncoder(commandBuffer, "Velorama Flow Interpolation", "flow interpolation");
    encoder.setComputePipelineState(pipelines_.interpolation);
    encoder.setTexture(previousResolvedTexture_, 0);
    encoder.setTexture(textures_[size_t(readIndex_)], 1);
    encoder.setImage(interpolatedTexture_, 2, gpu::ImageAccess::write);
    encoder.setBytes(&block, sizeof block, 0);
    dispatchOver(encoder, *pipelines_.interpolation, *interpolatedTexture_);
    encoder.memoryBarrier(fieldBarrier);
    encoder.endEncoding();
    return interpolatedTexture_;
}

void FlowFieldEngine::encodeOwedStep(gpu::CommandBuffer& commandBuffer)
{
    if (!owedStep_) return;
    solve(*owedStep_, commandBuffer);
    owedStep_.reset();
}

std::shared_ptr<gpu::Texture> FlowFieldEngine::advance(const FlowFieldUniforms& block, gpu::CommandBuffer& commandBuffer,
                                                       const AfterUpdate* afterUpdate, bool deferLatestStep)
{
    encodeOwedStep(commandBuffer);
    if (!isProjected()) return solve(block, commandBuffer, afterUpdate);

    // An infinite delta would step forever, a NaN would freeze the accumulator
    // for good and a long stall would queue hundreds of solves: such a frame adds nothing.
    const float delta = block.timeStep();
    if (std::isfinite(delta) && delta > 0.0f && delta <= longestFrameDelta) simulationAccumulator_ += delta;

    if (!hasState_ || pendingRestore) {
        FlowFieldUniforms settle = block;
        settle.lanes[FlowFieldUniforms::timeLane].y = 0.0f;
        solve(settle, commandBuffer, afterUpdate);
    }

    while (simulationAccumulator_ + 0.000001f >= fixedStep) {
        copyIntoPrevious(textures_[size_t(readIndex_)], commandBuffer);
        // The accumulator left after this step: the step is stamped that long before the frame.
        const float left = std::max(simulationAccumulator_ - fixedStep, 0.0f);
        FlowFieldUniforms step = block;
        step.lanes[FlowFieldUniforms::timeLane].x = block.time() - left;
        step.lanes[FlowFieldUniforms::timeLane].y = fixedStep;
        // The last step of a frame that ends on it: the frame shows the copy just made.
        if (deferLatestStep && !afterUpdate && left <= 0.0f) {
            owedStep_ = step;
            simulationAccumulator_ = left;
            return previousResolvedTexture_;
        }
        solve(step, commandBuffer, afterUpdate);
        simulationAccumulator_ = left;
    }

    // A blend at 0 is the field before the latest step as it stands, so it
    // needs no pass: at 60 frames a second every frame that steps ends there.
    const float fraction = std::min(simulationAccumulator_ / fixedStep, 1.0f);
    if (fraction <= 0.0f) return previousResolvedTexture_;
    return interpolate(commandBuffer, fraction);
}

} // namespace velorama
