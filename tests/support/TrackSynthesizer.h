#pragma once

// Renders short pieces of music from a score, for tests that need audio with
// exactly known beat times: a tempo map places every note and every beat, and
// a handful of simple voices (drums, bass, chords, a lead) make the sound.
// Deterministic: the noise comes from a seeded generator of our own, so the
// same score and seed give the same samples on every machine.

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama::testing {

enum class Instrument { kick, snare, closedHat, openHat, crash, tom, bass, pad, lead, clap };

struct ScoreNote {
    double beat = 0.0;         // start, in beats from the top
    Instrument instrument = Instrument::kick;
    float velocity = 1.0f;     // 0–1
    double lengthBeats = 0.25; // held length for pitched voices
    int midiNote = 36;         // pitch for pitched voices and toms
    double offsetSeconds = 0.0; // played this far off its beat (a drummer's timing); the beats stay put
};

// Beats run at `bpm` from `fromBeat` until the next change.
struct TempoChange {
    double fromBeat = 0.0;
    double bpm = 120.0;
};

struct Score {
    std::vector<TempoChange> tempo{{0.0, 120.0}};  // sorted by fromBeat, first at 0
    std::vector<ScoreNote> notes;
    double lengthBeats = 0.0;
    double leadInSeconds = 0.25;  // silence before beat 0

    // Seconds from the start of the audio at which `beat` falls.
    double secondsAt(double beat) const;
    // Every whole beat from 0 to the end, in seconds.
    std::vector<double> beatTimes() const;
    double finalBPM() const { return tempo.back().bpm; }

    void add(double beat, Instrument instrument, float velocity = 1.0f, double lengthBeats = 0.25, int midiNote = 36)
    {
        notes.push_back({beat, instrument, velocity, lengthBeats, midiNote});
    }
    // One bar from `startBeat` in sixteenth steps: 'x' a full hit, 'o' a softer
    // one, '.' a rest.
    void addSteps(double startBeat, Instrument instrument, const char* steps, int midiNote = 36,
                  double lengthBeats = 0.2)
    {
        for (int i = 0; steps[i] != '\0' && i < 16; ++i)
            if (steps[i] != '.')
                add(startBeat + i * 0.25, instrument, steps[i] == 'x' ? 1.0f : 0.6f, lengthBeats, midiNote);
    }
};

struct RenderedTrack {
    std::vector<float> samples;  // mono
    double sampleRate = 44100.0;
    std::vector<double> beatTimes;  // seconds
    double finalBPM = 0.0;
};

// Renders the score, peak-normalised to 0.7; `pinkNoiseSNRDecibels` adds pink
// noise at that signal-to-noise ratio (RMS over the whole track) when given.
RenderedTrack renderScore(const Score& score, uint32_t seed, double sampleRate = 44100.0,
                          std::optional<double> pinkNoiseSNRDecibels = std::nullopt);

} // namespace velorama::testing
