/*
 * Gain, impact, auto level and response each live in three places: the values held here, the
 * analyser's controls and the defaults store. Construction loads the stored settings and pushes
 * them to the analyser; after that each update brings all three into line. A separate flag records
 * whether the gain is the recommended 0 dB or a chosen one, and a chosen gain can also be kept per
 * audio source under its own key.
 */
#include "audio/AnalysisTuning.h"

#include "audio/AudioSourcePreferenceStore.h"

#include <algorithm>
#include <cmath>

namespace velorama {

AnalysisTuning::AnalysisTuning(DefaultsStore& defaults, AudioAnalyzer& analyzer,
                               const std::optional<std::string>& lastSourceID)
    : defaults_(defaults), analyzer_(analyzer)
{
    audioResponse_.set(AudioResponseSettings::load(defaults_));

    const auto storedGain = defaults_.doubleValue(kGainKey);
    // The flag must be settled before the gain is read, because it decides whether the stored gain
    // counts. Without a stored flag, the mere presence of a gain marks it as chosen: a lone stored
    // 0 gives false, an empty store gives true. When the flag is true, a stored gain is ignored
    // and 0 dB is used.
    if (auto flag = defaults_.boolValue(kUsesRecommendedGainKey)) {
        usesRecommendedAnalysisGain_.set(*flag);
    } else {
        usesRecommendedAnalysisGain_.set(!defaults_.contains(kGainKey));
    }
    double gain = 0.0;
    if (!usesRecommendedAnalysisGain_.get() && storedGain && std::isfinite(*storedGain)) gain = clampGain(*storedGain);
    analysisGainDecibels_.set(gain);

    // A missing or non-finite value falls back to the default impact, while a finite one is
    // clamped, so 1.4 loads as 1.0.
    const auto storedImpact = defaults_.doubleValue(kImpactKey);
    impact_.set(storedImpact && std::isfinite(*storedImpact) ? std::clamp(*storedImpact, 0.0, 1.0)
                                                             : double(kDefaultImpact));
    autoLevelEnabled_.set(defaults_.boolValue(kAutoLevelKey).value_or(true));

    writeControls([&](AudioAnalysisControls& c) {
        c.gainDecibels = float(analysisGainDecibels_.get());
        c.impact = float(impact_.get());
        c.autoLevelEnabled = autoLevelEnabled_.get();
        c.response = audioResponse_.get();
    });

    // Copies a chosen gain to the last source when that source has no calibrated gain yet. An
    // existing calibration is left alone.
    if (lastSourceID && !usesRecommendedAnalysisGain_.get() &&
        !AudioSourcePreferenceStore{defaults_}.calibratedGain(*lastSourceID) &&
        std::isfinite(analysisGainDecibels_.get())) {
        defaults_.set(AudioSourcePreferenceStore::calibratedGainKey(*lastSourceID),
                      clampGain(analysisGainDecibels_.get()));
    }
}

double AnalysisTuning::clampGain(double decibels)
{
    return std::clamp(decibels, kMinimumGainDecibels, kMaximumGainDecibels);
}

// Every write leaves the controls in range, whoever changed which field.
void AnalysisTuning::writeControls(const std::function<void(AudioAnalysisControls&)>& change)
{
    // Starts from the analyser's current controls, so fields the change does not touch keep their
    // values.
    AudioAnalysisControls controls = analyzer_.controls();
    change(controls);
    controls.gainDecibels = std::clamp(controls.gainDecibels, float(kMinimumGainDecibels), float(kMaximumGainDecibels));
    if (!std::isnan(controls.impact)) controls.impact = std::clamp(controls.impact, 0.0f, 1.0f);
    controls.response = controls.response.sanitized();
    analyzer_.setControls(controls);
}

void AnalysisTuning::writeGainControl()
{
    writeControls([gain = float(analysisGainDecibels_.get())](AudioAnalysisControls& c) { c.gainDecibels = gain; });
}

void AnalysisTuning::storeGain(double decibels, bool usesRecommended)
{
    defaults_.set(kGainKey, decibels);
    defaults_.set(kUsesRecommendedGainKey, usesRecommended);
}

bool AnalysisTuning::updateAnalysisGain(double decibels, const std::optional<std::string>& sourceID)
{
    // Refused before anything is set, so a NaN or infinite gain leaves the value, the analyser and
    // the store as they were.
    if (!std::isfinite(decibels)) return false;
    const double gain = clampGain(decibels);
    analysisGainDecibels_.set(gain);
    // Any accepted gain counts as chosen, even 0 dB; only the flag tells it from the recommended
    // one.
    usesRecommendedAnalysisGain_.set(false);
    writeGainControl();
    storeGain(gain, false);
    if (sourceID) defaults_.set(AudioSourcePreferenceStore::calibratedGainKey(*sourceID), gain);
    return true;
}

void AnalysisTuning::applyCalibratedGain(std::optional<double> calibratedGain)
{
    // An empty value means recommended at 0 dB, whereas a calibrated gain of 0.0 still clears the
    // flag. The pair is stored together so the next construction reads it the same way.
    usesRecommendedAnalysisGain_.set(!calibratedGain.has_value());
    analysisGainDecibels_.set(calibratedGain.value_or(0.0));
    writeGainControl();
    storeGain(analysisGainDecibels_.get(), usesRecommendedAnalysisGain_.get());
}

void AnalysisTuning::updateImpact(double value)
{
    // NaN would reach the analyser unchecked and could not be stored as a number.
    if (std::isnan(value)) return;
    // Infinity is not refused like NaN: it clamps to 0 or 1 according to its sign.
    const double impact = std::clamp(value, 0.0, 1.0);
    impact_.set(impact);
    writeControls([v = float(impact)](AudioAnalysisControls& c) { c.impact = v; });
    defaults_.set(kImpactKey, impact);
}

void AnalysisTuning::updateAutoLevelEnabled(bool enabled)
{
    autoLevelEnabled_.set(enabled);
    writeControls([enabled](AudioAnalysisControls& c) { c.autoLevelEnabled = enabled; });
    defaults_.set(kAutoLevelKey, enabled);
}

void AnalysisTuning::updateAudioResponse(float bassResponse, float kickSensitivity, float kickStrength)
{
    // Sanitised once up front, so the held value, the store and the analyser receive the same
    // settings.
    const AudioResponseSettings settings = AudioResponseSettings{bassResponse, kickSensitivity, kickStrength}.sanitized();
    audioResponse_.set(settings);
    settings.save(defaults_);
    writeControls([settings](AudioAnalysisControls& c) { c.response = settings; });
}

void AnalysisTuning::resetToDefaults(const std::optional<std::string>& sourceID)
{
    updateAudioResponse(1.0f, 1.0f, 1.0f);
    // Forgets the source's own gain as well, so a later lookup does not find the old calibration.
    if (sourceID) defaults_.remove(AudioSourcePreferenceStore::calibratedGainKey(*sourceID));

    analysisGainDecibels_.set(0.0);
    usesRecommendedAnalysisGain_.set(true);
    impact_.set(double(kDefaultImpact));
    autoLevelEnabled_.set(true);
    // Changes the three controls in one write, so the analyser is never handed a mix of old and
    // reset values.
    writeControls([](AudioAnalysisControls& c) {
        c.autoLevelEnabled = true;
        c.gainDecibels = 0.0f;
        c.impact = kDefaultImpact;
    });
    // This leaves a gain key in the store, so the flag has to be written as true with it; the key
    // alone would read as a chosen gain.
    storeGain(0.0, true);
    defaults_.set(kImpactKey, double(kDefaultImpact));
    defaults_.set(kAutoLevelKey, true);
}

} // namespace velorama
