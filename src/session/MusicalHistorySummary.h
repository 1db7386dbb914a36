#pragma once

// Nine slow indicators of where the music has been going over the last beats,
// each 0–1: what the automation director reads to tell a build from a groove
// and what the dynamics controller turns into drives. A default value (all 0)
// is the summary of an empty history. No coded form.

namespace velorama {

struct MusicalHistorySummary {
    float energyRise = 0.0f;           // last 4 beats against the 4 before
    float sustainedEnergyRise = 0.0f;  // last 16 beats against the 16 before
    float onsetDensityRise = 0.0f;     // onset density of the last 4 beats above the last 16
    float bassWithdrawal = 0.0f;       // recent and current bass below the bass before
    float bassReturn = 0.0f;           // current bass above the last 2 beats
    float brightnessRise = 0.0f;       // spectral centroid, last 4 against the 4 before
    float steadiness = 0.0f;           // steady rhythmic activity over the last 6 beats
    float novelty = 0.0f;              // weighted change, last 4 beats against the 4 before
    float historyFill = 0.0f;          // stored beats / 32, at most 1

    bool operator==(const MusicalHistorySummary&) const = default;
};

} // namespace velorama
