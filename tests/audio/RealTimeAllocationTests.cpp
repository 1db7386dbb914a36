// The capture callback and the per-hop analysis run in real time: once their
// buffers exist they must never touch the heap. A counted window around the
// steady state fails the moment anyone adds an allocation to these paths.

#include "audio/AudioAnalysisStep.h"
#include "audio/AudioPCMIngress.h"
#include "platform/Clock.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace velorama;
using velorama::testing::AllocationWindow;

namespace {

std::vector<float> kickAndChord(size_t samples)
{
    std::vector<float> out(samples);
    for (size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        const double beat = std::fmod(t, 0.5);
        out[n] = static_cast<float>(0.6 * std::exp(-beat * 30.0) * std::sin(2 * std::numbers::pi * 60 * t) +
                                    0.1 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    return out;
}

} // namespace

TEST(RealTimeAllocation, CaptureIngressWritesWithoutAllocating)
{
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    const std::vector<float> interleaved(480 * 2, 0.25f);
    const std::vector<float> planarLeft(480, 0.1f), planarRight(480, -0.1f);
    const AudioBufferView planes[] = {{planarLeft.data(), 480 * sizeof(float), 1},
                                      {planarRight.data(), 480 * sizeof(float), 1}};
    AudioStreamDescription planar;
    planar.sampleRate = 48000;
    planar.channelsPerFrame = 2;
    planar.isNonInterleaved = true;
    std::vector<float> drain(960);
    const std::vector<int> channels{0, 1};
    double hostTime = 1.0;
    auto writeAll = [&] {
        ingress.writeInterleaved(interleaved.data(), 480, 2, 48000, channels, hostTime);
        ingress.writeBufferList(planes, planar, 480, channels, hostTime + 0.01);
        hostTime += 0.02;
        ring->read(drain.data(), 960);
    };
    writeAll();  // first use, outside the window
    AllocationWindow window;
    for (int i = 0; i < 200; ++i) writeAll();
    EXPECT_EQ(window.count(), 0u);
}

TEST(RealTimeAllocation, AnalysisStepAnalysesHopsWithoutAllocating)
{
    AudioAnalysisStep step(systemClock(), 48000.0);
    const AudioAnalysisControls controls;
    AudioFeaturesSnapshot snapshot;
    const std::vector<float> signal = kickAndChord(48000);
    const size_t hops = signal.size() / 256;
    size_t hop = 0;
    auto analyseHop = [&] {
        step.appendHop(std::span<const float, 256>(signal.data() + (hop % hops) * 256, 256));
        ++hop;
        step.analyze(controls, hop % 4 == 0, snapshot);
    };
    for (int i = 0; i < 16; ++i) analyseHop();
    AllocationWindow window;
    for (int i = 0; i < 400; ++i) analyseHop();   // two seconds of audio, kicks included
    EXPECT_EQ(window.count(), 0u);
    EXPECT_GT(snapshot.energy, 0.0f);   // the window really measured analysis work
}
