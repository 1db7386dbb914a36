/*
 * Checks how a node graph becomes an ordered list of steps with resource slots. Each test builds a
 * document, plans it directly without the rest of the compiler, and compares step order, inputs,
 * slots and releases. An input is written as source node, source slot and port name. The hand-made
 * graphs pin exact slot numbers, while the seeded test at the end replays random plans and checks
 * only that no slot is overwritten too early.
 */
#include "CraftCompilerTestSupport.h"

namespace velorama {
namespace {

using namespace craftCompiler;
using crafttest::connect;
using crafttest::documentWith;
using K = CraftNodeKind;
using R = CraftExecutionResourceKind;

ExecutionPlan planOf(const CraftDocument& document)
{
    NodeIndex index;
    for (uint32_t i = 0; i < document.nodes.size(); ++i) index.emplace(document.nodes[i].id, i);
    return planExecution(document.nodes, document.connections, index);
}

std::vector<int> orderOf(const ExecutionPlan& plan)
{
    std::vector<int> order;
    for (const auto& step : plan.steps) order.push_back(step.nodeIndex);
    return order;
}

TEST(CraftExecutionPlan, ImageChainReusesTheFreedSlot)
{
    // The nodes are listed in the reverse of their data flow, so the order 2, 1, 0 can only come
    // from the connections.
    CraftDocument document = documentWith({K::colorGrade, K::bloom, K::media});
    connect(document, 2, "image", 1, "image");
    connect(document, 1, "image", 0, "image");
    const ExecutionPlan plan = planOf(document);
    EXPECT_EQ(orderOf(plan), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(plan.steps[0].outputResourceSlot, 0);
    EXPECT_EQ(plan.steps[1].outputResourceSlot, 1);
    // Bloom still reads slot 0 while it writes, so it needs slot 1. Slot 0 is free only after this
    // step, and the colour grade then takes it: three images, two slots.
    EXPECT_EQ(plan.steps[1].releasesAfterStep, std::vector<int>{0});
    EXPECT_EQ(plan.steps[1].inputs, (std::vector<CraftExecutionInput>{{2, 0, "image"}}));
    EXPECT_EQ(plan.steps[2].outputResourceSlot, 0);
    EXPECT_EQ(plan.steps[2].inputs, (std::vector<CraftExecutionInput>{{1, 1, "image"}}));
    EXPECT_EQ(plan.imageResourceCount, 2);
    EXPECT_EQ(plan.finalImageResourceSlot, 0);
}

TEST(CraftExecutionPlan, UnconnectedSourcesChainImplicitly)
{
    const ExecutionPlan plan = planOf(documentWith({K::media, K::media}));
    EXPECT_EQ(orderOf(plan), (std::vector<int>{0, 1}));
    EXPECT_TRUE(plan.steps[0].inputs.empty());
    // No connection was made, yet the second source receives the first one's image, and so cannot
    // share its slot.
    EXPECT_EQ(plan.steps[1].inputs, (std::vector<CraftExecutionInput>{{0, 0, "image"}}));
    EXPECT_EQ(plan.steps[1].outputResourceSlot, 1);
}

TEST(CraftExecutionPlan, MotionRunsFirstInAPersistentSlot)
{
    CraftDocument document = documentWith({K::particleEmitter, K::flowField});
    connect(document, 1, "motion", 0, "motion");
    const ExecutionPlan plan = planOf(document);
    EXPECT_EQ(orderOf(plan), (std::vector<int>{1, 0}));
    EXPECT_EQ(plan.steps[0].outputKind, R::motion);
    EXPECT_EQ(plan.steps[0].outputResourceSlot, 0);
    EXPECT_EQ(plan.steps[1].inputs, (std::vector<CraftExecutionInput>{{1, 0, "motion"}}));
    // Motion and image slots are numbered separately, so the two zeros are different resources:
    // the motion just read and the emitter's own image, which no later step reads.
    EXPECT_EQ(plan.steps[1].releasesAfterStep, (std::vector<int>{0, 0}));
    EXPECT_EQ(plan.imageResourceCount, 1);
    EXPECT_EQ(plan.persistentResourceCount, 1);
}

TEST(CraftExecutionPlan, FeedbackToAnEarlierNodeGivesNoInput)
{
    CraftDocument document = documentWith({K::bloom, K::feedback});
    connect(document, 0, "image", 1, "image");
    connect(document, 1, "image", 0, "image");
    const ExecutionPlan plan = planOf(document);
    // The two connections form a loop, but the one leaving the feedback node imposes no order, so
    // bloom runs first and gets no input from it.
    EXPECT_EQ(orderOf(plan), (std::vector<int>{0, 1}));
    EXPECT_TRUE(plan.steps[0].inputs.empty());
    EXPECT_EQ(plan.steps[1].inputs, (std::vector<CraftExecutionInput>{{0, 0, "image"}}));
}

TEST(CraftExecutionPlan, UnreadOutputIsReleasedInItsOwnStep)
{
    const ExecutionPlan plan = planOf(documentWith({K::forceField, K::media}));
    EXPECT_EQ(plan.steps[0].outputKind, R::motion);
    // With no reader to wait for, the slot is given back at once. The media step also reports slot
    // 0, but of the image kind.
    EXPECT_EQ(plan.steps[0].releasesAfterStep, std::vector<int>{0});
    EXPECT_EQ(plan.steps[1].releasesAfterStep, std::vector<int>{0});
}

TEST(CraftExecutionPlan, NoNodesNoSteps)
{
    const ExecutionPlan plan = planOf(documentWith({}));
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_FALSE(plan.finalImageResourceSlot);
}

TEST(CraftExecutionPlan, ItsOwnCycleGuard)
{
    CraftDocument document = documentWith({K::bloom, K::colorGrade});
    connect(document, 0, "image", 1, "image");
    connect(document, 1, "image", 0, "image");
    try {
        planOf(document);
        // Without this, a plan that did not throw would let the test pass.
        FAIL();
    } catch (const CraftError& error) {
        EXPECT_EQ(error.kind(), CraftError::Kind::invalidGraph);
        EXPECT_EQ(error.text(), "the execution graph contains an unresolved cycle");
    }
}

// Any valid graph: every input comes from a step already run, and no image
// slot is written while a later step still reads what it holds.
TEST(CraftExecutionPlan, SeededGraphsKeepSlotsSound)
{
    // The fixed seed makes every run try the same 200 graphs, so a reported trial number can be
    // reproduced.
    std::mt19937 random(17);
    const K kinds[] = {K::media, K::particleEmitter, K::sdfGeometry, K::forceField, K::flowField,
                       K::bloom, K::feedback, K::colorGrade, K::camera};
    for (int trial = 0; trial < 200; ++trial) {
        CraftDocument document = documentWith({});
        const int count = 1 + int(random() % 20);
        for (int i = 0; i < count; ++i) document.nodes.push_back(CraftNode::make(kinds[random() % std::size(kinds)]));
        for (int e = 0; e < count * 2; ++e) {
            const size_t a = random() % count, b = random() % count;
            // Edges from a lower to a higher position cannot form a cycle. Feedback nodes alone
            // may also point backwards or at themselves.
            if (a >= b && document.nodes[a].kind != K::feedback) continue;  // forward edges only, or feedback
            const auto outputs = craftPorts::outputs(document.nodes[a].kind);
            const auto inputs = craftPorts::inputs(document.nodes[b].kind);
            if (outputs.empty() || inputs.empty()) continue;
            const auto& out = outputs[random() % outputs.size()];
            const auto& in = inputs[random() % inputs.size()];
            if (craftPorts::canFeed(out.type, in.type)) connect(document, a, std::string(out.name), b, std::string(in.name));
        }
        const ExecutionPlan plan = planOf(document);
        ASSERT_EQ(int(plan.steps.size()), count);
        // Replays the plan as a machine would, noting whose image each slot holds at the moment a
        // step reads it.
        std::map<int, int> imageHolder;  // image slot -> node whose output it holds
        std::set<int> ran;
        for (const auto& step : plan.steps) {
            for (const auto& input : step.inputs) {
                // A Feedback node wired to itself reads the slot it writes (its history).
                if (input.sourceNodeIndex == step.nodeIndex) {
                    ASSERT_EQ(step.kind, K::feedback);
                    continue;
                }
                ASSERT_TRUE(ran.contains(input.sourceNodeIndex));
                // Outputs of these kinds are not tracked in imageHolder, whose keys are image
                // slots only; the same number there would mean another resource.
                if (document.nodes[input.sourceNodeIndex].kind == K::forceField ||
                    craftNodeKind::isStatefulPhysicsField(document.nodes[input.sourceNodeIndex].kind))
                    continue;
                // Had a slot been reused too soon, it would now hold a different node's image.
                ASSERT_EQ(imageHolder[input.sourceResourceSlot], input.sourceNodeIndex) << "trial " << trial;
            }
            // Recorded after the inputs are checked, since a step must be judged by what earlier
            // steps left behind.
            if (step.outputKind == R::image) imageHolder[step.outputResourceSlot] = step.nodeIndex;
            ran.insert(step.nodeIndex);
        }
    }
}

} // namespace
} // namespace velorama
