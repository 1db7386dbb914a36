/*
 * Turns one analysis frame into the single MUSIC text line. formatMusicTrace first settles two
 * derived inputs, the structural values and the mids mix, then appends the fields to a TraceLine
 * in a fixed order and moves the finished text out. The decisions become one comma-joined field
 * through formatDecisions, which can also be called by itself. No state is kept from one call to
 * the next.
 */
#include "diagnostics/MusicTrace.h"

#include "diagnostics/SyncSourceName.h"
#include "diagnostics/TraceLine.h"

namespace velorama {

namespace {

// Filled by position in both returns of structuralValues. The six members share one type, so a
// swapped pair would still compile and be printed under the wrong key.
struct StructuralValues {
    float rms, energy, trend, bass, onset, kick;
};

// The slow structural features when the analyser has them; otherwise the live
// values, with a bass that leans on the sub band as the structural one does.
StructuralValues structuralValues(const AudioFeaturesSnapshot& audio)
{
    const StructuralAudioFeaturesSnapshot& s = audio.structural;
    if (s.isAvailable) return {s.rms, s.energy, s.energyTrend, s.bass, s.onsetStrength, s.kickLikelihood};
    // The bass weights add up to 1, which keeps the mix on the scale of its inputs: sub 0.5 and
    // bass 0.8 give 0.15 + 0.56 = 0.71.
    return {audio.rms,
            audio.energy,
            audio.energyTrend,
            0.3f * audio.sub + 0.7f * audio.bass,
            audio.onsetStrength,
            audio.kickLikelihood};
}

// Writes into the caller's string, with no separator of its own. get_if yields null for an
// alternative the variant does not hold, so at most one branch appends.
void appendDecision(std::string& out, const AutomationDecision& decision)
{
    if (const auto* semantic = std::get_if<AutomationDecision::Semantic>(&decision.value)) {
        out += "semantic:";
        out += rawValue(semantic->event);
    } else if (const auto* prewarm = std::get_if<AutomationDecision::PrewarmVisual>(&decision.value)) {
        out += "prewarm:";
        out += prewarm->visualSystemID.rawValue();
    } else if (const auto* transition = std::get_if<AutomationDecision::Transition>(&decision.value)) {
        out += "transition:";
        out += transition->visualSystemID.rawValue();
        out += ':';
        out += rawValue(transition->plan.kind);
    }
}

} // namespace

std::string formatDecisions(std::span<const AutomationDecision> decisions)
{
    // A word instead of an empty value keeps the decision= field readable when nothing was
    // decided.
    if (decisions.empty()) return "none";
    std::string out;
    for (size_t i = 0; i < decisions.size(); ++i) {
        // The comma goes before every item but the first, so three decisions get two commas and
        // none trails.
        if (i > 0) out += ',';
        appendDecision(out, decisions[i]);
    }
    return out;
}

std::string formatMusicTrace(const MusicTraceFrame& frame)
{
    const AudioFeaturesSnapshot& audio = frame.audio;
    const PerformanceClockSnapshot& clock = frame.clock;
    const MusicalHistoryValues& history = frame.history;
    const MusicalStructureSnapshot& structure = frame.structure;
    const AudioAnalysisDiagnostics& analysis = frame.analysis;
    const StructuralValues structural = structuralValues(audio);
    // A weighted mean of the three middle bands, led by mid. For lowMid 0.5, mid 0.4 and highMid
    // 0.2 it is 0.1 + 0.22 + 0.05 = 0.37.
    const float mids = 0.2f * audio.lowMid + 0.55f * audio.mid + 0.25f * audio.highMid;

    // The trigger belongs to the head because it follows its key directly; TraceLine copies the
    // head, then puts a space before each later field.
    std::string head = "MUSIC trigger=";
    head.append(frame.trigger);
    TraceLine line(head);
    // Call order is field order in the output. Several keys differ from their members: clock= is
    // the clock's confidence and high= is treble. noise= has five decimals because a floor of
    // 0.00042 would read 0.000 with three.
    line.text("source=", syncSourceName(clock.source))
        .fixed("bpm=", clock.bpm, 3)
        .fixed("clock=", clock.confidence, 3)
        .integer("beat=", clock.beatIndex)
        .fixed("beatPhase=", clock.beatPhase, 3)
        .integer("bar=", clock.barIndex)
        .fixed("barPhase=", clock.barPhase, 3)
        .text("activity=", rawValue(audio.activity))
        .fixed("rms=", audio.rms, 3)
        .fixed("peak=", audio.peak, 3)
        .integer("autoLevel=", frame.autoLevel ? 1 : 0)
        .fixed("autoGain=", analysis.automaticGain, 3)
        .fixed("gain=", analysis.effectiveGain, 3)
        .fixed("noise=", analysis.noiseFloor, 5)
        .fixed("energy=", audio.energy, 3)
        .fixed("trend=", audio.energyTrend, 3)
        .fixed("structRMS=", structural.rms, 3)
        .fixed("structEnergy=", structural.energy, 3)
        .fixed("structTrend=", structural.trend, 3)
        .fixed("structBass=", structural.bass, 3)
        .fixed("structOnset=", structural.onset, 3)
        .fixed("structKick=", structural.kick, 3)
        .fixed("sub=", audio.sub, 3)
        .fixed("bass=", audio.bass, 3)
        .fixed("mids=", mids, 3)
        .fixed("high=", audio.treble, 3)
        .fixed("onset=", audio.onsetStrength, 3)
        .fixed("kick=", audio.kickLikelihood, 3)
        .fixed("transient=", audio.transient, 3)
        .fixed("flux=", audio.spectralFlux, 3)
        .fixed("centroid=", audio.spectralCentroid, 3);
    // Paired with the history values by index, so the keys must stay in the order of
    // MusicalHistoryValues. The loop runs to the number of keys, and the array's operator[] does
    // no bounds check: the two sizes have to change together.
    static constexpr std::array<std::string_view, 9> historyKeys{
        "rise4=", "rise16=", "onsetRise=", "bassOut=", "bassReturn=", "lift=", "repeat=", "novelty=", "history="};
    for (size_t i = 0; i < historyKeys.size(); ++i) line.fixed(historyKeys[i], history[i], 3);
    line.fixed("build=", structure.buildConfidence, 3)
        .fixed("predrop=", structure.preDropConfidence, 3)
        .fixed("drop=", structure.dropConfidence, 3)
        .fixed("release=", structure.breakdownConfidence, 3)
        .fixed("buildFresh=", structure.buildFreshness, 3)
        .fixed("cueValidation=", structure.cueValidation, 3)
        .integer("peakAge=", structure.peakBarsElapsed)
        .integer("peakRemaining=", structure.peakBarsRemaining)
        .text("state=", rawValue(structure.section))
        .text("show=", rawValue(structure.showPhase))
        .text("arc=", rawValue(structure.arc))
        .integer("held=", structure.barsHeld);
    // Both branches write cue=, so the field keeps its place in the line whether or not a cue beat
    // is expected.
    if (structure.anticipatedCueBeat)
        line.integer("cue=", *structure.anticipatedCueBeat);
    else
        line.text("cue=", "none");
    // formatDecisions returns a temporary string. It lives until the end of this chained
    // statement, and text() has copied it by then.
    line.fixed("transition=", structure.transitionConfidence, 3)
        .text("reason=", rawValue(structure.decisionReason))
        .text("decision=", formatDecisions(frame.decisions))
        .fixed("queueMs=", analysis.queueMilliseconds, 1)
        .integer("discarded=", analysis.discardedSamples)
        .integer("catchups=", analysis.catchUpCount)
        .integer("overruns=", analysis.ringBufferOverruns);
    return line.take();
}

} // namespace velorama
