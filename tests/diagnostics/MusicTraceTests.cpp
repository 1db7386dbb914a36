/*
 * Checks the text of the MUSIC line, which puts the state of one analysis frame into a fixed order
 * of key=value fields. A sample frame gathers the audio features, clock, history, structure,
 * analysis figures and decisions, and its trace method bundles them with the name of a trigger.
 * Some tests send that bundle through a controller to check stderr, the records and the switch;
 * others call the formatting functions directly, where no switch is involved.
 */
#include "diagnostics/DiagnosticsController.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::StderrCapture;

namespace {

const std::string musicInfo = "local.tolvik.velorama[musical-detection] info: ";
const VisualSystemID tidalHorizon("local.tolvik.velorama.visual.tidal-horizon");
const VisualSystemID abyssalCrown("local.tolvik.velorama.visual.abyssal-crown");

// One analysis frame in a build, with values whose three-decimal forms are unambiguous.
struct Frame {
    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot clock;
    // The nine values rise in the order in which the line prints them, from rise4 to history, so
    // two exchanged fields would be noticed.
    MusicalHistoryValues history{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    MusicalStructureSnapshot structure;
    AudioAnalysisDiagnostics analysis;
    std::vector<AutomationDecision> decisions;

    // Live and structural audio values differ from each other, for example rms 0.5 against 0.45,
    // so that the line shows which of the two a field was taken from.
    Frame()
    {
        clock.source = EffectiveSyncSource::osc("UDP");
        clock.bpm = 128.0;
        clock.confidence = 0.5f;
        clock.beatIndex = 17;
        clock.beatPhase = 0.25;
        clock.barIndex = 4;
        // Has a fourth decimal so that rounding is tested: it prints as 0.313, where cutting off
        // would give 0.312.
        clock.barPhase = 0.3126;
        audio.activity = AudioActivityState::active;
        audio.rms = 0.5f;
        audio.peak = 0.75f;
        audio.energy = 0.6f;
        audio.energyTrend = -0.1f;
        audio.sub = 0.2f;
        audio.bass = 0.4f;
        // The three middle bands are merged into one field, mids. It is not their plain average,
        // which would be 0.300; the expected value is 0.310.
        audio.lowMid = 0.1f;
        audio.mid = 0.3f;
        audio.highMid = 0.5f;
        audio.treble = 0.15f;
        audio.onsetStrength = 0.35f;
        audio.kickLikelihood = 0.8f;
        audio.transient = 0.05f;
        audio.spectralFlux = 0.12f;
        audio.spectralCentroid = 0.22f;
        audio.structural.isAvailable = true;
        audio.structural.rms = 0.45f;
        audio.structural.energy = 0.55f;
        audio.structural.energyTrend = 0.02f;
        audio.structural.bass = 0.38f;
        audio.structural.onsetStrength = 0.33f;
        audio.structural.kickLikelihood = 0.77f;
        analysis.automaticGain = 1.5f;
        analysis.effectiveGain = 2.25f;
        // The noise floor is printed with five decimals, since three would turn this value into
        // 0.000.
        analysis.noiseFloor = 0.00012f;
        analysis.queueMilliseconds = 5.33;
        analysis.ringBufferOverruns = 1;
        structure.buildConfidence = 0.6f;
        structure.preDropConfidence = 0.2f;
        structure.dropConfidence = 0.1f;
        // Appears in the line under the key "release", not under a name of its own.
        structure.breakdownConfidence = 0.05f;
        structure.buildFreshness = 0.9f;
        structure.cueValidation = 0.4f;
        structure.peakBarsElapsed = 3;
        structure.peakBarsRemaining = 5;
        structure.section = MusicalSectionState::build;
        structure.showPhase = ImmersiveShowPhase::develop;
        structure.arc = PerformanceArcState::lift;
        structure.barsHeld = 12;
        structure.anticipatedCueBeat = 32;
        structure.transitionConfidence = 0.7f;
        structure.decisionReason = AutomationDecisionReason::freshBuild;
        // One decision of each form, in the order in which the line must list them. The default
        // transition plan prints as "crossfade".
        decisions = {AutomationDecision::semantic(PerformanceEvent::build),
                     AutomationDecision::transition(tidalHorizon, VisualTransitionPlan{}),
                     AutomationDecision::prewarmVisual(abyssalCrown)};
    }

    MusicTraceFrame trace(std::string_view trigger, bool autoLevel = true) const
    {
        return {trigger, audio, clock, history, structure, analysis, autoLevel, decisions};
    }
};

std::string valueAfter(const std::string& line, const std::string& key)
{
    // The key is passed with its equals sign, so that "beat=" does not match "beatPhase=". The
    // space put before it keeps the search from matching the tail of a longer key, and it is
    // skipped again by the + 1 below.
    const size_t at = line.find(" " + key);
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + 1 + key.size();
    return line.substr(start, line.find(' ', start) - start);
}

} // namespace

TEST(MusicTrace, LineHasEveryFieldInOrder)
{
    DiagnosticsController controller(TraceConfiguration{true, false});
    StderrCapture capture;
    Frame frame;
    // Goes through the controller, so the stderr line with its category prefix and the stored
    // record without it can be compared with the same text.
    controller.traceMusic(frame.trace("decision"));
    const std::string line =
        "MUSIC trigger=decision source=osc bpm=128.000 clock=0.500 beat=17 beatPhase=0.250 bar=4 barPhase=0.313"
        " activity=active rms=0.500 peak=0.750 autoLevel=1 autoGain=1.500 gain=2.250 noise=0.00012 energy=0.600"
        " trend=-0.100 structRMS=0.450 structEnergy=0.550 structTrend=0.020 structBass=0.380 structOnset=0.330"
        " structKick=0.770 sub=0.200 bass=0.400 mids=0.310 high=0.150 onset=0.350 kick=0.800 transient=0.050"
        " flux=0.120 centroid=0.220 rise4=0.100 rise16=0.200 onsetRise=0.300 bassOut=0.400 bassReturn=0.500"
        " lift=0.600 repeat=0.700 novelty=0.800 history=0.900 build=0.600 predrop=0.200 drop=0.100 release=0.050"
        " buildFresh=0.900 cueValidation=0.400 peakAge=3 peakRemaining=5 state=build show=develop arc=lift held=12"
        " cue=32 transition=0.700 reason=freshBuild"
        " decision=semantic:build,transition:local.tolvik.velorama.visual.tidal-horizon:crossfade,"
        "prewarm:local.tolvik.velorama.visual.abyssal-crown"
        " queueMs=5.3 discarded=0 catchups=0 overruns=1";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{musicInfo + line}));
    const auto records = controller.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, line);
}

// Without structural data the struct fields repeat the live rms, energy, trend, onset and kick.
// Bass is the exception: it is a blend of sub and bass, 0.340, and not the live bass of 0.400. An
// absent cue and an empty decision list both print as "none", which keeps the number of fields the
// same.
TEST(MusicTrace, LiveValuesStandInForUnavailableStructure)
{
    Frame frame;
    frame.audio.structural.isAvailable = false;
    frame.structure.anticipatedCueBeat.reset();
    frame.decisions.clear();
    const std::string line = formatMusicTrace(frame.trace("state", false));
    EXPECT_TRUE(line.starts_with("MUSIC trigger=state source=osc ")) << line;
    // 0.3 × sub + 0.7 × bass = 0.06 + 0.28
    EXPECT_NE(line.find(" structRMS=0.500 structEnergy=0.600 structTrend=-0.100 structBass=0.340 structOnset=0.350"
                        " structKick=0.800 "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" cue=none "), std::string::npos) << line;
    EXPECT_NE(line.find(" decision=none queueMs=5.3 "), std::string::npos) << line;
    EXPECT_EQ(valueAfter(line, "autoLevel="), "0");
}

// Several decisions are joined by a comma without a space. A space would end the value early for a
// reader that splits the line at spaces, as valueAfter does.
TEST(MusicTrace, DecisionTexts)
{
    struct Case {
        std::vector<AutomationDecision> decisions;
        std::string expected;
    };
    VisualTransitionPlan additive;
    additive.kind = VisualTransitionKind::additiveDissolve;
    VisualTransitionPlan blur;
    blur.kind = VisualTransitionKind::blurDissolve;
    const std::vector<Case> cases = {
        {{}, "none"},
        {{AutomationDecision::semantic(PerformanceEvent::drop)}, "semantic:drop"},
        {{AutomationDecision::semantic(PerformanceEvent::breakdown), AutomationDecision::semantic(PerformanceEvent::flash)},
         "semantic:breakdown,semantic:flash"},
        {{AutomationDecision::prewarmVisual(abyssalCrown)}, "prewarm:local.tolvik.velorama.visual.abyssal-crown"},
        {{AutomationDecision::transition(tidalHorizon, additive)},
         "transition:local.tolvik.velorama.visual.tidal-horizon:additiveDissolve"},
        {{AutomationDecision::transition(VisualSystemID("local.velorama.visual.geometry"), blur)},
         "transition:local.velorama.visual.geometry:blurDissolve"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDecisions(c.decisions), c.expected);
}

TEST(MusicTrace, OffWritesAndRecordsNothing)
{
    // Latency tracing is on to show that it does not switch on the music trace. No trigger gets
    // past the switch, neither to stderr nor to the record list.
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    Frame frame;
    for (const char* trigger : {"decision", "state", "beat"}) controller.traceMusic(frame.trace(trigger));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(controller.recordCount(), 0u);
}

// Enumerations are printed by the names of their cases, and section and arc each have a preDrop of
// their own. Negative beat numbers keep their sign, so a cue at -1 stays distinct from the "none"
// of an absent cue.
TEST(MusicTrace, EnumerationCaseNames)
{
    Frame frame;
    frame.clock.source = EffectiveSyncSource::manual();
    frame.audio.activity = AudioActivityState::silent;
    frame.structure.section = MusicalSectionState::preDrop;
    frame.structure.showPhase = ImmersiveShowPhase::breathe;
    frame.structure.arc = PerformanceArcState::preDrop;
    frame.structure.decisionReason = AutomationDecisionReason::predictiveTransitionArmed;
    frame.clock.beatIndex = -3;
    frame.structure.anticipatedCueBeat = -1;
    const std::string line = formatMusicTrace(frame.trace("beat"));
    EXPECT_EQ(valueAfter(line, "source="), "manual");
    EXPECT_EQ(valueAfter(line, "activity="), "silent");
    EXPECT_EQ(valueAfter(line, "state="), "preDrop");
    EXPECT_EQ(valueAfter(line, "show="), "breathe");
    EXPECT_EQ(valueAfter(line, "arc="), "preDrop");
    EXPECT_EQ(valueAfter(line, "reason="), "predictiveTransitionArmed");
    EXPECT_EQ(valueAfter(line, "beat="), "-3");
    EXPECT_EQ(valueAfter(line, "cue="), "-1");
}
