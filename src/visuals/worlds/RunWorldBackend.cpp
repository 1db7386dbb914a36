/*
 * Holds what the run worlds have in common: clock, distance, speed, eased bands, kick pulse and a
 * GPU buffer of particle records. A concrete world calls beginStep, travel, uniformHead and
 * encodePasses in that order each frame, since each reads state the earlier ones wrote. The layout
 * supplies the sizes, labels, pipelines and the snapshot slots through which this state is handed
 * to another backend. The records are filled by the simulation pass, and initialized_ tells
 * whether they hold anything yet.
 */
#include "visuals/worlds/RunWorldBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/RunWorldFrame.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace velorama {

namespace {

constexpr std::array<float, 5> glowCurve{0.35f, 0.85f, 1.5f, 1.75f, 2.0f};

std::string joined(const char* a, const char* b) { return std::string(a) + b; }

} // namespace

// Members initialise in the order of their declaration, so columns_ and rows_ have to be declared
// before terrainIndices_, which is built from them.
RunWorldBackend::RunWorldBackend(gpu::Device& device, const RunWorldLayout& layout, VisualQualityTier quality,
                                 const std::optional<RenderSceneSettings>& settings, const Clock& clock,
                                 VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, layout.identifier(), quality, clock),
      layout_(layout),
      motion_(layout.identifier(), clock),
      count_(RunWorldSizes::choose(quality, settings, layout.counts, layout.grids).count),
      columns_(RunWorldSizes::choose(quality, settings, layout.counts, layout.grids).columns),
      rows_(RunWorldSizes::choose(quality, settings, layout.counts, layout.grids).rows),
      speed_(layout.restingSpeed),
      terrainIndices_(makeRunWorldTerrainIndices(device, columns_, rows_, joined(layout.world, " terrain indices"),
                                                 joined(layout.region, " terrain indices"))),
      pipelines_(layout.pipelines(device, shaders)),
      depthLabel_(joined(layout.world, " depth")),
      depthFailure_(joined(layout.region, " depth")),
      simulationLabel_(joined(layout.world, " ") + layout.records + " simulation"),
      simulationFailure_(joined(layout.region, " debris")),
      handOverLabel_(joined(layout.world, " ") + layout.records + " hand-over")
{
    depthState_ = makeRunWorldDepthState(device, true, depthLabel_, joined(layout.region, " depth state"));
    skyDepth_ = makeRunWorldDepthState(device, false, joined(layout.world, " sky depth"),
                                       joined(layout.region, " sky state"));
    // A thrown error and a null buffer both end in the same resourceAllocation error below.
    try {
        records_ = device.makeBuffer(size_t(count_) * layout.recordBytes, gpu::StorageMode::private_, nullptr,
                                     layout.retained);
    } catch (const std::exception&) {
    }
    if (!records_) throw GeneratedVisualBackendError::resourceAllocation(simulationFailure_);
}

RunWorldBackend::~RunWorldBackend() = default;

std::shared_ptr<VisualMotionSnapshot> RunWorldBackend::makeRunSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->sourcedAudio = bands_;
    (*snapshot).*layout_.motionSlot = Float4{time_, distance_, speed_, pulseAge_};
    (*snapshot).*layout_.cueSlot = Float4{0.0f, 0.0f, pulseAge_, kickStrength_};
    // A hand-over not yet copied in still holds the records in its own buffer.
    if (initialized_) (*snapshot).*layout_.recordsSlot = pendingRecords_ ? pendingRecords_ : records_;
    return snapshot;
}

std::shared_ptr<const VisualMotionSnapshot> RunWorldBackend::motionSnapshot() const { return makeRunSnapshot(); }

void RunWorldBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    time_ = 0.0f;
    distance_ = 0.0f;
    speed_ = layout_.restingSpeed;
    bands_ = Float4{};
    // Puts the last kick far in the past, well beyond a gap such as Roche Run's 1.8, so the pulse
    // starts out spent.
    pulseAge_ = 20.0f;
    // The next uniform head then carries 1 in the last value of its first vector, marking the
    // records as not yet filled.
    initialized_ = false;
    pendingRecords_.reset();
    kick_.forgetEvents();
    kickStrength_ = 0.0f;
    // The remainder is small enough for a float to hold exactly, so the result is in 0 … 1, below
    // 1: seed 12345 gives 2338 / 10007, about 0.234.
    seed_ = float(seed % 10007) / 10007.0f;
}

void RunWorldBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    // An absent slot leaves the current values alone, whereas absent bands become 0.
    if (const auto& m = snapshot.*layout_.motionSlot) {
        time_ = m->x;
        distance_ = m->y;
        speed_ = m->z;
        pulseAge_ = m->w;
    }
    bands_ = snapshot.sourcedAudio.value_or(Float4{});
    if (const auto& cue = snapshot.*layout_.cueSlot) {
        // Both slots carry the pulse age; when both are present the cue's value wins because it is
        // read last.
        pulseAge_ = cue->z;
        kickStrength_ = cue->w;
    }
    if (takeRunWorldRecords(snapshot.*layout_.recordsSlot, records_, pendingRecords_)) initialized_ = true;
}

RunWorldBackend::Step RunWorldBackend::beginStep(const VisualFrameInput& input, double deltaTime, float kickGap)
{
    Step step;
    step.dt = float(deltaTime);
    // The motion state gets the raw step; easing and travel use the clamped one, so a long stall
    // cannot throw them far ahead.
    step.clamped = runWorldClampedStep(deltaTime);

    const VisualDynamicsTuning& tuning = layout_.descriptors().front().dynamicsTuning;
    step.lanes = runWorldAudioDrive(input, tuning, clock());

    motion_.update(input, step.lanes, step.dt);

    bands_ = approachRunWorldBands(bands_, step.lanes.bands, step.clamped);

    step.multiplier = input.motionSpeedMultiplier();
    // A clamped step of 0.02 s at multiplier 1.5 advances the world's time and the pulse by 0.03.
    step.scaled = step.clamped * step.multiplier;
    time_ += step.scaled;
    pulseAge_ += step.scaled;

    // Listens after the pulse has aged by this step, so the gap is judged at the present moment. A
    // kick then sets the age to 0, and the same frame draws it from its start.
    step.heard = kick_.listen(input.audio, step.lanes.rhythm.x, pulseAge_, kickGap, clock().now());
    if (step.heard.kickStrength) {
        pulseAge_ = 0.0f;
        kickStrength_ = *step.heard.kickStrength;
    }
    return step;
}

HighFidelityJourneyState RunWorldBackend::travel(const VisualFrameInput& input, const Step& step, const Pace& pace)
{
    const auto found = input.parameters.find("journeyPace");
    const float base = found != input.parameters.end() ? float(found->second) * pace.scale + pace.offset
                                                       : pace.fallback;
    // Bass above 1.5 adds no more speed.
    const float targetSpeed = step.multiplier * (base + pace.bass * std::min(bands_.x, 1.5f));
    // Exponential easing depends little on the frame rate: a step of 0.02 s closes 1 − e^(−0.03),
    // about 3 %, of the gap to the target.
    speed_ += (targetSpeed - speed_) * (1.0f - std::exp(-1.5f * step.clamped));
    // Uses the clamped step, not the scaled one: the multiplier is already in the target speed and
    // would otherwise count twice.
    distance_ += step.clamped * speed_;
    return motion_.journeyState();
}

RunWorldBackend::UniformHead RunWorldBackend::uniformHead(const VisualFrameInput& input, const gpu::Texture* target,
                                                          const Step& step, const HighFidelityJourneyState& journey,
                                                          float journeyW, float shape) const
{
    // Simulation-only frames may come without a target, and a height of 0 would divide by zero;
    // both fall back to 16:9.
    const float aspect = target && target->height() > 0 ? float(target->width()) / float(target->height()) : 16.0f / 9.0f;
    return {
        Float4{time_, distance_, step.scaled, initialized_ ? 0.0f : 1.0f},
        bands_,
        Float4{kickStrength_, step.lanes.rhythm.y, pulseAge_, std::clamp(float(input.intensity), 0.0f, 1.0f)},
        Float4{journey.progress, float(journey.chapterIndex), journey.chapterProgress, journeyW},
        Float4{aspect, float(columns_), float(rows_), seed_},
        Float4{shape, sampleMonotoneCurve(glowCurve, input.sceneMotion), runWorldParameter(input, "currentStrength", 0.7f),
               runWorldParameter(input, "glow", 0.5f)},
    };
}

void RunWorldBackend::encodePasses(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                   gpu::CommandBuffer& commandBuffer, const void* uniforms, size_t uniformsSize,
                                   const void* impacts, size_t impactsSize)
{
    // A handed-over record buffer is copied into ours before the simulation reads it.
    encodeRunWorldHandOver(commandBuffer, pendingRecords_, records_, handOverLabel_.c_str());

    encodeRunWorldSimulation(commandBuffer, {simulationLabel_.c_str(), simulationFailure_.c_str(),
                                             pipelines_.simulation, records_, uniforms, uniformsSize, impacts,
                                             impactsSize, uint32_t(count_)});
    // Set only once the simulation is encoded, so an exception before this point leaves the
    // records marked as unfilled.
    initialized_ = true;

    // The records have moved on by now, so the particles keep their course through frames that are
    // not drawn.
    if (input.simulationOnly || !target) return;

    ensureRunWorldDepth(device(), depth_, *target, depthLabel_, depthFailure_);

    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(runWorldRenderPass(target, depth_), layout_.passLabel);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(layout_.world);
    }
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(uniforms, uniformsSize, 0);
    // Rings are optional for a world. Slot 0 holds the uniforms, slot 1 the records and slot 2 the
    // rings.
    if (impacts) encoder.setBytes(impacts, impactsSize, 2);

    // The ground first: the sky, at the far plane, then shades only the pixels the ground leaves.
    encoder.setDepthStencilState(depthState_);
    encoder.setRenderPipelineState(pipelines_.terrain);
    // Two triangles per grid cell: a 48 × 96 grid takes 27,648 indices. The count has to match the
    // index buffer built in the constructor from the same columns and rows.
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(columns_ * rows_ * 6), gpu::IndexType::uint32,
                                  terrainIndices_, 0);

    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.sky);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

    const float f = renderDetailScale(input.rendering.particles);
    encoder.setStorageBuffer(records_, 0, records_->length(), 1);
    // A world without a rock pipeline goes straight on to the dust.
    if (pipelines_.rocks) {
        encoder.setDepthStencilState(depthState_);
        encoder.setRenderPipelineState(pipelines_.rocks);
        // One rock for every 32 records, scaled by the detail setting: 2048 records give 64 rocks
        // at scale 1 and 32 at 0.5. The lower bound keeps one even at scale 0.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, uint32_t(layout_.rockVertices),
                               uint32_t(std::max(int(f * float(count_ / 32)), 1)));
    }

    // One draw for all the dust: a software rasteriser runs every instance as its own draw.
    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.dust);
    // Six vertices make the two triangles of one grain, so 2048 records at scale 1 take 12,288
    // vertices. The detail setting thins only the drawing; the simulation still runs over the full
    // count.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, uint32_t(6 * std::max(int(f * float(count_)), 1)));
    encoder.endEncoding();
}

} // namespace velorama
