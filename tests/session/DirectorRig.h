/*
 * Feeds the director hand-set inputs, one frame per call, and holds its state to a fixed set of
 * rules. A test changes the rig's fields, places the clock with at() or rewrites the state with
 * edit(), then calls step(), which packs the fields into one update and checks the outcome. The
 * rig does not copy a transition back into the active world, so a test that wants the change to
 * take effect must do so itself. The rule check is a free function, so a test that runs its own
 * director can use it too.
 */
#pragma once

// Drives AutomationDirector::update frame by frame over a small world table
// and checks the director's invariants after every frame.

#include "session/AutomationDirector.h"

#include "TestWorlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>
#include <vector>

namespace velorama::testing {

inline void expectDirectorInvariants(const AutomationDirectorState& d, const std::vector<AutomationDecision>& decisions)
{
    if (d.armedImpactCueBeat) {
        EXPECT_EQ(d.structure.anticipatedCueBeat, d.armedImpactCueBeat) << "the armed beat wins";
    }
    EXPECT_TRUE(d.armedImpactDeferrals == 0 || d.armedImpactDeferrals == 1);
    EXPECT_LE(d.narrativePhraseEnergies.size(), 12u);
    // The minimum width applies only while neither end touches its limit. A floor of 0.40 needs a
    // ceiling of at least 0.58, but a window from 0.0 to 0.1 passes because it rests on the lower
    // limit. The small allowance covers float rounding.
    const float width = d.selectionEnergyCeiling - d.selectionEnergyFloor;
    if (d.selectionEnergyFloor > 0.0f && d.selectionEnergyCeiling < 1.0f) {
        EXPECT_GE(width, 0.18f - 1e-5f);
    }
    EXPECT_LE(d.structure.barsHeld, 10000);
    EXPECT_LE(d.structure.peakBarsElapsed, 10000);
    // Only transitions are limited; an update may return several decisions of other kinds.
    const auto transitions = std::count_if(decisions.begin(), decisions.end(), [](const AutomationDecision& a) {
        return std::holds_alternative<AutomationDecision::Transition>(a.value);
    });
    EXPECT_LE(transitions, 1) << "never two transitions in one update";
}

struct DirectorRig {
    TestWorlds worlds;
    // Built from the table above, so it must stay declared after it. The constructor body adds the
    // worlds once the director already exists.
    AutomationDirector director{worlds};
    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot clock;
    MusicalHistorySummary history;
    VisualSystemID active{"A"};
    std::vector<VisualSystemID> rotation{VisualSystemID("A"), VisualSystemID("B"), VisualSystemID("C")};
    AutoStyle style = AutoStyle::fixedOrder;
    ListeningMode mode = ListeningMode::homeListening;
    bool allowed = true;
    bool changeDue = false;
    std::optional<HighFidelityJourneyState> journey;
    int64_t minimumHoldBars = 8;
    int64_t maximumHoldBars = 32;

    DirectorRig()
    {
        for (const auto& id : rotation) worlds.add(id.rawValue());
        audio.activity = AudioActivityState::active;
        clock.bpm = 120.0;
        clock.confidence = 0.9f;
        clock.barConfidence = 0.9f;
    }

    // Places the clock at a continuous beat position (four beats a bar).
    void at(double position)
    {
        // floor rather than a cast, so that positions before zero work: -0.5 gives beat -1 with
        // phase 0.5.
        clock.beatIndex = static_cast<int64_t>(std::floor(position));
        clock.beatPhase = position - std::floor(position);
        // Integer division rounds towards zero, so negative beats are shifted by 3 first: beats -1
        // to -4 give bar -1 and beat -5 gives bar -2.
        clock.barIndex = clock.beatIndex >= 0 ? clock.beatIndex / 4 : (clock.beatIndex - 3) / 4;
        // Position 6.5 lies in bar 1 and gives (6.5 - 4) / 4 = 0.625.
        clock.barPhase = (position - static_cast<double>(clock.barIndex * 4)) / 4.0;
    }

    // Changes a copy and sets it back whole, so fields that the callback leaves alone keep their
    // values.
    void edit(const std::function<void(AutomationDirectorState&)>& change)
    {
        AutomationDirectorState state = director.state();
        change(state);
        director.setState(std::move(state));
    }

    // The reference comes straight from the director's update, so read the list before stepping
    // again.
    const std::vector<AutomationDecision>& step()
    {
        const auto& decisions = director.update({.audio = audio,
                                                 .clock = clock,
                                                 .history = history,
                                                 .minimumHoldBars = minimumHoldBars,
                                                 .maximumHoldBars = maximumHoldBars,
                                                 .dramaticTransitionConfidence = 0.82,
                                                 .activeVisualSystemID = active,
                                                 .style = style,
                                                 .listeningMode = mode,
                                                 .automaticChangesAllowed = allowed,
                                                 .rotation = rotation,
                                                 .journeyState = journey,
                                                 .changeDue = changeDue});
        expectDirectorInvariants(director.state(), decisions);
        return decisions;
    }

    const AutomationDirectorState& state() const { return director.state(); }
    const MusicalStructureSnapshot& structure() const { return director.state().structure; }
};

inline bool hasSemantic(const std::vector<AutomationDecision>& decisions, PerformanceEvent event)
{
    return std::find(decisions.begin(), decisions.end(), AutomationDecision::semantic(event)) != decisions.end();
}

// The result points into the list passed in and is valid only as long as that list. It is null
// when there is no transition.
inline const AutomationDecision::Transition* findTransition(const std::vector<AutomationDecision>& decisions)
{
    for (const auto& d : decisions)
        if (const auto* t = std::get_if<AutomationDecision::Transition>(&d.value)) return t;
    return nullptr;
}

} // namespace velorama::testing
