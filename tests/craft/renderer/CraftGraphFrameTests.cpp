// The frame rules on the recording device: the program buffers (load limits,
// random states, mapping smoothing, counts that disagree, rotation through
// the pool) and the graph passes (intermediate images, which steps draw,
// their uniforms and bindings, the final copy or the main pass, history).

#include "craft/renderer/CraftGraphFrame.h"

#include "CraftRendererTestSupport.h"
#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "rendering/VramaShaderCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace velorama {
namespace {

using namespace testing;
using gpu::fragmentBinding;

CraftGPUMapping mappingBufferRecord(const gpu::Buffer& buffer, size_t i)
{
    CraftGPUMapping record;
    std::memcpy(&record, static_cast<const std::byte*>(buffer.contents()) + i * sizeof record, sizeof record);
    return record;
}

// The labels of a frame's passes but its last two (the final and history copies).
std::vector<std::string> labelsBeforeTheCopies(const gpu::CommandBuffer& commands)
{
    auto labels = passLabels(commands);
    labels.resize(labels.size() >= 2 ? labels.size() - 2 : 0);
    return labels;
}

class CraftGraphFrameTest : public ::testing::Test {
protected:
    CraftGraphFrameTest()
    {
        encoder = CraftGraphPassEncoder::make(device, &cache);
        fields = CraftPhysicsFieldBank::make(device, &cache);
        mainPipeline = craftGraphFrame::makeMainPipelines(device, cache);
        bindings.buffers = &buffers;
        bindings.fields = fields.get();
        bindings.emptyTexture = craftGraphFrame::makeEmptyTexture(device);
        bindings.sampler = craftGraphFrame::makeSampler(device);
    }

    std::shared_ptr<gpu::Texture> target(uint32_t width, uint32_t height)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "target"));
    }

    // One frame: passes, the main pass when the graph left no picture, the tail.
    std::shared_ptr<gpu::CommandBuffer> frame(const CompiledCraftProgram& program,
                                              const std::shared_ptr<gpu::Texture>& into, bool* copied = nullptr)
    {
        auto commands = queue->makeCommandBuffer();
        EXPECT_TRUE(buffers.rotate(*commands));
        const bool final = craftGraphFrame::encodeGraphPasses(*encoder, program, uniforms, bindings, history, into, *commands);
        if (!final) {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = into;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            auto render = commands->makeRenderCommandEncoder(pass, "main");
            craftGraphFrame::drawMainPass(render, mainPipeline, uniforms, bindings, history, into->width(), into->height());
            render.endEncoding();
        }
        craftGraphFrame::encodeFrameTail(device, into, history, *commands);
        if (copied) *copied = final;
        return commands;
    }

    // Three image steps into slots 0, 1, 2, each reading the one before.
    static CompiledCraftProgram chain(int imageCount, std::optional<int> finalSlot)
    {
        CompiledCraftProgram program;
        program.nodes.resize(3);
        program.nodeIDs = {Uuid::random(), Uuid::random(), Uuid::random()};
        program.imageResourceCount = imageCount;
        program.finalImageResourceSlot = finalSlot;
        const CraftNodeKind kinds[] = {CraftNodeKind::particleEmitter, CraftNodeKind::bloom, CraftNodeKind::colorGrade};
        for (int i = 0; i < 3; ++i) {
            CraftExecutionStep step;
            step.nodeIndex = i;
            step.kind = kinds[i];
            step.outputKind = CraftExecutionResourceKind::image;
            step.outputResourceSlot = i;
            if (i > 0) step.inputs.push_back({i - 1, i - 1, "image"});
            program.executionSteps.push_back(step);
        }
        return program;
    }

    gpu::RecordingDevice device;
    VramaShaderCache cache;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("craft");
    CraftProgramBuffers buffers{device};
    std::unique_ptr<CraftGraphPassEncoder> encoder;
    std::unique_ptr<CraftPhysicsFieldBank> fields;
    CraftMainPipelines mainPipeline;
    CraftFrameBindings bindings;
    CraftFrameUniforms uniforms;
    CraftHistory history;
};

TEST_F(CraftGraphFrameTest, ProgramsBeyondTheBuffersAreRefusedAndNothingIsCopied)
{
    auto program = compiled(craftDocument({CraftNodeKind::particleEmitter, CraftNodeKind::bloom}));
    ASSERT_TRUE(buffers.load(program, fields.get()));
    const auto before = std::vector<std::byte>(static_cast<std::byte*>(buffers.nodeBuffer()->contents()),
                                               static_cast<std::byte*>(buffers.nodeBuffer()->contents()) + 10240);

    auto tooManyNodes = program;
    tooManyNodes.nodes.assign(65, program.nodes[1]);
    auto tooManyMappings = program;
    tooManyMappings.mappings.resize(129);
    tooManyMappings.authoredMappings.resize(129);
    auto tooManyRoutes = program;
    tooManyRoutes.connections.resize(129);
    for (const auto* refused : {&tooManyNodes, &tooManyMappings, &tooManyRoutes}) {
        EXPECT_FALSE(buffers.load(*refused, fields.get()));
        EXPECT_EQ(std::memcmp(buffers.nodeBuffer()->contents(), before.data(), before.size()), 0);
        EXPECT_EQ(buffers.runtimeMappings().size(), program.mappings.size());
    }
    EXPECT_FALSE(buffers.writeNodes(tooManyNodes.nodes));
    EXPECT_EQ(std::memcmp(buffers.nodeBuffer()->contents(), before.data(), before.size()), 0);
}

TEST_F(CraftGraphFrameTest, MappingsSmoothTowardTheirSourceFromSeededOrHashedRandomStates)
{
    CraftDocument document = craftDocument({CraftNodeKind::particleEmitter});
    const Uuid node = document.nodes[0].id;
    auto instant = CraftMusicalMapping::make(CraftMusicalSource::bass, node, "amount", 1, 0);
    instant.attackSeconds = 0;
    instant.randomSeed = 42;
    auto gentle = CraftMusicalMapping::make(CraftMusicalSource::bass, node, "size", 1, 0);
    gentle.attackSeconds = 0.1;
    document.choreography.mappings = {instant, gentle};
    const auto program = compiled(document);
    ASSERT_EQ(program.mappings.size(), 2u);
    ASSERT_TRUE(buffers.load(program, fields.get()));

    std::string upper = gentle.id.toString();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    EXPECT_EQ(buffers.randomStates(), (std::vector<uint64_t>{42, fnv1a64(0x14650FB0739D0383ull, upper)}));

    CraftAuditionSnapshot loud;
    loud.bass = 1;
    buffers.updateMappings(program, loud, 1.0 / 60.0, 2.0);
    EXPECT_FLOAT_EQ(buffers.smoothedValues()[0], 1.0f);
    EXPECT_NEAR(buffers.smoothedValues()[1], 1.0 - std::exp(-1.0 / 6.0), 1e-6);
    EXPECT_NEAR(buffers.smoothedValues()[1], 0.1535, 1e-4);
    EXPECT_NEAR(mappingBufferRecord(*buffers.mappingBuffer(), 1).envelope[3], 0.1535f, 1e-4);
    EXPECT_EQ(mappingBufferRecord(*buffers.mappingBuffer(), 1).sourceNodeParameter, program.mappings[1].sourceNodeParameter);

    // A program whose mapping count differs leaves the buffer as it was.
    auto other = program;
    other.mappings.push_back(other.mappings[0]);
    other.authoredMappings.push_back(other.authoredMappings[0]);
    CraftAuditionSnapshot quiet;
    buffers.updateMappings(other, quiet, 1.0 / 60.0, 3.0);
    EXPECT_NEAR(mappingBufferRecord(*buffers.mappingBuffer(), 1).envelope[3], 0.1535f, 1e-4);
    EXPECT_FLOAT_EQ(mappingBufferRecord(*buffers.mappingBuffer(), 0).envelope[3], 1.0f);

    // Rotation hands the frame fresh buffers that carry the contents along.
    auto commands = queue->makeCommandBuffer();
    const auto old = buffers.mappingBuffer();
    ASSERT_TRUE(buffers.rotate(*commands));
    EXPECT_NE(buffers.mappingBuffer(), old);
    EXPECT_NEAR(mappingBufferRecord(*buffers.mappingBuffer(), 1).envelope[3], 0.1535f, 1e-4);
}

// A source step whose slot shows nothing lays a fully transparent layer: its
// image is its input, copied (or, as the first step, the cleared ground)
// without running its shader; with a picture in the slot it draws over its
// box, on a copy of its input.
TEST_F(CraftGraphFrameTest, SourceStepsWithoutAPictureKeepTheirInput)
{
    ASSERT_TRUE(encoder);
    CompiledCraftProgram program = chain(3, 2);
    const CraftNodeKind kinds[] = {CraftNodeKind::media, CraftNodeKind::text, CraftNodeKind::builtInVisual};
    for (int i = 0; i < 3; ++i) {
        program.executionSteps[size_t(i)].kind = kinds[i];
        program.nodes[size_t(i)].header[3] = uint32_t(i + 1);   // slots 1, 2 and 3
    }
    program.nodes[2].header[3] = 0;   // the world has no slot
    ASSERT_TRUE(buffers.load(program, fields.get()));
    const auto into = target(64, 36);
    // Per step: "draw", "ground" (a cleared pass without a draw) or "copy <from> <to>".
    auto steps = [&] {
        auto commands = frame(program, into);
        const auto& textures = encoder->textures();
        auto slotOf = [&](const gpu::Texture* t) {
            for (size_t k = 0; k < textures.size(); ++k)
                if (textures[k].get() == t) return std::to_string(k);
            return std::string("?");
        };
        std::vector<std::string> seen;
        for (const auto& pass : commands->passes()) {
            size_t step = 0;
            while (step < 3 && pass.label != "Craft Graph · " + craftNodeKind::displayName(kinds[step])) ++step;
            if (step == 3) break;   // the final copy
            if (pass.kind == gpu::PassKind::blit) {
                const auto& copy = std::get<gpu::command::CopyTextureToTexture>(pass.commands.front());
                seen.push_back("copy " + slotOf(copy.source) + " " + slotOf(copy.destination));
            } else {
                const bool draws = std::any_of(pass.commands.begin(), pass.commands.end(), [](const auto& c) {
                    return std::holds_alternative<gpu::command::Draw>(c);
                });
                EXPECT_EQ(pass.renderPass.colorAttachments[0].texture, textures[step]);
                EXPECT_EQ(pass.renderPass.colorAttachments[0].loadAction,
                          step > 0 ? gpu::LoadAction::load : gpu::LoadAction::clear);
                seen.push_back(draws ? "draw" : "ground");
            }
        }
        return seen;
    };
    EXPECT_EQ(steps(), (std::vector<std::string>{"ground", "copy 0 1", "copy 1 2"}));
    bindings.media[0] = target(8, 8);
    bindings.media[1] = bindings.emptyTexture;
    EXPECT_EQ(steps(), (std::vector<std::string>{"draw", "copy 0 1", "copy 1 2"}));
    bindings.media[1] = target(8, 8);
    bindings.media[2] = target(8, 8);
    EXPECT_EQ(steps(), (std::vector<std::string>{"draw", "copy 0 1", "draw", "copy 1 2"}));
}

TEST_F(CraftGraphFrameTest, EveryImageStepDrawsWithItsNodeInputAndBindingsThenTheFinalSlotIsCopied)
{
    ASSERT_TRUE(encoder);
    const auto program = chain(3, 2);
    ASSERT_TRUE(buffers.load(program, fields.get()));
    const auto into = target(64, 36);
    bool copied = false;
    auto commands = frame(program, into, &copied);
    EXPECT_TRUE(copied);
    // The bloom's pass starts from a copy of its input (its gate, below).
    const std::string bloom = "Craft Graph · " + craftNodeKind::displayName(CraftNodeKind::bloom);
    EXPECT_EQ(passLabels(*commands),
              (std::vector<std::string>{"Craft Graph · " + craftNodeKind::displayName(CraftNodeKind::particleEmitter),
                                        bloom, bloom,
                                        "Craft Graph · " + craftNodeKind::displayName(CraftNodeKind::colorGrade),
                                        "Craft Graph Final Copy", "Craft History Copy"}));
    const auto& textures = encoder->textures();
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[2]->label(), "Craft Graph Image 2");
    const size_t renderPasses[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        const auto& pass = commands->passes()[renderPasses[i]];
        ASSERT_EQ(pass.kind, gpu::PassKind::render);
        const auto u = *bytesAt<CraftFrameUniforms>(*commands, pass, fragmentBinding(0));
        // The bloom is handed the emitter that drew its input on the ground.
        EXPECT_EQ(u.pass, (CraftU32x4{uint32_t(i), i > 0 ? 1u : 0u, i == 1 ? 1u : 0u, 0}));
        EXPECT_EQ(pass.renderPass.colorAttachments[0].texture, textures[size_t(i)]);
        EXPECT_EQ(pass.renderPass.colorAttachments[0].clearColor.blue, 0.008);
        EXPECT_EQ(textureAt(pass, fragmentBinding(6)), i > 0 ? textures[size_t(i) - 1].get() : bindings.emptyTexture.get());
        for (uint32_t slot : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u})
            EXPECT_EQ(textureAt(pass, fragmentBinding(slot)), bindings.emptyTexture.get()) << slot;
    }
    const auto copy = std::get<gpu::command::CopyTextureToTexture>(commands->passes()[4].commands.front());
    EXPECT_EQ(copy.source, textures[2].get());
    EXPECT_EQ(copy.destination, into.get());
    commands->commit();
    EXPECT_EQ(device.passes().size(), 6u);
}

// The emitter's and the bloom's passes shade only where their gate marks that
// the node may change the input: the gate draws into the depth first, the
// node's own draw follows behind a depth test, and the rest of the image is
// the input, copied in before (or, without an input, the cleared ground).
// Other kinds draw once, without depth, over every pixel.
TEST_F(CraftGraphFrameTest, GatedKindsMarkWhereTheyMayDrawAndKeepTheirInputElsewhere)
{
    ASSERT_TRUE(encoder);
    const auto program = chain(3, 2);
    ASSERT_TRUE(buffers.load(program, fields.get()));
    auto commands = frame(program, target(64, 36));
    const auto& passes = commands->passes();
    ASSERT_GE(passes.size(), 4u);
    const auto& textures = encoder->textures();
    ASSERT_TRUE(encoder->gateDepth());
    EXPECT_EQ(encoder->gateDepth()->width(), 64u);

    const auto& inputCopy = passes[1];
    ASSERT_EQ(inputCopy.kind, gpu::PassKind::blit);
    const auto copy = std::get<gpu::command::CopyTextureToTexture>(inputCopy.commands.front());
    EXPECT_EQ(copy.source, textures[0].get());
    EXPECT_EQ(copy.destination, textures[1].get());

    struct Expected {
        size_t pass;
        CraftNodeKind kind;
        gpu::LoadAction load;
    };
    for (const auto& e : {Expected{2, CraftNodeKind::bloom, gpu::LoadAction::load}}) {
        SCOPED_TRACE(craftNodeKind::displayName(e.kind));
        const auto& pass = passes[e.pass];
        EXPECT_EQ(pass.renderPass.colorAttachments[0].loadAction, e.load);
        EXPECT_EQ(pass.renderPass.depthAttachment.texture, encoder->gateDepth());
        std::vector<const gpu::RenderPipelineState*> pipelines;
        std::vector<const gpu::DepthStencilState*> depths;
        const gpu::RenderPipelineState* pipeline = nullptr;
        const gpu::DepthStencilState* depth = nullptr;
        for (const auto& c : pass.commands) {
            if (const auto* p = std::get_if<gpu::command::SetRenderPipeline>(&c)) pipeline = p->pipeline;
            if (const auto* d = std::get_if<gpu::command::SetDepthStencil>(&c)) depth = d->state;
            if (std::holds_alternative<gpu::command::Draw>(c)) {
                pipelines.push_back(pipeline);
                depths.push_back(depth);
            }
        }
        ASSERT_EQ(pipelines.size(), 2u);
        EXPECT_EQ(pipelines[0], encoder->gatePipeline(e.kind).get());
        EXPECT_EQ(depths[0], encoder->gateMarks().get());
        EXPECT_EQ(depths[1], encoder->gatedDraw().get());
        EXPECT_NE(pipelines[1], pipelines[0]);
        EXPECT_EQ(encoder->gateMarks()->descriptor().depthCompareFunction, gpu::CompareFunction::always);
        EXPECT_TRUE(encoder->gateMarks()->descriptor().depthWriteEnabled);
        EXPECT_EQ(encoder->gatedDraw()->descriptor().depthCompareFunction, gpu::CompareFunction::less);
    }
    // The emitter draws over the outline of its cloud instead, on the cleared
    // ground (it has no input), without a gate.
    const auto& emitter = passes[0];
    EXPECT_TRUE(encoder->outlined(CraftNodeKind::particleEmitter));
    EXPECT_EQ(emitter.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    EXPECT_FALSE(emitter.renderPass.depthAttachment.texture);
    std::vector<uint32_t> counts;
    for (const auto& c : emitter.commands)
        if (const auto* draw = std::get_if<gpu::command::Draw>(&c)) counts.push_back(draw->vertexCount);
    EXPECT_EQ(counts, std::vector<uint32_t>{CraftGraphPassEncoder::outlineVertexCount(CraftNodeKind::particleEmitter)});
    EXPECT_FALSE(encoder->outlined(CraftNodeKind::bloom));

    const auto& grade = passes[3];
    EXPECT_FALSE(grade.renderPass.depthAttachment.texture);
    // It shades every pixel, so nothing is cleared first.
    EXPECT_EQ(grade.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::dontCare);
    EXPECT_EQ(std::count_if(grade.commands.begin(), grade.commands.end(),
                            [](const auto& c) { return std::holds_alternative<gpu::command::Draw>(c); }),
              1);
    EXPECT_FALSE(encoder->gatePipeline(CraftNodeKind::colorGrade));
}

// A bloom whose input an emitter or a source drew on the ground over its
// outline (its pass had no input, and nothing drew that slot since) is
// handed that node (vector 6 z = node + 1) to draw over its outline, and its
// gate's depth is cleared to unmarked first; after any other step it is
// handed none.
TEST_F(CraftGraphFrameTest, ABloomOverAnOutlineOnTheGroundIsHandedItsNode)
{
    ASSERT_TRUE(encoder);
    using K = CraftNodeKind;
    struct Case {
        std::array<K, 3> kinds;
        uint32_t box;
    };
    const Case cases[] = {
        {{K::media, K::bloom, K::colorGrade}, 1},
        {{K::colorGrade, K::text, K::bloom}, 0},   // the source drew over an input
        {{K::particleEmitter, K::bloom, K::colorGrade}, 1},
        {{K::sdfGeometry, K::bloom, K::colorGrade}, 0},   // drawn over the whole picture
        {{K::builtInVisual, K::camera, K::bloom}, 0},   // another step drew the slot since
    };
    bindings.media[0] = target(8, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(craftNodeKind::displayName(c.kinds[0]) + ", " + craftNodeKind::displayName(c.kinds[1]));
        CompiledCraftProgram program = chain(3, 2);
        for (size_t i = 0; i < 3; ++i) {
            program.executionSteps[i].kind = c.kinds[i];
            program.nodes[i].header[0] = uint32_t(c.kinds[i]);
            program.nodes[i].header[3] = 1;
        }
        ASSERT_TRUE(buffers.load(program, fields.get()));
        auto commands = frame(program, target(64, 36));
        const auto& passes = commands->passes();
        const auto bloom = std::find_if(passes.begin(), passes.end(), [](const auto& pass) {
            return pass.kind == gpu::PassKind::render && pass.label == "Craft Graph · " + craftNodeKind::displayName(K::bloom);
        });
        ASSERT_NE(bloom, passes.end());
        EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, *bloom, fragmentBinding(0))->pass[2], c.box);
        EXPECT_EQ(bloom->renderPass.colorAttachments[0].loadAction, gpu::LoadAction::load);
        EXPECT_EQ(bloom->renderPass.depthAttachment.texture, encoder->gateDepth());
        if (c.box) {
            EXPECT_EQ(bloom->renderPass.depthAttachment.loadAction, gpu::LoadAction::clear);
            EXPECT_EQ(bloom->renderPass.depthAttachment.clearDepth, 0.0);
        }
        for (const auto& command : bloom->commands) {
            if (const auto* draw = std::get_if<gpu::command::Draw>(&command)) {
                EXPECT_EQ(draw->vertexCount, CraftGraphPassEncoder::outlineVertexCount(K::particleEmitter));
            }
        }
    }
}

// When more than one pass moves its pixels (emitters, geometry) by more than
// one field or force field, the frame draws their motion once into the motion
// image before the passes, and those passes read it (slot 10); otherwise
// every pass works its motion out itself.
TEST_F(CraftGraphFrameTest, SeveralMovingPassesShareAMotionImageDrawnFirst)
{
    ASSERT_TRUE(encoder);
    struct Case {
        const char* name;
        CraftNodeKind second;
        int forceFields;
        bool shared;
    };
    for (const auto& c : {Case{"two movers, two forces", CraftNodeKind::ribbonEmitter, 2, true},
                          Case{"two movers, one force", CraftNodeKind::sdfGeometry, 1, false},
                          Case{"one mover, two forces", CraftNodeKind::colorGrade, 2, false}}) {
        SCOPED_TRACE(c.name);
        auto program = chain(3, 2);
        program.executionSteps[1].kind = c.second;
        program.nodes.resize(3 + size_t(c.forceFields));
        for (size_t i = 3; i < program.nodes.size(); ++i) program.nodes[i].header[0] = uint32_t(CraftNodeKind::forceField);
        program.nodeIDs.resize(program.nodes.size());
        ASSERT_TRUE(buffers.load(program, fields.get()));
        auto commands = frame(program, target(64, 36));
        const auto labels = passLabels(*commands);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels[0] == "Craft Graph Motion", c.shared);
        if (!c.shared) continue;
        ASSERT_TRUE(encoder->motionImage());
        EXPECT_EQ(commands->passes()[0].renderPass.colorAttachments[0].texture, encoder->motionImage());
        EXPECT_EQ(encoder->motionImage()->pixelFormat(), gpu::PixelFormat::rg32Float);
        // Half the picture's size, read filtered.
        EXPECT_EQ(encoder->motionImage()->width(), 32u);
        EXPECT_EQ(encoder->motionImage()->height(), 18u);
        for (size_t i = 1; i < commands->passes().size(); ++i) {
            const auto& pass = commands->passes()[i];
            if (pass.kind != gpu::PassKind::render || pass.label.rfind("Craft Graph · ", 0) != 0) continue;
            EXPECT_EQ(textureAt(pass, fragmentBinding(10)), encoder->motionImage().get()) << pass.label;
            EXPECT_TRUE(samplerAt(pass, fragmentBinding(10))) << pass.label;
        }
    }
}

// Consecutive effects (or layers) each reading the one before draw as one
// pass: its uniforms name the first node and pack every node of the run
// (eight bits each, 255 for none), it reads the run's input and writes the
// last step's slot, or, when that slot is the one it reads, the run image,
// which then takes that slot's place. A step whose picture another step also
// reads ends its run; a gated or source kind draws its own pass.
TEST_F(CraftGraphFrameTest, ConsecutiveEffectsDrawAsOnePassIntoTheirLastSlot)
{
    ASSERT_TRUE(encoder);
    using K = CraftNodeKind;
    struct Step {
        K kind;
        int slot;
        std::vector<int> reads;   // nodes whose picture the step reads, the first on "image"
    };
    auto program = [](const std::vector<Step>& steps) {
        CompiledCraftProgram p;
        p.nodes.resize(steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            p.nodeIDs.push_back(Uuid::random());
            p.nodes[i].header[0] = uint32_t(steps[i].kind);
            CraftExecutionStep step;
            step.nodeIndex = int(i);
            step.kind = steps[i].kind;
            step.outputKind = CraftExecutionResourceKind::image;
            step.outputResourceSlot = steps[i].slot;
            for (size_t r = 0; r < steps[i].reads.size(); ++r)
                step.inputs.push_back({steps[i].reads[r], steps[size_t(steps[i].reads[r])].slot, r ? "mask" : "image"});
            p.executionSteps.push_back(step);
            p.imageResourceCount = std::max(p.imageResourceCount, steps[i].slot + 1);
            p.finalImageResourceSlot = steps[i].slot;
        }
        return p;
    };
    const std::string effects = "Craft Graph · Effects", layers = "Craft Graph · Layers";
    const std::string emitter = "Craft Graph · " + craftNodeKind::displayName(K::particleEmitter);
    const std::string bloom = "Craft Graph · " + craftNodeKind::displayName(K::bloom);
    const std::string grade = "Craft Graph · " + craftNodeKind::displayName(K::colorGrade);
    const std::string ribbons = "Craft Graph · " + craftNodeKind::displayName(K::ribbonEmitter);
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> labels;   // the passes before the final copy
        CraftU32x4 runUniforms;
        bool intoRunImage;
    };
    const std::vector<Case> cases = {
        {"three effects into another slot",
         {{K::particleEmitter, 0, {}}, {K::camera, 1, {0}}, {K::colorGrade, 0, {1}}, {K::feedback, 1, {2}}},
         {emitter, effects}, {1, 1, 0xFF030201u, 0xFFFFFFFFu}, false},
        {"two effects back into the slot they read",
         {{K::particleEmitter, 0, {}}, {K::camera, 1, {0}}, {K::chromaticSplit, 0, {1}}},
         {emitter, effects}, {1, 1, 0xFFFF0201u, 0xFFFFFFFFu}, true},
        {"seven effects: six in one pass",
         {{K::particleEmitter, 0, {}}, {K::colorGrade, 1, {0}}, {K::colorGrade, 0, {1}}, {K::colorGrade, 1, {2}},
          {K::colorGrade, 0, {3}}, {K::colorGrade, 1, {4}}, {K::colorGrade, 0, {5}}, {K::colorGrade, 1, {6}}},
         {emitter, effects, grade}, {1, 1, 0x04030201u, 0xFFFF0605u}, false},
        {"a picture read twice ends the run",
         {{K::particleEmitter, 0, {}}, {K::colorGrade, 1, {0}}, {K::camera, 2, {1}}, {K::feedback, 0, {2, 1}}},
         {emitter, grade, effects}, {2, 1, 0xFFFF0302u, 0xFFFFFFFFu}, false},
        {"a bloom between effects",
         {{K::particleEmitter, 0, {}}, {K::colorGrade, 1, {0}}, {K::bloom, 0, {1}}, {K::colorGrade, 1, {2}}},
         {emitter, grade, bloom, bloom, grade}, {}, false},
        {"layers without motion",
         {{K::particleEmitter, 0, {}}, {K::ribbonEmitter, 1, {0}}, {K::sdfGeometry, 0, {1}}, {K::ribbonEmitter, 1, {2}}},
         {emitter, layers}, {1, 1, 0xFF030201u, 0xFFFFFFFFu}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoder = CraftGraphPassEncoder::make(device, &cache);
        const auto p = program(c.steps);
        ASSERT_TRUE(buffers.load(p, fields.get()));
        auto commands = frame(p, target(64, 36));
        EXPECT_EQ(labelsBeforeTheCopies(*commands), c.labels);
        const auto& textures = encoder->textures();
        const auto lastSlot = size_t(c.steps.back().slot);
        for (const auto& pass : commands->passes()) {
            if (pass.label != effects && pass.label != layers) continue;
            EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, pass, fragmentBinding(0))->pass, c.runUniforms);
            EXPECT_EQ(pass.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::dontCare);
            if (&pass != &commands->passes()[commands->passes().size() - 3]) continue;   // the last run
            // The run's picture is in its last slot, where the final copy finds it.
            EXPECT_EQ(pass.renderPass.colorAttachments[0].texture, textures[lastSlot]);
            EXPECT_EQ(textures[lastSlot]->label() == "Craft Graph Run", c.intoRunImage);
        }
        const auto& copy = commands->passes()[commands->passes().size() - 2];
        EXPECT_EQ(std::get<gpu::command::CopyTextureToTexture>(copy.commands.front()).source, textures[lastSlot].get());
    }
}

// Consecutive particle emitters each reading the one before draw as one pass
// that starts from a copy of the run's input and shades behind one gate marking
// where any of their clouds may reach; an emitter without an input draws its
// own pass, and a ribbon after them draws its own too.
TEST_F(CraftGraphFrameTest, ConsecutiveParticleEmittersDrawAsOneGatedPass)
{
    ASSERT_TRUE(encoder);
    using K = CraftNodeKind;
    const std::string emitter = "Craft Graph · " + craftNodeKind::displayName(K::particleEmitter);
    const std::string run = "Craft Graph · Particle Emitters";
    const std::string ribbons = "Craft Graph · " + craftNodeKind::displayName(K::ribbonEmitter);
    struct Case {
        const char* name;
        std::vector<K> kinds;              // each reads the one before, in slots 0, 1, 0, ...
        std::vector<std::string> labels;   // the passes before the final copy
        uint32_t packed;
    };
    const std::vector<Case> cases = {
        {"four emitters", {K::particleEmitter, K::particleEmitter, K::particleEmitter, K::particleEmitter},
         {emitter, run, run}, 0xFF030201u},
        {"three emitters, then ribbons", {K::particleEmitter, K::particleEmitter, K::particleEmitter, K::ribbonEmitter},
         {emitter, run, run, ribbons}, 0xFFFF0201u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        encoder = CraftGraphPassEncoder::make(device, &cache);
        CompiledCraftProgram p;
        p.nodes.resize(c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            p.nodeIDs.push_back(Uuid::random());
            p.nodes[i].header[0] = uint32_t(c.kinds[i]);
            CraftExecutionStep step;
            step.nodeIndex = int(i);
            step.kind = c.kinds[i];
            step.outputKind = CraftExecutionResourceKind::image;
            step.outputResourceSlot = int(i % 2);
            if (i > 0) step.inputs.push_back({int(i) - 1, int((i - 1) % 2), "image"});
            p.executionSteps.push_back(step);
        }
        p.imageResourceCount = 2;
        p.finalImageResourceSlot = int((c.kinds.size() - 1) % 2);
        ASSERT_TRUE(buffers.load(p, fields.get()));
        auto commands = frame(p, target(64, 36));
        EXPECT_EQ(labelsBeforeTheCopies(*commands), c.labels);
        const auto& passes = commands->passes();
        ASSERT_GE(passes.size(), 3u);
        // The run reads slot 0 (the first emitter's picture) and starts from a
        // copy of it in the slot it ends in, or, when that is slot 0, in the
        // run image that then takes its place.
        const size_t count = c.kinds.size() - 1 - (c.kinds.back() == K::ribbonEmitter ? 1 : 0);
        const size_t lastSlot = count % 2;
        const auto& textures = encoder->textures();
        const auto copy = std::get<gpu::command::CopyTextureToTexture>(passes[1].commands.front());
        EXPECT_EQ(copy.source, lastSlot == 0 ? encoder->runImage().get() : textures[0].get());
        EXPECT_EQ(copy.destination, textures[lastSlot].get());
        const auto& pass = passes[2];
        EXPECT_EQ(pass.renderPass.colorAttachments[0].texture, textures[lastSlot]);
        EXPECT_EQ(pass.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::load);
        EXPECT_EQ(pass.renderPass.depthAttachment.texture, encoder->gateDepth());
        EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, pass, fragmentBinding(0))->pass,
                  (CraftU32x4{1, 1, c.packed, 0xFFFFFFFFu}));
        std::vector<std::pair<const gpu::RenderPipelineState*, const gpu::DepthStencilState*>> draws;
        const gpu::RenderPipelineState* pipeline = nullptr;
        const gpu::DepthStencilState* depth = nullptr;
        for (const auto& command : pass.commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) pipeline = set->pipeline;
            if (const auto* set = std::get_if<gpu::command::SetDepthStencil>(&command)) depth = set->state;
            if (std::holds_alternative<gpu::command::Draw>(command)) draws.emplace_back(pipeline, depth);
        }
        const std::vector<K> runKinds(count, K::particleEmitter);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].first, encoder->runGatePipeline(count).get());
        EXPECT_EQ(draws[0].second, encoder->gateMarks().get());
        EXPECT_EQ(draws[1].first, encoder->runPipeline(runKinds.data(), count).get());
        EXPECT_EQ(draws[1].second, encoder->gatedDraw().get());
    }
}

// The final image is kept as the history by trading images with the final
// slot: no copy of the target, the history is the image the final slot held
// and the slot takes the history's old image, which the next frame's final
// step draws into while its passes read the kept one. Without a history of
// the target's size, or a final slot, nothing is traded.
TEST_F(CraftGraphFrameTest, TheFinalImageIsKeptAsTheHistoryByTradingItOutOfTheSlots)
{
    ASSERT_TRUE(encoder);
    const auto program = chain(3, 2);
    ASSERT_TRUE(buffers.load(program, fields.get()));
    const auto into = target(64, 36);
    frame(program, into);   // makes the history image
    ASSERT_TRUE(history.texture);
    const auto oldHistory = history.texture;
    auto commands = queue->makeCommandBuffer();
    ASSERT_TRUE(buffers.rotate(*commands));
    ASSERT_TRUE(craftGraphFrame::encodeGraphPasses(*encoder, program, uniforms, bindings, history, into, *commands));
    const auto finalImage = encoder->textures()[2];
    ASSERT_TRUE(craftGraphFrame::keepFinalImageAsHistory(*encoder, program, history, *into));
    EXPECT_EQ(history.texture, finalImage);
    EXPECT_TRUE(history.valid);
    EXPECT_EQ(encoder->textures()[2], oldHistory);
    const auto labels = passLabels(*commands);   // no copy of the target into the history
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Craft History Copy"), 0);
    EXPECT_EQ(labels.back(), "Craft Graph Final Copy");

    auto next = frame(program, into);
    const auto& passes = next->passes();
    const auto grade = std::find_if(passes.begin(), passes.end(), [](const auto& p) {
        return p.label == "Craft Graph · " + craftNodeKind::displayName(CraftNodeKind::colorGrade);
    });
    ASSERT_NE(grade, passes.end());
    EXPECT_EQ(textureAt(*grade, fragmentBinding(4)), finalImage.get());
    EXPECT_EQ(grade->renderPass.colorAttachments[0].texture, oldHistory);

    CraftHistory smaller{target(32, 18), true};
    EXPECT_FALSE(craftGraphFrame::keepFinalImageAsHistory(*encoder, program, smaller, *into));
    auto noFinal = program;
    noFinal.finalImageResourceSlot.reset();
    EXPECT_FALSE(craftGraphFrame::keepFinalImageAsHistory(*encoder, noFinal, history, *into));
}

TEST_F(CraftGraphFrameTest, WithoutADrawableStepOrAValidFinalSlotTheMainPassDraws)
{
    const auto into = target(32, 18);
    struct Case {
        const char* name;
        CompiledCraftProgram program;
        size_t graphPasses;
    };
    auto noFinal = chain(3, 3);
    auto motionOnly = chain(3, 2);
    for (auto& step : motionOnly.executionSteps) step.outputKind = CraftExecutionResourceKind::motion;
    auto outOfRange = chain(3, 2);
    outOfRange.executionSteps[0].outputResourceSlot = -1;
    outOfRange.executionSteps[1].outputResourceSlot = 3;
    outOfRange.executionSteps[2].outputResourceSlot = 7;
    auto noSteps = chain(3, 0);
    noSteps.executionSteps.clear();
    // Three passes and the copy of the bloom's input.
    for (auto& c : {Case{"final slot 3 of 3", noFinal, 4}, Case{"motion steps", motionOnly, 0},
                    Case{"slots out of range", outOfRange, 0}, Case{"no steps", noSteps, 0}}) {
        SCOPED_TRACE(c.name);
        bool copied = true;
        auto commands = frame(c.program, into, &copied);
        EXPECT_FALSE(copied);
        const auto labels = passLabels(*commands);
        ASSERT_EQ(labels.size(), c.graphPasses + 2);
        EXPECT_EQ(labels[c.graphPasses], "main");
        const auto u = *bytesAt<CraftFrameUniforms>(*commands, commands->passes()[c.graphPasses], fragmentBinding(0));
        EXPECT_EQ(u.pass, (CraftU32x4{0, 0, 0, 0}));
    }

    // No image resources at all still gets one intermediate image.
    auto single = chain(0, 0);
    single.executionSteps.resize(1);
    bool copied = false;
    frame(single, into, &copied);
    EXPECT_TRUE(copied);
    EXPECT_EQ(encoder->textures().size(), 1u);
}

TEST_F(CraftGraphFrameTest, AnInputOnlyOnAMotionPortGivesTheEmptyImageAndFlagZero)
{
    auto program = chain(3, 2);
    program.executionSteps[1].inputs = {{0, 0, "motion"}};
    auto commands = frame(program, target(32, 18));
    const auto& pass = commands->passes()[1];
    EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, pass, fragmentBinding(0))->pass[1], 0u);
    EXPECT_EQ(textureAt(pass, fragmentBinding(6)), bindings.emptyTexture.get());
}

TEST_F(CraftGraphFrameTest, AResizeBindsTheEmptyHistoryForOneFrame)
{
    const auto program = chain(3, 2);
    auto historyBound = [&](const std::shared_ptr<gpu::Texture>& into) {
        auto commands = frame(program, into);
        return textureAt(commands->passes()[0], fragmentBinding(4)) != bindings.emptyTexture.get();
    };
    const auto small = target(32, 18), large = target(48, 27);
    EXPECT_FALSE(historyBound(small));   // nothing kept yet
    EXPECT_TRUE(historyBound(small));
    EXPECT_TRUE(historyBound(small));
    EXPECT_FALSE(historyBound(large));
    EXPECT_EQ(encoder->textures()[0]->width(), 48u);
    EXPECT_TRUE(historyBound(large));
    EXPECT_EQ(history.texture->width(), 48u);
}

} // namespace
} // namespace velorama
