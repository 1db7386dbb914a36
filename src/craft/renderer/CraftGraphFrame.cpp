#include "craft/renderer/CraftGraphFrame.h"

#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace velorama::craftGraphFrame {

namespace {

using gpu::fragmentBinding;

bool historyUsable(const CraftHistory& history, uint32_t width, uint32_t height)
{
    return history.valid && history.texture && history.texture->width() == width && history.texture->height() == height;
}

const std::shared_ptr<gpu::Texture>& fieldTexture(const CraftFrameBindings& b, size_t position)
{
    if (b.fields && position < b.fields->currentTextures().size() && b.fields->currentTextures()[position])
        return b.fields->currentTextures()[position];
    return b.emptyTexture;
}

void bindShared(gpu::RenderCommandEncoder& encoder, const CraftFrameUniforms& uniforms, const CraftFrameBindings& b,
                const std::shared_ptr<gpu::Texture>& history)
{
    encoder.setBytes(&uniforms, sizeof uniforms, fragmentBinding(0));
    const auto& nodes = b.buffers->nodeBuffer();
    const auto& mappings = b.buffers->mappingBuffer();
    const auto& connections = b.buffers->connectionBuffer();
    encoder.setStorageBuffer(nodes, 0, nodes->length(), fragmentBinding(1));
    encoder.setStorageBuffer(mappings, 0, mappings->length(), fragmentBinding(2));
    encoder.setStorageBuffer(connections, 0, connections->length(), fragmentBinding(3));
    for (uint32_t slot = 0; slot < 4; ++slot)
        encoder.setTexture(b.media[slot] ? b.media[slot] : b.emptyTexture, fragmentBinding(slot));
    encoder.setTexture(history ? history : b.emptyTexture, fragmentBinding(4));
    encoder.setTexture(fieldTexture(b, 0), fragmentBinding(5));
}

void bindSamplers(gpu::RenderCommandEncoder& encoder, const CraftFrameBindings& b, uint32_t slots)
{
    for (uint32_t slot = 0; slot < slots; ++slot) encoder.setSamplerState(b.sampler, fragmentBinding(slot));
}

// Whether a source step (media, caption, embedded world) has no picture to
// lay over its input: no slot, or its slot shows the transparent empty
// texture. A fully transparent layer leaves its input as it was, so the step
// copies the input (or, without one, keeps the cleared ground) instead of
// running the placement shader over every pixel.
bool sourceWithoutPicture(const CraftExecutionStep& step, const CompiledCraftProgram& program,
                          const CraftFrameBindings& b)
{
    if (step.kind != CraftNodeKind::media && step.kind != CraftNodeKind::text &&
        step.kind != CraftNodeKind::builtInVisual)
        return false;
    if (step.nodeIndex < 0 || size_t(step.nodeIndex) >= program.nodes.size()) return false;
    const uint32_t slot = program.nodes[size_t(step.nodeIndex)].header[3];   // 1...4, 0 for none
    if (slot == 0 || slot > b.media.size()) return true;
    const auto& picture = b.media[slot - 1];
    return !picture || picture == b.emptyTexture;
}

// Where the passes find the frame's motion image (binding 26 of the shaders).
constexpr uint32_t motionSlot = 10;

// The motion image is read filtered: it is smaller than the passes' images.
void bindMotionImage(gpu::RenderCommandEncoder& render, CraftGraphPassEncoder& encoder, const CraftFrameBindings& b)
{
    render.setTexture(encoder.motionImage(), fragmentBinding(motionSlot));
    render.setSamplerState(b.sampler, fragmentBinding(motionSlot));
}

bool movesItsPixels(CraftNodeKind kind)
{
    return kind == CraftNodeKind::particleEmitter || kind == CraftNodeKind::ribbonEmitter ||
           kind == CraftNodeKind::sdfGeometry;
}

// Draws the frame's motion image when more than one pass moves its pixels by
// more than one field or force field: each would sample every field and work
// out every push for every pixel, where the image is one pass of that and a
// read per pass. Sets `reads.motionImage` when it drew; false only when an
// encoder could not be made.
bool encodeMotionImage(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program,
                       const CraftFrameUniforms& uniforms, const CraftFrameBindings& bindings,
                       CraftGraphPassEncoder::PassInputs& reads, gpu::CommandBuffer& commandBuffer)
{
    reads.motionImage = false;
    const auto movers = std::count_if(program.executionSteps.begin(), program.executionSteps.end(), [](const auto& s) {
        return s.outputKind == CraftExecutionResourceKind::image && movesItsPixels(s.kind);
    });
    if (movers < 2 || reads.boundFields + reads.forceFields < 2) return true;
    const auto& pipeline = encoder.motionPipeline(reads);
    if (!pipeline || !encoder.motionImage()) return true;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = encoder.motionImage();
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    try {
        auto render = commandBuffer.makeRenderCommandEncoder(pass, "Craft Graph Motion");
        CraftFrameUniforms motionUniforms = uniforms;
        motionUniforms.pass = {uint32_t(program.nodes.size()), 0u, 0u, 0u};   // no node: the forces alone
        render.setRenderPipelineState(pipeline);
        bindShared(render, motionUniforms, bindings, nullptr);
        render.setTexture(bindings.emptyTexture, fragmentBinding(6));
        for (size_t f = 1; f < 4; ++f) render.setTexture(fieldTexture(bindings, f), fragmentBinding(uint32_t(6 + f)));
        bindSamplers(render, bindings, 10);
        render.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        render.endEncoding();
    } catch (const std::logic_error&) {
        return false;
    }
    reads.motionImage = true;
    return true;
}

const CraftExecutionInput* imageInput(const CraftExecutionStep& step)
{
    for (const auto& candidate : step.inputs)
        if (candidate.destinationPort == "image") return &candidate;
    return nullptr;
}

bool readByAnotherStep(const CompiledCraftProgram& program, int node, size_t reader)
{
    for (size_t k = 0; k < program.executionSteps.size(); ++k) {
        if (k == reader) continue;
        for (const auto& input : program.executionSteps[k].inputs)
            if (input.sourceNodeIndex == node) return true;
    }
    return false;
}

// The nodes of a run are handed to the pass packed eight bits each.
bool packable(const CraftExecutionStep& step) { return step.nodeIndex >= 0 && step.nodeIndex < 255; }

using Run = std::array<size_t, CraftGraphPassEncoder::runLimit>;

// The image steps from `first` on that one pass can draw as a run: effects
// after effects, or (with `layers`) layers after layers or particle emitters
// after particle emitters, each reading the picture of the one before, which
// no other step reads; a run of effects holds at most one chromatic split.
// Returns how many (1 when the step draws alone), their indices in `run`.
size_t runFrom(const CompiledCraftProgram& program, size_t first, size_t textureCount, bool layers, Run& run)
{
    using Encoder = CraftGraphPassEncoder;
    const auto& steps = program.executionSteps;
    run[0] = first;
    const CraftNodeKind kind = steps[first].kind;
    bool (*const joins)(CraftNodeKind) = Encoder::joinsEffectRuns(kind)     ? Encoder::joinsEffectRuns
                                         : !layers                          ? nullptr
                                         : Encoder::joinsLayerRuns(kind)    ? Encoder::joinsLayerRuns
                                         : Encoder::joinsParticleRuns(kind) ? Encoder::joinsParticleRuns
                                                                            : nullptr;
    if (!joins || !packable(steps[first])) return 1;
    size_t count = 1;
    bool split = steps[first].kind == CraftNodeKind::chromaticSplit;
    for (size_t i = first + 1; i < steps.size() && count < run.size(); ++i) {
        const auto& step = steps[i];
        if (step.outputKind != CraftExecutionResourceKind::image) continue;   // draws no pass
        if (step.outputResourceSlot < 0 || size_t(step.outputResourceSlot) >= textureCount) break;
        if (!joins(step.kind) || !packable(step)) break;
        const bool splits = step.kind == CraftNodeKind::chromaticSplit;
        if (splits && split) break;   // a second split would read at nine points
        const auto& before = steps[run[count - 1]];
        const CraftExecutionInput* image = imageInput(step);
        if (!image || image->sourceNodeIndex != before.nodeIndex ||
            image->sourceResourceSlot != before.outputResourceSlot || readByAnotherStep(program, before.nodeIndex, i))
            break;
        run[count++] = i;
        split = split || splits;
    }
    return count;
}

// Draws the run `run` (count of them, the first reading `input`) in one pass
// into the last one's slot, or into the encoder's run image put in that
// slot's place when the slot is the one the run reads. False when the run
// cannot be drawn so (its pipeline or run image missing), and each node must
// draw its own pass.
bool encodeRun(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program, const Run& run, size_t count,
               const std::shared_ptr<gpu::Texture>& input, const CraftFrameUniforms& uniforms,
               const CraftFrameBindings& bindings, const std::shared_ptr<gpu::Texture>& history, bool motionImage,
               gpu::CommandBuffer& commandBuffer)
{
    std::array<CraftNodeKind, CraftGraphPassEncoder::runLimit> kinds{};
    std::array<uint32_t, 2> packed{0xFFFFFFFFu, 0xFFFFFFFFu};
    for (size_t i = 0; i < count; ++i) {
        const auto& step = program.executionSteps[run[i]];
        kinds[i] = step.kind;
        auto& word = packed[i / 4];
        word = (word & ~(0xFFu << (8 * (i % 4)))) | uint32_t(step.nodeIndex) << (8 * (i % 4));
    }
    const bool particles = CraftGraphPassEncoder::joinsParticleRuns(kinds[0]);
    const bool layers = particles || CraftGraphPassEncoder::joinsLayerRuns(kinds[0]);
    const auto& pipeline = encoder.runPipeline(kinds.data(), count, layers && motionImage);
    // Particle emitters draw only within their clouds: the run starts from its
    // input and shades where its gate marks that one of them may reach.
    const auto& gate = particles ? encoder.runGatePipeline(count) : nullptr;
    if (!pipeline || (particles && !gate)) return false;
    const size_t slot = size_t(program.executionSteps[run[count - 1]].outputResourceSlot);
    const bool intoRunImage = encoder.textures()[slot] == input;
    const auto output = intoRunImage ? encoder.runImage() : encoder.textures()[slot];
    if (!output) return false;

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = output;
    // A run of effects or layers draws every pixel.
    pass.colorAttachments[0].loadAction = particles ? gpu::LoadAction::load : gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    if (particles) {
        pass.depthAttachment.texture = encoder.gateDepth();
        auto blit = commandBuffer.makeBlitCommandEncoder("Craft Graph · Particle Emitters");
        blit.copyTextureToTexture(input, 0, {}, {output->width(), output->height(), 1}, output, 0, {});
        blit.endEncoding();
    }
    auto render = commandBuffer.makeRenderCommandEncoder(pass, particles ? "Craft Graph · Particle Emitters"
                                                               : layers  ? "Craft Graph · Layers"
                                                                         : "Craft Graph · Effects");
    CraftFrameUniforms runUniforms = uniforms;
    runUniforms.pass = {uint32_t(program.executionSteps[run[0]].nodeIndex), 1u, packed[0], packed[1]};
    bindShared(render, runUniforms, bindings, history);
    render.setTexture(input, fragmentBinding(6));
    for (size_t f = 1; f < 4; ++f) render.setTexture(fieldTexture(bindings, f), fragmentBinding(uint32_t(6 + f)));
    bindSamplers(render, bindings, 10);
    if (motionImage) bindMotionImage(render, encoder, bindings);
    if (gate) {
        render.setRenderPipelineState(gate);
        render.setDepthStencilState(encoder.gateMarks());
        render.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        render.setDepthStencilState(encoder.gatedDraw());
    }
    render.setRenderPipelineState(pipeline);
    render.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    render.endEncoding();
    if (intoRunImage) encoder.swapIntoSlot(slot);
    return true;
}

} // namespace

std::shared_ptr<gpu::Texture> makeEmptyTexture(gpu::Device& device)
{
    auto texture = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 1, 1,
                                                                       gpu::textureUsageShaderRead, "Craft Empty"));
    const uint16_t transparent[4] = {0, 0, 0, 0};
    device.replaceRegion(*texture, gpu::Region{{}, {1, 1, 1}}, 0, transparent, sizeof transparent);
    return texture;
}

std::shared_ptr<gpu::SamplerState> makeSampler(gpu::Device& device)
{
    gpu::SamplerDescriptor descriptor;
    descriptor.minFilter = gpu::SamplerMinMagFilter::linear;
    descriptor.magFilter = gpu::SamplerMinMagFilter::linear;
    descriptor.label = "Craft Sampler";
    return device.makeSamplerState(descriptor);
}

CraftMainPipelines makeMainPipelines(gpu::Device& device, VramaShaderCache& cache)
{
    // Style 1 leaves the field out (craft_fragment).
    return {makeCraftPipeline(device, cache, std::nullopt, "craft_vertex", "craft_fragment"),
            makeCraftPipeline(device, cache, std::nullopt, "craft_vertex", "craft_fragment", 1u)};
}

bool encodeGraphPasses(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program,
                       const CraftFrameUniforms& uniforms, const CraftFrameBindings& bindings,
                       const CraftHistory& history, const std::shared_ptr<gpu::Texture>& target,
                       gpu::CommandBuffer& commandBuffer)
{
    const int count = std::max(program.imageResourceCount, 1);
    encoder.prepareTextures(count, int(target->width()), int(target->height()));
    const auto& textures = encoder.textures();
    if (textures.size() < size_t(count) || program.executionSteps.empty()) return false;

    const std::shared_ptr<gpu::Texture> noTexture;
    const std::shared_ptr<gpu::RenderPipelineState> noPipeline;
    const auto& historyTexture = historyUsable(history, target->width(), target->height()) ? history.texture : noTexture;
    // What the passes' pixels read besides their node, for the builds of their pipelines.
    CraftGraphPassEncoder::PassInputs reads;
    reads.boundFields = 0;
    for (size_t f = 0; f < 4; ++f)
        if (fieldTexture(bindings, f) != bindings.emptyTexture) reads.boundFields = int(f) + 1;
    reads.forceFields = 0;
    for (size_t i = 0; i < std::min<size_t>(program.nodes.size(), 64); ++i)
        if (program.nodes[i].header[0] == uint32_t(CraftNodeKind::forceField)) ++reads.forceFields;
    if (!encodeMotionImage(encoder, program, uniforms, bindings, reads, commandBuffer)) return false;
    bool drew = false;
    Run run{};
    // By slot: the node that drew the slot's image on the ground over its
    // outline (an emitter or a source whose pass had no input), else -1; a
    // bloom over that image draws over that outline alone.
    std::array<int, 64> groundOutlines;
    groundOutlines.fill(-1);
    const auto wrote = [&](const CraftExecutionStep& written, int node) {
        if (written.outputResourceSlot >= 0 && size_t(written.outputResourceSlot) < groundOutlines.size())
            groundOutlines[size_t(written.outputResourceSlot)] = node;
    };
    // Layers draw as a run only where their motion needs no more than the
    // motion image: a run's pass has no room for the force fields' pushes.
    const bool layerRuns = reads.motionImage || (reads.boundFields == 0 && reads.forceFields == 0);
    for (size_t index = 0; index < program.executionSteps.size(); ++index) {
        const auto& step = program.executionSteps[index];
        if (step.outputKind != CraftExecutionResourceKind::image || step.outputResourceSlot < 0 ||
            size_t(step.outputResourceSlot) >= textures.size())
            continue;
        const CraftExecutionInput* image = imageInput(step);
        const std::shared_ptr<gpu::Texture> input = image ? encoder.texture(*image) : nullptr;
        // Effects that each read only the picture before them, and layers
        // that each draw over it at the pixel, draw in one pass: every pass of
        // its own would write and read a whole image.
        if (input) {
            const size_t count = runFrom(program, index, textures.size(), layerRuns, run);
            try {
                if (count > 1 && encodeRun(encoder, program, run, count, input, uniforms, bindings, historyTexture,
                                           reads.motionImage, commandBuffer)) {
                    for (size_t i = 0; i < count; ++i) wrote(program.executionSteps[run[i]], -1);
                    index = run[count - 1];
                    drew = true;
                    continue;
                }
            } catch (const std::logic_error&) {
                return false;
            }
        }
        CraftFrameUniforms passUniforms = uniforms;
        passUniforms.pass = {uint32_t(step.nodeIndex), input ? 1u : 0u, 0u, 0u};
        const auto& output = textures[size_t(step.outputResourceSlot)];
        const bool transparent = sourceWithoutPicture(step, program, bindings);
        const int groundOutline = image && image->sourceResourceSlot >= 0 &&
                                      size_t(image->sourceResourceSlot) < groundOutlines.size()
                                  ? groundOutlines[size_t(image->sourceResourceSlot)]
                                  : -1;
        if (groundOutline >= 0 && encoder.outlinesInput(step.kind)) passUniforms.pass[2] = uint32_t(groundOutline) + 1;
        wrote(step, !input && encoder.outlined(step.kind) ? step.nodeIndex : -1);
        if (transparent && input) {
            if (input != output) {
                try {
                    auto blit = commandBuffer.makeBlitCommandEncoder(encoder.passLabel(step.kind));
                    blit.copyTextureToTexture(input, 0, {}, {output->width(), output->height(), 1}, output, 0, {});
                    blit.endEncoding();
                } catch (const std::logic_error&) {
                    return false;
                }
            }
            drew = true;
            continue;
        }

        // A gated or outlined pass starts from its input (or the cleared
        // ground, which is what the pass draws of an absent input) and shades
        // only where its gate finds, or within the outline where its vertex
        // stage finds, that the node may change it.
        const bool outlined = !transparent && encoder.outlined(step.kind);
        const auto& gate = transparent || outlined ? noPipeline : encoder.gatePipeline(step.kind);
        const bool withinOutline = passUniforms.pass[2] != 0;
        const bool keepsInput = gate || outlined || withinOutline;
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = output;
        // A pass that shades every pixel needs no clear first: it would be one
        // more write of the whole image.
        pass.colorAttachments[0].loadAction = keepsInput && input ? gpu::LoadAction::load
                                              : keepsInput || transparent ? gpu::LoadAction::clear
                                                                          : gpu::LoadAction::dontCare;
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        pass.colorAttachments[0].clearColor = {clearRed, clearGreen, clearBlue, 1.0};
        if (gate) pass.depthAttachment.texture = encoder.gateDepth();
        if (gate && withinOutline) {   // the gate marks within the outline alone
            pass.depthAttachment.loadAction = gpu::LoadAction::clear;
            pass.depthAttachment.clearDepth = 0.0;
        }
        try {
            if (keepsInput && input && input != output) {
                auto blit = commandBuffer.makeBlitCommandEncoder(encoder.passLabel(step.kind));
                blit.copyTextureToTexture(input, 0, {}, {output->width(), output->height(), 1}, output, 0, {});
                blit.endEncoding();
            }
            auto render = commandBuffer.makeRenderCommandEncoder(pass, encoder.passLabel(step.kind));
            if (transparent) {   // the cleared ground is what the pass would draw
                render.endEncoding();
                drew = true;
                continue;
            }
            bindShared(render, passUniforms, bindings, historyTexture);
            render.setTexture(input ? input : bindings.emptyTexture, fragmentBinding(6));
            for (size_t f = 1; f < 4; ++f) render.setTexture(fieldTexture(bindings, f), fragmentBinding(uint32_t(6 + f)));
            bindSamplers(render, bindings, 10);
            if (reads.motionImage) bindMotionImage(render, encoder, bindings);
            if (gate) {
                render.setRenderPipelineState(gate);
                render.setDepthStencilState(encoder.gateMarks());
                render.drawPrimitives(gpu::PrimitiveType::triangle, 0, encoder.vertexCount(step.kind));
                render.setDepthStencilState(encoder.gatedDraw());
            }
            CraftGraphPassEncoder::PassInputs passReads = reads;
            if (step.nodeIndex >= 0 && size_t(step.nodeIndex) < program.nodes.size())
                passReads.mediaSlot = program.nodes[size_t(step.nodeIndex)].header[3];
            render.setRenderPipelineState(encoder.pipeline(step.kind, passReads));
            render.drawPrimitives(gpu::PrimitiveType::triangle, 0, encoder.vertexCount(step.kind));
            render.endEncoding();
        } catch (const std::logic_error&) {
            return false;
        }
        drew = true;
    }

    const auto& final = program.finalImageResourceSlot;
    if (!drew || !final || *final < 0 || size_t(*final) >= textures.size()) return false;
    try {
        auto blit = commandBuffer.makeBlitCommandEncoder("Craft Graph Final Copy");
        blit.copyTextureToTexture(textures[size_t(*final)], 0, {}, {target->width(), target->height(), 1}, target, 0, {});
        blit.endEncoding();
    } catch (const std::logic_error&) {
        return false;
    }
    return true;
}

void drawMainPass(gpu::RenderCommandEncoder& encoder, const CraftMainPipelines& pipelines,
                  const CraftFrameUniforms& uniforms, const CraftFrameBindings& bindings, const CraftHistory& history,
                  uint32_t width, uint32_t height)
{
    const bool swirls = fieldTexture(bindings, 0) != bindings.emptyTexture;
    encoder.setRenderPipelineState(swirls || !pipelines.still ? pipelines.swirling : pipelines.still);
    CraftFrameUniforms mainUniforms = uniforms;
    mainUniforms.pass = {0, 0, 0, 0};
    bindShared(encoder, mainUniforms, bindings, historyUsable(history, width, height) ? history.texture : nullptr);
    bindSamplers(encoder, bindings, 6);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
}

void encodeMainPass(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                    const CraftMainPipelines& pipelines, const CraftFrameUniforms& uniforms,
                    const CraftFrameBindings& bindings, const CraftHistory& history, const char* label)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // The pass covers every pixel: a clear first would be one more write of the whole image.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto render = commandBuffer.makeRenderCommandEncoder(pass, label);
    drawMainPass(render, pipelines, uniforms, bindings, history, target->width(), target->height());
    render.endEncoding();
}

bool keepFinalImageAsHistory(CraftGraphPassEncoder& encoder, const CompiledCraftProgram& program,
                             CraftHistory& history, const gpu::Texture& target)
{
    const auto& final = program.finalImageResourceSlot;
    if (!final || *final < 0 || size_t(*final) >= encoder.textures().size() || !history.texture ||
        history.texture->width() != target.width() || history.texture->height() != target.height())
        return false;
    const auto kept = encoder.textures()[size_t(*final)];
    auto traded = encoder.tradeSlot(size_t(*final), history.texture);
    if (traded != kept) return false;   // the history image could not stand in for the slot
    history.texture = std::move(traded);
    history.valid = true;
    return true;
}

void encodeFrameTail(gpu::Device& device, const std::shared_ptr<gpu::Texture>& target, CraftHistory& history,
                     gpu::CommandBuffer& commandBuffer)
{
    const uint32_t w = std::max(target->width(), 1u), h = std::max(target->height(), 1u);
    if (!history.texture || history.texture->width() != w || history.texture->height() != h) {
        try {
            history.texture = device.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                "Craft History"));
        } catch (const std::exception&) {
            history.texture.reset();
        }
        history.valid = false;
        if (!history.texture) return;
    }
    try {
        auto blit = commandBuffer.makeBlitCommandEncoder("Craft History Copy");
        blit.copyTextureToTexture(target, 0, {}, {w, h, 1}, history.texture, 0, {});
        blit.endEncoding();
    } catch (const std::logic_error&) {
        return;
    }
    history.valid = true;
}

} // namespace velorama::craftGraphFrame
