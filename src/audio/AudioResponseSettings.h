#pragma once

#include "model/audio/AudioInputAnalysisProfile.h"
#include "platform/JsonCoding.h"

#include <string_view>

namespace velorama {

class DefaultsStore;

// Three factors that can only strengthen how the analysis answers to low
// frequencies and kick drums; 1 leaves the response unchanged.
struct AudioResponseSettings {
    static constexpr std::string_view kDefaultsKey = "musicalAudioResponseSettings";

    float bassResponse = 1.0f;     // 1…3: curve on the published sub and bass levels
    float kickSensitivity = 1.0f;  // 1…1.6: multiplies the low-frequency evidence in the impact gate
    float kickStrength = 1.0f;     // 1…2.5: curve on impact strength and the kick envelope's target

    bool operator==(const AudioResponseSettings&) const = default;

    // Non-finite fields become 1; the others are clamped to their ranges.
    AudioResponseSettings sanitized() const;

    // The stored settings, sanitised; the defaults when nothing is stored or the
    // stored value does not decode (no partial records).
    static AudioResponseSettings load(const DefaultsStore& defaults);
    // Stores the sanitised settings; a failed save leaves the stored value as it was.
    void save(DefaultsStore& defaults) const;

    // The impact gate of the fast attack path: whether a hop with these
    // low-frequency and broadband evidences (0–1) is a low-frequency impact.
    bool acceptsLowFrequencyImpact(AudioInputAnalysisProfile profile, float lowFrequencyEvidence,
                                   float broadbandEvidence) const;

    // C(x) = f·x / ((f − 1)·x + 1) on 0…1: the identity for f = 1, lifting the
    // middle of the range for larger factors.
    static float responseCurve(float x, float factor);
};

// {"bassResponse": n, "kickSensitivity": n, "kickStrength": n}, all three required.
void to_json(Json& j, const AudioResponseSettings& settings);
void from_json(const Json& j, AudioResponseSettings& settings);

} // namespace velorama
