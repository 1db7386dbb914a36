// The CPU side of every world frame: the fixed-step driver's step planning and
// rhythm-event hand-out, and the audio uniforms each step computes. These run
// on every display tick and must not touch the heap in their steady state.

#include "platform/Clock.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualSimulationDriver.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::AllocationWindow;

TEST(RealTimeAllocation, FixedStepDriverAndAudioUniformsRunWithoutAllocating)
{
    ManualClock clock(100.0);
    VisualFrameInput input;
    input.sceneMotion = 0.4f;
    input.parameters = {{"bassSensitivity", 0.8}, {"midSensitivity", 0.5}, {"glow", 0.3}};
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.7f;
    input.audio.bass = 0.6f;
    input.musicalDynamics.bandDrive = {0.7f, 0.5f, 0.3f, 0.6f};
    input.musicalDynamics.rhythmDrive = {0.8f, 0.4f, 0.2f, 0.5f};

    VisualSimulationDriver driver;
    VisualSimulationDriver::TakenEvents taken;
    uint64_t sequence = 0;
    float checksum = 0.0f;
    int stepsRun = 0;
    auto frame = [&](int index) {
        clock.advance(1.0 / 60.0);
        if (index % 8 == 0) {
            // A new kick every eighth frame, written in place as the analyser's delivery does.
            AudioRhythmEvent kick;
            kick.sequence = ++sequence;
            kick.strength = 0.9f;
            kick.captureHostTime = clock.now() - 0.01;
            input.audio.recentRhythmEvents.assign(1, kick);
        }
        const auto plan = driver.advance(1.0 / 60.0);
        driver.takeRhythmEvents(input.audio, plan.dueSteps, clock.now(), taken);
        for (int step = 0; step < plan.dueSteps; ++step) {
            auto lanes = makeVisualAudioUniforms(input.audio, input.parameters, VisualDynamicsTuning::neutral(),
                                                 Float4(input.musicalDynamics.bandDrive),
                                                 Float4(input.musicalDynamics.rhythmDrive), input.sceneMotion, clock);
            lanes = applySceneMotion(input.sceneMotion, softenVisualAudioUniforms(lanes));
            checksum += lanes.bands.x + lanes.rhythm.x;
            ++stepsRun;
        }
    };
    for (int i = 0; i < 16; ++i) frame(i);
    AllocationWindow window;
    for (int i = 16; i < 616; ++i) frame(i);
    EXPECT_EQ(window.count(), 0u);
    EXPECT_GT(stepsRun, 590);
    EXPECT_GT(sequence, 70u);
}
