/*
 * Encodes the output's full-frame passes into a command buffer that the caller supplies and must
 * commit. Each render pass starts in openPass, which attaches the targets and declines without
 * throwing when it has no first target or the buffer refuses an encoder. The function then binds
 * the pipeline, textures and constants at the indices its shader reads, draws, and ends the
 * encoder, since the buffer refuses a second one while the first is open. Layer compositing is
 * also offered in two halves, so a caller can draw several times in one pass; that caller must end
 * the encoder itself.
 */
#include "output/OutputRenderPasses.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace velorama {

namespace {

// Lanes exactly as the shaders' std140 blocks read them.
struct IntLane {
    // Flags are widened to this type before upload: a C++ bool is usually one byte, while the
    // shader's lane takes four.
    int32_t value;
};
struct FloatLane {
    float value;
};

// Opens a render pass on `targets` (colour attachments 0, 1, …; one past the
// first may be null, and is left out), or nothing when the first is missing or
// the buffer cannot make one.
bool openPass(gpu::CommandBuffer& commandBuffer, std::initializer_list<const std::shared_ptr<gpu::Texture>*> targets,
              const char* label, gpu::LoadAction load, gpu::ClearColor clear, gpu::RenderCommandEncoder& encoder)
{
    // The size test guards the read of the first entry. The entries are addresses of shared
    // pointers, so the first star on begin() gives the address and the second the pointer tested
    // for null.
    if (targets.size() == 0 || !**targets.begin()) return false;
    gpu::RenderPassDescriptor pass;
    size_t attachment = 0;
    for (const auto* target : targets) {
        if (!*target) continue;
        // The index advances only for a target that exists, so a null in the middle would pull
        // later ones down: {A, null, B} puts B at attachment 1, not 2. An optional target
        // therefore belongs last.
        auto& colour = pass.colorAttachments[attachment++];
        colour.texture = *target;
        colour.loadAction = load;
        colour.storeAction = gpu::StoreAction::store;
        colour.clearColor = clear;
    }
    try {
        // Assigned only on success; after a false return the caller's encoder has no pass behind
        // it and must not be used.
        encoder = commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::logic_error&) {
        return false;   // another encoder is open, or the buffer was committed
    }
    return true;
}

// No vertex buffer is bound, so the pipeline's vertex function has to place the three corners from
// the vertex index. This also ends the encoder, so every texture and constant must be set before
// the call.
void drawTriangle(gpu::RenderCommandEncoder& encoder)
{
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

// The blocks every output post pass reads: 0 flash safety, 1 the drive.
void setPostConstants(gpu::RenderCommandEncoder& encoder, const OutputPostConstants& constants)
{
    const IntLane flash{constants.flashSafety ? 1 : 0};
    // The shader tells these apart by position alone, so their order here must match its block.
    const Float4 lanes{constants.transient, constants.kickLikelihood, constants.arcProgress, constants.intensity};
    encoder.setBytes(&flash, sizeof flash, 0);
    encoder.setBytes(&lanes, sizeof lanes, 1);
}

// Shared body of the EDR and SDR posts, which differ only in label, pipeline and target. The
// target's old content is not loaded, so the draw has to cover every pixel.
void encodePost(gpu::CommandBuffer& commandBuffer, const char* label,
                const std::shared_ptr<gpu::RenderPipelineState>& pipeline, const std::shared_ptr<gpu::Texture>& composited,
                const std::shared_ptr<gpu::Texture>& worldImage, const std::shared_ptr<gpu::Texture>& target,
                const OutputPostConstants& constants)
{
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&target}, label, gpu::LoadAction::dontCare, {}, encoder)) return;
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(composited, 0);
    // Without a world image the composited frame takes its place, so index 1 is never left with a
    // null for want of one.
    encoder.setTexture(worldImage ? worldImage : composited, 1);
    setPostConstants(encoder, constants);
    drawTriangle(encoder);
}

} // namespace

// Share of a transition that has passed, from 0 to 1: start 10, duration 2 and now 10.5 give 0.25.
// A time before the start gives 0.
float OutputTransitionConstants::progressAt(double now, double start, double duration)
{
    // The floor of 0.05 keeps a zero or negative duration from dividing by zero or running
    // backwards; a NaN or infinite duration gets the same span.
    const double span = std::isfinite(duration) ? std::max(duration, 0.05) : 0.05;
    const double progress = (now - start) / span;
    // Tested before the clamp, which would let a NaN through; a broken clock value counts as a
    // finished transition.
    if (!std::isfinite(progress)) return 1.0f;
    return float(std::clamp(progress, 0.0, 1.0));
}

// Width over height, with a height below 2 taken as 1 to avoid dividing by zero: 1920 × 1080 gives
// about 1.78, 1920 × 0 gives 1920.
float OutputLayerCompositeConstants::aspectOf(int outputWidth, int outputHeight)
{
    return float(outputWidth) / float(outputHeight < 2 ? 1 : outputHeight);
}

// These three can be expressed as fixed blend factors, so the target can combine them without the
// shader reading what lies below. A mode added to the enum answers false until it is listed here.
bool OutputLayerCompositeConstants::blendsInTarget(VisualBlendMode mode)
{
    return mode == VisualBlendMode::normal || mode == VisualBlendMode::add || mode == VisualBlendMode::multiply;
}

OutputReactionUniforms OutputReactionUniforms::make(const AudioFeaturesSnapshot& audio, double mediaTime,
                                                    bool flashSafety)
{
    OutputReactionUniforms u;
    u.audio = {audio.transient, audio.kickLikelihood, audio.bass, audio.mid};
    // Wrapping keeps the time fine-grained once it becomes a float: just under 1024 a float steps
    // by about 0.00006, at 86400 by about 0.008. A time of 1030.5 becomes 6.5, and a non-finite
    // one becomes 0.
    const double wrapped = std::isfinite(mediaTime) ? std::fmod(mediaTime, 1024.0) : 0.0;
    // The two weights add up to 1, so the mix stays between its inputs: highMid 0.2 and treble 0.6
    // give 0.07 + 0.39 = 0.46.
    u.tone = {0.35f * audio.highMid + 0.65f * audio.treble, audio.energy, 0.7f, float(wrapped)};
    u.flashSafety = flashSafety ? 1u : 0u;
    return u;
}

void clearTexture(const std::shared_ptr<gpu::Texture>& texture, gpu::CommandBuffer& commandBuffer, double alpha)
{
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&texture}, "Velorama clear", gpu::LoadAction::clear, {0, 0, 0, alpha}, encoder)) return;
    // The load action does the clearing, so the pass ends without a draw.
    encoder.endEncoding();
}

void copyTexture(const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& destination,
                 gpu::CommandBuffer& commandBuffer)
{
    if (!source || !destination) return;
    gpu::BlitCommandEncoder blit;
    try {
        blit = commandBuffer.makeBlitCommandEncoder("Velorama copy");
    } catch (const std::logic_error&) {
        return;
    }
    // Nothing is scaled: the copy takes the area both textures have, from the origin. 1920 × 1080
    // into 1280 × 720 copies 1280 × 720 and drops the rest; a larger destination keeps its old
    // pixels outside that area.
    const gpu::Size3 size{std::min(source->width(), destination->width()), std::min(source->height(), destination->height()), 1};
    blit.copyTextureToTexture(source, 0, {0, 0, 0}, size, destination, 0, {0, 0, 0});
    blit.endEncoding();
}

// Has no result to report: if the pass cannot be opened, nothing is encoded and the target keeps
// what it held.
void encodeSDRConversion(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                         const std::shared_ptr<gpu::Texture>& edrFrame, const std::shared_ptr<gpu::Texture>& sdrTarget)
{
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&sdrTarget}, "Velorama SDR conversion", gpu::LoadAction::dontCare, {}, encoder)) return;
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(edrFrame, 0);
    drawTriangle(encoder);
}

void encodeEDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                   const std::shared_ptr<gpu::Texture>& composited, const std::shared_ptr<gpu::Texture>& worldImage,
                   const std::shared_ptr<gpu::Texture>& target, const OutputPostConstants& constants)
{
    encodePost(commandBuffer, "Velorama EDR post", pipeline, composited, worldImage, target, constants);
}

void encodeSDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                   const std::shared_ptr<gpu::Texture>& composited, const std::shared_ptr<gpu::Texture>& worldImage,
                   const std::shared_ptr<gpu::Texture>& sdrTarget, const OutputPostConstants& constants)
{
    encodePost(commandBuffer, "Velorama SDR post", pipeline, composited, worldImage, sdrTarget, constants);
}

// Finishes the world's frame and applies the post look in one pass, writing the SDR picture to
// attachment 0 and, when there is a history texture, to attachment 1 as well. False means that
// nothing was encoded, so the caller can still take another route.
bool encodeEconomySDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                          const VisualPostProcessFinish& finish, const std::shared_ptr<gpu::Texture>& sdrTarget,
                          const OutputPostConstants& constants)
{
    // The pass samples all three, so they are checked before it opens. The history is not among
    // them because openPass leaves out a null second target.
    if (!finish.scene || !finish.previous || !finish.bloom) return false;
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&sdrTarget, &finish.history}, "Velorama SDR post", gpu::LoadAction::dontCare, {},
                  encoder))
        return false;
    encoder.setRenderPipelineState(pipeline);
    // 0 and 1 are the look's finished frame and world image, which this pass
    // makes itself; they are bound to the scene so nothing stale is sampled.
    encoder.setTexture(finish.scene, 0);
    encoder.setTexture(finish.scene, 1);
    encoder.setTexture(finish.scene, 2);
    encoder.setTexture(finish.previous, 3);
    encoder.setTexture(finish.bloom, 4);
    setPostConstants(encoder, constants);
    // Both vectors go up as one block, X first, so the shader reads them as two consecutive lanes.
    const Float4 carry[2] = {finish.carryX, finish.carryY};
    // Indices 0 and 1 already hold the post constants, so the finish's own blocks start at 2.
    encoder.setBytes(&finish.strengths, sizeof finish.strengths, 2);
    encoder.setBytes(carry, sizeof carry, 3);
    encoder.setBytes(&finish.grade, sizeof finish.grade, 4);
    drawTriangle(encoder);
    return true;
}

void encodeTransition(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                      const std::shared_ptr<gpu::Texture>& departing, const std::shared_ptr<gpu::Texture>& arriving,
                      const std::shared_ptr<gpu::Texture>& target, const OutputTransitionConstants& constants)
{
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&target}, "Velorama transition", gpu::LoadAction::dontCare, {}, encoder)) return;
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(departing, 0);
    encoder.setTexture(arriving, 1);
    const FloatLane progress{constants.progress};
    const IntLane flash{constants.flashSafety ? 1 : 0};
    const FloatLane reveal{constants.revealPoint};
    encoder.setBytes(&progress, sizeof progress, 0);
    encoder.setBytes(&flash, sizeof flash, 1);
    // Index 2 is skipped on purpose of the shader's layout; moving this block down to close the
    // gap would put it where the shader does not look for it.
    encoder.setBytes(&reveal, sizeof reveal, 3);
    drawTriangle(encoder);
}

// After a true result the caller holds an open encoder: it may call drawLayerComposite repeatedly
// and must then call endEncoding. The transparent black clear colour matters only when `load` is
// clear.
bool openLayerCompositePass(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                            gpu::LoadAction load, gpu::RenderCommandEncoder& encoder)
{
    return openPass(commandBuffer, {&target}, "Velorama layer composite", load, {0, 0, 0, 0}, encoder);
}

void drawLayerComposite(gpu::RenderCommandEncoder& encoder, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                        const std::shared_ptr<gpu::Texture>& below, const std::shared_ptr<gpu::Texture>& source,
                        const OutputLayerCompositeConstants& constants)
{
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(below, 0);
    encoder.setTexture(source, 1);
    // The enum's numeric value goes to the shader, so reordering VisualBlendMode would change how
    // layers blend.
    const IntLane blend{int32_t(constants.blendMode)};
    // Four unrelated values share one vector, with the two flags sent as 0.0 or 1.0.
    const Float4 last{constants.uniforms.opacity, constants.sourceIsWorldImage ? 1.0f : 0.0f, constants.aspect,
                      constants.targetBlends ? 1.0f : 0.0f};
    encoder.setBytes(&blend, sizeof blend, 0);
    encoder.setBytes(&constants.uniforms.geometry, sizeof(Float4), 1);
    encoder.setBytes(&constants.uniforms.transform, sizeof(Float4), 2);
    encoder.setBytes(&constants.uniforms.edges, sizeof(Float4), 3);
    encoder.setBytes(&last, sizeof last, 4);
    // The count has to suit the pipeline: two triangles when the target blends, one when the
    // shader does the blending itself. The encoder stays open for a further draw.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, constants.targetBlends ? 6 : 3);
}

bool encodeLayerComposite(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                          const std::shared_ptr<gpu::Texture>& current, const std::shared_ptr<gpu::Texture>& source,
                          const std::shared_ptr<gpu::Texture>& target, const OutputLayerCompositeConstants& constants)
{
    gpu::RenderCommandEncoder encoder;
    // A blending target is read by the blend, so it must start from a known transparent black.
    // Otherwise the draw replaces the pixels and their old content need not be loaded.
    const auto load = constants.targetBlends ? gpu::LoadAction::clear : gpu::LoadAction::dontCare;
    if (!openLayerCompositePass(commandBuffer, target, load, encoder)) return false;
    drawLayerComposite(encoder, pipeline, current, source, constants);
    encoder.endEncoding();
    return true;
}

// Draws `source` into `target` with the audio-driven uniforms, or encodes nothing if the pass
// cannot be opened.
void encodeReaction(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                    const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& target,
                    const OutputReactionUniforms& uniforms)
{
    gpu::RenderCommandEncoder encoder;
    if (!openPass(commandBuffer, {&target}, "Velorama Native 60 Hz Reaction", gpu::LoadAction::dontCare, {}, encoder))
        return;
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(source, 0);
    encoder.setBytes(&uniforms.audio, sizeof(Float4), 0);
    encoder.setBytes(&uniforms.tone, sizeof(Float4), 1);
    // Goes to index 3, with 2 left unset, and is sent as a four-byte integer rather than a bool.
    encoder.setBytes(&uniforms.flashSafety, sizeof(uint32_t), 3);
    drawTriangle(encoder);
}

} // namespace velorama
