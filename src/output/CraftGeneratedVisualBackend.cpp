#include "output/CraftGeneratedVisualBackend.h"

#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftMediaSlots.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "craft/store/CraftClipTiming.h"
#include "craft/store/CraftEvaluation.h"
#include "platform/MapValues.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/ReducedSceneSize.h"

#include <algorithm>
#include <stdexcept>

namespace velorama {

CraftAuditionSnapshot craftAuditionFromFrameInput(const VisualFrameInput& input)
{
    CraftAuditionSnapshot a;
    const auto& d = input.musicalDynamics;
    a.bass = d.bandDrive.x;
    a.mids = d.bandDrive.y;
    a.highs = d.bandDrive.z;
    a.energy = d.bandDrive.w;
    a.kick = d.rhythmDrive.x;
    a.onset = d.rhythmDrive.y;
    a.beat = d.rhythmDrive.w;
    a.build = d.arcDrive.x;
    a.preDrop = d.arcDrive.y;
    a.impact = d.arcDrive.z;
    a.peak = d.structureDrive.y;
    a.release = d.arcDrive.w;
    a.sub = input.audio.sub;
    a.lowMid = input.audio.lowMid;
    a.highMid = input.audio.highMid;
    a.treble = input.audio.treble;
    a.rms = input.audio.rms;
    a.peakLevel = input.audio.peak;
    a.transient = input.audio.transient;
    a.spectralFlux = input.audio.spectralFlux;
    a.beatPhase = float(input.clock.beatPhase);
    a.barPhase = float(input.clock.barPhase);
    assignMapValues(a.midiValues, input.midiControlValues);
    assignMapValues(a.oscValues, input.oscControlValues);
    a.stateIntensity = 1;
    a.stateMotion = 1;
    a.stateDetail = 1;
    a.stateExposure = 0.55f;
    return a;
}

CraftFloat4 craftStateTuning(PerformanceArcState arc, const CraftChoreography& choreography)
{
    const CraftPerformanceState state = craftStateForArc(arc);
    for (const auto& o : choreography.states)
        if (o.id == state) return {float(o.intensity), float(o.motion), float(o.detail), float(o.exposure)};
    return {1.0f, 1.0f, 1.0f, 0.55f};
}

std::shared_ptr<CraftGeneratedVisualBackend> CraftGeneratedVisualBackend::make(gpu::Device& device,
                                                                               VisualQualityTier quality,
                                                                               const CraftLiveRuntime& runtime,
                                                                               CraftMediaServices media)
{
    try {
        return std::shared_ptr<CraftGeneratedVisualBackend>(
            new CraftGeneratedVisualBackend(device, quality, runtime, std::move(media)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

CraftGeneratedVisualBackend::CraftGeneratedVisualBackend(gpu::Device& device, VisualQualityTier quality,
                                                         const CraftLiveRuntime& runtime, CraftMediaServices media)
    : GeneratedVisualBackend(device, VisualSystemID::particleUniverse(), quality, media.clock), runtime_(runtime)
{
    VramaShaderCache& cache = VramaShaderCache::shared();
    pipeline_ = craftGraphFrame::makeMainPipelines(device, cache);
    if (!pipeline_) throw std::runtime_error("no Craft main pipeline");
    buffers_ = std::make_unique<CraftProgramBuffers>(device);
    sampler_ = craftGraphFrame::makeSampler(device);
    if (!sampler_) throw std::runtime_error("no Craft sampler");
    graphEncoder_ = CraftGraphPassEncoder::make(device, &cache);
    fields_ = CraftPhysicsFieldBank::make(device, &cache);
    if (!graphEncoder_ || !fields_) throw std::runtime_error("no Craft graph encoder or field bank");
    emptyTexture_ = craftGraphFrame::makeEmptyTexture(device);
    if (!emptyTexture_) throw std::runtime_error("no Craft empty texture");
    for (auto& p : media_) p = std::make_unique<CraftMediaTextureProvider>(device, emptyTexture_, media);
    for (auto& p : prewarm_) p = std::make_unique<CraftMediaTextureProvider>(device, emptyTexture_, media);
}

CraftGeneratedVisualBackend::~CraftGeneratedVisualBackend() = default;

void CraftGeneratedVisualBackend::resetState(uint64_t seed)
{
    (void)seed;   // the base has already dropped the fixed-step driver
    history_.valid = false;
}

void CraftGeneratedVisualBackend::clearToBlack(const std::shared_ptr<gpu::Texture>& target,
                                               gpu::CommandBuffer& commandBuffer)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 1.0};
    try {
        commandBuffer.makeRenderCommandEncoder(pass, "Craft Idle").endEncoding();
    } catch (const std::logic_error&) {
        // Nothing live: a missing clear is no failure of the output.
    }
}

void CraftGeneratedVisualBackend::fillLocations(const CraftLiveRuntime::Snapshot& snapshot,
                                                std::map<Uuid, std::filesystem::path>& out)
{
    out.clear();
    for (const auto& [id, url] : snapshot.mediaURLs) out.emplace(id, url);
}

void CraftGeneratedVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                         gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    // 1. The live snapshot, or opaque black.
    const auto snapshot = runtime_.activeSnapshot();
    if (!snapshot) {
        clearToBlack(target, commandBuffer);
        picture_ = target;
        return;
    }
    const CompiledCraftProgram& program = snapshot->program;
    const CraftDocument& document = snapshot->document;

    // Every write of this frame goes into buffers lent to this command
    // buffer. Rotating them first means a frame that cannot have them changes
    // nothing: a program is marked loaded only once it has been written, and
    // the history and the last uniforms stay as they were.
    if (!buffers_->rotate(commandBuffer)) throw GeneratedVisualBackendError::resourceAllocation("Craft frame inputs");

    // 2. A new revision, or a snapshot replaced under the same revision,
    // loads its program.
    const uint64_t revision = runtime_.revision.get();
    const bool load = revision != loadedRevision_ || loadedDocumentID_ != document.id ||
                      loadedPublishedAt_ != snapshot->publishedAt;
    if (load) {
        loadedRevision_ = revision;
        loadedDocumentID_ = document.id;
        loadedPublishedAt_ = snapshot->publishedAt;
        history_.valid = false;
    }
    if (locationsOf_ != snapshot) {
        fillLocations(*snapshot, locations_);
        locationsOf_ = snapshot;
    }

    // At the economy tier the graph draws at the reduced scene size, so every
    // pass it runs fills a quarter of the pixels, and the output's grade
    // brings the picture up to its size with the filtered read it makes
    // anyway. The uniforms keep the target's size, so what a node spans in
    // pixels (the bloom's reach) spans as many of the finished picture's.
    const std::shared_ptr<gpu::Texture>& drawn = drawTarget(target);

    // 3. The history follows the drawn picture's size.
    const uint32_t width = drawn->width(), height = drawn->height();
    if (!history_.texture || history_.texture->width() != width || history_.texture->height() != height) {
        try {
            history_.texture = device().makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, std::max(width, 1u), std::max(height, 1u),
                gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft History"));
        } catch (const std::exception&) {
            history_.texture.reset();
        }
        history_.valid = false;
    }

    // 4-6. Music, uniforms and the looping playhead.
    const CraftAuditionSnapshot audition = craftAuditionFromFrameInput(input);
    uniforms_ = craftFrameUniforms::make(program, audition, time, deltaTime, target->width(), target->height());
    uniforms_.state = craftStateTuning(input.performanceArc, document.choreography);
    const CraftTime playhead = loopedTimelineTime(document.timeline.duration, time);

    // 7. The program's records go into this frame's buffers.
    if (load) buffers_->load(program, nullptr);
    // The motion fields follow the drawn picture's share of the target: at
    // the reduced scene size a flow field's or spring chain's step costs a
    // quarter, and its texel still spans the drawn pixels it spans at full size.
    const double fieldScale = target->width() > 0 ? double(width) / double(target->width()) : 1.0;
    if (load || fieldScale != fieldScale_) {
        fieldScale_ = fieldScale;
        fields_->configure(program, fieldScale);
    }

    // 8-10. Mappings, nodes at the playhead, motion fields.
    buffers_->updateMappings(program, audition, deltaTime, time);
    evaluateCraftNodes(program, document, playhead, evaluation_);
    buffers_->writeNodes(evaluation_.records);
    fields_->step(uniforms_, buffers_->nodeBuffer(), buffers_->mappingBuffer(), commandBuffer, deltaTime);

    // 11. The four media slots, in order.
    CraftFrameBindings bindings;
    bindings.buffers = buffers_.get();
    bindings.fields = fields_.get();
    bindings.emptyTexture = emptyTexture_;
    bindings.sampler = sampler_;
    const auto& mappings = buffers_->runtimeMappings();
    for (size_t k = 0; k < media_.size(); ++k) {
        std::optional<Uuid> nodeID;
        if (k < program.mediaNodeIDs.size()) nodeID = program.mediaNodeIDs[k];
        std::optional<CraftBuiltInRenderContext> context;
        if (auto frame = craftBuiltInFrameInput(input, nodeID, document, program, mappings))
            context = CraftBuiltInRenderContext{std::move(*frame), time,          deltaTime,      int(width),
                                                int(height),       quality(), &commandBuffer, true};
        CraftSlotRequest request;
        request.nodeID = nodeID;
        request.document = &document;
        request.mediaLocations = &locations_;
        request.playhead = playhead;
        request.isPlaying = true;
        request.rateOverride = craftClipPlaybackRate(nodeID, document, program, mappings);
        request.builtIn = context ? &*context : nullptr;
        bindings.media[k] = media_[k]->resolveTexture(request);
    }

    // 12. A slot's issue fails the frame before anything is drawn.
    for (const auto& provider : media_)
        if (auto issue = provider->playbackIssue()) throw GeneratedVisualBackendError::encoderCreation(*issue);

    // 13. Sub-steps advance without drawing.
    if (input.simulationOnly) return;

    // 14. Graph passes and the final image, else the main pass.
    const bool graphDrew = craftGraphFrame::encodeGraphPasses(*graphEncoder_, program, uniforms_, bindings, history_,
                                                              drawn, commandBuffer);
    if (!graphDrew) {
        try {
            craftGraphFrame::encodeMainPass(commandBuffer, drawn, pipeline_, uniforms_, bindings, history_, "");
        } catch (const std::logic_error&) {
            throw GeneratedVisualBackendError::encoderCreation("Craft visual");
        }
    }
    picture_ = drawn;

    // 15. The drawn picture becomes the next frame's history.
    if (history_.texture && !(graphDrew && craftGraphFrame::keepFinalImageAsHistory(*graphEncoder_, program, history_,
                                                                                     *drawn)))
        craftGraphFrame::encodeFrameTail(device(), drawn, history_, commandBuffer);

    // 16. The next document of a rotation gets its media ready.
    if (input.rendering.prewarming) prewarmUpcoming();
}

const std::shared_ptr<gpu::Texture>& CraftGeneratedVisualBackend::drawTarget(const std::shared_ptr<gpu::Texture>& target)
{
    if (quality() != VisualQualityTier::economy) return target;
    const auto [w, h] = reducedSceneSize(target->width(), target->height());
    if (w == target->width() && h == target->height()) return target;
    if (!reduced_ || reduced_->width() != w || reduced_->height() != h) {
        try {
            reduced_ = device().makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                "Craft Reduced Picture"));
        } catch (const std::exception&) {
            reduced_.reset();
        }
        history_.valid = false;
    }
    return reduced_ ? reduced_ : target;
}

void CraftGeneratedVisualBackend::prewarmUpcoming()
{
    const auto upcoming = runtime_.upcomingSnapshot();
    if (!upcoming) return;
    if (prewarmLocationsOf_ != upcoming) {
        fillLocations(*upcoming, prewarmLocations_);
        prewarmLocationsOf_ = upcoming;
    }
    for (size_t k = 0; k < prewarm_.size(); ++k) {
        CraftSlotRequest request;
        if (k < upcoming->program.mediaNodeIDs.size()) request.nodeID = upcoming->program.mediaNodeIDs[k];
        request.document = &upcoming->document;
        request.mediaLocations = &prewarmLocations_;
        request.playhead = CraftTime{0, CraftTime::standardTimescale};
        request.isPlaying = false;
        (void)prewarm_[k]->resolveTexture(request);
    }
}

} // namespace velorama
