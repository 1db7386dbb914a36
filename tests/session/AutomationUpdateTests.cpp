/*
 * Steps an automation director through chosen clock positions and checks the decisions it returns
 * together with the state it keeps. A test fills a rig with clock, audio, history and world
 * values, writes director state directly through edit, moves the clock with at and calls step,
 * then reads the public structure and the internal state. Four beats make one bar, and the timing
 * sums assume 120 BPM unless a test sets another tempo. State carries over from step to step
 * within a rig, so the order of positions in a test matters, and a fresh rig is built where one
 * case must not colour the next.
 */
#include "DirectorRig.h"

#include "session/MusicalDynamicsController.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;
using velorama::testing::DirectorRig;
using velorama::testing::findTransition;
using velorama::testing::hasSemantic;

namespace {

VisualSystemID id(const char* raw) { return VisualSystemID(raw); }

} // namespace

// A stopped clock yields no decisions, yet the step still fades the confidences: 0.5 comes out as
// 0.485. Leaving before the fade would keep an old build confidence alive for as long as the clock
// stands.
TEST(DirectorUpdate, StoppedClockOnlyDecays)
{
    DirectorRig rig;
    rig.clock.running = false;
    rig.edit([](auto& d) { d.structure.buildConfidence = 0.5f; });
    EXPECT_TRUE(rig.step().empty());
    EXPECT_NEAR(rig.structure().buildConfidence, 0.485f, 1e-6f);
}

TEST(DirectorUpdate, SilenceEndsTheUpdateUnlessABuildIsRemembered)
{
    // The two values sit on either side of the limit for a remembered build. At 0.37 silence
    // resets section, arc and progress and ends the step; at 0.38 the step carries on in spite of
    // the silence. previousEnergy serves as the probe, since it takes the audio energy of 0.3 only
    // when the later work is reached.
    for (float memory : {0.37f, 0.38f}) {
        DirectorRig rig;
        rig.audio.activity = AudioActivityState::silent;
        rig.audio.energy = 0.3f;
        rig.edit([&](auto& d) {
            d.recentBuildMemory = memory;
            d.structure.section = MusicalSectionState::groove;
            d.structure.arc = PerformanceArcState::groove;
            d.structure.arcProgress = 0.5f;
        });
        EXPECT_TRUE(rig.step().empty());
        if (memory < 0.38f) {
            EXPECT_EQ(rig.structure().section, MusicalSectionState::idle);
            EXPECT_EQ(rig.structure().arc, PerformanceArcState::calm);
            EXPECT_EQ(rig.structure().arcProgress, 0.0f);
            EXPECT_EQ(rig.state().previousEnergy, 0.0f) << "the evidence step was not reached";
        } else {
            EXPECT_FLOAT_EQ(rig.state().previousEnergy, 0.3f) << "the update ran on";
        }
    }
}

TEST(DirectorUpdate, BarCounting)
{
    DirectorRig rig;
    rig.edit([](auto& d) {
        // The remembered source has to match the clock's, or the first step would count as a
        // change of source and add nothing. From bar 10 to bar 110 is 100 bars, of which 64 are
        // counted.
        d.lastBarIndex = 10;
        d.lastClockSource = EffectiveSyncSource::audio();
    });
    rig.at(440.0);  // bar 110
    rig.step();
    EXPECT_EQ(rig.structure().barsHeld, 64) << "a jump counts at most 64 bars";

    // A change of source adds no bars but still stores the new position, 480 / 4 = 120. The next
    // step therefore counts from there: 484 / 4 = 121 adds a single bar to the 64.
    rig.clock.source = EffectiveSyncSource::manual();
    rig.at(480.0);
    rig.step();
    EXPECT_EQ(rig.structure().barsHeld, 64) << "a new clock source counts nothing";
    EXPECT_EQ(rig.state().lastBarIndex, 120);
    rig.at(484.0);
    rig.step();
    EXPECT_EQ(rig.structure().barsHeld, 65);
}

TEST(DirectorUpdate, WarmUpExitNeedsEightActiveBeats)
{
    struct Case {
        int64_t activeBeats;
        AudioActivityState activity;
        bool warmUp;
    };
    for (const Case& c : {Case{7, AudioActivityState::active, true}, Case{7, AudioActivityState::quiet, true},
                          Case{8, AudioActivityState::active, false}}) {
        DirectorRig rig;
        rig.audio.activity = c.activity;
        rig.audio.structural.isAvailable = true;
        rig.audio.structural.energy = 0.6f;
        rig.history.historyFill = 1.0f;
        rig.at(20.0);
        rig.edit([&](auto& d) {
            // Sets the start of activity back from beat 20, so 7 active beats mean a start at beat
            // 13 and 8 a start at beat 12.
            d.activeSinceBeat = 20 - c.activeBeats;
            d.structure.preDropConfidence = 0.3f;
            d.structure.section = MusicalSectionState::build;
        });
        EXPECT_TRUE(rig.step().empty());
        const auto& s = rig.structure();
        // Warm-up shows in preDropConfidence, which is wiped from 0.3 to exactly 0; after warm-up
        // it only fades and stays above 0.25. During warm-up the build section written beforehand
        // is also replaced, by groove for active audio and by idle for quiet audio.
        if (!c.warmUp) {
            EXPECT_GT(s.preDropConfidence, 0.25f);
            continue;
        }
        EXPECT_EQ(s.preDropConfidence, 0.0f);
        if (c.activity == AudioActivityState::active) {
            EXPECT_EQ(s.section, MusicalSectionState::groove);
            EXPECT_EQ(s.arc, PerformanceArcState::groove);
            EXPECT_NEAR(s.arcProgress, 0.4f / 0.56f, 1e-5f);
        } else {
            EXPECT_EQ(s.section, MusicalSectionState::idle);
            EXPECT_EQ(s.arc, PerformanceArcState::calm);
        }
    }
}

TEST(DirectorUpdate, PendingCueIsTheNextFourBeatGroup)
{
    // What a prediction needs: an announced build, pre-drop confidence and a remembered build. It
    // is written again before beat 18, so that the waiting time after a cancellation, and not a
    // lack of evidence, is what holds the next cue back.
    const auto announced = [](AutomationDirectorState& d) {
        d.buildWasAnnounced = true;
        d.structure.preDropConfidence = 0.6f;
        d.recentBuildMemory = 0.5f;
    };
    DirectorRig rig;
    rig.edit(announced);
    // Beat 13 lies in the group that starts at 12, so the cue falls on 16 and lapses one beat
    // later, at 17. The same step asks for B to be prewarmed, ahead of the cue that may need it.
    rig.at(13.0);
    const auto& decisions = rig.step();
    EXPECT_EQ(decisions, std::vector{AutomationDecision::prewarmVisual(id("B"))});
    EXPECT_EQ(rig.state().pendingCueBeat, 16);
    EXPECT_EQ(rig.state().pendingPredictionExpiryBeat, 17);
    EXPECT_EQ(rig.structure().anticipatedCueBeat, 16);

    rig.at(17.0);
    rig.step();
    EXPECT_EQ(rig.state().pendingCueBeat, 16) << "expires only past beat 17";
    // The expiry beat itself still belongs to the prediction: 17.0 keeps the cue and 17.01 cancels
    // it. Cancelling sets the waiting time to end four beats on, 17 + 4 = 21, which is why the
    // primed state at 18 produces nothing.
    rig.at(17.01);
    rig.step();
    EXPECT_EQ(rig.state().pendingCueBeat, std::nullopt);
    EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::cueCancelled);
    EXPECT_EQ(rig.structure().section, MusicalSectionState::groove);
    EXPECT_EQ(rig.state().predictionRefractoryUntilBeat, 21);
    rig.edit(announced);
    rig.at(18.0);
    rig.step();
    EXPECT_EQ(rig.state().pendingCueBeat, std::nullopt) << "no new prediction for 4 beats";

    // A position exactly on a group start takes the following group, so 16 gives 20 and not 16
    // itself. A position before zero gives 4 rather than 0.
    for (auto [beat, cue] : {std::pair{16.0, 20}, std::pair{-3.0, 4}}) {
        DirectorRig other;
        other.edit(announced);
        other.at(beat);
        other.step();
        EXPECT_EQ(other.state().pendingCueBeat, cue) << beat;
    }
}

TEST(DirectorUpdate, PredictiveArmingWindow)
{
    struct Case {
        double lead;  // seconds before the cue at 120 BPM
        bool armed, dropNow;
    };
    for (const Case& c : {Case{0.3, true, false}, Case{0.45, false, false}, Case{0.005, true, true}}) {
        DirectorRig rig;
        rig.changeDue = true;
        rig.edit([](auto& d) {
            d.buildWasAnnounced = true;
            d.structure.buildConfidence = 0.6f;
            d.structure.preDropConfidence = 0.6f;
            d.recentBuildMemory = 0.6f;
            d.pendingVisualID = VisualSystemID("B");
            d.pendingCueBeat = 20;
            d.pendingPredictionExpiryBeat = 21;
            d.structure.barsHeld = 10;
        });
        // At 120 BPM a beat lasts 0.5 s, so dividing the lead by 0.5 turns it into beats: 0.3 s
        // puts the clock at 19.4, 0.45 s at 19.1 and 0.005 s at 19.99. The second is still too
        // early to arm.
        rig.at(20.0 - c.lead / 0.5);
        const auto decisions = rig.step();
        const auto* transition = findTransition(decisions);
        EXPECT_EQ(transition != nullptr, c.armed) << c.lead;
        if (!c.armed) {
            EXPECT_EQ(rig.state().armedImpactCueBeat, std::nullopt);
            continue;
        }
        EXPECT_EQ(transition->visualSystemID, id("B"));
        // The dissolve is planned from the time left before the cue, with a floor of 0.01 s, so
        // the lead of 0.005 s is planned as 0.01 s.
        const auto plan = VisualTransitionPlan::shortDissolve(120.0, std::max(c.lead, 0.01));
        EXPECT_EQ(transition->plan.kind, plan.kind);
        EXPECT_NEAR(transition->plan.durationSeconds, plan.durationSeconds, 1e-9);
        EXPECT_NEAR(transition->plan.revealPoint, plan.revealPoint, 1e-6f);
        // Arming already counts as the change of world: B joins the recent list and the held bars
        // restart from 0, before the drop has been confirmed.
        EXPECT_EQ(rig.state().recentVisualIDs, (std::vector{id("A"), id("B")}));
        EXPECT_EQ(rig.structure().barsHeld, 0);
        EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::predictiveTransitionArmed);
        EXPECT_EQ(hasSemantic(decisions, PerformanceEvent::drop), c.dropNow) << c.lead;
        // With 0.005 s left the drop goes out in the same step as the transition, and no armed cue
        // remains to be checked. With 0.3 s left the transition goes out alone and beat 20 stays
        // armed for a later step.
        if (c.dropNow) {
            EXPECT_EQ(rig.structure().section, MusicalSectionState::drop);
            EXPECT_EQ(rig.state().armedImpactCueBeat, std::nullopt);
        } else {
            EXPECT_EQ(rig.state().armedImpactCueBeat, 20);
            EXPECT_EQ(decisions.size(), 1u);
        }
    }
}

TEST(DirectorUpdate, ArmedCueIsConfirmedDeferredOnceOrCancelled)
{
    // Starts from the state after arming, so these steps only judge the evidence when the cue beat
    // arrives.
    const auto armed = [](AutomationDirectorState& d) {
        d.armedImpactCueBeat = 20;
        d.structure.anticipatedCueBeat = 20;
        d.structure.barsHeld = 10;
    };
    {
        // Validation 0.3 × onset 1 + 0.25 × bass return 0.4 = 0.4: defer, then cancel.
        DirectorRig rig;
        rig.audio.onsetStrength = 0.78f;
        rig.history.bassReturn = 0.4f;
        rig.edit(armed);
        rig.at(20.0);
        EXPECT_TRUE(rig.step().empty());
        EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::cueDeferred);
        // A deferral moves the armed beat and the published beat together, from 20 to 21. At 21
        // the same evidence of 0.4 cancels instead of deferring again, so a weak cue cannot be
        // pushed on beat after beat.
        EXPECT_EQ(rig.state().armedImpactCueBeat, 21);
        EXPECT_EQ(rig.structure().anticipatedCueBeat, 21);
        rig.at(21.0);
        EXPECT_TRUE(rig.step().empty());
        EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::cueCancelled);
        EXPECT_EQ(rig.state().armedImpactCueBeat, std::nullopt);
        EXPECT_EQ(rig.structure().section, MusicalSectionState::groove);
    }
    {
        // Adding kick 0.5 makes 0.55: confirmed, and the world already changed.
        DirectorRig rig;
        rig.changeDue = true;
        rig.audio.onsetStrength = 0.78f;
        rig.audio.kickLikelihood = 0.47f;
        rig.history.bassReturn = 0.4f;
        rig.edit(armed);
        rig.at(20.0);
        // Comparing the whole list also shows that no transition comes along, although changeDue
        // is set and ten bars have been held. The impact then lasts until one beat past the cue,
        // 20 + 1 = 21.
        EXPECT_EQ(rig.step(), std::vector{AutomationDecision::semantic(PerformanceEvent::drop)});
        EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::cueConfirmed);
        EXPECT_EQ(rig.structure().section, MusicalSectionState::drop);
        EXPECT_EQ(rig.structure().anticipatedCueBeat, std::nullopt);
        EXPECT_EQ(rig.state().impactUntilBeat, 21);
        EXPECT_EQ(rig.structure().lastDecision, AutomationDecision::semantic(PerformanceEvent::drop));
    }
}

TEST(DirectorUpdate, StrongAnticipationAnnouncesTheBuildSilently)
{
    DirectorRig rig;
    rig.clock.beatConfidence = 0.5f;  // off-beat: no drop evidence
    rig.audio.onsetStrength = 1.0f;
    rig.audio.kickLikelihood = 1.0f;
    rig.audio.spectralFlux = 0.3f;
    rig.history.bassReturn = 1.0f;
    // Beat 43.5 is 3.5 beats into the bar that starts at 40, which gives the phase 3.5 / 4 = 0.875
    // and makes 44 the next group start. lastBuildBar names this same bar, and the step marks the
    // build as announced without sending a build event. The cue and the preDrop section follow
    // within the same step.
    rig.at(43.5);  // the last beat of bar 10, bar phase 0.875
    rig.edit([](auto& d) { d.lastBuildBar = 10; });
    const auto decisions = rig.step();
    EXPECT_FALSE(hasSemantic(decisions, PerformanceEvent::build));
    EXPECT_TRUE(rig.state().buildWasAnnounced);
    EXPECT_GE(rig.structure().preDropConfidence, 0.75f);
    EXPECT_GE(rig.structure().transitionConfidence, 0.72f);
    EXPECT_EQ(rig.state().pendingCueBeat, 44);
    EXPECT_EQ(rig.structure().section, MusicalSectionState::preDrop);
}

TEST(DirectorUpdate, DropThenPeakCountdown)
{
    DirectorRig rig;
    rig.audio.energy = 0.5f;
    // Places the rig at the start of bar 16 (beat 64) with the drop just made. Bar index and clock
    // source agree with the clock, so the first step adds no bars by itself.
    rig.edit([](auto& d) {
        d.structure.section = MusicalSectionState::drop;
        d.structure.arc = PerformanceArcState::impact;
        d.structure.arcProgress = 1.0f;
        d.structure.peakBarsRemaining = 8;
        d.impactUntilBeat = 65;
        d.peakStartedBar = 16;
        d.lastDropBar = 16;
        d.lastBarIndex = 16;
        d.lastClockSource = EffectiveSyncSource::audio();
        d.peakEnergyReference = 0.5f;
    });
    // 65.5 still belongs to beat 65, the last beat of the impact, so the section stays drop
    // although the position is past 65.0. Only 66.0 turns it into a peak.
    for (double position : {64.0, 65.5}) {
        rig.at(position);
        EXPECT_TRUE(rig.step().empty());
        EXPECT_EQ(rig.structure().section, MusicalSectionState::drop) << position;
        EXPECT_EQ(rig.structure().arc, PerformanceArcState::impact);
    }
    rig.at(66.0);
    rig.step();
    EXPECT_EQ(rig.structure().section, MusicalSectionState::peak);
    EXPECT_FLOAT_EQ(rig.structure().arcProgress, 1.0f);
    // The peak has eight bars and the arc loses 1/8 with each: bar 17 reads 0.125 × 7 = 0.875 and
    // bar 23 reads 0.125. Bar 24, at beat 96, uses up the last one and ends the peak in groove.
    // The energy equals peakEnergyReference throughout, and the peak ends all the same.
    for (int64_t bar = 17; bar < 24; ++bar) {
        rig.at(double(bar * 4));
        rig.step();
        EXPECT_EQ(rig.structure().section, MusicalSectionState::peak) << bar;
        EXPECT_FLOAT_EQ(rig.structure().arcProgress, 0.125f * float(24 - bar)) << bar;
        EXPECT_EQ(rig.structure().peakBarsElapsed, bar - 16);
    }
    rig.at(96.0);
    rig.step();
    EXPECT_EQ(rig.structure().decisionReason, AutomationDecisionReason::peakExpired);
    EXPECT_EQ(rig.structure().section, MusicalSectionState::groove);
}

TEST(DirectorUpdate, ImpactAndReleasePlans)
{
    struct Case {
        double bpm, impactSeconds, releaseSeconds;
    };
    // The impact lasts 34 / bpm seconds up to a limit of 0.38 s: 120 BPM gives about 0.283 s,
    // while 60 BPM would give 0.567 s and 1 BPM 34 s, so both are held to the limit. The release
    // is likewise 1 s at 120 BPM and stops at 1.35 s for the slower tempos.
    for (const Case& c : {Case{120, 34.0 / 120.0, 1.0}, Case{60, 0.38, 1.35}, Case{1, 0.38, 1.35}}) {
        DirectorRig impact;
        impact.clock.bpm = c.bpm;
        impact.clock.confidence = 0.3f;
        impact.changeDue = true;
        impact.audio.onsetStrength = 0.78f;
        impact.audio.kickLikelihood = 1.0f;
        impact.edit([](auto& d) {
            d.buildWasAnnounced = true;
            d.structure.dropConfidence = 0.9f;
            // A pending world decides the target: the impact goes to C and uses the pending choice
            // up. The release below has none pending and goes to B.
            d.pendingVisualID = VisualSystemID("C");
            d.structure.barsHeld = 10;
        });
        impact.at(40.0);
        const auto decisions = impact.step();
        // The count must hold before the entries are read by index. The order is part of the check
        // too, the semantic event first and the transition after it.
        ASSERT_EQ(decisions.size(), 2u) << c.bpm;
        EXPECT_EQ(decisions[0], AutomationDecision::semantic(PerformanceEvent::drop));
        EXPECT_EQ(decisions[1], AutomationDecision::transition(
                                    id("C"), {VisualTransitionKind::additiveDissolve, c.impactSeconds, 0.7f}));
        EXPECT_EQ(impact.structure().decisionReason, AutomationDecisionReason::contextualImpact);
        EXPECT_EQ(impact.state().pendingVisualID, std::nullopt);

        DirectorRig release;
        release.clock.bpm = c.bpm;
        release.changeDue = true;
        release.edit([](auto& d) {
            d.structure.breakdownConfidence = 0.9f;
            d.structure.barsHeld = 10;
        });
        release.at(40.0);
        const auto released = release.step();
        ASSERT_EQ(released.size(), 2u);
        EXPECT_EQ(released[0], AutomationDecision::semantic(PerformanceEvent::breakdown));
        EXPECT_EQ(released[1], AutomationDecision::transition(
                                   id("B"), {VisualTransitionKind::blurDissolve, c.releaseSeconds, 0.58f}));
        EXPECT_EQ(release.structure().section, MusicalSectionState::breakdown);
    }

    // Without the change allowed an impact is only the semantic event.
    DirectorRig held;
    held.audio.onsetStrength = 0.78f;
    held.audio.kickLikelihood = 1.0f;
    held.clock.confidence = 0.3f;
    held.edit([](auto& d) {
        d.buildWasAnnounced = true;
        d.structure.dropConfidence = 0.9f;
    });
    held.at(40.0);
    EXPECT_EQ(held.step(), std::vector{AutomationDecision::semantic(PerformanceEvent::drop)});
}

TEST(DirectorUpdate, ManualDropHoldsImpactsBackThenNeedsFourBars)
{
    DirectorRig rig;
    rig.changeDue = false;
    rig.clock.confidence = 0.3f;
    // Beat 160 is bar 40, so the manual drop blocks automatic ones in bars 42 and 43 and lets one
    // through in bar 44, four bars after it.
    rig.at(160.0);
    rig.director.noteManualEvent(PerformanceEvent::drop, rig.clock);
    rig.audio.onsetStrength = 0.78f;
    rig.audio.kickLikelihood = 1.0f;
    const auto primed = [](AutomationDirectorState& d) {
        d.buildWasAnnounced = true;
        d.structure.dropConfidence = 0.9f;
    };
    struct Case {
        int64_t bar;
        bool impact;
    };
    for (const Case& c : {Case{42, false}, Case{43, false}, Case{44, true}}) {
        // Primed again before each step, because a step changes the confidences and the announced
        // flag. A refusal in bar 42 or 43 then comes from the manual drop alone.
        rig.edit(primed);
        rig.at(double(c.bar * 4));
        EXPECT_EQ(hasSemantic(rig.step(), PerformanceEvent::drop), c.impact) << "bar " << c.bar;
    }
}

TEST(DirectorUpdate, HoldEndsAtTheMaximumByListeningMode)
{
    struct Case {
        ListeningMode mode;
        int64_t maximum;
    };
    for (const Case& c : {Case{ListeningMode::homeListening, 24}, Case{ListeningMode::dj, 32}}) {
        DirectorRig rig;
        rig.mode = c.mode;
        rig.changeDue = true;
        // The world itself allows 64 bars, so a change at 24 or 32 can only come from the limit of
        // the listening mode.
        rig.worlds.entries[id("A")].performance.preferredMinimumBars = 16;
        rig.worlds.entries[id("A")].performance.preferredMaximumBars = 64;
        rig.edit([&](auto& d) {
            d.structure.barsHeld = c.maximum - 2;
            d.lastBarIndex = 100;
            d.lastClockSource = EffectiveSyncSource::audio();
        });
        // One beat into the bar, at 405 and 409, so neither step lies on a bar start. The first
        // brings the held bars to one below the maximum and changes nothing; the second reaches
        // it, for example 22 + 2 = 24, and must change.
        rig.at(101 * 4 + 1);
        EXPECT_EQ(findTransition(rig.step()), nullptr);
        rig.at(102 * 4 + 1);
        const auto decisions = rig.step();
        const auto* transition = findTransition(decisions);
        ASSERT_NE(transition, nullptr) << int(c.mode);
        EXPECT_EQ(transition->visualSystemID, id("B"));
        EXPECT_EQ(transition->plan, AutomationDirector::transitionPlan(rig.worlds.descriptor(id("A")),
                                                                       rig.worlds.descriptor(id("B")), 120.0));
        EXPECT_EQ(rig.structure().barsHeld, 0);
    }
}

TEST(DirectorUpdate, NarrativePreparationBeforeThePhraseBoundary)
{
    for (bool changeDue : {true, false}) {
        DirectorRig rig;
        rig.style = AutoStyle::immersive;
        rig.changeDue = changeDue;
        rig.edit([](auto& d) {
            d.structure.barsHeld = 14;
            d.lastBarIndex = 14;
            d.lastClockSource = EffectiveSyncSource::audio();
        });
        rig.at(60.0);  // bar 15
        const auto decisions = rig.step();
        ASSERT_EQ(decisions.size(), 1u);
        const auto* prewarm = std::get_if<AutomationDecision::PrewarmVisual>(&decisions[0].value);
        ASSERT_NE(prewarm, nullptr);
        // Copied out, because the prepared world is compared again after later steps have replaced
        // the decisions.
        const VisualSystemID prepared = prewarm->visualSystemID;
        EXPECT_EQ(rig.state().narrativePreparedVisualID, prepared);
        EXPECT_EQ(rig.state().narrativePreparedAtBar, 15);

        rig.at(64.0);  // bar 16, a phrase boundary
        const auto* transition = findTransition(rig.step());
        if (changeDue) {
            ASSERT_NE(transition, nullptr);
            EXPECT_EQ(transition->visualSystemID, prepared) << "the prepared world is used";
            EXPECT_EQ(rig.state().narrativePreparedVisualID, std::nullopt);
            continue;
        }
        EXPECT_EQ(transition, nullptr);
        // Bar 17 is two bars after the preparation in bar 15 and still keeps it; bar 18 is three
        // bars after and drops it. An unused preparation thus ends by itself when no change is
        // allowed.
        rig.at(68.0);
        rig.step();
        EXPECT_EQ(rig.state().narrativePreparedVisualID, prepared);
        rig.at(72.0);  // bar 18: more than 2 bars after the preparation
        rig.step();
        EXPECT_EQ(rig.state().narrativePreparedVisualID, std::nullopt);
    }
}

TEST(DirectorUpdate, SelectionRangeAndPhraseEnergies)
{
    struct Rate {
        int64_t samplesBefore;
        float floorRate, ceilingRate;
    };
    // The step adds one sample, so 239 before it makes 240, where the slow rates begin, and 238
    // still uses the fast ones. Energy 0.5 lies 0.2 from both ends: the fast rates give 0.3012 and
    // 0.6992, the slow ones 0.30016 and 0.69988.
    for (const Rate& c : {Rate{238, 0.006f, 0.004f}, Rate{239, 0.0008f, 0.0006f}}) {
        DirectorRig rig;
        rig.audio.energy = 0.5f;
        rig.edit([&](auto& d) {
            d.selectionEnergySamples = c.samplesBefore;
            d.selectionEnergyFloor = 0.3f;
            d.selectionEnergyCeiling = 0.7f;
        });
        rig.step();
        EXPECT_NEAR(rig.state().selectionEnergyFloor, 0.3f + c.floorRate * 0.2f, 1e-6f) << c.samplesBefore;
        EXPECT_NEAR(rig.state().selectionEnergyCeiling, 0.7f - c.ceilingRate * 0.2f, 1e-6f) << c.samplesBefore;
    }

    // The range keeps a width of at least 0.14. With the floor at 0 the ceiling is lifted from 0.1
    // to 0.14, even though the energy of 0.05 lies below it.
    DirectorRig narrow;
    narrow.audio.energy = 0.05f;
    narrow.edit([](auto& d) {
        d.selectionEnergyFloor = 0.0f;
        d.selectionEnergyCeiling = 0.1f;
    });
    narrow.step();
    EXPECT_EQ(narrow.state().selectionEnergyFloor, 0.0f);
    EXPECT_NEAR(narrow.state().selectionEnergyCeiling, 0.14f, 1e-3f);

    DirectorRig phrases;
    // A phrase's energy is stored when the next phrase begins, so the 14 steps complete phrases 0
    // to 12 and leave 13 open. The list holds twelve, so phrase 0 falls out and 1 to 12 remain,
    // oldest first.
    for (int64_t phrase = 0; phrase <= 13; ++phrase) {
        phrases.clock.phraseIndex = phrase;
        phrases.audio.energy = 0.05f * float(phrase);
        phrases.step();
    }
    std::vector<float> expected;
    for (int phrase = 1; phrase <= 12; ++phrase) expected.push_back(0.05f * float(phrase));
    ASSERT_EQ(phrases.state().narrativePhraseEnergies.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(phrases.state().narrativePhraseEnergies[i], expected[i], 1e-6f);
}

// With automatic changes off the director decides nothing, but a drop or a
// breakdown the performer triggered still runs its course.
TEST(DirectorUpdate, ManualSectionsRunTheirCourseWithAutomaticChangesOff)
{
    DirectorRig rig;
    rig.allowed = false;
    rig.mode = ListeningMode::dj;
    ManualClock monotonic(100.0);
    MusicalDynamicsController dynamics(monotonic);
    rig.audio.energy = 0.5f;
    rig.at(160.0);
    // Bar and source are set to match beat 160, so the first step sees neither a jump in bars nor
    // a new clock source.
    rig.edit([&](auto& d) {
        d.lastBarIndex = 40;
        d.lastClockSource = rig.clock.source;
    });
    rig.director.noteManualEvent(PerformanceEvent::drop, rig.clock);

    MusicalDynamicsSnapshot drives;
    // A quarter beat at 120 BPM is 0.125 s, so the audio timestamp and the monotonic clock advance
    // by that much with each position. The dynamics controller is fed after the director, from the
    // structure that this step has just produced.
    for (double position = 160.0; position < 200.0; position += 0.25) {
        rig.at(position);
        rig.audio.timestamp += 0.125;
        monotonic.advance(0.125);
        EXPECT_TRUE(rig.step().empty());
        drives = dynamics.update(rig.audio, rig.clock, rig.history, rig.director.structure(), rig.mode);
        // The drop made at beat 160 holds until 162, and the peak ends at 192, which is eight bars
        // after bar 40.
        if (position < 162.0) {
            EXPECT_EQ(rig.structure().section, MusicalSectionState::drop) << position;
        } else if (position < 192.0) {
            EXPECT_EQ(rig.structure().section, MusicalSectionState::peak) << position;
        }
    }
    EXPECT_EQ(rig.structure().section, MusicalSectionState::groove);
    EXPECT_NE(rig.structure().arc, PerformanceArcState::impact);
    EXPECT_LT(drives.arcDrive.z, 0.01f) << "the impact impulse is no longer re-raised";

    // A manual breakdown has a shorter course here: a single step later the section is groove
    // again and the arc has left release.
    rig.director.noteManualEvent(PerformanceEvent::breakdown, rig.clock);
    rig.step();
    EXPECT_EQ(rig.structure().section, MusicalSectionState::groove);
    EXPECT_NE(rig.structure().arc, PerformanceArcState::release);
}

TEST(DirectorUpdate, ReadinessGateForTrustedAndUntrustedClocks)
{
    enum class Outcome { warmUp, historyOnly, ready };
    struct Case {
        bool trusted;
        int64_t activeBeats;
        float fill;
        Outcome outcome;
    };
    // A trusted clock needs 8 active beats and enough history to leave warm-up, and a fill of 0.2
    // is too little even at 10 beats. An untrusted clock asks for more history: 0.4 at 10 beats
    // keeps it in warm-up, 0.6 does not. Both are ready at 16 beats with a fill of 0.5.
    const Case cases[] = {
        {true, 7, 1.0f, Outcome::warmUp},         {true, 10, 0.2f, Outcome::warmUp},
        {true, 10, 1.0f, Outcome::historyOnly},   {true, 16, 0.4f, Outcome::historyOnly},
        {true, 16, 0.5f, Outcome::ready},         {false, 10, 0.4f, Outcome::warmUp},
        {false, 10, 0.6f, Outcome::historyOnly},  {false, 16, 0.5f, Outcome::ready},
    };
    for (const Case& c : cases) {
        DirectorRig rig;
        // The two confidences lie on either side of the limit at which a clock counts as trusted,
        // 0.35 itself being trusted.
        rig.clock.confidence = c.trusted ? 0.35f : 0.34f;
        rig.audio.structural.isAvailable = true;
        rig.history.historyFill = c.fill;
        rig.at(40.0);
        rig.edit([&](auto& d) {
            d.activeSinceBeat = 40 - c.activeBeats;
            d.structure.buildConfidence = 0.9f;
            d.structure.preDropConfidence = 0.2f;
        });
        rig.step();
        const auto reason = rig.structure().decisionReason;
        const char* label = c.trusted ? "trusted" : "untrusted";
        // Each outcome leaves its own trace: warm-up wipes the preDropConfidence set to 0.2, the
        // middle stage reports warmingUp, and a ready director gets as far as asking for a fresh
        // build.
        switch (c.outcome) {
        case Outcome::warmUp:
            EXPECT_EQ(rig.structure().preDropConfidence, 0.0f) << label << " " << c.activeBeats << " " << c.fill;
            break;
        case Outcome::historyOnly:
            EXPECT_EQ(reason, AutomationDecisionReason::warmingUp) << label << " " << c.activeBeats << " " << c.fill;
            break;
        case Outcome::ready:
            EXPECT_EQ(reason, AutomationDecisionReason::waitingForFreshBuild) << label << " " << c.activeBeats;
            break;
        }
    }
}

TEST(DirectorUpdate, ArcFollowsTheShowPhaseOnlyInCalmSections)
{
    // Falling phrase energies together with a remembered build, shared by both rigs so that only
    // the section and its build state differ. In groove the phase breathe turns the arc to
    // release.
    const auto falling = [](AutomationDirectorState& d) {
        d.narrativePhraseEnergies = {0.8f, 0.8f, 0.3f, 0.3f};  // trend −0.5
        d.narrativePhraseIndex = 0;
        d.recentBuildMemory = 0.5f;
    };
    DirectorRig groove;
    groove.audio.energy = 0.4f;
    groove.edit(falling);
    groove.step();
    EXPECT_EQ(groove.structure().section, MusicalSectionState::groove);
    EXPECT_EQ(groove.structure().showPhase, ImmersiveShowPhase::breathe);
    EXPECT_EQ(groove.structure().arc, PerformanceArcState::release);
    EXPECT_NEAR(groove.structure().arcProgress, 0.6f, 1e-6f);

    DirectorRig build;
    build.audio.energy = 0.4f;
    build.edit([&](auto& d) {
        falling(d);
        d.buildWasAnnounced = true;
        d.structure.section = MusicalSectionState::build;
        d.structure.arc = PerformanceArcState::build;
        d.structure.arcProgress = 0.7f;
    });
    // The show phase is still worked out during a build, here withhold, but the arc keeps the
    // build's own state and its progress of 0.7. Letting the phase steer it would break off a
    // build already under way.
    build.step();
    EXPECT_EQ(build.structure().showPhase, ImmersiveShowPhase::withhold);
    EXPECT_EQ(build.structure().arc, PerformanceArcState::build);
    EXPECT_FLOAT_EQ(build.structure().arcProgress, 0.7f);
}
