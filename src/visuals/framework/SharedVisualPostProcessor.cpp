/*
 * Encodes full-screen triangles into the caller's command buffer that add trails, glow and grading
 * to a rendered scene. The constructor builds the pipelines and glow textures for one size and
 * tier. Each frame then gets a plan worked out from the budget, the input and the caller's
 * history, and the plan's numbers go to drawPass as uniform blocks. In the economy chain a finish
 * record gathers what the last pass reads, so that pass can run at once, be left to the caller, or
 * be repeated later. The glow textures are reused from frame to frame, while the history's index
 * and validity link one frame to the next.
 */
#include "visuals/framework/SharedVisualPostProcessor.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualPostProcessHistory.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace velorama {

namespace {

// Both pipeline builders use this vertex function. drawPass binds no vertex data, so the function
// has to place the triangle's corners from the vertex index.
constexpr const char* textureVertexName = "vrama_texture_vertex";

// Each fragment argument is its own uniform block; std140 gives even a lone
// float a 16-byte block, so every argument goes over as four lanes.
struct Lane4 {
    // A lone value lands in x and the rest stay zero: Lane4{0.5f} is sent as (0.5, 0, 0, 0).
    float x = 0, y = 0, z = 0, w = 0;
};
struct UintLane4 {
    uint32_t x = 0, y = 0, z = 0, w = 0;
};
struct IntLane4 {
    int32_t x = 0, y = 0, z = 0, w = 0;
};

// Reports a function that cannot be had in one way, whether the cache throws or returns null:
// missingShader with the function's name.
std::shared_ptr<const gpu::ShaderFunction> lookUp(VramaShaderCache& cache, const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                  const std::string& name)
{
    std::shared_ptr<const gpu::ShaderFunction> function;
    try {
        function = cache.function(library, name);
    } catch (const std::exception&) {
    }
    if (!function) throw GeneratedVisualBackendError::missingShader(name);
    return function;
}

// Gives null instead of throwing when the texture cannot be made, so the caller can raise one
// resourceAllocation error. Each use must therefore check the result before drawing into it.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, std::array<uint32_t, 2> size, std::string label,
                                         gpu::PixelFormat format = gpu::PixelFormat::rgba16Float)
{
    try {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(
            format, size[0], size[1], gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, std::move(label)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// One full-screen pass into `target`: the pipeline, the textures at 0, 1, 2 …
// and each argument block at 0, 1, 2 … False when no encoder could be made.
struct Argument {
    // Borrowed, not owned: the value pointed at must outlive the drawPass call.
    const void* bytes;
    size_t size;
};
// The order inside each list is the binding: the first target is attachment 0, the first texture
// and the first argument slot 0. The lists hold pointers to the caller's shared pointers, so those
// must stay alive for the call. The targets must match the attachments the pipeline was built
// with.
bool drawPass(gpu::CommandBuffer& commandBuffer, const char* label,
              std::initializer_list<const std::shared_ptr<gpu::Texture>*> targets,
              const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
              std::initializer_list<const std::shared_ptr<gpu::Texture>*> textures, std::initializer_list<Argument> arguments)
{
    gpu::RenderPassDescriptor pass;
    size_t attachment = 0;
    for (const auto* target : targets) {
        auto& color = pass.colorAttachments[attachment++];
        color.texture = *target;
        // The triangle covers the whole target and no blending is set up, so what the texture held
        // before need not be loaded.
        color.loadAction = gpu::LoadAction::dontCare;
        color.storeAction = gpu::StoreAction::store;
    }
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::logic_error&) {
        return false;   // another encoder is open, or the buffer was committed
    }
    encoder.setRenderPipelineState(pipeline);
    uint32_t index = 0;
    for (const auto* texture : textures) encoder.setTexture(*texture, index++);
    // Textures and uniform blocks are numbered separately, so the count starts again at 0.
    index = 0;
    for (const auto& argument : arguments) encoder.setBytes(argument.bytes, argument.size, index++);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    return true;
}

// The feedback pass's slow zoom and turn of the previous frame, worked out
// once as the map the economy pass takes from a pixel's uv to where its light
// was: about the centre, in a square frame (so the turn keeps its shape on a
// wide target), zoomed by (1 - zoom) and turned.
struct Carry {
    // The two rows of an affine map. The new u is x.x * u + x.y * v + x.z, the new v the same with
    // y; the fourth lane is unused and zero.
    Float4 x, y;
};
// With drift 1, silent audio and visual index 0 the turn is 0 and the zoom 0.0045, so u = 1 reads
// the previous frame at 0.99775 and u = 0 at 0.00225. Reading slightly nearer the centre makes old
// light drift outwards from frame to frame.
Carry previousFrameCarry(const VisualPostProcessPlan& p, float aspect)
{
    const float phase = float(p.visualIndex) * 1.618f;
    // The clamps bound the motion whatever the audio holds: the factor on the zoom tops out at 1 +
    // 1.2 + 0.8 = 3, which is 0.0135 per unit of drift.
    const float low = std::clamp(p.audio.x, 0.0f, 2.0f);
    const float zoom = p.drift * 0.0045f * (1.0f + 0.6f * low + 0.8f * std::clamp(p.audio.z, 0.0f, 1.0f));
    // A step of 1 in audio.w is one full period of the sine, and the visual index shifts the phase
    // so that worlds do not sway together. The angle stays within 0.007 radians per unit of drift.
    float turn = p.drift * 0.0035f * std::sin(phase + p.audio.w * 6.2831853f) * (1.0f + std::clamp(p.audio.y, 0.0f, 1.0f));
    // Turning a picture upside down reverses its sense of rotation, so the angle changes sign to
    // look the same once presented.
    if (p.flip != 0) turn = -turn;
    const float scale = 1.0f - zoom;
    // Cosine and sine already carry the zoom, so the matrix below turns and scales in one step.
    const float c = std::cos(turn) * scale, s = std::sin(turn) * scale;
    // (uv - 0.5) stretched to the aspect, turned, squeezed back, + 0.5.
    const float xx = c, xy = -s / aspect, yx = s * aspect, yy = c;
    // The offsets keep the centre fixed: 0.5 * (xx + xy) plus the offset is 0.5 again. Without
    // them the picture would slide towards a corner as well as zoom.
    return {{xx, xy, 0.5f - 0.5f * (xx + xy), 0.0f}, {yx, yy, 0.5f - 0.5f * (yx + yy), 0.0f}};
}

} // namespace

// The cache does the compiling, so a caller passing the same cache can share its results. Both
// lookups come before the pipeline is requested, so a missing function is reported by its own
// name.
std::shared_ptr<gpu::RenderPipelineState> makePostProcessPipeline(const std::string& fragment,
                                                                  const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                  gpu::Device& device, VramaShaderCache& cache)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = lookUp(cache, library, textureVertexName);
    descriptor.fragmentFunction = lookUp(cache, library, fragment);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    return cache.renderPipeline(device, descriptor);
}

namespace {

// A post pass built with VRAMA_STYLE `style`, drawing into `targets` rgba16Float attachments.
std::shared_ptr<gpu::RenderPipelineState> makeStyledPipeline(const std::string& fragment, uint32_t style, size_t targets,
                                                             const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                             gpu::Device& device, VramaShaderCache& cache)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = lookUp(cache, library, textureVertexName);
    try {
        descriptor.fragmentFunction = cache.styledFunction(library, fragment, style);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader(fragment);
    }
    // Each attachment the fragment writes needs its format declared here; the economy pass with
    // trails asks for two, the finished frame and the history.
    for (size_t i = 0; i < targets; ++i) descriptor.colorAttachments[i].pixelFormat = gpu::PixelFormat::rgba16Float;
    return cache.renderPipeline(device, descriptor);
}

} // namespace

std::array<uint32_t, 2> SharedVisualPostProcessor::halfSize(int width, int height)
{
    // The comparison comes before the unsigned cast, so zero or negative extents also give 1
    // instead of wrapping to a huge size. 1920 gives 960.
    auto side = [](int extent) { return extent / 2 <= 1 ? 1u : uint32_t(extent / 2); };
    return {side(width), side(height)};
}

std::array<uint32_t, 2> SharedVisualPostProcessor::quarterSize(int width, int height)
{
    auto side = [](int extent) { return extent / 4 <= 3 ? 1u : uint32_t(extent / 4); };
    return {side(width), side(height)};
}

// Rows alone decide, whatever the width. At 360 rows the glow has 45 rows, while at 359 it is made
// at a quarter and has 89.
bool SharedVisualPostProcessor::hasEighthSizeGlow(int height) { return height >= 360; }

std::array<uint32_t, 2> SharedVisualPostProcessor::eighthSize(int width, int height)
{
    // Taking the maximum before the cast keeps zero and negative extents at 1. 1920 × 1080 gives
    // 240 × 135.
    auto side = [](int extent) { return uint32_t(std::max(extent / 8, 1)); };
    return {side(width), side(height)};
}

SharedVisualPostProcessor::SharedVisualPostProcessor(gpu::Device& device, int width, int height, VisualQualityTier quality,
                                                     const std::optional<std::filesystem::path>& shaders)
    : SharedVisualPostProcessor(device, width, height, quality, shaders, VramaShaderCache::shared())
{
}

// Everything that can fail for lack of a shader or texture is done here, so the encode methods can
// take their pipelines and glow textures as present. The tier given here fixes the chain for the
// object's life; the quality passed with each frame only feeds the plan.
SharedVisualPostProcessor::SharedVisualPostProcessor(gpu::Device& device, int width, int height, VisualQualityTier quality,
                                                     const std::optional<std::filesystem::path>& shaders,
                                                     VramaShaderCache& cache)
    : device_(device), width_(width), height_(height), cinematicBudget_(CinematicRenderBudget::make(quality, height))
{
    std::shared_ptr<gpu::ShaderLibrary> library;
    // Whatever stops the library from loading is reported under the library's name, before any
    // single function is looked up.
    try {
        library = cache.library(device, shaders);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader(GeneratedVisualPipelineLibrary::shaderLibraryName);
    }
    // These four are built at the economy tier too, because encodeFrame takes the long chain there
    // when it is given no output.
    feedbackPipeline_ = makePostProcessPipeline("vrama_feedback_fragment", library, device, cache);
    bloomExtractPipeline_ = makePostProcessPipeline("vrama_bloom_extract", library, device, cache);
    bloomBlurPipeline_ = makePostProcessPipeline("vrama_bloom_blur", library, device, cache);
    bloomCompositePipeline_ = makePostProcessPipeline("vrama_bloom_composite", library, device, cache);

    // The economy glow is made small: it is soft, and the full-size pass that
    // reads it is where the time goes.
    const bool economy = quality == VisualQualityTier::economy;
    const bool eighth = economy && hasEighthSizeGlow(height);
    if (economy) {
        // The economy pass: the finished frame, and with trails (style 1) the history beside it.
        economyPipelines_ = {makeStyledPipeline("vrama_economy_post", 0, 1, library, device, cache),
                             makeStyledPipeline("vrama_economy_post", 1, 2, library, device, cache)};
        // The extract's taps tile the glow pixel's texels (two a side at a
        // quarter, four at an eighth), and at an eighth the blur's radius in
        // its texels reaches as far as the economy radius does at a quarter
        // (style 128 narrows its Gaussian by what the coarser glow adds): the
        // same glow for under a quarter of the blur's reads.
        economyExtractPipeline_ = makeStyledPipeline("vrama_bloom_extract", eighth ? 4 : 2, 1, library, device, cache);
        // Halving the radius keeps its reach in pixels: n texels of a quarter-size glow span 4n
        // pixels, as do n / 2 texels of an eighth-size one. The radius shares the style number
        // with the flag bits from 32 up, so it must stay below 32 or it would run into them.
        const uint32_t radius = bloomTapRadiusCap(VisualQualityTier::economy) / (eighth ? 2 : 1);
        economyGlowPipeline_ =
            makeStyledPipeline("vrama_bloom_blur", radius | 32u | 64u | (eighth ? 128u : 0u), 1, library, device, cache);
    }
    const auto quarter = quarterSize(width, height);
    // Despite its name this is the size of the main glow in either chain. For 1920 × 1080 it is
    // 240 × 135 at economy and 960 × 540 otherwise; an economy frame of 1280 × 320 gets 320 × 80.
    const auto half = eighth ? eighthSize(width, height) : economy ? quarter : halfSize(width, height);
    // Made in pairs because a blur cannot read the texture it is drawing into. The economy chain
    // itself uses just bloomTextures_[0]; the other three serve the long chain.
    for (size_t i = 0; i < 2; ++i) {
        bloomTextures_[i] = makeTarget(device, half, "Velorama Bloom " + std::to_string(i));
        wideBloomTextures_[i] = makeTarget(device, quarter, "Velorama Wide Bloom " + std::to_string(i));
    }
    // makeTarget reports failure as null, so one check after the loop covers all four.
    for (const auto& texture : {bloomTextures_[0], bloomTextures_[1], wideBloomTextures_[0], wideBloomTextures_[1]})
        if (!texture) throw GeneratedVisualBackendError::resourceAllocation("bloom surfaces");
    if (economy) {
        // Same size as bloomTextures_[0], from which it is blurred, but in the format the economy
        // history also uses.
        economyGlow_ = makeTarget(device, half, "Velorama Economy Bloom", VisualPostProcessHistory::economyFormat);
        if (!economyGlow_) throw GeneratedVisualBackendError::resourceAllocation("bloom surfaces");
    }
}

// Plans the frame, runs one of the two chains, then steps the history on. The returned pointer is
// the one passed in, so it says nothing about whether the passes were encoded.
std::shared_ptr<gpu::Texture> SharedVisualPostProcessor::encodeFrame(
    const std::shared_ptr<gpu::Texture>& scene, const VisualFrameInput& input, VisualQualityTier quality,
    bool transitioning, bool flipped, VisualPostProcessHistory& history, const std::shared_ptr<gpu::Texture>& output,
    gpu::CommandBuffer& commandBuffer)
{
    // The plan must be made before the history is touched, since it picks the previous and next
    // textures from the current index and validity. p refers to lastPlan_, so the numbers stay
    // readable after the call.
    const auto& p = lastPlan_ = VisualPostProcessPlan::make(cinematicBudget_, input, quality, transitioning, flipped,
                                                            history.historyIndex, history.historyIsValid);
    const auto& previous = history.feedbackTextures[size_t(p.previous)];
    const auto& next = history.feedbackTextures[size_t(p.next)];

    // Without an output the economy pass has no first attachment, so such a call goes on to the
    // long chain, which can still write the history.
    if (isEconomyChain() && output) {
        bool fedBack = false;
        if (scene) {
            encodeEconomyBloom(scene, p, commandBuffer);
            const auto finish = economyFinish(scene, p, previous, next);
            // True only when the pass was encoded and also had a history to write. A frame without
            // trails draws normally and still leaves the history invalid.
            fedBack = drawEconomyPass(finish, output, commandBuffer) && finish.history;
        }
        history.historyIndex = p.next;
        history.historyIsValid = fedBack;
        // Without trails an unwritten history is expected and not logged. The flag limits the
        // message to once per processor, so a lasting failure does not fill the log every frame.
        if (p.keepsHistory && !fedBack && !reportedSkippedFeedback_) {
            reportedSkippedFeedback_ = true;
            log_.error("RENDER_FAILURE pass=feedback reason=encoder-unavailable history=reset");
        }
        return output;
    }

    const Lane4 trails{p.trails}, drift{p.drift};
    const IntLane4 visualIndex{p.visualIndex};
    const UintLane4 flip{p.flip};
    // This has to come first: the extracts and the composite read the texture it writes. Without a
    // scene the pass is skipped and fedBack is false.
    const bool fedBack = scene && drawPass(commandBuffer, "Velorama Feedback", {&next}, feedbackPipeline_, {&scene, &previous},
                                           {{&trails, sizeof trails}, {&drift, sizeof drift},
                                            {&visualIndex, sizeof visualIndex}, {&p.audio, sizeof p.audio},
                                            {&flip, sizeof flip}});

    const Lane4 threshold{p.threshold}, wideThreshold{p.wideThreshold};
    drawPass(commandBuffer, "Velorama Bloom Extract", {&bloomTextures_[0]}, bloomExtractPipeline_, {&next},
             {{&threshold, sizeof threshold}});
    drawPass(commandBuffer, "Velorama Wide Bloom Extract", {&wideBloomTextures_[0]}, bloomExtractPipeline_, {&next},
             {{&wideThreshold, sizeof wideThreshold}});

    const UintLane4 radius{p.bloomRadius}, wideRadius{p.wideBloomRadius};
    // The diagonals are close to unit length (0.707² + 0.707² ≈ 1), so a blur step covers the same
    // distance along them as along the axes.
    const Lane4 horizontal{1.0f, 0.0f}, vertical{0.0f, 1.0f}, diagonal{0.707f, 0.707f}, antidiagonal{-0.707f, 0.707f};
    // The first blur moves the glow to bloomTextures_[1] and the second brings it back to [0],
    // where the composite looks for it. Dropping or swapping one would leave the composite with a
    // half-blurred glow.
    drawPass(commandBuffer, "Velorama Bloom Blur", {&bloomTextures_[1]}, bloomBlurPipeline_, {&bloomTextures_[0]},
             {{&horizontal, sizeof horizontal}, {&radius, sizeof radius}});
    drawPass(commandBuffer, "Velorama Bloom Blur", {&bloomTextures_[0]}, bloomBlurPipeline_, {&bloomTextures_[1]},
             {{&vertical, sizeof vertical}, {&radius, sizeof radius}});
    // The wide glow makes the same round trip, ending in wideBloomTextures_[0].
    drawPass(commandBuffer, "Velorama Wide Bloom Blur", {&wideBloomTextures_[1]}, bloomBlurPipeline_, {&wideBloomTextures_[0]},
             {{&diagonal, sizeof diagonal}, {&wideRadius, sizeof wideRadius}});
    drawPass(commandBuffer, "Velorama Wide Bloom Blur", {&wideBloomTextures_[0]}, bloomBlurPipeline_, {&wideBloomTextures_[1]},
             {{&antidiagonal, sizeof antidiagonal}, {&wideRadius, sizeof wideRadius}});

    const Lane4 bloomStrength{p.bloomStrength}, wideStrength{p.wideBloomStrength};
    // Without an output only this last draw is left out; the trails still carry on to the next
    // frame.
    if (output)
        drawPass(commandBuffer, "Velorama Bloom Composite", {&output}, bloomCompositePipeline_,
                 {&next, &bloomTextures_[0], &wideBloomTextures_[0]},
                 {{&bloomStrength, sizeof bloomStrength}, {&wideStrength, sizeof wideStrength}, {&p.grade, sizeof p.grade}});

    // Stepping the index even after a failure keeps the two history textures alternating, and the
    // validity flag tells the next plan whether the newest one can be used.
    history.historyIndex = p.next;
    history.historyIsValid = fedBack;
    if (!fedBack && !reportedSkippedFeedback_) {
        reportedSkippedFeedback_ = true;
        log_.error("RENDER_FAILURE pass=feedback reason=encoder-unavailable history=reset");
    }
    return output;
}

// Shares its two helpers with encodeFrame's economy branch but leaves out the final draw, so the
// caller must run that pass with the returned record before the next frame reads the history.
std::optional<VisualPostProcessFinish> SharedVisualPostProcessor::encodeUnfinishedFrame(
    const std::shared_ptr<gpu::Texture>& scene, const VisualFrameInput& input, VisualQualityTier quality,
    bool transitioning, bool flipped, VisualPostProcessHistory& history, gpu::CommandBuffer& commandBuffer)
{
    // Checked before the plan is made, so a refused call leaves both lastPlan_ and the history as
    // they were.
    if (!isEconomyChain() || !scene) return std::nullopt;
    const auto& p = lastPlan_ = VisualPostProcessPlan::make(cinematicBudget_, input, quality, transitioning, flipped,
                                                            history.historyIndex, history.historyIsValid);
    encodeEconomyBloom(scene, p, commandBuffer);
    auto finish = economyFinish(scene, p, history.feedbackTextures[size_t(p.previous)],
                                history.feedbackTextures[size_t(p.next)]);
    history.historyIndex = p.next;
    // Set on the promise that the finishing pass will write the texture, as nothing has drawn into
    // it yet. A finish without a history marks it invalid.
    history.historyIsValid = finish.history != nullptr;
    return finish;
}

// Takes its numbers from the finish and not from lastPlan_, and leaves the history's index and
// validity alone, so repeating the pass does not advance the trails.
bool SharedVisualPostProcessor::encodeFinishedFrame(const VisualPostProcessFinish& finish,
                                                    const std::shared_ptr<gpu::Texture>& target,
                                                    gpu::CommandBuffer& commandBuffer) const
{
    if (!isEconomyChain() || !target || !finish.scene || !finish.bloom) return false;
    // The economy pass over the same scene, previous frame and glow gives the
    // finished frame; with trails it writes the history again as the
    // finishing pass wrote it. (The history keeps the trailed light in 8 bits,
    // too coarse to finish the frame from.)
    return drawEconomyPass(finish, target, commandBuffer);
}

// Leaves the result in economyGlow_, with bloomTextures_[0] as the step between. The extract reads
// the scene directly, not the new history as in the long chain, because here the trails are added
// later, in the same pass that adds the glow.
void SharedVisualPostProcessor::encodeEconomyBloom(const std::shared_ptr<gpu::Texture>& scene,
                                                   const VisualPostProcessPlan& p, gpu::CommandBuffer& commandBuffer)
{
    const Lane4 threshold{p.threshold};
    drawPass(commandBuffer, "Velorama Bloom Extract", {&bloomTextures_[0]}, economyExtractPipeline_, {&scene},
             {{&threshold, sizeof threshold}});
    // Every budget asks for at least the economy radius, so the plan's radius
    // is the one the economy blur is built with; it goes both ways at once.
    const UintLane4 radius{p.bloomRadius};
    // Fills slot 0, where the long chain's blur gets its direction, so that the radius stays in
    // slot 1. This variant blurs both ways and needs no direction.
    const Lane4 unread{};
    drawPass(commandBuffer, "Velorama Bloom Blur", {&economyGlow_}, economyGlowPipeline_, {&bloomTextures_[0]},
             {{&unread, sizeof unread}, {&radius, sizeof radius}});
}

// Encodes nothing; it only gathers inputs. The record shares ownership of its textures, so they
// stay alive with it, but the glow's contents are replaced when the next frame is encoded.
VisualPostProcessFinish SharedVisualPostProcessor::economyFinish(const std::shared_ptr<gpu::Texture>& scene,
                                                                 const VisualPostProcessPlan& p,
                                                                 const std::shared_ptr<gpu::Texture>& previous,
                                                                 const std::shared_ptr<gpu::Texture>& next) const
{
    VisualPostProcessFinish finish;
    finish.scene = scene;
    finish.previous = previous;
    // Without trails nothing reads the history, so it is neither read nor
    // written (and stays invalid until trails come back).
    if (p.keepsHistory) finish.history = next;
    finish.bloom = economyGlow_;
    // The lane order is a contract with drawEconomyPass, which unpacks x as trails, y as bloom and
    // z as wide bloom.
    finish.strengths = Float4{p.trails, p.bloomStrength, p.wideBloomStrength, 0.0f};
    // The aspect comes from the previous history texture, the one the map is used to read; 1920 ×
    // 1080 gives about 1.78. The maximum guards the division against a height of 0.
    const Carry carry = previousFrameCarry(p, float(previous->width()) / float(std::max(previous->height(), 1u)));
    finish.carryX = carry.x;
    finish.carryY = carry.y;
    finish.grade = p.grade;
    return finish;
}

// Draws from the finish alone, without the plan, which lets encodeFrame and encodeFinishedFrame
// share it.
bool SharedVisualPostProcessor::drawEconomyPass(const VisualPostProcessFinish& f,
                                                const std::shared_ptr<gpu::Texture>& output,
                                                gpu::CommandBuffer& commandBuffer) const
{
    const Lane4 trails{f.strengths.x}, bloomStrength{f.strengths.y}, wideStrength{f.strengths.z};
    // Both rows travel as a single block in slot 1, so the arguments after it start at slot 2.
    const Carry carry{f.carryX, f.carryY};
    // Both draws below share this list, so the two variants get the same slots. It points at the
    // locals above and at f.grade, all of which outlive the draw.
    const std::initializer_list<Argument> arguments{{&trails, sizeof trails},
                                                    {&carry, sizeof carry},
                                                    {&bloomStrength, sizeof bloomStrength},
                                                    {&wideStrength, sizeof wideStrength},
                                                    {&f.grade, sizeof f.grade}};
    // The presence of a history selects the variant: pipeline 1 was built for two attachments,
    // with the output first and the history second. Pairing either pipeline with the other target
    // list would break that match.
    if (f.history)
        return drawPass(commandBuffer, "Velorama Economy Post", {&output, &f.history}, economyPipelines_[1],
                        {&f.scene, &f.previous, &f.bloom}, arguments);
    // The previous frame is still bound although this variant does not read it, which keeps the
    // glow at texture slot 2 in both.
    return drawPass(commandBuffer, "Velorama Economy Post", {&output}, economyPipelines_[0],
                    {&f.scene, &f.previous, &f.bloom}, arguments);
}

} // namespace velorama
