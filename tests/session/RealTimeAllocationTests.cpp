// The history, the director and the dynamics run on every analysis frame:
// once warmed up, a frame that decides nothing must not touch the heap, also
// on the first frame after a change of world and with a clock source whose
// name is longer than any small-string buffer.

#include "DirectorRig.h"

#include "session/MusicalDynamicsController.h"
#include "session/MusicalHistoryAnalyzer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::AllocationWindow;
using velorama::testing::DirectorRig;

TEST(RealTimeAllocation, QuietFramesOfTheAutomationAllocateNothing)
{
    DirectorRig rig;
    // World identifiers as long as the catalogue's: copying one allocates.
    rig.rotation.clear();
    for (const char* slug : {"first-world", "second-world", "third-world"}) {
        const std::string id = std::string("local.tolvik.velorama.visual.") + slug;
        rig.worlds.add(id);
        rig.rotation.emplace_back(id);
    }
    rig.active = rig.rotation.front();
    rig.changeDue = true;
    rig.clock.bpm = 128.0;
    rig.clock.beatConfidence = 0.8f;
    rig.clock.source = EffectiveSyncSource::midi("a MIDI endpoint name longer than the small-string buffer");
    rig.audio.structural.isAvailable = true;
    rig.audio.activity = rig.audio.structural.activity = AudioActivityState::active;
    ManualClock monotonic(100.0);
    MusicalHistoryAnalyzer history;
    MusicalDynamicsController dynamics(monotonic);

    size_t quietAllocations = 0;
    int changes = 0;
    uint64_t sequence = 0;
    for (int frame = 0; frame < 40000; ++frame) {
        const double position = frame * 0.008 * 128.0 / 60.0;
        rig.at(position);
        const bool onBeat = rig.clock.beatPhase < 0.1;
        auto& s = rig.audio.structural;
        rig.audio.energy = s.energy = 0.5f + 0.1f * float(std::sin(position * 0.05));
        rig.audio.onsetStrength = s.onsetStrength = onBeat ? 0.9f : 0.1f;
        rig.audio.kickLikelihood = s.kickLikelihood = onBeat ? 0.9f : 0.05f;
        rig.audio.spectralFlux = s.spectralFlux = onBeat ? 0.4f : 0.05f;
        s.bass = 0.6f;
        rig.audio.timestamp = 100.0 + frame * 0.008;
        monotonic.set(rig.audio.timestamp);
        if (rig.clock.beatPhase < 0.02)
            rig.audio.rhythmEvent = AudioRhythmEvent{++sequence, AudioRhythmEventKind::lowFrequencyImpact,
                                                     rig.audio.timestamp - 0.01, 0.9f, 0.8f, 0.5f};

        const bool measure = frame >= 2000;
        AllocationWindow window;
        rig.history = history.update(rig.audio, rig.clock);
        const auto& decisions = rig.step();
        dynamics.update(rig.audio, rig.clock, rig.history, rig.director.structure(), rig.mode);
        const size_t allocated = window.count();
        if (measure && decisions.empty()) quietAllocations += allocated;
        for (const auto& decision : decisions) {
            if (const auto* t = std::get_if<AutomationDecision::Transition>(&decision.value)) {
                rig.active = t->visualSystemID;
                ++changes;
            }
        }
    }
    EXPECT_GE(changes, 3) << "the run must cover changes of world";
    EXPECT_EQ(quietAllocations, 0u);
}
