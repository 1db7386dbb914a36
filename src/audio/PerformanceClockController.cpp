#include "audio/PerformanceClockController.h"

#include "platform/JsonCoding.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velorama {

namespace {

using Decision = AudioClockObservationDecision;
using LockState = PerformanceClockController::AudioLockState;

constexpr double kMinPublishedBPM = 30.0;
constexpr double kMaxPublishedBPM = 300.0;
constexpr double kBeatsPerBar = 4.0;
constexpr double kBeatsPerPhrase = 32.0;

// Onset history and tempo estimate.
constexpr double kOnsetHistorySeconds = 24.0;
constexpr size_t kEstimateOnsets = 24;
constexpr double kMinCandidateInterval = 0.22;
constexpr double kMaxCandidateInterval = 2.4;
constexpr double kFoldLowBPM = 68.0;
constexpr double kFoldHighBPM = 190.0;
constexpr double kClusterWidthBPM = 3.5;
// How far two candidates may lie apart and still vote for each other (BPM):
// each carries its interval's scatter. Doubling a candidate to vote for the
// tempo twice its own doubles its scatter too: the two widths combined,
// 3 × √(5/2), not 3.
constexpr double kCandidateNearnessBPM = 3.0;
constexpr double kOctaveNearnessBPM = 4.743416;
// The tempo from the beats the lock took: how many, over how many beats.
constexpr size_t kMinLockedBeats = 8;
constexpr double kMinLockedBeatSpan = 12.0;
constexpr double kScatteredSpreadBPM = 1.0;  // the cluster's spread from which it is used
// The onsets a scattered cluster's tempo is read again from: those within
// this share of a beat of its beats (not the off-beat eighths, nor a swung
// one), enough of them over enough beats.
constexpr double kFitOnsetNearness = 0.2;
constexpr size_t kMinFitOnsets = 6;
constexpr double kMinFitOnsetBeats = 4.0;
constexpr double kConfidenceDecayAfterSeconds = 2.5;
// The long and the short part of a swung beat, from a light swing (0.55 of
// the beat against 0.45) to a hard one (0.70 against 0.30); and how alike
// the parts of the neighbouring beats must be for the run to be swing.
constexpr double kMinSwingRatio = 1.2;
constexpr double kMaxSwingRatio = 2.4;
constexpr double kSwingRepeatTolerance = 0.08;
// Parts in a ratio of two are a triplet swing or a straight dotted pattern
// (a beat, then half a beat) alike: the intervals cannot tell, the bar
// checks can.
constexpr double kAmbiguousRatioWidth = 0.1;

// Gates.
constexpr double kStaleEventSeconds = 0.18;
constexpr float kMinOnsetStrength = 0.58f;
constexpr float kMinImpactStrength = 0.46f;
constexpr double kMinRefractorySeconds = 0.12;
constexpr float kMinLockConfidence = 0.35f;  // an impact snapped while acquiring locks from here
// Consistent off-grid impacts that move a confident lock; at a confidence
// below the lock's own, as many refused impacts in a row lose it.
constexpr int64_t kOffGridRunLength = 3;
// A swung groove plays its off-beat eighth up to 0.7 of the way into the
// beat; an impact there belongs to the beat before it, as a straight eighth
// does, and must not start a run that moves the grid onto it.
constexpr double kLatestSubdivisionPhase = 0.75;
// While a phase correction backwards is owed, the line advances at no less
// than half its speed.
constexpr double kArrearsRepaidShare = 0.5;

// Grid check: the locked grid against the evidence of the last bars.
constexpr double kGridCheckBeats = 32.0;        // at most 8 bars of evidence
constexpr double kGridCheckSeconds = 16.0;
constexpr double kGridKernelBeats = 0.12;       // how near a beat point an event counts
constexpr double kMinGridEvidence = 4.0;        // about four clear kicks' worth
constexpr int kGridVotesToChange = 2;           // consecutive checks that must agree
constexpr float kHalfBeatHitWeight = 0.3f;      // a hit that marks a half beat as played
// A swung eighth falls from half the beat (straight) to 0.7 of it (hard
// swing), never before the half: a grid that took the swung eighths for its
// beats finds the music's beats early in its own (from 0.3 to under the
// half), and little from the half on. The bands allow for a drummer's timing
// spread; a straight eighth at the half falls in the later band on either grid.
constexpr double kEarlyEighthFrom = 0.28;
constexpr double kEarlyEighthTo = 0.47;
constexpr double kLateEighthTo = 0.72;
// A swung eighth on the grid's own beats falls from here (a straight eighth
// and a drummer's spread about it fall before); the analyser hears a soft
// one, under the beat's ringing, in only some of the beats.
constexpr double kSwungEighthFrom = 0.55;
constexpr double kSwungEighthCoverage = 0.2;
// The music's beats come on every beat of a grid on the swung eighths; a
// grid at twice the tempo of a swung groove finds its swung eighths early in
// every other beat only.
constexpr double kSwungGridCoverage = 2.0 / 3.0;  // share of the beats with a hit early in them
constexpr double kSwungGridMargin = 3.0;  // how much more the early hits weigh than the later ones
constexpr double kDoubleTempoCoverage = 0.45;   // share of half beats played for a half-tempo reading
// A grid the music has left: where the strong hits of the last bars gather.
constexpr size_t kPhaseBins = 20;
constexpr double kPhaseCheckBeats = 12.0;       // read from the last three bars
constexpr float kStrongHitWeight = 0.45f;       // a kick or a snare, not a hat or a bass note
constexpr float kStrongHitRamp = 0.2f;          // how far either side of it a hit counts in part
constexpr double kMinPhaseEvidence = 2.5;
constexpr float kConfirmingImpactStrength = 0.7f;  // a kick, not a bass note, confirms the grid
// A tempo the music has left: a line through the offsets of the last beats.
constexpr double kDriftFitBeats = 6.0;
constexpr double kMinDriftPerBeat = 0.025;      // smaller drifts are the estimate's to follow
constexpr double kDriftFitMaxOffset = 0.25;     // beats from the grid a hit may lie to join the line
constexpr double kDriftFitMaxResidual = 0.05;   // a line the hits do not follow is no verdict
constexpr double kDriftFitClearResidual = 0.03; // a line they follow this closely is a verdict of its own
constexpr double kDriftRefineSeconds = 8.0;     // after a tempo change the line is read again…
constexpr double kDriftRefineFactor = 0.3;      // …for drifts this much smaller
// How many of its own standard errors the slope must reach: a few hits
// scattered by the drummer, or one kick played late, tilt a short line as far
// as a small drift does.
constexpr double kDriftSignificance = 3.0;
// Before the lock: where an impact snaps, and where a grid without one runs.
constexpr double kMinSnapEvidence = 2.0;        // evidence enough to put an impact between beats
constexpr double kSnapMargin = 1.25;            // how much more the half beats must carry
constexpr double kMinFreeEvidence = 1.5;        // evidence enough to move a free-running grid
// The tempo's dotted relatives and its double (half is the double-tempo
// check's), which a groove with unheard beats invites.
constexpr double kRelativeCheckBeats = 2.0;     // weighed every other beat
constexpr double kRelativeWindowBeats = 24.0;   // over the last six bars
constexpr size_t kRelativeBins = 24;
constexpr double kRelatives[] = {1.5, 2.0 / 3.0, 2.0, 1.25, 0.8};
// How near a pair of hits must lie to a lag of the recurrence check: the
// larger of a drummer's spread (both hits strayed) and a share of the beat.
constexpr double kRecurrenceWidthSeconds = 0.035;
constexpr double kRecurrenceWidthBeats = 0.06;
constexpr double kRecurrenceBinSeconds = 0.005;
// The relatives outside the tempo's octave, one of each octave class, and
// how near the range's most regular tempo must come to one to be it.
constexpr double kRecurrenceRelatives[] = {1.5, 4.0 / 3.0, 1.25, 1.6};
constexpr double kRecurrenceRatioTolerance = 0.025;
constexpr double kRecurrenceScanStep = 1.01;  // tempos the range is scanned at
constexpr double kRecurrenceMissingShare = 0.35;  // of the window the hits may leave out at its start
constexpr double kRecurrenceMargin = 1.4;  // how much more regular the relative's beat and bar must be
constexpr double kRelativeMargin = 1.3;         // how much better a relative must explain the bars
constexpr double kSustainedRelativeMargin = 1.1;  // a smaller lead that holds…
constexpr int kSustainedRelativeVotes = 6;        // …on this many consecutive checks
// Sharp hits without low end (snares, the louder hats) on the beats: share
// above which a grid is a slow feel rather than half the music's tempo.
constexpr double kBackbeatOnBeatsShare = 0.12;
// Share of them on the half beats, and how many times the share on the beats,
// that puts the grid half a beat off even when the kicks leave it open.
constexpr double kBackbeatBetweenShare = 0.25;
constexpr double kBackbeatBetweenMargin = 3.0;
// Snares and claps: what their body evidence and low end look like, and how
// much more alternation on one grid than on the grid half a beat away decides
// between the two.
constexpr float kSnareMaxLowEvidence = 0.3f;
constexpr float kSnareMinBody = 0.03f;
constexpr float kSnareMaxBody = 0.6f;
constexpr float kSnareBodyRamp = 0.05f;
constexpr double kMinBackbeatAlternation = 4.0;
constexpr double kBackbeatAlternationMargin = 3.0;
constexpr double kBackbeatAlternationShare = 0.5;  // of all snare weight looked at
constexpr double kBackbeatHoldMargin = 2.0;  // the same margin for keeping the grid where it is
constexpr double kBackbeatShiftMinimum = 0.15;  // beats: nearer the grid, the phase corrections follow it
constexpr double kBackbeatKickShare = 0.5;  // half-beat weight against on-beat weight
// A backbeat at a tempo: the share of all snare weight its two beats of four
// carry, how even the two are, and how much an octave that has one counts
// for more when the octave of a tempo is chosen.
constexpr double kBackbeatPairShare = 0.35;
// A kick or a bass note sounding into one of the two snares leaves it less
// snare-like than the other, so the two are often far from even.
constexpr double kBackbeatPairBalance = 0.35;
constexpr double kBackbeatOctaveBonus = 4.0;
// How alike the strong hits must be at a bar's lag, and how much less alike
// at half of it, for the bar to be twice as long as the grid reads it.
constexpr double kMinRepeat = 0.7;
constexpr double kHalfLagRepeatShare = 0.7;
// How clearly a backbeat must stand out on every other beat, against the
// snare weight between those beats and on their other two, to halve a tempo
// whose own beats fit none: those hold next to nothing like a snare. A fast
// groove with some of its snares unheard leaves a few there.
constexpr double kHalvingBackbeatMargin = 10.0;

// MIDI clock: 24 pulses per quarter note.
constexpr double kMinPulseInterval = 0.005;
constexpr double kMaxPulseInterval = 0.08;
constexpr size_t kMinPulseIntervals = 12;
constexpr size_t kMaxPulseIntervals = 48;
constexpr double kMIDIFreshSeconds = 0.6;
constexpr double kOSCFreshSeconds = 2.0;

// The beat period that best fits the times of the onsets lying near the beats
// of `period`, numbered along it back from the newest, read twice (the
// second time numbered along the first reading); none when too few lie near
// enough beats, or over too few beats, to say.
std::optional<double> fittedOnsetPeriod(const PerformanceClockController::AudioOnset* onsets, size_t n, double period)
{
    for (int pass = 0; pass < 2; ++pass) {
        const double newest = onsets[n - 1].time;
        double sumK = 0.0, sumT = 0.0, sumKK = 0.0, sumKT = 0.0, first = 0.0;
        size_t points = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = (onsets[i].time - newest) / period;
            const double k = std::round(x);
            if (std::abs(x - k) > kFitOnsetNearness) continue;
            const double t = onsets[i].time - newest;
            sumK += k;
            sumT += t;
            sumKK += k * k;
            sumKT += k * t;
            first = std::min(first, k);
            ++points;
        }
        if (points < kMinFitOnsets || -first < kMinFitOnsetBeats) return std::nullopt;
        const auto count = static_cast<double>(points);
        const double kk = sumKK - sumK * sumK / count;
        if (!(kk > 0.0)) return std::nullopt;
        const double fitted = (sumKT - sumK * sumT / count) / kk;
        if (!(fitted > 0.0)) return std::nullopt;
        period = fitted;
    }
    return period;
}

bool inTempoRange(double bpm)
{
    return bpm >= kMinPublishedBPM && bpm <= kMaxPublishedBPM;  // false for NaN
}

// Fractional part in [0, 1), also for negative positions.
double fractionalPart(double value)
{
    const double f = value - std::floor(value);
    return f >= 1.0 ? 0.0 : f;
}

// One grid check's vote for moving the grid by `shift` of a beat: it counts
// on from the last check's while the two agree within a tenth of a beat
// (either way round the beat), else it starts again. True once the checks
// agreeing in a row are enough to move the grid.
bool voteForShift(int& votes, double& lastShift, double shift)
{
    const double d = std::abs(shift - lastShift);
    votes = votes > 0 && std::min(d, 1.0 - d) <= 0.1 ? votes + 1 : 1;
    lastShift = shift;
    return votes >= kGridVotesToChange;
}

// Signed distance of a position from its nearest beat, in ms at `bpm`;
// exactly half a beat counts as after the beat.
double signedOffsetMilliseconds(double position, double bpm)
{
    if (!std::isfinite(position) || !std::isfinite(bpm) || bpm <= 0.0) return 0.0;
    const double f = fractionalPart(position);
    const double beats = f > 0.5 ? f - 1.0 : f;
    return beats * 60000.0 / bpm;
}

int64_t wholeUnits(double value)
{
    return json::saturatingToInt(std::floor(value), std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max(), 0);
}

double median(double* values, size_t count)
{
    if (count == 0) return 0.0;
    std::sort(values, values + count);
    const size_t mid = count / 2;
    return count % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// How much an event sounds like a beat of the groove: a kick has both a strong
// low band and a sharp broadband attack; a bass note is low but soft-edged, a
// hat sharp but without low end. The product keeps the kick well above both.
float beatWeight(const AudioRhythmEvent& event)
{
    const float low = std::clamp(event.lowFrequencyEvidence, 0.0f, 1.0f);
    const float broadband = std::clamp(event.broadbandEvidence, 0.0f, 1.0f);
    const float weight = low * broadband + 0.15f * broadband;
    return std::isfinite(weight) ? weight : 0.0f;
}

// How much of an event counts as a strong hit (a kick or a snare, not a hat
// or a bass note): none well below the strong-hit weight, all well above it,
// and a ramp between, so a hit whose evidence moves a little (with where it
// falls within the analyser's hop) moves the bar-level checks as little.
double strongHitShare(float weight)
{
    return std::clamp((static_cast<double>(weight) - (kStrongHitWeight - kStrongHitRamp)) / (2.0 * kStrongHitRamp),
                      0.0, 1.0);
}

// A snare, or a loud hat: the sharpest attack with little low end. The
// grooves that put their kicks between the beats keep the backbeat on them.
bool isBackbeatHit(const AudioRhythmEvent& event)
{
    return event.broadbandEvidence >= 0.95f && event.lowFrequencyEvidence < 0.4f;
}

// How much an event counts at `distance` beats from a grid point: 1 on the
// point, falling to 0 a kernel's width away.
double gridKernel(double distance) { return std::max(1.0 - distance / kGridKernelBeats, 0.0); }
// The same for a phase within the beat (0–1), from the beat and from the half beat.
double nearBeat(double phase) { return gridKernel(std::min(phase, 1.0 - phase)); }
double nearHalfBeat(double phase) { return gridKernel(std::abs(phase - 0.5)); }

// How near a beat position lies to an even beat and to an odd one.
struct BeatParity {
    double even, odd;
};
BeatParity beatParity(double position)
{
    const double f = fractionalPart(position / 2.0) * 2.0;  // 0–2: the even beat at 0, the odd at 1
    return {gridKernel(std::min(f, 2.0 - f)), gridKernel(std::abs(f - 1.0))};
}

// Only a backbeat that stands out from everything else sounding like it
// speaks (in a busy arrangement melody notes over the hats gather too): its
// alternation is large, a share of `total` (the snare weight it is weighed
// within), and `margin` times that of the grid it is weighed against.
bool backbeatStandsOut(double contrast, double total, double rival, double margin)
{
    return contrast >= kMinBackbeatAlternation && contrast >= kBackbeatAlternationShare * total &&
           contrast >= margin * rival;
}

// How much an event sounds like a snare or a clap: a sharp attack with a body
// between 150 Hz and 2.5 kHz but without a kick's low end. A hat has next to
// no body; a kick heard without its low rise has far more than a snare.
float snareWeight(const AudioRhythmEvent& event)
{
    if (!(event.lowFrequencyEvidence < kSnareMaxLowEvidence)) return 0.0f;
    const float body = event.bodyEvidence;
    const float hasBody = std::clamp((body - kSnareMinBody) / kSnareBodyRamp, 0.0f, 1.0f);
    const float notKick = std::clamp((kSnareMaxBody - body) / kSnareBodyRamp, 0.0f, 1.0f);
    const float weight = std::clamp(event.broadbandEvidence, 0.0f, 1.0f) * std::min(hasBody, notKick);
    return std::isfinite(weight) ? weight : 0.0f;
}

// Twice or half the tempo is no tempo change but the other reading of the same
// beats: creeping toward it a step at a time would only leave both. The
// bar-level grid check settles which one the music means.
bool isOctaveOf(double estimate, double current)
{
    const double ratio = estimate / current;
    return std::abs(ratio - 2.0) <= 0.06 || std::abs(ratio - 0.5) <= 0.015;
}

double foldTempo(double bpm)
{
    while (bpm < kFoldLowBPM) bpm *= 2.0;
    while (bpm > kFoldHighBPM) bpm *= 0.5;
    return bpm;
}

} // namespace

PerformanceClockController::PerformanceClockController(const Clock& clock)
    : clock_(clock), snapshot_(PerformanceClockSnapshot::initial(clock.now())), origin_(clock.now())
{
}

double PerformanceClockController::timelineTempo() const
{
    return audioTempo_ ? *audioTempo_ : snapshot_.get().bpm;
}

void PerformanceClockController::advanceAudioTimeline(double to)
{
    if (!std::isfinite(to)) return;
    if (!audioTimelineTime_) {
        audioTimelineTime_ = to;
        audioAnchor_ = to;
        return;
    }
    const double tempo = timelineTempo();
    // An earlier time leaves the line where it is: moving it back would count
    // the same stretch of music a second time on the next advance.
    if (to > *audioTimelineTime_) {
        const double dt = to - *audioTimelineTime_;
        // A phase correction that would have run the line back is paid here
        // instead, by letting the line run slower until it is made up.
        const double advance = dt * tempo / 60.0;
        const double repaid = std::min(phaseArrearsBeats_, kArrearsRepaidShare * advance);
        phaseArrearsBeats_ -= repaid;
        audioBeatPosition_ += advance - repaid;
        const double newestOnset =
            audioOnsets_.empty() ? -std::numeric_limits<double>::infinity() : audioOnsets_.back().time;
        if (to - newestOnset > kConfidenceDecayAfterSeconds)
            audioConfidence_ *= static_cast<float>(std::exp(-0.25 * dt));
        audioTimelineTime_ = to;
    }
    audioAnchor_ = *audioTimelineTime_ - audioBeatPosition_ * 60.0 / std::max(tempo, 1.0);
}

void PerformanceClockController::clearOffGridRun()
{
    offGridImpactSupport_ = 0;
    priorOffGridOffsetMilliseconds_.reset();
}

void PerformanceClockController::clearGridVotes()
{
    halfBeatVotes_ = 0;
    backbeatShiftVotes_ = 0;
    swungGridVotes_ = 0;
    doubleTempoVotes_ = 0;
    driftTempoVotes_ = 0;
    lostPhaseVotes_ = 0;
    relativeTempoVotes_ = 0;
    relativeLeadVotes_ = 0;
    halfTempoVotes_ = 0;
    recurrenceVotes_ = 0;
}

void PerformanceClockController::clearGridEvidence()
{
    phaseArrearsBeats_ = 0.0;
    refusedImpactRun_ = 0;
    clearLockedBeats();
    gridEvidenceCount_ = 0;
    gridEvidenceNext_ = 0;
    handled_ = {};
    alignedCount_ = 0;
    gridTempoSince_ = -std::numeric_limits<double>::infinity();
    clearGridVotes();
}

void PerformanceClockController::resetAudioTracking(bool clearTempo)
{
    audioOnsets_.clear();
    pendingAudioTempo_.reset();
    pendingAudioTempoSupport_ = 0;
    audioLockState_ = LockState::acquiring;
    clearOffGridRun();
    clearGridEvidence();
    if (clearTempo) {
        audioTempo_.reset();
        audioConfidence_ = 0.0f;
    } else {
        audioConfidence_ *= 0.82f;
    }
}

std::optional<AudioBeatTimingObservation> PerformanceClockController::ingestAudio(const AudioFeaturesSnapshot& features)
{
    const double hostNow = clock_.now();
    const double now = clockSeconds(hostNow);

    if (features.streamDiscontinuitySequence != lastStreamDiscontinuitySequence_) {
        lastStreamDiscontinuitySequence_ = features.streamDiscontinuitySequence;
        lastRhythmEventSequence_ = 0;
        lastSyntheticEventSequence_ = 0;
        audioOnsets_.clear();
        pendingAudioTempo_.reset();
        pendingAudioTempoSupport_ = 0;
        audioLockState_ = LockState::acquiring;
        clearOffGridRun();
        clearGridEvidence();
    }

    AudioRhythmEvent event;
    bool synthetic = false;
    if (features.rhythmEvent) {
        event = *features.rhythmEvent;
    } else if (features.captureHostTime != 0.0) {
        refreshSnapshot(now);
        return std::nullopt;
    } else {
        // A result without capture timing: judge its features as an event of its
        // own, numbered by the result's time so a redelivered result is not new.
        synthetic = true;
        const double resultMilliseconds = std::round(clockSeconds(features.timestamp) * 1000.0);
        event.sequence = static_cast<uint64_t>(
            json::saturatingToInt(resultMilliseconds, 1, std::numeric_limits<int64_t>::max(), 1));
        event.kind = features.kickLikelihood >= 0.5f ? AudioRhythmEventKind::lowFrequencyImpact
                                                     : AudioRhythmEventKind::onset;
        event.strength = std::max({features.onsetStrength, 0.92f * features.kickLikelihood,
                                   0.78f * features.transient});
        event.lowFrequencyEvidence = features.kickLikelihood;
        event.broadbandEvidence = std::max(features.transient, features.onsetStrength);
        event.captureHostTime = 0.0;
    }

    uint64_t& lastSequence = synthetic ? lastSyntheticEventSequence_ : lastRhythmEventSequence_;
    const bool captured = event.captureHostTime > 0.0 && std::isfinite(event.captureHostTime);
    if (!synthetic && handled_.event.sequence != 0 && event.sequence == handled_.event.sequence &&
        event.sequence == lastSequence) {
        // The event handled last, delivered again: unchanged, or revised.
        const AudioRhythmEvent before = handled_.event;
        if (event == before) {
            refreshSnapshot(now);
            return std::nullopt;
        }
        reviseGridEvidence(event);
        // A revision that changes what the gates and the alignment see (its
        // kind, its strength, whether it sounds like a snare) is handled
        // afresh in place of the first reading, once that handling is taken
        // back; one that only refines the evidence (a body lowered once a
        // bass note's fundamental has built) changes the bars' evidence alone.
        // A grid the checks have moved since keeps the first handling.
        const bool handledAlike = event.kind == before.kind && event.strength == before.strength &&
                                  isBackbeatHit(event) == isBackbeatHit(before);
        if (handledAlike || handled_.gridMoves != gridMoves_) {
            handled_.event = event;
            refreshSnapshot(now);
            return std::nullopt;
        }
        const double lineShift = handled_.lineShift;
        takeBackHandling();
        return handleEvent(event, captured, hostNow, now, lineShift);
    }
    if (lastSequence >= event.sequence) {
        refreshSnapshot(now);
        return std::nullopt;
    }
    lastSequence = event.sequence;
    if (synthetic) {
        // Made up from a result's features: never revised.
        handled_ = {};
        const auto observation = handleEvent(event, captured, hostNow, now, 0.0);
        handled_ = {};
        return observation;
    }
    // What the handling changes, kept so that a revision can take it back.
    handled_.gridEvidence = false;
    handled_.storedOnset = false;
    handled_.lineShift = 0.0;
    handled_.gridMoves = gridMoves_;
    handled_.tempo = audioTempo_;
    handled_.confidence = audioConfidence_;
    handled_.pendingTempo = pendingAudioTempo_;
    handled_.pendingTempoSupport = pendingAudioTempoSupport_;
    handled_.lockState = audioLockState_;
    handled_.offGridImpactSupport = offGridImpactSupport_;
    handled_.priorOffGridOffsetMilliseconds = priorOffGridOffsetMilliseconds_;
    handled_.refusedImpactRun = refusedImpactRun_;
    handled_.lockedBeats = lockedBeats_;
    handled_.lockedBeatCount = lockedBeatCount_;
    handled_.lockedBeatNext = lockedBeatNext_;
    handled_.alignedPositions = lastAlignedPositions_;
    handled_.alignedCount = alignedCount_;
    return handleEvent(event, captured, hostNow, now, 0.0);
}

// Puts back what the handling of the event handled last changed, but for the
// time line, which runs on: the caller hands its move of the line at the event
// to the new handling, which undoes it there.
void PerformanceClockController::takeBackHandling()
{
    if (handled_.storedOnset && !audioOnsets_.empty()) audioOnsets_.pop_back();
    audioTempo_ = handled_.tempo;
    audioConfidence_ = handled_.confidence;
    pendingAudioTempo_ = handled_.pendingTempo;
    pendingAudioTempoSupport_ = handled_.pendingTempoSupport;
    audioLockState_ = handled_.lockState;
    offGridImpactSupport_ = handled_.offGridImpactSupport;
    priorOffGridOffsetMilliseconds_ = handled_.priorOffGridOffsetMilliseconds;
    refusedImpactRun_ = handled_.refusedImpactRun;
    lockedBeats_ = handled_.lockedBeats;
    lockedBeatCount_ = handled_.lockedBeatCount;
    lockedBeatNext_ = handled_.lockedBeatNext;
    lastAlignedPositions_ = handled_.alignedPositions;
    alignedCount_ = handled_.alignedCount;
    handled_.storedOnset = false;
    handled_.lineShift = 0.0;
}

// One event through the gates, the tempo estimate and the alignment.
// `lineShift` is how far an earlier handling of the same event moved the
// line at it; it is undone before the event is measured.
std::optional<AudioBeatTimingObservation> PerformanceClockController::handleEvent(const AudioRhythmEvent& event,
                                                                                   bool captured, double hostNow,
                                                                                   double now, double lineShift)
{
    double age = 0.0;
    double t = now;
    if (captured) {
        age = std::max(hostNow - event.captureHostTime, 0.0);
        t = std::max(clockSeconds(event.captureHostTime), 0.0);
    }

    // Where the music was when the event happened. The line may already be
    // past the event (its audio was captured before the last refresh): then look
    // back along the line instead of rewinding it.
    double lagBeats = 0.0;
    if (!audioTimelineTime_ || t >= *audioTimelineTime_)
        advanceAudioTimeline(t);
    else
        lagBeats = (*audioTimelineTime_ - t) * timelineTempo() / 60.0;
    // The beat is measured on the line as it will run once it has made up
    // any correction still owed, so an owed correction is not asked for twice.
    double lineAtEvent = audioBeatPosition_ - lagBeats;
    double position = lineAtEvent - phaseArrearsBeats_;
    const double publishedFloor = lastPublishedAudioPosition_ - lagBeats;
    // The published position never runs back, so a correction backwards is
    // owed and the line slows until it is made up: were it dropped, the grid
    // could only ever be pulled ahead, and hits scattered around the beat
    // would leave it early.
    auto moveLineTo = [&](double aligned) {
        const double line = std::max(publishedFloor, aligned);
        phaseArrearsBeats_ = line - aligned;
        audioBeatPosition_ += line - lineAtEvent;
        lineAtEvent = line;
        if (handled_.event.sequence == event.sequence) handled_.lineShift += aligned - position;
        position = aligned;
    };
    handled_.event = event;
    handled_.time = t;
    if (lineShift != 0.0) moveLineTo(position - lineShift);
    handled_.lineShift = 0.0;

    const double phase = fractionalPart(position);
    const double distance = std::min(phase, 1.0 - phase);
    const double offset = signedOffsetMilliseconds(position, timelineTempo());
    // A lock that keeps refusing the music's impacts as off the grid while
    // its confidence falls below what it takes to lock no longer follows the
    // music: a tempo a little off lets the grid slide past the hits, every hit
    // then lies off the grid, and with no onset stored the confidence only
    // decays further. Such a lock is acquired afresh, from this impact.
    if (audioLockState_ == LockState::locked && audioConfidence_ < kMinLockConfidence &&
        refusedImpactRun_ >= kOffGridRunLength)
        audioLockState_ = LockState::reacquiring;
    const bool locked = audioLockState_ == LockState::locked;
    const bool nearHalfBeat =
        locked && audioConfidence_ >= 0.45f && phase >= 0.35 && phase <= kLatestSubdivisionPhase;
    const double refractory =
        audioTempo_ ? std::max(60.0 / *audioTempo_ * 0.28, kMinRefractorySeconds) : kMinRefractorySeconds;
    const double tolerance = audioConfidence_ >= 0.72f ? 0.07 : 0.105;
    const bool isImpact = event.kind == AudioRhythmEventKind::lowFrequencyImpact;
    const double newestOnset =
        audioOnsets_.empty() ? -std::numeric_limits<double>::infinity() : audioOnsets_.back().time;

    handled_.stale = captured && age > kStaleEventSeconds;
    if (handled_.gridEvidence)
        reviseGridEvidence(event);
    else if (!handled_.stale)
        recordGridEvidence(t, event);

    Decision decision;
    bool store = false;
    bool backbeatTimes = false;
    if (captured && age > kStaleEventSeconds) {
        decision = Decision::rejectedStale;
    } else if (!(event.strength >= (isImpact ? kMinImpactStrength : kMinOnsetStrength))) {
        decision = Decision::rejectedWeak;
    } else if (t - newestOnset < refractory) {
        decision = Decision::rejectedRefractory;
    } else if (nearHalfBeat) {
        clearOffGridRun();
        decision = Decision::rejectedSubdivision;
    } else if (!isImpact && locked) {
        // It never snaps the grid, but a hit on the beat still times the beat:
        // where a snare doubles the kick the analyser hears one onset, and
        // without it the tempo would be read from every other beat.
        decision = Decision::ignoredGenericOnset;
        store = distance <= tolerance;
        // A snare on the beat confirms and times the grid as a kick does:
        // grooves whose kicks fall mostly between the beats keep their beat by it.
        if (store && isBackbeatHit(event)) {
            lastAlignedPositions_[alignedCount_++ % lastAlignedPositions_.size()] = position;
            backbeatTimes = true;
        }
    } else if (isImpact && locked && distance > tolerance) {
        if (priorOffGridOffsetMilliseconds_ && std::abs(*priorOffGridOffsetMilliseconds_ - offset) > 45.0)
            offGridImpactSupport_ = 1;
        else
            offGridImpactSupport_ += 1;
        priorOffGridOffsetMilliseconds_ = offset;
        if (offGridImpactSupport_ < kOffGridRunLength || event.strength < 0.62f) {
            decision = Decision::rejectedOffGrid;
            ++refusedImpactRun_;
        } else {
            audioLockState_ = LockState::reacquiring;
            decision = Decision::acceptedBeat;
            store = true;
        }
    } else {
        decision = isImpact ? Decision::acceptedBeat : Decision::tempoEvidence;
        store = true;
    }

    if (store) {
        storeOnset(t, isImpact ? event.strength : 0.38f * event.strength);
        handled_.storedOnset = true;
        estimateAudioTempo();
    }

    if (!audioTempo_) {
        refreshSnapshot(now);
        return std::nullopt;
    }
    const double tempo = *audioTempo_;
    const double tempo1 = std::max(tempo, 1.0);

    AudioBeatTimingObservation observation;
    observation.phaseOffsetMilliseconds = signedOffsetMilliseconds(position, tempo);

    double applied = 0.0;
    // A bounded pull of the locked grid toward a hit on the beat.
    auto corrected = [&] {
        const double gain = std::min(0.2 * audioConfidence_ + 0.2, 0.38);
        const double limit = tempo * 0.02 / 60.0;
        const double correction = std::clamp((phase > 0.5 ? 1.0 - phase : -phase) * gain, -limit, limit);
        applied = correction * 60000.0 / tempo1;
        recordLockedBeat(t, position + correction);
        return position + correction;
    };
    // In a groove whose kicks fall mostly between the beats, the backbeat is
    // what keeps the grid centred while the tempo estimate is a little off.
    if (backbeatTimes) moveLineTo(corrected());
    if (decision == Decision::acceptedBeat) {
        refusedImpactRun_ = 0;
        double aligned;
        // A snap puts the beats' numbers afresh.
        if (audioLockState_ != LockState::locked) clearLockedBeats();
        if (audioLockState_ == LockState::locked) {
            aligned = corrected();
        } else if (impactFallsBetweenBeats(t, tempo)) {
            // The bars so far put their beats half a beat from this impact (a
            // syncopated kick): it takes its place between two beats.
            aligned = std::max(std::ceil(publishedFloor - 0.5), std::round(position - 0.5)) + 0.5;
            applied = (aligned - position) * 60000.0 / tempo1;
            if (audioConfidence_ >= kMinLockConfidence) audioLockState_ = LockState::locked;
        } else if (const auto beats = beatsAfterSwungEighths(
                       t, 0.0, tempo, t - std::min(kGridCheckBeats * 60.0 / tempo1, kGridCheckSeconds))) {
            // The bars so far put their beats early after this impact, as
            // they fall after a swung eighth: it is one (a kick on a swung
            // "and") and takes its place late in the beat before them.
            const double late = 1.0 - *beats;
            aligned = std::max(std::ceil(publishedFloor - late), std::round(position - late)) + late;
            applied = (aligned - position) * 60000.0 / tempo1;
            if (audioConfidence_ >= kMinLockConfidence) audioLockState_ = LockState::locked;
        } else {
            aligned = std::max(std::ceil(publishedFloor), std::round(position));
            applied = (aligned - position) * 60000.0 / tempo1;
            if (audioConfidence_ >= kMinLockConfidence) audioLockState_ = LockState::locked;
        }
        clearOffGridRun();
        moveLineTo(aligned);
        if (event.strength >= kConfirmingImpactStrength)
            lastAlignedPositions_[alignedCount_++ % lastAlignedPositions_.size()] = position;
    }
    audioAnchor_ = t - (position + phaseArrearsBeats_) * 60.0 / tempo1;

    observation.eventSequence = event.sequence;
    observation.eventKind = event.kind;
    observation.pulseStrength = event.strength;
    observation.kickStrength = event.lowFrequencyEvidence;
    observation.onsetStrength = event.broadbandEvidence;
    observation.appliedCorrectionMilliseconds = applied;
    observation.correctionWasApplied = std::abs(applied) >= 0.25;
    observation.clockConfidence = audioConfidence_;
    observation.phaseOffsetAfterCorrectionMilliseconds = signedOffsetMilliseconds(position, tempo);
    observation.usedCaptureTimestamp = captured;
    observation.eventCaptureAgeMilliseconds = age * 1000.0;
    observation.decision = captured ? decision : Decision::timingFallback;

    checkGrid();
    refreshSnapshot(now);
    return observation;
}

void PerformanceClockController::recordGridEvidence(double time, const AudioRhythmEvent& event)
{
    const float weight = beatWeight(event);
    if (!(weight > 0.0f) || !std::isfinite(time)) return;
    gridEvidence_[gridEvidenceNext_] = {time, weight, isBackbeatHit(event) ? 1.0f : 0.0f, snareWeight(event)};
    gridEvidenceNext_ = (gridEvidenceNext_ + 1) % kGridEvidenceCapacity;
    gridEvidenceCount_ = std::min(gridEvidenceCount_ + 1, kGridEvidenceCapacity);
    if (handled_.event.sequence == event.sequence) handled_.gridEvidence = true;
}

// The evidence of the event handled last, revised: it replaces what its first
// reading added (the newest evidence), or is added now that it weighs.
void PerformanceClockController::reviseGridEvidence(const AudioRhythmEvent& event)
{
    if (!handled_.gridEvidence) {
        if (!handled_.stale) recordGridEvidence(handled_.time, event);
        return;
    }
    GridEvidence& newest = gridEvidence_[(gridEvidenceNext_ + kGridEvidenceCapacity - 1) % kGridEvidenceCapacity];
    newest.weight = beatWeight(event);
    newest.backbeat = isBackbeatHit(event) ? 1.0f : 0.0f;
    newest.snare = snareWeight(event);
}

// Once a beat while locked, weighs the grid against the evidence of the last
// bars. A single impact can put the lock half a beat off (a syncopated kick
// taken while acquiring), on every other beat (a kick read as a subdivision)
// or on a dotted reading, a tempo step can outrun the bounded corrections,
// and a section without drums can let the grid wander; the impact gates then
// defend the wrong grid for good, the bars as a whole do not. In order:
// - the offsets of the last beats' hits lie on a sloping line, steeper than
//   their scatter about it can account for: the tempo changed; follow it at
//   once;
// - the strong hits gather away from the beat and no kick or snare confirms
//   the grid: move it to them;
// - a dotted or a near relative of the tempo, or its double where the snares
//   fall between the beats, explains the bars clearly better: take it;
// - the kicks and snares come round every eight beats but not every four,
//   or the snares fit a backbeat only on every other beat: the beats are
//   half as fast;
// - the snares alternate on a grid moved by some other part of the beat (a
//   swung eighth taken for the beat): move there;
// - the music's beats come early in nearly every beat, before the half, where
//   no swung eighth falls, and little comes after: the grid sits on a swung
//   groove's off-beat eighths; move onto the beats;
// - the half-beat points clearly carry the groove, the snares not on the
//   beats, or the snares plainly sit between the beats: move by half a beat;
// - they carry much of it, on most half beats, and the snares fall between the
//   beats: the beats are twice as fast.
// Each change needs the same verdict on consecutive checks (a line the hits
// follow very closely is a verdict of its own) and moves the position forward
// only.
void PerformanceClockController::checkGrid()
{
    if (!audioTempo_ || !audioTimelineTime_) return;
    if (audioLockState_ != LockState::locked) {
        alignFreeGrid();
        return;
    }
    if (audioConfidence_ < kMinLockConfidence) return;
    if (audioBeatPosition_ - lastGridCheckPosition_ < 1.0) return;
    lastGridCheckPosition_ = audioBeatPosition_;

    const double tempo = *audioTempo_;
    const double beatsPerSecond = tempo / 60.0;
    const double window = std::min(kGridCheckBeats / beatsPerSecond, kGridCheckSeconds);
    // Which half-beat points carry a clear hit: a groove read at half its
    // tempo has one on nearly every half beat, a syncopation only here and there.
    const double windowStart = audioBeatPosition_ - window * beatsPerSecond;
    uint64_t halfBeatsHit = 0;
    double oldest = 0.0;  // seconds back to the oldest event looked at
    // A weighted line through the offsets of the strong hits near the beats of
    // the last two bars: its slope is how far the music's tempo has left ours.
    double fitWeight = 0.0, fitX = 0.0, fitY = 0.0, fitXX = 0.0, fitXY = 0.0, fitYY = 0.0, fitSpan = 0.0;
    int fitPoints = 0;
    double onBeat = 0.0;
    double halfBeat = 0.0;
    // Where in the beat the strong hits of the last bars fall, in twentieths.
    std::array<double, kPhaseBins> phaseBins{};
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        const double ago = *audioTimelineTime_ - e.time;
        // Evidence from before the last tempo change sits on another grid.
        if (ago > window || ago < -0.5 || e.time < gridTempoSince_) continue;
        const double position = audioBeatPosition_ - ago * beatsPerSecond;
        const double f = fractionalPart(position);
        const double nearHalf = nearHalfBeat(f);
        onBeat += e.weight * nearBeat(f);
        halfBeat += e.weight * nearHalf;
        oldest = std::max(oldest, ago);
        const double beatsAgo = ago * beatsPerSecond;
        if (beatsAgo <= kPhaseCheckBeats && e.weight >= kStrongHitWeight) {
            for (size_t j = 0; j < kPhaseBins; ++j) {
                const double d = std::abs(f - static_cast<double>(j) / kPhaseBins);
                phaseBins[j] += e.weight * nearBeat(d);
            }
        }
        const double signedOffset = f > 0.5 ? f - 1.0 : f;
        if (beatsAgo <= kDriftFitBeats && std::abs(signedOffset) <= kDriftFitMaxOffset) {
            const double w = e.weight;
            fitWeight += w;
            fitX += w * -beatsAgo;
            fitY += w * signedOffset;
            fitXX += w * beatsAgo * beatsAgo;
            fitXY += w * -beatsAgo * signedOffset;
            fitYY += w * signedOffset * signedOffset;
            fitPoints += 1;
            fitSpan = std::max(fitSpan, beatsAgo);
        }
        if (nearHalf > 0.5 && e.weight >= kHalfBeatHitWeight) {
            const double slot = std::floor(position - windowStart);
            if (slot >= 0.0 && slot < 64.0) halfBeatsHit |= uint64_t{1} << static_cast<int>(slot);
        }
    }
    const double halfBeatCoverage =
        static_cast<double>(std::popcount(halfBeatsHit)) / std::max(std::floor(oldest * beatsPerSecond), 1.0);
    if (fitPoints >= 4 && fitSpan >= 2.5) {
        const double meanX = fitX / fitWeight;
        const double meanY = fitY / fitWeight;
        const double sxx = fitXX / fitWeight - meanX * meanX;
        const double sxy = fitXY / fitWeight - meanX * meanY;
        const double syy = fitYY / fitWeight - meanY * meanY;
        const double slope = sxx > 1e-9 ? sxy / sxx : 0.0;
        const double residual = std::sqrt(std::max(syy - slope * sxy, 0.0));
        const double drifted = tempo * (1.0 - slope);
        // Right after a tempo change the line is read again more finely: the
        // first reading came from bars that straddled the change.
        const bool justChanged = *audioTimelineTime_ - gridTempoSince_ <= kDriftRefineSeconds;
        const double minDrift = justChanged ? kMinDriftPerBeat * kDriftRefineFactor : kMinDriftPerBeat;
        // A line the hits do not follow (a hat drifting into the window) is
        // no verdict either way.
        if (residual <= kDriftFitMaxResidual) {
            // The slope's standard error, from how far the hits lie off the line.
            const double slopeError = residual / std::sqrt(std::max(sxx * (fitPoints - 2), 1e-9));
            const bool significant = std::abs(slope) >= kDriftSignificance * slopeError;
            if (std::abs(slope) >= minDrift && significant && drifted >= kMinPublishedBPM &&
                drifted <= kMaxPublishedBPM) {
                const bool agrees = driftTempoVotes_ > 0 && std::abs(drifted - driftTempo_) <= 0.015 * tempo;
                driftTempoVotes_ = agrees ? driftTempoVotes_ + 1 : 1;
                driftTempo_ = drifted;
            } else {
                driftTempoVotes_ = 0;
            }
        }
        // A line the hits follow closely is a verdict of its own.
        if (driftTempoVotes_ >= (residual <= kDriftFitClearResidual ? 1 : kGridVotesToChange)) {
            // The music changed tempo: follow it at once, and put the beat where
            // the line says the hits are now (forward only).
            const double offsetNow = meanY - slope * meanX;
            audioTempo_ = drifted;
            gridTempoSince_ = *audioTimelineTime_;
            audioOnsets_.clear();
            pendingAudioTempo_.reset();
            pendingAudioTempoSupport_ = 0;
            driftTempoVotes_ = 0;
            // A grid that runs early can only wait for the next beat.
            shiftGrid(offsetNow <= 0.0 ? -offsetNow : offsetNow > 0.03 ? 1.0 - offsetNow : 0.0);
            return;
        }
    }

    // The strong hits of the last bars gather away from the beat: the grid has
    // lost the music (a section without drums let it wander). Move it to them.
    size_t bestPhase = 0;
    for (size_t j = 1; j < kPhaseBins; ++j)
        if (phaseBins[j] > phaseBins[bestPhase]) bestPhase = j;
    const double phase = static_cast<double>(bestPhase) / kPhaseBins;
    // Only a grid that kicks no longer confirm: a syncopated kick pattern
    // gathers strong hits off the beat too, while the beat keeps its own.
    size_t recentlyAligned = 0;
    for (size_t k = 0; k < std::min(alignedCount_, lastAlignedPositions_.size()); ++k)
        if (audioBeatPosition_ - lastAlignedPositions_[k] <= kPhaseCheckBeats) ++recentlyAligned;
    if (recentlyAligned < 2 && std::min(phase, 1.0 - phase) >= 0.15 && phaseBins[bestPhase] >= kMinPhaseEvidence &&
        phaseBins[bestPhase] > 1.5 * phaseBins[0]) {
        const double d = std::abs(phase - lostPhase_);
        lostPhaseVotes_ = lostPhaseVotes_ > 0 && std::min(d, 1.0 - d) <= 0.1 ? lostPhaseVotes_ + 1 : 1;
        lostPhase_ = phase;
    } else {
        lostPhaseVotes_ = 0;
    }
    if (lostPhaseVotes_ >= kGridVotesToChange) {
        shiftGrid(1.0 - phase);
        return;
    }
    if (checkTempoRelatives(tempo)) return;
    if (checkHalfTempo(tempo)) return;

    if (onBeat + halfBeat < kMinGridEvidence) {
        halfBeatVotes_ = 0;
        doubleTempoVotes_ = 0;
        return;
    }

    const BackbeatShares backbeat = backbeatShares(std::max(*audioTimelineTime_ - window, gridTempoSince_));
    // The half beats carry the groove, or at least as much of it as the beats
    // while the backbeat plainly sits between the beats (a funk groove whose
    // kicks fall off the beat as often as on it).
    const bool halfBeatsCarry = halfBeat > 1.5 * onBeat && backbeat.halfBeats >= backbeat.onBeats;
    const bool backbeatBetween = halfBeat >= onBeat && backbeat.halfBeats >= kBackbeatBetweenShare &&
                                 backbeat.halfBeats >= kBackbeatBetweenMargin * backbeat.onBeats;
    // Snares and claps on every other beat fix the bar: the grid on which
    // they alternate is the beat, whatever the kicks do between the beats.
    const double windowSince = std::max(*audioTimelineTime_ - window, gridTempoSince_);
    const BackbeatAlternation here = backbeatAlternation(windowSince, 0.0);
    const BackbeatAlternation there = backbeatAlternation(windowSince, 0.5);
    // Holding the beat takes less than moving it: snares that alternate
    // clearly better here than half a beat away keep the grid against the
    // onset strength of kicks pushed onto the half beats. Which of the two
    // grids is the beat is all this asks, so their alternation is a share of
    // what falls near the beats of either: sixteenth hats with a little body
    // between them speak for neither grid, and must not outweigh claps on 2
    // and 4 that the beats have held bar after bar.
    const bool snaresHere = backbeatStandsOut(here.contrast, here.nearBeats + there.nearBeats, there.contrast,
                                              kBackbeatHoldMargin);
    // Moving it takes the same, by the larger margin. Kicks that plainly hold
    // the beats outweigh it: where the snare doubles the kick, what sounds
    // like a snare on its own lies between the beats.
    const bool snaresThere = backbeatStandsOut(there.contrast, here.nearBeats + there.nearBeats, here.contrast,
                                               kBackbeatAlternationMargin) &&
                             halfBeat >= kBackbeatKickShare * onBeat;
    // Snares that alternate on a grid moved by some other part of a beat (a
    // swung eighth the grid took for the beat) put the beat there.
    // Where the snares already alternate on the grid's own beats, or are too
    // few to, no other part of the beat can win by the margin: skip the look.
    const bool placementOpen = here.total >= kMinBackbeatAlternation &&
                               here.contrast < kBackbeatAlternationShare * here.total;
    const BackbeatPlacement placement = placementOpen ? backbeatPlacement(windowSince) : BackbeatPlacement{};
    const bool elsewhere = placementOpen && std::min(placement.shift, 1.0 - placement.shift) >= kBackbeatShiftMinimum &&
                           backbeatStandsOut(placement.contrast, placement.total, placement.here,
                                             kBackbeatAlternationMargin);
    if (elsewhere) {
        if (voteForShift(backbeatShiftVotes_, backbeatShift_, placement.shift)) {
            shiftGrid(1.0 - placement.shift);
            return;
        }
    } else {
        backbeatShiftVotes_ = 0;
    }
    // The music's beats come early in the grid's: the grid sits on the swung
    // eighths. The beats are where those early hits are.
    const auto earlyBeats = beatsAfterSwungEighths(*audioTimelineTime_, audioBeatPosition_, tempo,
                                                   std::max(*audioTimelineTime_ - window, gridTempoSince_));
    if (earlyBeats) {
        if (voteForShift(swungGridVotes_, swungGridShift_, *earlyBeats)) {
            shiftGrid(1.0 - *earlyBeats);
            return;
        }
    } else {
        swungGridVotes_ = 0;
    }
    halfBeatVotes_ = snaresThere || ((halfBeatsCarry || backbeatBetween) && !snaresHere) ? halfBeatVotes_ + 1 : 0;
    doubleTempoVotes_ = halfBeatVotes_ == 0 && halfBeat >= 0.25 * onBeat && halfBeatCoverage >= kDoubleTempoCoverage &&
                                2.0 * tempo <= kFoldHighBPM && !repeatsOnlyAt(kBeatsPerBar) &&
                                backbeat.onBeats < kBackbeatOnBeatsShare
                            ? doubleTempoVotes_ + 1
                            : 0;
    if (halfBeatVotes_ >= kGridVotesToChange) {
        shiftGrid(0.5);
    } else if (doubleTempoVotes_ >= kGridVotesToChange) {
        // The old beats stay beats; the points between them join.
        const double phase = fractionalPart(2.0 * fractionalPart(audioBeatPosition_));
        audioTempo_ = 2.0 * tempo;
        gridTempoSince_ = *audioTimelineTime_;
        audioOnsets_.clear();
        pendingAudioTempo_.reset();
        pendingAudioTempoSupport_ = 0;
        shiftGrid(fractionalPart(phase - fractionalPart(audioBeatPosition_)));
    }
}

// Weighs the grids at the tempo's near relatives (twice, half, three halves,
// two thirds) against the current one over the last bars, each at its own
// best phase. A grid scores by the weight it catches and by how full its
// beats are: the square of the caught weight over its number of beats, so a
// grid twice as dense must catch more than 1.41 times the weight. The estimate
// from single intervals can settle on a dotted or a halved reading of a groove
// whose beats go partly unheard; the bars as a whole do not.
bool PerformanceClockController::checkTempoRelatives(double tempo)
{
    if (audioBeatPosition_ - lastRelativeCheckPosition_ < kRelativeCheckBeats) return false;
    lastRelativeCheckPosition_ = audioBeatPosition_;
    const double now = *audioTimelineTime_;
    const double window = std::min(kRelativeWindowBeats * 60.0 / tempo, kGridCheckSeconds);
    const double since = std::max(now - window, gridTempoSince_);
    if (now - since < 0.5 * window) return false;

    struct Reading {
        double tempo;
        double score;
        double phase;            // where in its beat the caught weight falls
        double backbeatOnBeats;  // share of the backbeat there
    };
    auto read = [&](double candidate, bool strong = false) {
        std::array<double, kRelativeBins> bins{};
        std::array<double, kRelativeBins> backbeat{};
        double backbeatTotal = 0.0;
        const double beatsPerSecond = candidate / 60.0;
        for (size_t i = 0; i < gridEvidenceCount_; ++i) {
            const GridEvidence& e = gridEvidence_[i];
            if (e.time < since || e.time > now + 0.5) continue;
            const double f = fractionalPart(e.time * beatsPerSecond);
            const size_t bin = static_cast<size_t>(f * kRelativeBins) % kRelativeBins;
            bins[bin] += strong ? std::max(e.weight, e.snare) : e.weight;
            backbeat[bin] += e.backbeat;
            backbeatTotal += e.backbeat;
        }
        // The score counts what the beats catch; where they fall weighs the
        // backbeat once more, which a syncopated kick pattern cannot pull away.
        size_t best = 0;
        double caught = -1.0, placed = -1.0;
        for (size_t j = 0; j < kRelativeBins; ++j) {
            const size_t before = (j + kRelativeBins - 1) % kRelativeBins, after = (j + 1) % kRelativeBins;
            const double c = bins[j] + 0.5 * (bins[before] + bins[after]);
            const double p = c + backbeat[j] + 0.5 * (backbeat[before] + backbeat[after]);
            caught = std::max(caught, c);
            if (p > placed) {
                placed = p;
                best = j;
            }
        }
        const double beats = std::max((now - since) * beatsPerSecond, 1.0);
        const double onBeats = backbeat[best] + backbeat[(best + kRelativeBins - 1) % kRelativeBins] +
                               backbeat[(best + 1) % kRelativeBins];
        return Reading{candidate, caught * caught / beats, (static_cast<double>(best) + 0.5) / kRelativeBins,
                       backbeatTotal > 0.0 ? onBeats / backbeatTotal : 0.0};
    };

    const Reading current = read(tempo);
    // The recurrence of the strong hits speaks for the whole window, whatever
    // the grid did in it: a pair's distance does not depend on the grid.
    const double currentRecurrence = collectRecurrence(now - window) ? octaveRecurrence(tempo) : -1.0;
    auto takeOver = [&](const Reading& challenger) {
        // Its tempo, and its beats where its caught weight falls (the position
        // only moves forward).
        const double wanted = fractionalPart(now * challenger.tempo / 60.0 - challenger.phase);
        audioTempo_ = challenger.tempo;
        gridTempoSince_ = now;
        audioOnsets_.clear();
        pendingAudioTempo_.reset();
        pendingAudioTempoSupport_ = 0;
        relativeTempoVotes_ = 0;
        relativeLeadVotes_ = 0;
        recurrenceVotes_ = 0;
        shiftGrid(fractionalPart(wanted - fractionalPart(audioBeatPosition_)));
        return true;
    };
    // When no relative within the octave leads, the recurrence of the strong
    // hits may still name one outside it.
    auto byRecurrence = [&] {
        const auto tempoByRecurrence =
            checkRecurrence(tempo, currentRecurrence, [&](double t) {
                // Of the octaves, the one whose beats carry the snares on every
                // other beat, where one does.
                const Reading r = read(t, true);
                return r.score * (backbeatFits(t, now * t / 60.0 - r.phase, since) ? kBackbeatOctaveBonus : 1.0);
            });
        return tempoByRecurrence && takeOver(read(*tempoByRecurrence, true));
    };
    // Twice the tempo catches more of any busy groove; a backbeat on the beats
    // marks a slow feel, not a grid at half the music's tempo.
    const bool backbeatOnBeats = backbeatShares(since).onBeats >= kBackbeatOnBeatsShare;
    const bool currentBackbeat = backbeatFits(tempo, audioBeatPosition_, since);
    Reading challenger{tempo, 0.0, 0.0, 0.0};
    for (double ratio : kRelatives) {
        const double candidate = tempo * ratio;
        if (candidate < kFoldLowBPM || candidate > kFoldHighBPM) continue;
        if (ratio == 2.0 && (backbeatOnBeats || repeatsOnlyAt(kBeatsPerBar))) continue;
        const Reading r = read(candidate);
        // Snares on every other beat are the music's own count: a reading
        // whose beats lose them is no better for catching more between.
        if (currentBackbeat && !backbeatFits(candidate, now * candidate / 60.0 - r.phase, since)) continue;
        if (r.score > challenger.score) challenger = r;
    }
    // A clear lead must hold on consecutive checks. A smaller one that holds
    // for several bars while the challenger's beats also carry more of the
    // backbeat says as much: a groove whose beats are only partly heard keeps
    // a wrong reading just short of the clear margin. Without the backbeat
    // (a section without drums) a small lead proves nothing.
    if (!(challenger.score > kSustainedRelativeMargin * current.score)) {
        relativeTempoVotes_ = 0;
        relativeLeadVotes_ = 0;
        return byRecurrence();
    }
    // Over six checks our own tempo is refined a little, and the challenger's
    // with it: the long count takes a challenger within 1 % as the same one.
    // The clear lead, two checks apart, keeps counting only an unchanged one.
    const bool sameChallenger = std::abs(relativeTempo_ - challenger.tempo) <= 0.01 * challenger.tempo;
    relativeLeadVotes_ = challenger.backbeatOnBeats > current.backbeatOnBeats
                             ? (sameChallenger ? relativeLeadVotes_ + 1 : 1)
                             : 0;
    relativeTempoVotes_ = challenger.score > kRelativeMargin * current.score
                              ? (relativeTempo_ == challenger.tempo ? relativeTempoVotes_ + 1 : 1)
                              : 0;
    relativeTempo_ = challenger.tempo;
    if (relativeTempoVotes_ < kGridVotesToChange && relativeLeadVotes_ < kSustainedRelativeVotes) return byRecurrence();
    return takeOver(challenger);
}

// Whether a relative of the tempo outside its octave (three halves, four
// thirds, five quarters or eight fifths, each with its octaves) has beats and
// bars that come round clearly more regularly than ours, on consecutive
// checks: a swung groove read from its eighths settles on such a reading, and
// its bars do not bear it out. Which octave of the relative is taken is `score`'s to say;
// the result is that octave's tempo, none while no relative wins.
template <typename Score>
std::optional<double> PerformanceClockController::checkRecurrence(double tempo, double currentRecurrence, Score score)
{
    // The most regular tempo of the whole range speaks only when it is one of
    // the relatives: one that is not says the tempo is off in some other way,
    // which the other checks follow.
    double regular = 0.0, bestRecurrence = 0.0;
    for (double candidate = kFoldLowBPM; candidate <= kFoldHighBPM; candidate *= kRecurrenceScanStep) {
        const double r = octaveRecurrence(candidate);
        if (r > bestRecurrence) {
            bestRecurrence = r;
            regular = candidate;
        }
    }
    double best = 0.0;
    for (double ratio : kRecurrenceRelatives)
        for (double octave : {0.5, 1.0, 2.0})
            if (std::abs(regular / (tempo * ratio * octave) - 1.0) <= kRecurrenceRatioTolerance) best = ratio;
    if (best == 0.0 || !(currentRecurrence >= 0.0) || !(bestRecurrence > kRecurrenceMargin * currentRecurrence)) {
        recurrenceVotes_ = 0;
        return std::nullopt;
    }
    recurrenceVotes_ = recurrenceRatio_ == best ? recurrenceVotes_ + 1 : 1;
    recurrenceRatio_ = best;
    if (recurrenceVotes_ < kGridVotesToChange) return std::nullopt;
    // The octave of the relative: the one in range whose beats catch more,
    // each at the tempo its bar's recurrence puts it (a relative of a tempo a
    // little off is off by as much, and its beats would smear over the window).
    double chosen = 0.0, chosenScore = -1.0;
    for (double octave : {1.0, 2.0, 0.5}) {
        const double candidate = refinedTempo(tempo * best * octave);
        if (candidate < kFoldLowBPM || candidate > kFoldHighBPM) continue;
        const double s = score(candidate);
        if (s > chosenScore) {
            chosenScore = s;
            chosen = candidate;
        }
    }
    if (chosenScore < 0.0) {
        recurrenceVotes_ = 0;
        return std::nullopt;
    }
    return chosen;
}

// Lays the pairs of kicks and snares since `since` out by how far apart they
// lie: the autocorrelation of the strong hits, from which `recurrence` reads
// any period without going over the hits again.
bool PerformanceClockController::collectRecurrence(double since)
{
    recurrenceLags_.fill(0.0f);
    recurrenceSince_ = since;
    const double now = *audioTimelineTime_;
    const double longest = static_cast<double>(kRecurrenceBins) * kRecurrenceBinSeconds;
    double oldest = now;
    // The store is a ring, oldest first from the next slot once it is full:
    // read in time order, each hit's partners end at the longest lag kept.
    const size_t first = gridEvidenceCount_ < kGridEvidenceCapacity ? 0 : gridEvidenceNext_;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& a = gridEvidence_[(first + i) % kGridEvidenceCapacity];
        if (a.time < since || a.time > now + 0.5) continue;
        const float wa = std::max(a.weight, a.snare);
        oldest = std::min(oldest, a.time);
        for (size_t j = i + 1; j < gridEvidenceCount_; ++j) {
            const GridEvidence& b = gridEvidence_[(first + j) % kGridEvidenceCapacity];
            const double lag = b.time - a.time;
            if (lag >= longest || b.time > now + 0.5) break;
            const auto bin = static_cast<size_t>(std::lround(lag / kRecurrenceBinSeconds));
            if (lag > 0.0 && bin < kRecurrenceBins) recurrenceLags_[bin] += wa * std::max(b.weight, b.snare);
        }
    }
    // Running sums of the pairs and of their lag steps, so any lag's
    // triangular neighbourhood sums in a few steps.
    for (size_t b = 0; b < kRecurrenceBins; ++b) {
        recurrenceSums_[b + 1] = recurrenceSums_[b] + recurrenceLags_[b];
        recurrenceMoments_[b + 1] = recurrenceMoments_[b] + static_cast<double>(b) * recurrenceLags_[b];
    }
    // Hits that reach back over only part of the window (the music just
    // began, or the store holds fewer) say too little about long lags.
    return oldest - since <= kRecurrenceMissingShare * (now - since);
}

// How regularly the strong hits come round at `period` seconds: their pairs
// one, two and four periods apart (a beat, two beats and a bar at the right
// tempo), each lag scaled to the share of the window it can span. A groove is
// regular at its beat and its bar whatever it plays between the beats, so
// swung eighths and dotted kicks, which come round at neither, cannot make a
// dotted relative look regular. Pairs match within a drummer's timing spread.
double PerformanceClockController::recurrence(double period) const
{
    constexpr double kLags[] = {1.0, 2.0, 4.0};
    const double span = *audioTimelineTime_ - recurrenceSince_;
    if (!(period > 0.0) || span <= 4.0 * period) return 0.0;
    const double width = std::max(kRecurrenceWidthSeconds, kRecurrenceWidthBeats * period);
    const double reach = width / kRecurrenceBinSeconds;
    // The pairs within `reach` steps of `centre`, weighed down linearly with
    // their distance from it, from the running sums.
    auto near = [&](double centre) {
        const auto last = static_cast<double>(kRecurrenceBins - 1);
        const double low = std::max(std::ceil(centre - reach), 1.0);
        const double mid = std::min(std::floor(centre), last);
        const double high = std::min(std::ceil(centre + reach) - 1.0, last);
        auto sums = [&](double from, double to, double& count, double& moment) {
            count = moment = 0.0;
            if (to < from) return;
            const auto a = static_cast<size_t>(from), b = static_cast<size_t>(to) + 1;
            count = recurrenceSums_[b] - recurrenceSums_[a];
            moment = recurrenceMoments_[b] - recurrenceMoments_[a];
        };
        double count, moment;
        sums(low, mid, count, moment);
        double sum = count * (1.0 - centre / reach) + moment / reach;
        sums(std::max(mid + 1.0, low), high, count, moment);
        sum += count * (1.0 + centre / reach) - moment / reach;
        return sum;
    };
    double total = 0.0;
    for (double k : kLags) {
        const double centre = k * period / kRecurrenceBinSeconds;
        if (centre - reach >= static_cast<double>(kRecurrenceBins)) continue;
        total += near(centre) * span / (span - k * period);
    }
    return total;
}

// The tempo near `tempo` whose bar (four beats) the strong hits' pairs come
// round at most exactly: the centre of the pairs around the highest lag step
// near the bar. Four beats are read to a quarter of the lag step.
double PerformanceClockController::refinedTempo(double tempo) const
{
    const double bar = 4.0 * 60.0 / tempo;
    const double reach = std::max(kRecurrenceWidthSeconds, kRecurrenceWidthBeats * bar / 4.0) / kRecurrenceBinSeconds;
    const double centre = bar / kRecurrenceBinSeconds;
    if (centre + reach >= static_cast<double>(kRecurrenceBins)) return tempo;
    const auto first = static_cast<size_t>(std::max(std::ceil(centre - reach), 1.0));
    const auto last = static_cast<size_t>(std::floor(centre + reach));
    size_t peak = first;
    for (size_t b = first; b <= last; ++b)
        if (recurrenceLags_[b] > recurrenceLags_[peak]) peak = b;
    double weight = 0.0, lag = 0.0;
    for (size_t b = peak > 2 ? peak - 2 : 1; b <= std::min(peak + 2, kRecurrenceBins - 1); ++b) {
        weight += recurrenceLags_[b];
        lag += recurrenceLags_[b] * static_cast<double>(b);
    }
    if (!(weight > 0.0)) return tempo;
    return 4.0 * 60.0 / (lag / weight * kRecurrenceBinSeconds);
}

// The recurrence of a tempo's beat or of its double's, whichever is more
// regular: which octave the music means is the octave checks' to settle. The
// slower octave is left out, as it always finds its bars regular.
double PerformanceClockController::octaveRecurrence(double tempo) const
{
    const double period = 60.0 / tempo;
    return std::max(recurrence(period), recurrence(0.5 * period));
}

// Whether the strong hits come round every `lagBeats` beats but clearly not
// every half of that: the grid is at twice the tempo of a groove whose
// pattern that long is one bar. A grid at half the music's tempo sees its
// whole groove every two beats; a slow feel does not (its kicks and snares
// come round once a bar).
bool PerformanceClockController::repeatsOnlyAt(double lagBeats) const
{
    const double full = barSimilarity(lagBeats);
    return full >= kMinRepeat && barSimilarity(lagBeats / 2.0) <= kHalfLagRepeatShare * full;
}

// A groove whose pattern comes round every eight beats but not every four is
// read at twice its tempo: a slow feel with dotted kicks under busy hats puts
// a hit on every beat of the doubled grid, and its snares land on every other
// bar's third beat. So is one whose snares fit no backbeat on our beats but
// plainly fit one on every other beat: a slow groove whose drummer's spread
// and unheard kicks leave its bars too unlike each other for the first
// reading. Halve the tempo; the beats stay on the grid's beats that carry
// more of the groove.
bool PerformanceClockController::checkHalfTempo(double tempo)
{
    if (tempo / 2.0 < kFoldLowBPM) {
        halfTempoVotes_ = 0;
        return false;
    }
    const double beatsPerSecond = tempo / 60.0;
    const double window = std::min(kGridCheckBeats / beatsPerSecond, kGridCheckSeconds);
    const double since = std::max(*audioTimelineTime_ - window, gridTempoSince_);
    // Snares that fit a backbeat on our beats keep the tempo.
    if (backbeatFits(tempo, audioBeatPosition_, since)) {
        halfTempoVotes_ = 0;
        return false;
    }
    // Which of every other beat the hits favour: a slow grid keeps them.
    // Which of them the snares fall on, where they plainly favour one.
    double even = 0.0, odd = 0.0, evenSnares = 0.0, oddSnares = 0.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        const double ago = *audioTimelineTime_ - e.time;
        if (ago > window || ago < 0.0 || e.time < gridTempoSince_) continue;
        const double position = audioBeatPosition_ - ago * beatsPerSecond;
        const BeatParity parity = beatParity(position);
        even += e.weight * parity.even;
        odd += e.weight * parity.odd;
        evenSnares += e.snare * parity.even;
        oddSnares += e.snare * parity.odd;
    }
    const bool keepOdd = odd > even;
    // The snares fit one, clearly, on the beats the hits favour, every other
    // one of ours: they fall on one beat of every four, as a backbeat read at
    // twice its tempo does, with the kicks on the same beats. In a fast
    // groove whose snares are heard on only some of its backbeats the kicks
    // lead the other beats.
    const bool backbeatAtHalf = backbeatFits(
        tempo / 2.0, (audioBeatPosition_ - (keepOdd ? 1.0 : 0.0)) / 2.0, since, kHalvingBackbeatMargin);
    // A swung eighth late in our beats, and next to nothing early in them,
    // says each is a beat of its own: eighths swing within a beat, and a grid
    // at twice a groove's tempo finds its swung eighths early in every other
    // beat. A pattern two bars long is no reason to halve such a grid.
    const bool repeatsAtTwoBars =
        repeatsOnlyAt(2.0 * kBeatsPerBar) && !beatsCarrySwungEighths(audioBeatPosition_, tempo, since);
    halfTempoVotes_ = backbeatAtHalf || repeatsAtTwoBars ? halfTempoVotes_ + 1 : 0;
    if (halfTempoVotes_ < kGridVotesToChange) return false;

    // A backbeat is played on the beats, never between them: the slow beats
    // are the ones the snares fall on, whichever the kicks favour (a
    // syncopated kick pattern can put more weight on the others).
    bool slowOnOdd = keepOdd;
    if (backbeatStandsOut(std::abs(oddSnares - evenSnares), oddSnares + evenSnares, std::min(oddSnares, evenSnares),
                          kBackbeatAlternationMargin))
        slowOnOdd = oddSnares > evenSnares;
    const double evenPhase = fractionalPart(audioBeatPosition_ / 2.0);  // of the slow beat, at the even beats
    const double wanted = slowOnOdd ? fractionalPart(evenPhase + 0.5) : evenPhase;
    audioTempo_ = tempo / 2.0;
    gridTempoSince_ = *audioTimelineTime_;
    audioOnsets_.clear();
    pendingAudioTempo_.reset();
    pendingAudioTempoSupport_ = 0;
    shiftGrid(fractionalPart(wanted - fractionalPart(audioBeatPosition_)));
    return true;
}

// The shares of the sharp hits without low end since `since` that fall on
// the grid's beats and on its half beats. On a slow feel the snare sits on 2
// and 4; on a grid at half the tempo, or half a beat off, it falls between the
// beats, and the hats with it.
PerformanceClockController::BackbeatShares PerformanceClockController::backbeatShares(double since) const
{
    double onBeat = 0.0, halfBeat = 0.0, total = 0.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (e.time < since || e.backbeat <= 0.0f) continue;
        const double ago = *audioTimelineTime_ - e.time;
        const double f = fractionalPart(audioBeatPosition_ - ago * *audioTempo_ / 60.0);
        total += e.backbeat;
        if (std::min(f, 1.0 - f) <= kGridKernelBeats) onBeat += e.backbeat;
        if (std::abs(f - 0.5) <= kGridKernelBeats) halfBeat += e.backbeat;
    }
    if (!(total > 0.0)) return {};
    return {onBeat / total, halfBeat / total};
}

// How much more snare weight falls on one parity of the beats than on the
// other, since `since`, on the grid moved by `shift` beats: a backbeat on 2
// and 4 alternates on the right grid; half a beat away it falls between the
// beats, where whatever sounds like it (a bass note under a hat) comes on
// every beat alike.
PerformanceClockController::BackbeatAlternation PerformanceClockController::backbeatAlternation(double since,
                                                                                               double shift) const
{
    double even = 0.0, odd = 0.0, total = 0.0;
    const double beatsPerSecond = *audioTempo_ / 60.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (e.time < since || e.snare <= 0.0f) continue;
        const double ago = *audioTimelineTime_ - e.time;
        const BeatParity parity = beatParity(audioBeatPosition_ - ago * beatsPerSecond - shift);
        even += e.snare * parity.even;
        odd += e.snare * parity.odd;
        total += e.snare;
    }
    return {std::abs(even - odd), total, even + odd};
}

// Whether snares and claps since `since` fall on the beats of a grid at
// `tempo` (at beat position `positionNow` now) as a backbeat does: on the
// beats rather than between them, and on two opposite beats of every four
// alike. At half the music's tempo they fall between the beats; at twice it
// on one beat of every four. `margin` is how many times the snare weight
// between the beats, and (when above the usual margin) on the other two
// beats, the pair must carry.
bool PerformanceClockController::backbeatFits(double tempo, double positionNow, double since,
                                              double margin) const
{
    std::array<double, 4> onBeats{};
    double between = 0.0, total = 0.0;
    const double beatsPerSecond = tempo / 60.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (e.time < since || e.snare <= 0.0f) continue;
        const double position = positionNow - (*audioTimelineTime_ - e.time) * beatsPerSecond;
        const double f = fractionalPart(position);
        const double near = nearBeat(f);
        between += e.snare * nearHalfBeat(f);
        total += e.snare;
        const double beat = std::floor(position + 0.5);
        onBeats[static_cast<size_t>(beat - 4.0 * std::floor(beat / 4.0)) % 4] += e.snare * near;
    }
    const bool oddPair = onBeats[1] + onBeats[3] > onBeats[0] + onBeats[2];
    const double a = oddPair ? onBeats[1] : onBeats[0], b = oddPair ? onBeats[3] : onBeats[2];
    const double pair = a + b, other = oddPair ? onBeats[0] + onBeats[2] : onBeats[1] + onBeats[3];
    return pair >= kMinBackbeatAlternation && pair >= kBackbeatPairShare * total && pair >= margin * between &&
           pair >= std::max(kBackbeatAlternationMargin, margin) * other &&
           std::min(a, b) >= kBackbeatPairBalance * std::max(a, b);
}

// Where on the beat the snares since `since` alternate most, from their
// weight laid over two beats of the grid in twentieths of a beat: a grid that
// took a swung eighth for the beat has its snares alternate a part of a beat
// away from its own beats, which no half-beat check sees.
PerformanceClockController::BackbeatPlacement PerformanceClockController::backbeatPlacement(double since) const
{
    constexpr size_t kCycle = 2 * kPhaseBins;
    constexpr double kStep = 1.0 / kPhaseBins;
    std::array<double, kCycle> cycle{};
    double total = 0.0;
    const double beatsPerSecond = *audioTempo_ / 60.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (e.time < since || e.snare <= 0.0f) continue;
        const double position = audioBeatPosition_ - (*audioTimelineTime_ - e.time) * beatsPerSecond;
        const double x = fractionalPart(position / 2.0) * static_cast<double>(kCycle);
        const double lower = std::floor(x);
        const auto k = static_cast<size_t>(lower) % kCycle;
        cycle[k] += (1.0 - (x - lower)) * e.snare;
        cycle[(k + 1) % kCycle] += (x - lower) * e.snare;
        total += e.snare;
    }
    // The weight near a point of the two-beat cycle, by the grid's kernel.
    const auto reach = static_cast<size_t>(std::ceil(kGridKernelBeats / kStep));
    auto near = [&](size_t centre) {
        double sum = 0.0;
        for (size_t k = centre + kCycle - reach; k <= centre + kCycle + reach; ++k)
            sum += cycle[k % kCycle] *
                   gridKernel(std::abs(static_cast<double>(k) - static_cast<double>(centre + kCycle)) * kStep);
        return sum;
    };
    BackbeatPlacement placement;
    placement.total = total;
    for (size_t j = 0; j < kPhaseBins; ++j) {
        const double contrast = std::abs(near(j) - near(j + kPhaseBins));
        if (j == 0) placement.here = contrast;
        if (contrast > placement.contrast) {
            placement.contrast = contrast;
            placement.shift = static_cast<double>(j) * kStep;
        }
    }
    return placement;
}

// Before the lock, with a tempo but no impact to snap to, the grid runs free
// wherever the time line left it. Once a beat, it moves to where the hits of
// the last bars gather, so the beat is there before the first kick confirms it.
void PerformanceClockController::alignFreeGrid()
{
    if (audioBeatPosition_ - lastGridCheckPosition_ < 1.0) return;
    lastGridCheckPosition_ = audioBeatPosition_;
    const double beatsPerSecond = *audioTempo_ / 60.0;
    const double window = std::min(kGridCheckBeats / beatsPerSecond, kGridCheckSeconds);
    std::array<double, kPhaseBins> bins{};
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        const double ago = *audioTimelineTime_ - e.time;
        if (ago > window || ago < -0.5 || e.time < gridTempoSince_) continue;
        const double f = fractionalPart(audioBeatPosition_ - ago * beatsPerSecond);
        for (size_t j = 0; j < kPhaseBins; ++j) {
            const double d = std::abs(f - static_cast<double>(j) / kPhaseBins);
            bins[j] += e.weight * nearBeat(d);
        }
    }
    size_t best = 0;
    for (size_t j = 1; j < kPhaseBins; ++j)
        if (bins[j] > bins[best]) best = j;
    const double phase = static_cast<double>(best) / kPhaseBins;
    if (std::min(phase, 1.0 - phase) >= 0.1 && bins[best] >= kMinFreeEvidence && bins[best] > 1.5 * bins[0])
        shiftGrid(1.0 - phase);
}

// Whether the evidence of the last bars, laid on a grid through an impact at
// `time`, falls clearly more on the half beats than on the beats.
bool PerformanceClockController::impactFallsBetweenBeats(double time, double tempo) const
{
    const double beatsPerSecond = tempo / 60.0;
    const double window = std::min(kGridCheckBeats / beatsPerSecond, kGridCheckSeconds);
    double onBeat = 0.0;
    double halfBeat = 0.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (time - e.time > window || e.time > time + 0.5) continue;
        const double f = fractionalPart((e.time - time) * beatsPerSecond);
        onBeat += e.weight * nearBeat(f);
        halfBeat += e.weight * nearHalfBeat(f);
    }
    return onBeat + halfBeat >= kMinSnapEvidence && halfBeat > kSnapMargin * onBeat;
}

// Where the evidence since `since` falls within the beats of a grid at
// `tempo` (at beat position `positionNow` at clock second `now`): early in
// them (from 0.3 to under the half, where no swung eighth ever falls), from
// the half on, and where a swung eighth falls (past the half, up to hard
// swing), with the share of the beats that hold a hit early and late.
PerformanceClockController::EighthPlacement PerformanceClockController::eighthPlacement(double now, double positionNow,
                                                                                       double tempo,
                                                                                       double since) const
{
    const double beatsPerSecond = tempo / 60.0;
    const double firstBeat = std::floor(positionNow - (now - since) * beatsPerSecond);
    uint64_t earlyBeats = 0, lateBeats = 0;
    EighthPlacement placement;
    double oldest = now;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        if (e.time < since || e.time > now + 0.5) continue;
        oldest = std::min(oldest, e.time);
        const double position = positionNow - (now - e.time) * beatsPerSecond;
        const double f = fractionalPart(position);
        const double slot = std::floor(position) - firstBeat;
        const bool inWindow = slot >= 0.0 && slot < 64.0;
        if (f >= kEarlyEighthFrom && f < kEarlyEighthTo) {
            placement.early += e.weight;
            placement.earlyPhase += e.weight * f;
            if (inWindow) earlyBeats |= uint64_t{1} << static_cast<int>(slot);
        } else if (f >= kEarlyEighthTo && f <= kLateEighthTo) {
            placement.fromHalf += e.weight;
            if (f >= kSwungEighthFrom) {
                placement.late += e.weight;
                if (inWindow) lateBeats |= uint64_t{1} << static_cast<int>(slot);
            }
        }
    }
    const double beats = std::max(std::floor((now - oldest) * beatsPerSecond), 1.0);
    placement.earlyCoverage = static_cast<double>(std::popcount(earlyBeats)) / beats;
    placement.lateCoverage = static_cast<double>(std::popcount(lateBeats)) / beats;
    return placement;
}

// Where in the beats of a grid at `tempo` (at beat position `positionNow` at
// clock second `now`) the music's beats fall, when the grid sits on a swung
// groove's off-beat eighths: the evidence since `since` puts a hit early in
// most of its beats and nothing like as much from the half on. None otherwise.
std::optional<double> PerformanceClockController::beatsAfterSwungEighths(double now, double positionNow, double tempo,
                                                                         double since) const
{
    const EighthPlacement p = eighthPlacement(now, positionNow, tempo, since);
    if (!(p.early > 0.0) || p.earlyCoverage < kSwungGridCoverage || !(p.early > kSwungGridMargin * p.fromHalf))
        return std::nullopt;
    return p.earlyPhase / p.early;
}

// Whether the evidence since `since`, on a grid at `tempo` (at beat position
// `positionNow` now), puts a swung eighth late in its beats, in a fair share
// of them and with little early in any.
bool PerformanceClockController::beatsCarrySwungEighths(double positionNow, double tempo, double since) const
{
    const EighthPlacement p = eighthPlacement(*audioTimelineTime_, positionNow, tempo, since);
    return p.late > 0.0 && p.lateCoverage >= kSwungEighthCoverage && p.late > kSwungGridMargin * p.early;
}

// How alike the strong hits (kicks and snares) of the last bars are to
// themselves `lagBeats` later, on the grid in quarter beats: 1 for a pattern
// that repeats at that lag. Hats and bass notes vary too freely to say.
double PerformanceClockController::barSimilarity(double lagBeats) const
{
    constexpr size_t kSlots = 4 * static_cast<size_t>(kGridCheckBeats);
    std::array<double, kSlots> slots{};
    const double beatsPerSecond = *audioTempo_ / 60.0;
    const double window = std::min(kGridCheckBeats / beatsPerSecond, kGridCheckSeconds);
    const double top = std::floor(audioBeatPosition_) + 1.0;
    for (size_t i = 0; i < gridEvidenceCount_; ++i) {
        const GridEvidence& e = gridEvidence_[i];
        const double ago = *audioTimelineTime_ - e.time;
        const double strong = e.weight * strongHitShare(e.weight);
        if (ago > window || ago < 0.0 || e.time < gridTempoSince_ || !(strong > 0.0)) continue;
        // Counted back from the next beat, so the grid's quarter beats are whole
        // slots; a hit between two shares itself out.
        const double back = (top - (audioBeatPosition_ - ago * beatsPerSecond)) * 4.0;
        const double whole = std::floor(back);
        const auto slot = static_cast<size_t>(whole);
        const double share = back - whole;
        if (slot < kSlots) slots[slot] += (1.0 - share) * strong;
        if (slot + 1 < kSlots) slots[slot + 1] += share * strong;
    }
    const auto lag = static_cast<size_t>(std::lround(lagBeats * 4.0));
    const auto used = static_cast<size_t>(std::min(window * beatsPerSecond * 4.0, static_cast<double>(kSlots)));
    if (used < 2 * lag) return 0.0;  // compared over no less than the lag itself
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t k = 0; k + lag < used; ++k) {
        xy += slots[k] * slots[k + lag];
        xx += slots[k] * slots[k];
        yy += slots[k + lag] * slots[k + lag];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Moves the grid forward by `beats` (the position never runs back) and starts
// the evidence count afresh.
void PerformanceClockController::shiftGrid(double beats)
{
    ++gridMoves_;
    audioBeatPosition_ += beats;
    phaseArrearsBeats_ = 0.0;
    clearLockedBeats();
    audioAnchor_ = *audioTimelineTime_ - audioBeatPosition_ * 60.0 / std::max(*audioTempo_, 1.0);
    lastGridCheckPosition_ = audioBeatPosition_;
    clearGridVotes();
    clearOffGridRun();
}

void PerformanceClockController::clearLockedBeats()
{
    lockedBeatCount_ = 0;
    lockedBeatNext_ = 0;
}

void PerformanceClockController::recordLockedBeat(double time, double position)
{
    lockedBeats_[lockedBeatNext_] = {time, std::round(position)};
    lockedBeatNext_ = (lockedBeatNext_ + 1) % kLockedBeatCapacity;
    lockedBeatCount_ = std::min(lockedBeatCount_ + 1, kLockedBeatCapacity);
}

// The beat period that best fits the times of the beats the lock took
// against their numbers on the grid, when they span enough beats to say.
std::optional<double> PerformanceClockController::lockedBeatTempo() const
{
    if (lockedBeatCount_ < kMinLockedBeats) return std::nullopt;
    double meanBeat = 0.0, meanTime = 0.0, first = lockedBeats_[0].beat, last = first;
    for (size_t i = 0; i < lockedBeatCount_; ++i) {
        meanBeat += lockedBeats_[i].beat;
        meanTime += lockedBeats_[i].time;
        first = std::min(first, lockedBeats_[i].beat);
        last = std::max(last, lockedBeats_[i].beat);
    }
    if (last - first < kMinLockedBeatSpan) return std::nullopt;
    const auto n = static_cast<double>(lockedBeatCount_);
    meanBeat /= n;
    meanTime /= n;
    double beatBeat = 0.0, beatTime = 0.0;
    for (size_t i = 0; i < lockedBeatCount_; ++i) {
        const double b = lockedBeats_[i].beat - meanBeat;
        beatBeat += b * b;
        beatTime += b * (lockedBeats_[i].time - meanTime);
    }
    const double period = beatTime / beatBeat;
    if (!(period > 0.0)) return std::nullopt;
    const double tempo = 60.0 / period;
    return inTempoRange(tempo) ? std::optional<double>(tempo) : std::nullopt;
}

void PerformanceClockController::storeOnset(double time, float strength)
{
    audioOnsets_.push_back({time, strength});
    std::erase_if(audioOnsets_, [&](const AudioOnset& o) { return o.time < time - kOnsetHistorySeconds; });
}

void PerformanceClockController::estimateAudioTempo()
{
    const size_t n = std::min(audioOnsets_.size(), kEstimateOnsets);
    if (n < 5) return;
    const AudioOnset* onsets = audioOnsets_.data() + (audioOnsets_.size() - n);

    std::array<AudioTempoCandidate, 2 * kEstimateOnsets> candidates;
    size_t count = 0;
    auto addCandidate = [&](double interval, double weight) {
        if (interval >= kMinCandidateInterval && interval <= kMaxCandidateInterval)
            candidates[count++] = {foldTempo(60.0 / interval), weight};
    };
    // A swung groove's hits come long, short, long, short: the off-beat eighth
    // a little or much later than half the beat. Each part alone is no beat
    // (folded into range, the long part reads as a tempo near 3/2 or 2/3 of
    // the music's); the two together are, and count as fully as one interval.
    auto interval = [&](size_t i) { return onsets[i].time - onsets[i - 1].time; };
    auto alike = [&](double a, double b) { return std::abs(a - b) <= kSwingRepeatTolerance * std::max(a, b); };
    // Whether intervals i and i + 1 are the two parts of a swung beat.
    auto swungParts = [&](size_t i) {
        if (i < 1 || i + 1 >= n) return false;
        const double a = interval(i), b = interval(i + 1);
        const double ratio = std::max(a, b) / std::min(a, b);
        if (!(ratio >= kMinSwingRatio && ratio <= kMaxSwingRatio) || std::abs(ratio - 2.0) < kAmbiguousRatioWidth)
            return false;
        // Swing alternates; a beat that goes unheard among even hits leaves
        // one long interval, not a run of them.
        const bool after = i + 2 < n && alike(interval(i + 2), a), before = i >= 2 && alike(interval(i - 1), b);
        return (after && before) || (after && i + 3 < n && alike(interval(i + 3), b)) ||
               (before && i >= 3 && alike(interval(i - 2), a));
    };
    for (size_t i = 1; i < n; ++i) {
        addCandidate(interval(i), std::min(onsets[i].strength, onsets[i - 1].strength));
        if (i >= 2)
            addCandidate(onsets[i].time - onsets[i - 2].time,
                         (swungParts(i - 1) ? 1.0 : 0.46) * std::min(onsets[i].strength, onsets[i - 2].strength));
    }

    double totalWeight = 0.0;
    for (size_t i = 0; i < count; ++i) totalWeight += candidates[i].weight;
    if (count < 4 || !(totalWeight > 0.0)) return;

    // A candidate at half a tempo spans two of its beats, so it speaks for that
    // tempo too, at half its weight and with its scatter doubled; one at
    // twice a tempo does not. Folding alone leaves both octaves in range, and
    // a groove whose every other beat goes unheard would settle on half its
    // tempo.
    // How near two candidates lie is the same either way round, so each
    // pair's nearness is worked out once. Beyond four widths a vote adds less
    // than 1e-7 of its weight.
    constexpr size_t kMaxCandidates = 2 * kEstimateOnsets;
    std::array<double, kMaxCandidates * kMaxCandidates> nearness;
    for (size_t j = 0; j < count; ++j)
        for (size_t i = 0; i <= j; ++i) {
            const double d = std::abs(candidates[i].bpm - candidates[j].bpm) / kCandidateNearnessBPM;
            nearness[i * kMaxCandidates + j] = nearness[j * kMaxCandidates + i] = d < 4.0 ? std::exp(-d * d) : 0.0;
        }
    auto score = [&](size_t j) {
        const double y = candidates[j].bpm;
        double s = 0.0;
        for (size_t i = 0; i < count; ++i) {
            s += candidates[i].weight * nearness[i * kMaxCandidates + j];
            const double h = std::abs(2.0 * candidates[i].bpm - y) / kOctaveNearnessBPM;
            if (h < 4.0) s += 0.5 * candidates[i].weight * std::exp(-h * h);
        }
        if (audioTempo_) {
            const double d = std::abs(y - *audioTempo_) / 7.0;
            s += 0.16 * totalWeight * std::exp(-d * d);
        }
        return s;
    };
    double best = candidates[0].bpm;
    double bestScore = score(0);
    for (size_t i = 1; i < count; ++i) {
        const double s = score(i);
        if (s > bestScore) {
            best = candidates[i].bpm;
            bestScore = s;
        }
    }

    // The cluster: the candidates near the best, and those at half of it as
    // the whole-bar evidence they are.
    auto clusterMember = [&](const AudioTempoCandidate& c, double& bpm, double& weight) {
        if (std::abs(c.bpm - best) <= kClusterWidthBPM) {
            bpm = c.bpm;
            weight = c.weight;
            return true;
        }
        if (std::abs(2.0 * c.bpm - best) <= kClusterWidthBPM) {
            bpm = 2.0 * c.bpm;
            weight = 0.5 * c.weight;
            return true;
        }
        return false;
    };
    double clusterWeight = 0.0;
    double weightedBPM = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double bpm, weight;
        if (clusterMember(candidates[i], bpm, weight)) {
            clusterWeight += weight;
            weightedBPM += weight * bpm;
        }
    }
    if (!(clusterWeight > 0.0)) return;
    const double clusterMean = weightedBPM / clusterWeight;
    double weightedSpread = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double bpm, weight;
        if (clusterMember(candidates[i], bpm, weight)) weightedSpread += weight * std::abs(bpm - clusterMean);
    }
    const double spread = weightedSpread / clusterWeight;
    // Single intervals between hits that stray by a drummer's spread scatter
    // by several BPM, and the cluster's mean wanders with them; the times of
    // the beats the lock took, over many beats, put the same tempo far more
    // exactly, and the line's phase no longer trails a tempo a little off.
    // Where the intervals agree the cluster's mean is as exact already.
    double estimate = clusterMean;
    if (spread >= kScatteredSpreadBPM) {
        if (const auto fitted = lockedBeatTempo(); fitted && std::abs(*fitted - clusterMean) <= kClusterWidthBPM) {
            estimate = *fitted;
        } else if (const auto period = fittedOnsetPeriod(onsets, n, 60.0 / clusterMean)) {
            // Before the lock has taken beats enough, the onsets themselves,
            // each on its beat of the cluster's tempo, put it more exactly
            // than the intervals between neighbours: a hit's stray weighs on
            // a span of many beats instead of one.
            if (const double bpm = 60.0 / *period; std::abs(bpm - clusterMean) <= kClusterWidthBPM) estimate = bpm;
        }
    }

    const double target = std::min(
        std::min((static_cast<double>(n) - 3.0) / 12.0, 1.0) *
            (0.68 * clusterWeight / totalWeight + 0.32 * std::max(1.0 - spread / 5.5, 0.0)),
        0.96);

    if (audioTempo_) {
        const double current = *audioTempo_;
        const double change = current > 1.0 ? std::abs(estimate - current) / current : std::abs(estimate - current);
        double difference;
        if (change > 0.085 && audioConfidence_ > 0.45f) {
            if (pendingAudioTempo_ && std::abs(*pendingAudioTempo_ - estimate) <= 3.0) {
                pendingAudioTempo_ = 0.28 * estimate + 0.72 * *pendingAudioTempo_;
                pendingAudioTempoSupport_ += 1;
            } else {
                pendingAudioTempo_ = estimate;
                pendingAudioTempoSupport_ = 1;
            }
            if (pendingAudioTempoSupport_ < 4 || isOctaveOf(*pendingAudioTempo_, current)) {
                audioConfidence_ += static_cast<float>((0.65 * target - audioConfidence_) * 0.04);
                return;
            }
            difference = *pendingAudioTempo_ - current;
        } else {
            pendingAudioTempo_.reset();
            pendingAudioTempoSupport_ = 0;
            difference = isOctaveOf(estimate, current) ? 0.0 : estimate - current;
        }
        const double step = audioConfidence_ >= 0.62f ? 0.55 : 1.8;
        // A tempo still walking toward the estimate, a step at a time, is one
        // the grid ran at while the music ran faster or slower: the grid slid
        // along the hits, and the beats it numbered on the way are counted
        // along that slide. Fitted, they would give back the grid's own tempo,
        // not the music's, and hold the tempo where it was.
        if (std::abs(difference) > step) clearLockedBeats();
        audioTempo_ = current + std::clamp(difference, -step, step);
    } else {
        audioTempo_ = estimate;
    }

    pendingAudioTempo_.reset();
    pendingAudioTempoSupport_ = 0;
    const double rate = audioConfidence_ < target ? 0.24 : 0.055;
    audioConfidence_ += static_cast<float>(rate * (target - audioConfidence_));
}

PerformanceClockController::Reading PerformanceClockController::effectiveReading(double at) const
{
    const bool midiFresh = midiTempo_ && midiPulseCount_ > 0 &&
                           at - midiPulseTimes_[midiPulseCount_ - 1] < kMIDIFreshSeconds;
    const bool oscFresh = oscTempo_ && at - oscLastUpdate_ < kOSCFreshSeconds;

    const Reading midi{EffectiveSyncSource::midi(), midiTempo_.value_or(0.0), midiConfidence_, midiAnchor_,
                       midiRunning_};
    const Reading osc{EffectiveSyncSource::osc("UDP"), oscTempo_.value_or(0.0), oscConfidence_, oscAnchor_,
                      oscRunning_};
    const Reading audio{EffectiveSyncSource::audio(), timelineTempo(), audioConfidence_, audioAnchor_, true};

    switch (preference_.get()) {
    case SyncPreference::automatic:
        if (midiFresh && midiConfidence_ > 0.65f) return midi;
        if (oscFresh) return osc;
        return audio;
    case SyncPreference::audio: return audio;
    case SyncPreference::midiClock: return midiFresh ? midi : audio;
    case SyncPreference::osc: return oscFresh ? osc : audio;
    case SyncPreference::manual:
        return {EffectiveSyncSource::manual(), manualTempo_.value_or(snapshot_.get().bpm),
                manualTempo_ ? 1.0f : 0.0f, manualAnchor_, true};
    }
    return audio;
}

void PerformanceClockController::refreshSnapshot(double at)
{
    advanceAudioTimeline(at);
    const Reading reading = effectiveReading(at);
    const double bpm = std::clamp(reading.tempo, kMinPublishedBPM, kMaxPublishedBPM);

    double position;
    if (reading.source.kind == EffectiveSyncSource::Kind::audio) {
        position = std::max(lastPublishedAudioPosition_, audioBeatPosition_);
        lastPublishedAudioPosition_ = position;
        audioBeatPosition_ = position;
        audioAnchor_ = audioTimelineTime_.value_or(at) - position * 60.0 / bpm;
    } else {
        position = std::max((at - reading.anchor) * bpm / 60.0, 0.0);
    }
    if (!std::isfinite(position)) position = 0.0;

    PerformanceClockSnapshot next;
    next.timestamp = clock_.now();
    next.source = reading.source;
    next.bpm = bpm;
    next.beatIndex = wholeUnits(position);
    next.beatPhase = fractionalPart(position);
    next.barIndex = wholeUnits(position / kBeatsPerBar);
    next.barPhase = fractionalPart(position / kBeatsPerBar);
    next.phraseIndex = wholeUnits(position / kBeatsPerPhrase);
    next.phrasePhase = fractionalPart(position / kBeatsPerPhrase);
    next.confidence = reading.confidence;
    next.beatConfidence = reading.confidence;
    next.barConfidence = 0.82f * reading.confidence;
    next.phraseConfidence = 0.45f * reading.confidence;
    next.running = reading.running;
    next.syncPreference = preference_.get();
    snapshot_.set(std::move(next));
}

void PerformanceClockController::handleMIDIClockEvent(const MIDIInputEvent& event, double instant)
{
    const double x = clockSeconds(instant);
    switch (event.kind) {
    case MIDIInputEvent::Kind::clock: {
        // A pulse is judged against the pulse that arrived just before it, recorded
        // or not: after a gap (a stalled frame, Stop then Continue) the second pulse
        // of the resumed stream is recorded again, and the gap itself never becomes
        // a tempo interval because it lies outside the interval window.
        const double previous = lastMIDIPulseArrival_.value_or(x);
        const double sincePrevious = x - previous;
        lastMIDIPulseArrival_ = std::max(previous, x);
        const bool record = midiPulseCount_ == 0 ||
                            (sincePrevious >= kMinPulseInterval && sincePrevious <= kMaxPulseInterval &&
                             x > midiPulseTimes_[midiPulseCount_ - 1]);
        if (record && std::isfinite(x)) {
            if (midiPulseCount_ == kMaxMIDIPulses) {
                std::move(midiPulseTimes_.begin() + 1, midiPulseTimes_.end(), midiPulseTimes_.begin());
                --midiPulseCount_;
            }
            midiPulseTimes_[midiPulseCount_++] = x;
        }
        updateMIDITempo();
        break;
    }
    case MIDIInputEvent::Kind::start:
        midiPulseCount_ = 0;
        lastMIDIPulseArrival_.reset();
        midiAnchor_ = x;
        midiRunning_ = true;
        break;
    case MIDIInputEvent::Kind::stop: midiRunning_ = false; break;
    case MIDIInputEvent::Kind::continue_: midiRunning_ = true; break;
    case MIDIInputEvent::Kind::noteOn:
    case MIDIInputEvent::Kind::noteOff:
    case MIDIInputEvent::Kind::controlChange:
    case MIDIInputEvent::Kind::pitchBend: break;
    }
    refreshSnapshot(x);
}

void PerformanceClockController::updateMIDITempo()
{
    if (midiPulseCount_ <= kMinPulseIntervals) return;

    std::array<double, kMaxMIDIPulses> intervals;
    size_t count = 0;
    for (size_t i = 1; i < midiPulseCount_; ++i) {
        const double interval = midiPulseTimes_[i] - midiPulseTimes_[i - 1];
        if (interval >= kMinPulseInterval && interval <= kMaxPulseInterval) intervals[count++] = interval;
    }
    if (count < kMinPulseIntervals) return;
    double* newest = intervals.data() + (count > kMaxPulseIntervals ? count - kMaxPulseIntervals : 0);
    const size_t used = std::min(count, kMaxPulseIntervals);

    std::array<double, kMaxPulseIntervals> sorted;
    std::copy(newest, newest + used, sorted.begin());
    const double m = median(sorted.data(), used);
    double tempo = 60.0 / (m * 24.0);
    if (!inTempoRange(tempo)) return;
    if (midiTempo_) tempo = 0.08 * tempo + 0.92 * *midiTempo_;
    midiTempo_ = tempo;

    std::array<double, kMaxPulseIntervals> deviations;
    for (size_t i = 0; i < used; ++i) deviations[i] = std::abs(newest[i] - m);
    const double d = median(deviations.data(), used);
    midiConfidence_ = static_cast<float>(std::clamp(1.0 - d / std::max(0.18 * m, 0.0001), 0.0, 1.0));
}

void PerformanceClockController::handleOSCClockCommand(std::optional<double> bpm, std::optional<int64_t> beat,
                                                       std::optional<bool> running, double instant)
{
    const double x = clockSeconds(instant);
    if (bpm && inTempoRange(*bpm)) {
        if (oscTempo_ && !beat) {
            const double position = std::max(*oscTempo_ * (x - oscAnchor_) / 60.0, 0.0);
            oscAnchor_ = x - position * 60.0 / *bpm;
        }
        oscTempo_ = *bpm;
        oscConfidence_ = 1.0f;
    }
    if (beat && oscTempo_) {
        oscAnchor_ = x - static_cast<double>(std::max<int64_t>(*beat, 0)) * 60.0 / *oscTempo_;
        oscConfidence_ = 1.0f;
    }
    if (running) oscRunning_ = *running;
    oscLastUpdate_ = x;
    refreshSnapshot(x);
}

void PerformanceClockController::applySyncPreference(SyncPreference preference)
{
    preference_.set(preference);
    refreshSnapshot(clockSeconds(clock_.now()));
}

} // namespace velorama
