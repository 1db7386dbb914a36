#include "audio/AudioResponseSettings.h"

#include "platform/DefaultsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velorama {

namespace {
float sanitize(float value, float lo, float hi) { return std::isfinite(value) ? std::clamp(value, lo, hi) : 1.0f; }

// The float as the shortest decimal that reads back as the same float, so 1.3f
// is stored as 1.3 rather than 1.2999999523162842.
double shortestDecimal(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}
} // namespace

AudioResponseSettings AudioResponseSettings::sanitized() const
{
    return {sanitize(bassResponse, 1.0f, 3.0f), sanitize(kickSensitivity, 1.0f, 1.6f),
            sanitize(kickStrength, 1.0f, 2.5f)};
}

AudioResponseSettings AudioResponseSettings::load(const DefaultsStore& defaults)
{
    const auto stored = defaults.value(kDefaultsKey);
    if (!stored) return {};
    try {
        return stored->get<AudioResponseSettings>().sanitized();
    } catch (const std::exception&) {
        return {};
    }
}

void AudioResponseSettings::save(DefaultsStore& defaults) const
{
    Json encoded;
    try {
        encoded = sanitized();
    } catch (const std::exception&) {
        return;
    }
    defaults.set(kDefaultsKey, std::move(encoded));
}

bool AudioResponseSettings::acceptsLowFrequencyImpact(AudioInputAnalysisProfile profile, float low,
                                                      float broadband) const
{
    const float sensitiveLow = std::min(low * kickSensitivity, 1.0f);
    if (profile == AudioInputAnalysisProfile::microphone)
        return sensitiveLow >= 0.24f && broadband >= 0.3f && sensitiveLow + broadband >= 0.72f;
    // A direct signal must also be dominated by its low end, judged before the
    // sensitivity is applied, so a loud full-band hit is not taken for a kick.
    return sensitiveLow >= 0.38f && broadband >= 0.24f && sensitiveLow + broadband >= 0.88f &&
           low / std::max(broadband, 0.08f) >= 0.72f;
}

float AudioResponseSettings::responseCurve(float x, float factor)
{
    return factor * x / ((factor - 1.0f) * x + 1.0f);
}

void to_json(Json& j, const AudioResponseSettings& settings)
{
    // Key order is part of the stored form; nlohmann's default object sorts keys,
    // which for these three names happens to be the same order.
    j = Json::object();
    j["bassResponse"] = shortestDecimal(settings.bassResponse);
    j["kickSensitivity"] = shortestDecimal(settings.kickSensitivity);
    j["kickStrength"] = shortestDecimal(settings.kickStrength);
}

void from_json(const Json& j, AudioResponseSettings& settings)
{
    if (!j.is_object()) throw DecodingError("AudioResponseSettings: expected an object");
    settings = {json::requireFloat(j, "bassResponse"), json::requireFloat(j, "kickSensitivity"),
                json::requireFloat(j, "kickStrength")};
}

} // namespace velorama
