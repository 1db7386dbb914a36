#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorama {

// What the fast attack path heard: a low-frequency hit such as a kick drum, or
// any other note or hit onset.
enum class AudioRhythmEventKind {
    lowFrequencyImpact,
    onset,
};

std::string_view rawValue(AudioRhythmEventKind kind);
std::optional<AudioRhythmEventKind> audioRhythmEventKindFromRawValue(std::string_view raw);

// One detected rhythm event. Sequence numbers start at 1 and grow for the life of
// the analyser; 0 marks an empty history slot. No coded form.
struct AudioRhythmEvent {
    uint64_t sequence = 0;
    AudioRhythmEventKind kind = AudioRhythmEventKind::onset;
    double captureHostTime = 0.0;  // seconds, host clock; 0 when unknown
    float strength = 0.0f;         // 0–1
    float lowFrequencyEvidence = 0.0f;
    float broadbandEvidence = 0.0f;
    // 0–1: how much of the attack's rise lies in the 150–2500 Hz body that a
    // snare or a clap carries, against the hiss above 5 kHz that a hat is made
    // of, and against the rise below 100 Hz of a bass note's fundamental. 0
    // when unknown. A bass note that starts under a hat still shows some body
    // through its harmonics; its low evidence tells it apart. An onset's body
    // may be lowered once, about 45 ms on, when its fundamental has built: the
    // event is then delivered again, same sequence, with the revised body.
    float bodyEvidence = 0.0f;

    bool operator==(const AudioRhythmEvent&) const = default;
};

} // namespace velorama
