// The motion field bank on the recording device: how many fields and at
// what size, when state is kept or reset, the fixed 120 Hz steps with their
// uniforms and images, the time steps it refuses, and fields that keep their
// positions when one cannot be made.

#include "craft/renderer/CraftPhysicsFieldBank.h"

#include "CraftRendererTestSupport.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/VramaShaderCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

using namespace testing;

class CraftPhysicsFieldBankTest : public ::testing::Test {
protected:
    CraftPhysicsFieldBankTest()
    {
        bank = CraftPhysicsFieldBank::make(device, &cache, [this](gpu::Device& d, const gpu::TextureDescriptor& t) {
            return ++made == failAt ? nullptr : d.makeTexture(t);
        });
    }

    std::shared_ptr<gpu::CommandBuffer> stepOnce(double dt, float elapsed = 1.0f)
    {
        auto commands = queue->makeCommandBuffer();
        CraftFrameUniforms uniforms;
        uniforms.time = {elapsed, float(dt), 1280, 720};
        bank->step(uniforms, nodes, mappings, *commands, dt);
        return commands;
    }

    gpu::RecordingDevice device;
    VramaShaderCache cache;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("fields");
    std::shared_ptr<gpu::Buffer> nodes = device.makeBuffer(10240, gpu::StorageMode::shared, nullptr, "nodes");
    std::shared_ptr<gpu::Buffer> mappings = device.makeBuffer(6144, gpu::StorageMode::shared, nullptr, "mappings");
    int made = 0;
    int failAt = -1;
    std::unique_ptr<CraftPhysicsFieldBank> bank;
};

TEST_F(CraftPhysicsFieldBankTest, TakesTheFirstFourFieldsAtAClampedResolution)
{
    ASSERT_TRUE(bank);
    struct Case {
        int fields;
        int64_t resolution;
        uint32_t width, height;
        size_t kept;
    };
    for (const Case& c : {Case{6, 1000, 768, 432, 4}, Case{1, 50, 96, 54, 1}, Case{2, 100, 100, 56, 2},
                          Case{3, 768, 768, 432, 3}}) {
        SCOPED_TRACE(c.resolution);
        bank->configure(fieldProgram(c.fields, c.resolution));
        ASSERT_EQ(bank->fields().size(), c.kept);
        EXPECT_EQ(bank->fieldNodeIndices().size(), c.kept);
        for (const auto& pair : bank->fields()) {
            ASSERT_TRUE(pair[0] && pair[1]);
            EXPECT_EQ(pair[0]->width(), c.width);
            EXPECT_EQ(pair[0]->height(), c.height);
            EXPECT_EQ(pair[1]->pixelFormat(), gpu::PixelFormat::rgba16Float);
        }
    }
}

// The economy tier's scale: a flow field or spring chain at that share of
// the asked resolution (never below 96), a fluid or flock at the asked one;
// every step is told the asked resolution. Back at full scale it starts over.
TEST_F(CraftPhysicsFieldBankTest, AScaleShrinksFlowsAndSpringsButNotFluidsOrFlocks)
{
    struct Case {
        int64_t resolution;
        double scale;
        int expected;
    };
    for (const Case& c : {Case{384, 0.5, 192}, Case{1000, 0.5, 384}, Case{150, 0.5, 96}, Case{50, 0.5, 96},
                          Case{384, 1.0, 384}, Case{384, 0.0, 384}, Case{384, 2.0, 384}, Case{384, double(NAN), 384}}) {
        SCOPED_TRACE(std::to_string(c.resolution) + " at " + std::to_string(c.scale));
        EXPECT_EQ(CraftPhysicsFieldBank::resolutionFor(c.resolution, c.scale), c.expected);
    }

    auto program = fieldProgram(4, 384);
    program.nodes[1].header[0] = uint32_t(CraftNodeKind::fluidField);
    program.nodes[2].header[0] = uint32_t(CraftNodeKind::springChain);
    program.nodes[3].header[0] = uint32_t(CraftNodeKind::flock);
    bank->configure(program, 0.5);
    ASSERT_EQ(bank->fields().size(), 4u);
    EXPECT_EQ(bank->resolution(), 192);
    const uint32_t widths[] = {192, 384, 192, 384};
    for (size_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(bank->fields()[f][0]->width(), widths[f]);
        EXPECT_EQ(bank->fields()[f][1]->height(), uint32_t(CraftPhysicsFieldBank::heightFor(int(widths[f]))));
    }
    auto commands = stepOnce(1.0 / 120.0);
    ASSERT_EQ(commands->passes().size(), 5u);
    for (size_t f = 0; f < 4; ++f)
        EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, commands->passes()[f + 1], 0)->pass[1], 384u) << f;

    const auto halved = bank->fields()[0][0];
    bank->configure(program, 0.5);
    EXPECT_EQ(bank->fields()[0][0], halved);
    bank->configure(program);
    EXPECT_EQ(bank->fields()[0][0]->width(), 384u);
}

TEST_F(CraftPhysicsFieldBankTest, TheSameFieldsKeepTheirStateAndAResolutionChangeStartsOver)
{
    const auto program = fieldProgram(2, 256);
    bank->configure(program);
    const auto first = bank->fields()[0][0];
    stepOnce(0.0125);   // one step, a third of a step owed
    ASSERT_EQ(bank->currentIndex(), 1);
    const double owed = bank->accumulator();
    EXPECT_NEAR(owed, 0.0125 - 1.0 / 120.0, 1e-9);

    bank->configure(program);
    EXPECT_EQ(bank->currentIndex(), 1);
    EXPECT_EQ(bank->accumulator(), owed);
    EXPECT_EQ(bank->fields()[0][0], first);

    auto larger = program;
    larger.fieldResolution = 512;
    bank->configure(larger);
    EXPECT_EQ(bank->currentIndex(), 0);
    EXPECT_EQ(bank->accumulator(), 0);
    EXPECT_NE(bank->fields()[0][0], first);
    EXPECT_EQ(bank->fields()[0][0]->width(), 512u);

    // Another node in a field's place starts over too.
    stepOnce(0.0125);
    const auto before = bank->fields()[0][0];
    auto otherNodes = larger;
    otherNodes.nodeIDs[1] = Uuid::random();
    bank->configure(otherNodes);
    EXPECT_NE(bank->fields()[0][0], before);
    EXPECT_EQ(bank->accumulator(), 0);
}

TEST_F(CraftPhysicsFieldBankTest, StepsAtAFixed120HzWithEachSubStepsTimeAndNode)
{
    bank->configure(fieldProgram(2, 128));
    // 60 frames a second: what the steps share, then two steps a frame, each
    // field twice, the index back where it was.
    auto commands = stepOnce(1.0 / 60.0, 10.0f);
    EXPECT_EQ(passLabels(*commands),
              (std::vector<std::string>{"Craft Physics · Shared", "Craft Physics · Field 1", "Craft Physics · Field 2",
                                        "Craft Physics · Field 1", "Craft Physics · Field 2"}));
    // The shared values are written once and read by every step as uniforms.
    auto buffersAt = [](const gpu::EncodedPass& pass, bool uniform) {
        std::vector<const gpu::Buffer*> found;
        for (const auto& c : pass.commands) {
            if (const auto* u = std::get_if<gpu::command::SetUniformBuffer>(&c); u && uniform && u->index == 3)
                found.push_back(u->buffer);
            if (const auto* s = std::get_if<gpu::command::SetStorageBuffer>(&c); s && !uniform && s->index == 3)
                found.push_back(s->buffer);
        }
        return found;
    };
    const auto written = buffersAt(commands->passes()[0], false);
    ASSERT_EQ(written.size(), 1u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(buffersAt(commands->passes()[i], true), written) << i;
    EXPECT_EQ(bank->currentIndex(), 0);
    const auto firstField = passesLabelled(*commands, "Craft Physics · Field 1");
    const auto early = *bytesAt<CraftFrameUniforms>(*commands, *firstField[0], 0);
    const auto late = *bytesAt<CraftFrameUniforms>(*commands, *firstField[1], 0);
    EXPECT_NEAR(early.time[0], 10.0f - 1.0f / 120.0f, 1e-5);
    EXPECT_NEAR(late.time[0], 10.0f, 1e-5);
    EXPECT_FLOAT_EQ(late.time[1], 1.0f / 120.0f);
    EXPECT_EQ(late.pass[0], 0u);
    EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, *passesLabelled(*commands, "Craft Physics · Field 2")[0], 0)->pass[0], 1u);
    // The first step reads image A and writes B; the second the other way round.
    EXPECT_EQ(imageAt(*firstField[0], 0), bank->fields()[0][0].get());
    EXPECT_EQ(imageAt(*firstField[0], 1), bank->fields()[0][1].get());
    EXPECT_EQ(imageAt(*firstField[1], 0), bank->fields()[0][1].get());
    commands->commit();
    EXPECT_EQ(device.passes().size(), 5u);

    // 120 frames a second: one step a frame, the index flips every frame.
    for (int frame = 1; frame <= 3; ++frame) {
        auto one = stepOnce(1.0 / 120.0);
        EXPECT_EQ(one->passes().size(), 3u);
        EXPECT_EQ(bank->currentIndex(), frame % 2);
        EXPECT_EQ(bank->currentTextures()[0], bank->fields()[0][size_t(frame % 2)]);
    }
}

// Each field steps with the build for its node's kind (the general one
// would run every kind's branch for every texel); a node of no field kind
// keeps the general build.
TEST_F(CraftPhysicsFieldBankTest, EachFieldStepsWithTheBuildForItsKind)
{
    auto program = fieldProgram(4, 128);
    const CraftNodeKind kinds[] = {CraftNodeKind::flock, CraftNodeKind::springChain, CraftNodeKind::forceField,
                                   CraftNodeKind::fluidField};
    for (size_t i = 0; i < 4; ++i) program.nodes[i].header[0] = uint32_t(kinds[i]);
    bank->configure(program);
    auto commands = stepOnce(1.0 / 120.0);
    ASSERT_EQ(commands->passes().size(), 5u);   // after the shared values
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const gpu::ComputePipelineState* pipeline = nullptr;
        for (const auto& c : commands->passes()[i + 1].commands)
            if (auto* set = std::get_if<gpu::command::SetComputePipeline>(&c)) pipeline = set->pipeline;
        ASSERT_TRUE(pipeline);
        const auto& defines = pipeline->descriptor().computeFunction->defines();
        if (kinds[i] == CraftNodeKind::forceField) {
            EXPECT_TRUE(defines.empty());
            continue;
        }
        EXPECT_EQ(defines, (gpu::ShaderDefines{{"VRAMA_STYLE", std::to_string(int(kinds[i])) + "u"}}));
    }
}

TEST_F(CraftPhysicsFieldBankTest, RefusesTimeStepsThatAreTooLongNegativeOrNotFinite)
{
    bank->configure(fieldProgram(1, 128));
    stepOnce(0.004);
    const double owed = bank->accumulator();
    for (double dt : {0.4, -1.0, double(NAN), double(INFINITY)}) {
        auto commands = stepOnce(dt);
        EXPECT_TRUE(commands->passes().empty());
        EXPECT_EQ(bank->accumulator(), owed);
    }
    // A long stall is bounded: a quarter second is at most 31 steps (and the shared values).
    EXPECT_EQ(stepOnce(0.25)->passes().size(), 31u);

    // Without fields nothing is encoded and nothing is owed.
    bank->configure(fieldProgram(0, 128));
    EXPECT_TRUE(stepOnce(1.0 / 60.0)->passes().empty());
    EXPECT_EQ(bank->accumulator(), 0);
}

TEST_F(CraftPhysicsFieldBankTest, AFieldThatCannotBeMadeLeavesItsPositionEmptyAndIsTriedAgain)
{
    failAt = 3;   // the first image of the second field
    const auto program = fieldProgram(3, 128);
    bank->configure(program);
    ASSERT_EQ(bank->fields().size(), 3u);
    EXPECT_TRUE(bank->fields()[0][0]);
    EXPECT_FALSE(bank->fields()[1][0]);
    EXPECT_TRUE(bank->fields()[2][0]);
    EXPECT_EQ(bank->currentTextures()[1], nullptr);
    EXPECT_EQ(bank->currentTextures()[2], bank->fields()[2][0]);

    // The third field is still stepped as field 3, for its own node.
    auto commands = stepOnce(1.0 / 120.0);
    EXPECT_EQ(passLabels(*commands), (std::vector<std::string>{"Craft Physics · Shared", "Craft Physics · Field 1",
                                                               "Craft Physics · Field 3"}));
    EXPECT_EQ(bytesAt<CraftFrameUniforms>(*commands, commands->passes()[2], 0)->pass[0], 2u);

    bank->configure(program);
    EXPECT_TRUE(bank->fields()[1][0] && bank->fields()[1][1]);
}

} // namespace
} // namespace velorama
