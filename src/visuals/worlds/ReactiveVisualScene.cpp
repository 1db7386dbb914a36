/*
 * Steps the state the reactive scenes share and turns the latest frame input into the levels they
 * move and glow by. Each update fades the three cue drives before it calls the concrete scene's
 * advanceScene, which therefore sees them already decayed for this step. The audio levels are
 * computed from the input on demand, so a new input counts from the next call on.
 */
#include "visuals/worlds/ReactiveVisualScene.h"

#include "visuals/worlds/ReactiveScenePalette.h"

#include <algorithm>
#include <cmath>

namespace velorama {

ReactiveVisualScene::ReactiveVisualScene(VisualQualityTier quality, double width, double height)
    : Scene2D(width, height), quality_(quality)
{
    scaleMode = SceneScaleMode::aspectFill;
    backgroundColor = reactiveScenePalette::night;
}

void ReactiveVisualScene::update(double currentTime)
{
    // lastTime stays put while frozen, so the first step afterwards sees the whole gap and is cut
    // to longestStep.
    if (isFrozen) return;
    double dt = currentTime - lastTime.value_or(currentTime);
    // Written so a time that is not a number takes no step.
    dt = dt > 0.0 ? std::min(dt, longestStep) : 0.0;
    // A time that is not a number is stored too, so the step after it also comes out as 0.
    lastTime = currentTime;
    eventPulse = std::max(0.0f, eventPulse - eventPulseDecay * float(dt));
    buildDrive = std::max(0.0f, buildDrive - buildDriveDecay * float(dt));
    breakdownDrive = std::max(0.0f, breakdownDrive - breakdownDriveDecay * float(dt));
    advanceScene(currentTime);
}

std::optional<double> ReactiveVisualScene::parameter(const std::string& name) const
{
    const auto found = input.parameters.find(name);
    if (found == input.parameters.end()) return std::nullopt;
    return found->second;
}

double ReactiveVisualScene::scaledParameter(const std::string& name, double factor, double offset,
                                            double fallback) const
{
    const auto value = parameter(name);
    return value ? *value * factor + offset : fallback;
}

double ReactiveVisualScene::audioDrive() const
{
    const auto& audio = input.audio;
    const double bass = parameter("bassSensitivity").value_or(0.68);
    const double mid = parameter("midSensitivity").value_or(0.42);
    const double high = parameter("highSensitivity").value_or(0.35);
    const double heard = 0.48 * bass * audio.bass + 0.34 * mid * audio.mid + 0.18 * high * audio.treble +
                         0.32 * audio.energy;
    // At intensity 1, silence gives 0.34; all four levels at 1 with the default sensitivities give
    // 0.852 + 0.34, about 1.19.
    const double drive = input.intensity * (std::min(heard, 1.2) + 0.34);
    return std::isfinite(drive) ? std::clamp(drive, 0.0, 1.25) : 0.0;
}

double ReactiveVisualScene::clampedAccent() const
{
    const double accent = double(input.audio.onsetStrength) * 0.75 + double(input.audio.kickLikelihood) * 0.55;
    return std::isfinite(accent) ? std::clamp(accent, 0.0, 1.0) : 0.0;
}

double ReactiveVisualScene::noise(double x)
{
    const double v = std::sin(x * 12.9898 + 78.233) * 43758.5453;
    // Floor rather than truncation keeps the result within 0 … 1 for negative v too.
    return v - std::floor(v);
}

} // namespace velorama
