#pragma once

#include "audio/AudioAnalyzer.h"
#include "audio/AudioResponseSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <string>

namespace velorama {

// The user's analysis tuning: gain, impact, automatic level and musical
// response. It reads them from the defaults (bringing stored values into range,
// so that what the interface shows is what the analyser uses), writes every
// change to the analyser's controls at once and keeps it in the defaults.
// A manual gain also becomes the calibrated gain of the source it was set for.
//
// Main thread only.
class AnalysisTuning {
public:
    static constexpr double kMinimumGainDecibels = -12.0;
    static constexpr double kMaximumGainDecibels = 24.0;
    static constexpr float kDefaultImpact = 0.65f;

    static constexpr const char* kGainKey = "analysisGainDecibels";
    static constexpr const char* kUsesRecommendedGainKey = "audioUsesRecommendedAnalysisGain";
    static constexpr const char* kImpactKey = "audioImpact";
    static constexpr const char* kAutoLevelKey = "audioAutoLevelEnabled";

    // Loads the stored tuning into the analyser's controls. A manual gain from
    // before gains were kept per source becomes the gain of `lastSourceID`.
    AnalysisTuning(DefaultsStore& defaults, AudioAnalyzer& analyzer, const std::optional<std::string>& lastSourceID);
    AnalysisTuning(const AnalysisTuning&) = delete;
    AnalysisTuning& operator=(const AnalysisTuning&) = delete;

    static double clampGain(double decibels);

    // A manual gain, set for `sourceID` when there is one. False (and nothing
    // changed) for a gain that is not a number.
    bool updateAnalysisGain(double decibels, const std::optional<std::string>& sourceID);
    // The source's calibrated gain, or the recommended gain when it has none.
    void applyCalibratedGain(std::optional<double> calibratedGain);
    void updateImpact(double impact);
    void updateAutoLevelEnabled(bool enabled);
    void updateAudioResponse(float bassResponse, float kickSensitivity, float kickStrength);
    // The defaults, forgetting the calibrated gain of `sourceID` when there is one.
    void resetToDefaults(const std::optional<std::string>& sourceID);
    // Writes the current gain to the analyser again (after a reset of the analysis).
    void writeGainControl();

    double analysisGainDecibels() const { return analysisGainDecibels_.get(); }
    bool usesRecommendedAnalysisGain() const { return usesRecommendedAnalysisGain_.get(); }
    double impact() const { return impact_.get(); }
    const AudioResponseSettings& audioResponse() const { return audioResponse_.get(); }
    bool autoLevelEnabled() const { return autoLevelEnabled_.get(); }

    [[nodiscard]] Subscription observeAnalysisGainDecibels(std::function<void(const double&)> fn)
    {
        return analysisGainDecibels_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeImpact(std::function<void(const double&)> fn)
    {
        return impact_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeAudioResponse(std::function<void(const AudioResponseSettings&)> fn)
    {
        return audioResponse_.observe(std::move(fn));
    }

private:
    void writeControls(const std::function<void(AudioAnalysisControls&)>& change);
    void storeGain(double decibels, bool usesRecommended);

    DefaultsStore& defaults_;
    AudioAnalyzer& analyzer_;
    Observable<double> analysisGainDecibels_{0.0};
    Observable<bool> usesRecommendedAnalysisGain_{true};
    Observable<double> impact_{double(kDefaultImpact)};
    Observable<AudioResponseSettings> audioResponse_;
    Observable<bool> autoLevelEnabled_{true};
};

} // namespace velorama
