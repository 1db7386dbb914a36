/*
 * Draws the preview of a Craft program into a given texture, with one command buffer a frame, and
 * reports media playback issues when they change. setProgram() only stores the program; the next
 * renderFrame() loads it. A frame rotates the buffers, updates mappings and nodes, steps the
 * fields, resolves the media slots and then encodes the picture, each stage using what the ones
 * before it wrote. The history image links one frame to the next and is marked invalid when the
 * program or its size changes.
 */
#include "craft/renderer/CraftRenderer.h"

#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftMediaSlots.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "craft/store/CraftEvaluation.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <cmath>
#include <stdexcept>

namespace velorama {

std::unique_ptr<CraftRenderer> CraftRenderer::make(gpu::Device& device, CraftMediaServices media)
{
    try {
        return std::unique_ptr<CraftRenderer>(new CraftRenderer(device, std::move(media)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

CraftRenderer::CraftRenderer(gpu::Device& device, CraftMediaServices media)
    : device_(device), clock_(media.clock)
{
    VramaShaderCache& cache = VramaShaderCache::shared();
    queue_ = device.makeCommandQueue("Craft Preview");
    renderPipeline_ = craftGraphFrame::makeMainPipelines(device, cache);
    fields_ = CraftPhysicsFieldBank::make(device, &cache);
    graphEncoder_ = CraftGraphPassEncoder::make(device, &cache);
    sampler_ = craftGraphFrame::makeSampler(device);
    emptyTexture_ = craftGraphFrame::makeEmptyTexture(device);
    // Any missing part ends construction, and make() turns the exception into a null pointer.
    // renderFrame() can therefore use all of these without testing them.
    if (!queue_ || !renderPipeline_ || !fields_ || !graphEncoder_ || !sampler_ || !emptyTexture_)
        throw std::runtime_error("the Craft preview could not be made");
    buffers_ = std::make_unique<CraftProgramBuffers>(device);
    for (auto& p : media_) p = std::make_unique<CraftMediaTextureProvider>(device, emptyTexture_, media);
    // Both times start equal, so the first frame's delta counts from construction; if more than
    // 0.25 s has passed by then, it becomes 0.
    startedAt_ = clock_.now();
    lastFrameTime_ = startedAt_;
}

CraftRenderer::~CraftRenderer() = default;

void CraftRenderer::setProgram(std::optional<CompiledCraftProgram> program)
{
    program_ = std::move(program);
    // Loading waits for renderFrame() because it writes the buffers, which must first be rotated
    // away from frames still in flight. Passing no program clears the flag too, and renderFrame()
    // then returns false.
    programPending_ = program_.has_value();
    // The stored picture belongs to the previous program and must not feed the new one.
    history_.valid = false;
}

void CraftRenderer::resizeHistory(double width, double height)
{
    // Fractions, non-finite values and sides above 65536 leave the present history as it is. This
    // also keeps the conversion to uint32_t in range. Zero and negative sizes pass and become 1.
    if (!std::isfinite(width) || !std::isfinite(height) || width != std::floor(width) || height != std::floor(height) ||
        width > 65536 || height > 65536)
        return;
    const uint32_t w = uint32_t(std::max(width, 1.0)), h = uint32_t(std::max(height, 1.0));
    try {
        history_.texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "Craft Preview History"));
    } catch (const std::exception&) {
        // No history is kept in place of one with the wrong size.
        history_.texture.reset();
    }
    history_.valid = false;
}

// Recasts the audition values as the frame input that built-in visuals take. Starting from silent
// audio gives a value to whatever is not set here, and what an audition does not carry gets a
// constant, such as 126 bpm and a scene motion of 0.5.
VisualFrameInput CraftRenderer::makeFrameInput(const CraftAuditionSnapshot& a) const
{
    VisualFrameInput input;
    input.simulationOnly = false;
    input.rendering = RenderSceneSettings();
    input.systemID = VisualSystemID::geometry();
    AudioFeaturesSnapshot audio = AudioFeaturesSnapshot::silent();
    audio.rms = a.rms;
    audio.peak = a.peakLevel;
    audio.sub = a.sub;
    audio.bass = a.bass;
    audio.lowMid = a.lowMid;
    audio.mid = a.mids;
    audio.highMid = a.highMid;
    audio.treble = a.treble;
    audio.onsetStrength = a.onset;
    audio.transient = a.transient;
    audio.kickLikelihood = a.kick;
    audio.spectralFlux = a.spectralFlux;
    audio.energy = a.energy;
    input.audio = audio;
    input.clock = PerformanceClockSnapshot::initial(clock_.now());
    input.clock.bpm = 126.0;
    input.clock.beatPhase = a.beatPhase;
    input.clock.barPhase = a.barPhase;
    input.intensity = a.stateIntensity;
    input.performanceArc = PerformanceArcState::calm;
    input.performanceArcProgress = 0;
    auto& d = input.musicalDynamics;
    d.bandDrive = {a.bass, a.mids, a.highs, a.energy};
    d.rhythmDrive = {a.kick, a.onset, a.transient, a.beat};
    d.arcDrive = {a.build, a.preDrop, a.impact, a.release};
    // peak here and peakLevel in the audio features above are separate audition values and are not
    // interchangeable.
    d.structureDrive = {0, a.peak, 0, 1};
    d.timing = {a.beatPhase, a.barPhase, 0, 0};
    input.motionSurge = 0;
    input.sceneMotion = 0.5f;
    for (const auto& [key, value] : a.midiValues) input.midiControlValues.emplace(key, double(value));
    for (const auto& [key, value] : a.oscValues) input.oscControlValues.emplace(key, double(value));
    return input;
}

bool CraftRenderer::renderFrame(const std::shared_ptr<gpu::Texture>& target)
{
    if (!target || !program_) return false;
    const CompiledCraftProgram& program = *program_;
    auto commands = queue_->makeCommandBuffer("Craft Preview");

    const double now = clock_.now();
    double dt = now - lastFrameTime_;
    // After a 0.4 s stall the delta is 0, so fields and smoothing do not leap, though elapsed
    // still moves on by the full time.
    if (!std::isfinite(dt) || dt < 0 || dt > 0.25) dt = 0;
    // Stored before the first point where the frame can be dropped, so a dropped frame's time is
    // not added to the next delta.
    lastFrameTime_ = now;
    const double elapsed = now - startedAt_;
    const uint32_t width = target->width(), height = target->height();

    const auto uniforms = craftFrameUniforms::make(program, audition_, elapsed, dt, width, height);
    // Must come before load(), updateMappings() and writeNodes(), which all write straight into
    // the buffers current at that moment.
    if (!buffers_->rotate(*commands)) return false;
    if (programPending_) {
        // Also configures the field bank, so it has to precede the step below.
        buffers_->load(program, fields_.get());
        programPending_ = false;
    }
    buffers_->updateMappings(program, audition_, dt, elapsed);
    // Replaces the compiled nodes that load() may just have written with their values at the
    // playhead. The field step binds both buffers, so both are brought up to date first.
    buffers_->writeNodes(evaluateCraftNodes(program, document_, playhead_));
    fields_->step(uniforms, buffers_->nodeBuffer(), buffers_->mappingBuffer(), *commands, dt);

    const VisualFrameInput frameInput = makeFrameInput(audition_);
    CraftFrameBindings bindings;
    bindings.buffers = buffers_.get();
    bindings.fields = fields_.get();
    bindings.emptyTexture = emptyTexture_;
    bindings.sampler = sampler_;
    const auto& mappings = buffers_->runtimeMappings();
    for (size_t k = 0; k < media_.size(); ++k) {
        std::optional<Uuid> nodeID;
        if (k < program.mediaNodeIDs.size()) nodeID = program.mediaNodeIDs[k];
        // Pause and restart follow the node's last clip in the timeline.
        const CraftClip* clip = nullptr;
        if (nodeID)
            for (const auto& c : document_.timeline.clips)
                if (c.nodeID == *nodeID) clip = &c;
        // Lives outside the if because the request below points at it. The context and the request
        // last for this slot's iteration only, so those pointers are good just for the
        // resolveTexture() call.
        std::optional<CraftBuiltInRenderContext> context;
        if (auto frame = craftBuiltInFrameInput(frameInput, nodeID, document_, program, mappings))
            context = CraftBuiltInRenderContext{std::move(*frame), elapsed, dt, int(width), int(height),
                                                VisualQualityTier(int(document_.quality.authoredTier)),
                                                commands.get(), false};
        CraftSlotRequest request;
        request.nodeID = nodeID;
        request.document = &document_;
        request.mediaLocations = &mediaURLs_;
        request.playhead = playhead_;
        request.isPlaying = isPlaying_;
        request.rateOverride = craftClipPlaybackRate(nodeID, document_, program, mappings);
        request.hold = clip && pausedClipIDs_.count(clip->id) > 0;
        if (clip)
            if (auto it = clipRestartSequences_.find(clip->id); it != clipRestartSequences_.end())
                request.restartSequence = it->second;
        request.builtIn = context ? &*context : nullptr;
        bindings.media[k] = media_[k]->resolveTexture(request);
    }
    // Runs once every slot has been resolved, so it sees the issues this frame raised or cleared.
    reportIssue();

    const bool graphDrew =
        craftGraphFrame::encodeGraphPasses(*graphEncoder_, program, uniforms, bindings, history_, target, *commands);
    if (!graphDrew) {
        try {
            craftGraphFrame::encodeMainPass(*commands, target, renderPipeline_, uniforms, bindings, history_,
                                            "Craft Preview Fallback");
        } catch (const std::logic_error&) {
            // Leaving before commit() drops everything recorded for this frame, and lastCommands_
            // keeps the previous buffer.
            return false;
        }
    }
    // The graph's final image is offered as history only when the graph drew. If it did not, or
    // the image was not kept, the frame tail is encoded instead, and it must be recorded before
    // the commit.
    if (!(graphDrew && craftGraphFrame::keepFinalImageAsHistory(*graphEncoder_, program, history_, *target)))
        craftGraphFrame::encodeFrameTail(device_, target, history_, *commands);
    commands->commit();
    lastCommands_ = std::move(commands);
    return true;
}

// Reports the first issue in slot order, and only when it changes. If slots 0 and 2 both fail,
// slot 0's text is sent once; when that clears, slot 2's follows; when both are clear, a single
// empty report goes out.
void CraftRenderer::reportIssue()
{
    std::optional<std::string> issue;
    // The assignment inside the test leaves issue empty when the loop runs out, as the last
    // provider then had none.
    for (const auto& provider : media_)
        if ((issue = provider->playbackIssue())) break;
    if (issue) {
        if (issue != lastMediaPlaybackIssue_) {
            lastMediaPlaybackIssue_ = issue;
            if (onMediaPlaybackIssue_) onMediaPlaybackIssue_(issue);
        }
    } else if (lastMediaPlaybackIssue_) {
        // Cleared even without a callback, so later frames with no issue stay silent.
        lastMediaPlaybackIssue_.reset();
        if (onMediaPlaybackIssue_) onMediaPlaybackIssue_(std::nullopt);
    }
}

} // namespace velorama
