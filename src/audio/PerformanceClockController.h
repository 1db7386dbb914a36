#pragma once

#include "model/audio/AudioBeatTimingObservation.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/MIDIInputEvent.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/performance/SyncPreference.h"
#include "platform/Clock.h"
#include "platform/Observable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace velorama {

// The show's musical time line: tempo, beat, bar and phrase with confidences,
// followed from the analyser's rhythm events (an audio-locked beat tracker), or
// from a MIDI clock, an OSC clock or the manual tempo as the user's sync
// preference allows. Main thread only; owned by the performance session.
//
// Times inside are clock seconds: seconds since the controller was created
// (`origin`). Capture host times are on the same monotonic base, so an event's
// clock time is its capture time minus `origin`.
//
// The audio time line never runs backwards and never counts an interval twice:
// an event captured before the time the line already reached is measured at its
// own time by looking back along the line, so late events neither rewind the
// position nor push the beat phase ahead of the music. "Now" is always read
// from the clock, never from a delivered result's timestamp, which goes stale
// whenever the same result is delivered again or the analyser republishes its
// silent snapshot after a source reset.
class PerformanceClockController {
public:
    struct AudioOnset {
        double time = 0.0;  // clock seconds
        float strength = 0.0f;
    };

    // One vote of the tempo estimate.
    struct AudioTempoCandidate {
        double bpm = 0.0;
        double weight = 0.0;
    };

    enum class AudioLockState { acquiring, locked, reacquiring };

    explicit PerformanceClockController(const Clock& clock = systemClock());

    PerformanceClockController(const PerformanceClockController&) = delete;
    PerformanceClockController& operator=(const PerformanceClockController&) = delete;

    // The last composed snapshot: the published clock state.
    const PerformanceClockSnapshot& snapshot() const { return snapshot_.get(); }
    [[nodiscard]] Subscription observeSnapshot(std::function<void(const PerformanceClockSnapshot&)> fn)
    {
        return snapshot_.observe(std::move(fn));
    }

    SyncPreference preference() const { return preference_.get(); }
    [[nodiscard]] Subscription observePreference(std::function<void(const SyncPreference&)> fn)
    {
        return preference_.observe(std::move(fn));
    }

    // Forgets the tracker's recent evidence; clearTempo also forgets the tempo
    // (a new source). Position, time line and sequence numbers stay.
    void resetAudioTracking(bool clearTempo);

    // Takes the newest analysis result, handles its rhythm event when it is new
    // and recomposes the snapshot. The event handled last, delivered again
    // revised (same sequence), replaces its first reading in the bars'
    // evidence; when the revision changes its kind, its strength or whether
    // it sounds like a snare, its first handling is taken back and it is
    // handled afresh. Returns an observation only when an event was handled
    // (new, or afresh) and an audio tempo exists afterwards.
    std::optional<AudioBeatTimingObservation> ingestAudio(const AudioFeaturesSnapshot& features);

    // Advances the audio time line to `at` (clock seconds), chooses the
    // effective source and composes the snapshot.
    void refreshSnapshot(double at);

    // External clocks. `instant` is a monotonic time read when the input arrived.
    // MIDI: only clock, start, stop and continue change the clock; every event
    // refreshes the snapshot.
    void handleMIDIClockEvent(const MIDIInputEvent& event, double instant);
    // OSC: tempo (30–300 BPM, else ignored), beat number (needs a known OSC
    // tempo), running flag; each optional. Every command counts as an update.
    void handleOSCClockCommand(std::optional<double> bpm, std::optional<int64_t> beat,
                               std::optional<bool> running, double instant);
    // Stores the preference when it differs and refreshes the snapshot now.
    void applySyncPreference(SyncPreference preference);

    // Seconds since origin of a monotonic instant.
    double clockSeconds(double instant) const { return instant - origin_; }
    double origin() const { return origin_; }

    // Tracker state, for diagnostics and tests.
    const std::vector<AudioOnset>& audioOnsets() const { return audioOnsets_; }
    std::optional<double> audioTempo() const { return audioTempo_; }
    float audioConfidence() const { return audioConfidence_; }
    AudioLockState audioLockState() const { return audioLockState_; }
    double audioBeatPosition() const { return audioBeatPosition_; }
    double lastPublishedAudioPosition() const { return lastPublishedAudioPosition_; }
    std::optional<double> pendingAudioTempo() const { return pendingAudioTempo_; }
    int64_t pendingAudioTempoSupport() const { return pendingAudioTempoSupport_; }
    uint64_t lastRhythmEventSequence() const { return lastRhythmEventSequence_; }
    std::optional<double> midiTempo() const { return midiTempo_; }
    float midiConfidence() const { return midiConfidence_; }
    bool midiRunning() const { return midiRunning_; }
    size_t midiPulseCount() const { return midiPulseCount_; }
    std::optional<double> oscTempo() const { return oscTempo_; }
    bool oscRunning() const { return oscRunning_; }
    // When an OSC clock command last arrived, on this controller's clock.
    double oscLastUpdate() const { return oscLastUpdate_; }

private:
    struct Reading {
        EffectiveSyncSource source;
        double tempo = 0.0;
        float confidence = 0.0f;
        double anchor = 0.0;
        bool running = true;
    };

    static constexpr size_t kMaxMIDIPulses = 97;

    double timelineTempo() const;
    void advanceAudioTimeline(double to);
    void estimateAudioTempo();
    void storeOnset(double time, float strength);
    void clearLockedBeats();
    void recordLockedBeat(double time, double position);
    std::optional<double> lockedBeatTempo() const;
    void clearOffGridRun();
    void clearGridEvidence();
    void clearGridVotes();
    void recordGridEvidence(double time, const AudioRhythmEvent& event);
    void reviseGridEvidence(const AudioRhythmEvent& event);
    std::optional<AudioBeatTimingObservation> handleEvent(const AudioRhythmEvent& event, bool captured,
                                                          double hostNow, double now, double lineShift);
    void takeBackHandling();
    void checkGrid();
    bool checkTempoRelatives(double tempo);
    bool collectRecurrence(double since);
    double recurrence(double period) const;
    double octaveRecurrence(double tempo) const;
    double refinedTempo(double tempo) const;
    template <typename Score>
    std::optional<double> checkRecurrence(double tempo, double currentRecurrence, Score score);
    struct BackbeatShares {
        double onBeats = 0.0;
        double halfBeats = 0.0;
    };
    BackbeatShares backbeatShares(double since) const;
    struct BackbeatAlternation {
        double contrast = 0.0;  // snare weight on one parity of the beats less that on the other
        double total = 0.0;     // all snare weight looked at
        double nearBeats = 0.0; // snare weight near the grid's beats, of either parity
    };
    BackbeatAlternation backbeatAlternation(double since, double shift) const;
    bool backbeatFits(double tempo, double positionNow, double since, double margin = 1.0) const;
    struct BackbeatPlacement {
        double shift = 0.0;     // beats from the grid's beats to where the snares alternate most (0–1)
        double contrast = 0.0;  // their alternation there
        double here = 0.0;      // their alternation on the grid's own beats
        double total = 0.0;     // all snare weight looked at
    };
    BackbeatPlacement backbeatPlacement(double since) const;
    void alignFreeGrid();
    bool beatsCarrySwungEighths(double positionNow, double tempo, double since) const;
    double barSimilarity(double lagBeats) const;
    bool repeatsOnlyAt(double lagBeats) const;
    bool checkHalfTempo(double tempo);
    bool impactFallsBetweenBeats(double time, double tempo) const;
    struct EighthPlacement {
        double early = 0.0;       // evidence early in the beats, where no swung eighth falls
        double earlyPhase = 0.0;  // the same, times where in the beat it falls
        double fromHalf = 0.0;    // evidence from the half of the beats on
        double late = 0.0;        // evidence where a swung eighth falls
        double earlyCoverage = 0.0;  // share of the beats with a hit early in them
        double lateCoverage = 0.0;   // share of the beats with a swung eighth
    };
    EighthPlacement eighthPlacement(double now, double positionNow, double tempo, double since) const;
    std::optional<double> beatsAfterSwungEighths(double now, double positionNow, double tempo, double since) const;
    void shiftGrid(double beats);
    void updateMIDITempo();
    Reading effectiveReading(double at) const;

    const Clock& clock_;
    Observable<PerformanceClockSnapshot> snapshot_;
    Observable<SyncPreference> preference_{SyncPreference::automatic};
    double origin_ = 0.0;

    std::vector<AudioOnset> audioOnsets_;
    std::optional<double> audioTempo_;
    float audioConfidence_ = 0.0f;
    double audioAnchor_ = 0.0;
    double audioBeatPosition_ = 0.0;
    std::optional<double> audioTimelineTime_;
    double lastPublishedAudioPosition_ = 0.0;
    std::optional<double> pendingAudioTempo_;
    int64_t pendingAudioTempoSupport_ = 0;
    uint64_t lastRhythmEventSequence_ = 0;
    // Events made up from the features of a result that carries none are
    // numbered from the result's time; they are judged new against their own
    // count so they can never make the analyser's events look old.
    uint64_t lastSyntheticEventSequence_ = 0;
    uint64_t lastStreamDiscontinuitySequence_ = 0;
    AudioLockState audioLockState_ = AudioLockState::acquiring;
    // Beats the line still has to fall behind to carry out a phase correction
    // backwards, which the published position cannot take at once.
    double phaseArrearsBeats_ = 0.0;
    // The beats the lock has taken since the grid last moved: when, and which.
    struct LockedBeat {
        double time = 0.0;  // clock seconds
        double beat = 0.0;  // its whole beat number on the grid
    };
    static constexpr size_t kLockedBeatCapacity = 32;
    std::array<LockedBeat, kLockedBeatCapacity> lockedBeats_{};
    size_t lockedBeatCount_ = 0;
    size_t lockedBeatNext_ = 0;
    int64_t offGridImpactSupport_ = 0;
    std::optional<double> priorOffGridOffsetMilliseconds_;
    // Impacts refused as off the grid since the lock last took one.
    int64_t refusedImpactRun_ = 0;

    // Every recent rhythm event, accepted or not, weighted by how much it sounds
    // like a beat: the evidence the locked grid is checked against, bar by bar.
    struct GridEvidence {
        double time = 0.0;  // clock seconds
        float weight = 0.0f;
        float backbeat = 0.0f;  // how much it sounds like a snare: a sharp attack without low end
        float snare = 0.0f;     // the same, told from a hat by its body
    };
    static constexpr size_t kGridEvidenceCapacity = 128;
    std::array<GridEvidence, kGridEvidenceCapacity> gridEvidence_{};
    size_t gridEvidenceCount_ = 0;
    size_t gridEvidenceNext_ = 0;
    // The event handled last, as it was read, and what its handling changed,
    // so that it can be read again when the analyser delivers it revised
    // (same sequence), whatever the revision changes.
    struct EventHandling {
        AudioRhythmEvent event;  // sequence 0: none to read again
        double time = 0.0;       // clock seconds
        bool stale = false;
        bool gridEvidence = false;  // it added the newest grid evidence
        bool storedOnset = false;   // it added the newest onset
        double lineShift = 0.0;     // beats its corrections moved the line at it
        uint64_t gridMoves = 0;     // the grid's moves when it was handled
        // The tracker's state before it, as far as its handling changes it.
        std::optional<double> tempo;
        float confidence = 0.0f;
        std::optional<double> pendingTempo;
        int64_t pendingTempoSupport = 0;
        AudioLockState lockState = AudioLockState::acquiring;
        int64_t offGridImpactSupport = 0;
        std::optional<double> priorOffGridOffsetMilliseconds;
        int64_t refusedImpactRun = 0;
        std::array<LockedBeat, kLockedBeatCapacity> lockedBeats{};
        size_t lockedBeatCount = 0;
        size_t lockedBeatNext = 0;
        std::array<double, 4> alignedPositions{};
        size_t alignedCount = 0;
    };
    EventHandling handled_;
    // How often the grid checks have moved the grid: a handling they followed
    // with a move can no longer be taken back.
    uint64_t gridMoves_ = 0;
    double lastGridCheckPosition_ = 0.0;
    int halfBeatVotes_ = 0;
    int backbeatShiftVotes_ = 0;
    double backbeatShift_ = 0.0;
    int swungGridVotes_ = 0;
    double swungGridShift_ = 0.0;
    int doubleTempoVotes_ = 0;
    int driftTempoVotes_ = 0;
    int lostPhaseVotes_ = 0;
    double lostPhase_ = 0.0;
    std::array<double, 4> lastAlignedPositions_{};  // positions of the newest beats a kick or a snare confirmed
    size_t alignedCount_ = 0;
    // Pairs of strong hits by how far apart they lie, in 5 ms steps up to the
    // bar of the slowest tempo looked at (4 s).
    static constexpr size_t kRecurrenceBins = 800;
    std::array<float, kRecurrenceBins> recurrenceLags_{};
    std::array<double, kRecurrenceBins + 1> recurrenceSums_{};     // of the steps before each
    std::array<double, kRecurrenceBins + 1> recurrenceMoments_{};  // of step × pairs before each
    double recurrenceSince_ = 0.0;
    int recurrenceVotes_ = 0;
    double recurrenceRatio_ = 0.0;
    double lastRelativeCheckPosition_ = 0.0;
    int relativeTempoVotes_ = 0;
    int relativeLeadVotes_ = 0;
    int halfTempoVotes_ = 0;
    double relativeTempo_ = 0.0;
    double gridTempoSince_ = -std::numeric_limits<double>::infinity();  // when the grid's tempo was last changed here
    double driftTempo_ = 0.0;

    std::optional<double> manualTempo_;
    double manualAnchor_ = 0.0;

    std::array<double, kMaxMIDIPulses> midiPulseTimes_{};  // oldest first
    size_t midiPulseCount_ = 0;
    std::optional<double> lastMIDIPulseArrival_;
    std::optional<double> midiTempo_;
    float midiConfidence_ = 0.0f;
    double midiAnchor_ = 0.0;
    bool midiRunning_ = false;

    std::optional<double> oscTempo_;
    float oscConfidence_ = 0.0f;
    double oscAnchor_ = 0.0;
    bool oscRunning_ = false;
    double oscLastUpdate_ = -std::numeric_limits<double>::infinity();
};

} // namespace velorama
