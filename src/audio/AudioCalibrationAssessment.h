#pragma once

#include <string_view>

namespace velorama {

// How the level readings of a live calibration sit against the analysis's
// working range, judged by their 90th percentile.
enum class AudioCalibrationAssessment {
    waiting,    // fewer than 10 readings, or a finished measurement too quiet to judge
    raiseGain,  // below 0.6
    balanced,   // 0.6 to 0.9
    lowerGain,  // above 0.9
};

constexpr std::string_view rawValue(AudioCalibrationAssessment assessment)
{
    switch (assessment) {
    case AudioCalibrationAssessment::waiting: return "waiting";
    case AudioCalibrationAssessment::raiseGain: return "raiseGain";
    case AudioCalibrationAssessment::balanced: return "balanced";
    case AudioCalibrationAssessment::lowerGain: return "lowerGain";
    }
    return "waiting";
}

} // namespace velorama
