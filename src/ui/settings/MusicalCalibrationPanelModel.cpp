/*
 * Formats the panel's readouts and passes its controls on to the host's bindings and actions.
 * Readings are fetched at each call from the live measurement or a getter, with a neutral default
 * when the host supplied none, so nothing read is cached here. Measuring, playing, pausing and
 * stopping go through runGuarded, which raises the busy flag at once and lets the main executor
 * start the action later.
 */
#include "ui/settings/MusicalCalibrationPanelModel.h"

#include "platform/Localization.h"
#include "platform/WhileAlive.h"
#include "ui/DirectTheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velorama::ui {

namespace {

// Converting a value that is not finite to a whole number has no result; such
// a value reads "--" instead.
std::string wholeNumber(double value)
{
    if (!std::isfinite(value)) return "--";
    // The cast drops any fraction, so callers round or truncate first. It also turns a negative
    // zero into a plain 0.
    return std::to_string(static_cast<long long>(value));
}

} // namespace

MusicalCalibrationPanelModel::MusicalCalibrationPanelModel(MainExecutor& executor, MusicalCalibrationPanelInputs inputs)
    : executor_(executor), inputs_(std::move(inputs))
{
}

std::string MusicalCalibrationPanelModel::gainText(double decibels)
{
    // Tested before printing, since printf would write "nan" or "inf" for such a value.
    if (!std::isfinite(decibels)) return "-- dB";
    char text[48];
    std::snprintf(text, sizeof text, "%.0f dB", decibels);
    return text;
}

std::string MusicalCalibrationPanelModel::suggestionText(double decibels)
{
    // Truncates toward zero where gainText rounds: 3.9 reads 3 here and 4 there, and -3.9 reads
    // -3.
    return localized("Suggested gain: ") + wholeNumber(std::trunc(decibels)) + localized(" dB");
}

std::string MusicalCalibrationPanelModel::responseText(double response)
{
    // The input is not clamped: 0.125 becomes 12.5 and reads "13%", and 1.2 would read "120%".
    return wholeNumber(std::round(response * 100.0)) + "%";
}

std::string MusicalCalibrationPanelModel::referenceTimeText(double progress)
{
    const double seconds = std::trunc(progress * referenceSeconds);
    // Must come before the clamp and the cast: NaN passes through std::clamp unchanged and has no
    // int value.
    if (!std::isfinite(seconds)) return "00:-- / 00:45";
    char text[32];
    // Progress 0.5 gives 22.5, truncated to "00:22"; the clamp holds progress outside 0…1 to 00 or
    // 45.
    std::snprintf(text, sizeof text, "00:%02d / 00:45", static_cast<int>(std::clamp(seconds, 0.0, referenceSeconds)));
    return text;
}

std::string MusicalCalibrationPanelModel::assessmentTitle(AudioCalibrationAssessment assessment)
{
    // Waiting leaves the switch and shares the final return with a value outside the enumerators.
    switch (assessment) {
    case AudioCalibrationAssessment::waiting: break;
    case AudioCalibrationAssessment::raiseGain: return localized("Too quiet");
    case AudioCalibrationAssessment::balanced: return localized("Good signal");
    case AudioCalibrationAssessment::lowerGain: return localized("Too hot");
    }
    return localized("Waiting for music");
}

ImVec4 MusicalCalibrationPanelModel::assessmentColor(AudioCalibrationAssessment assessment)
{
    switch (assessment) {
    case AudioCalibrationAssessment::waiting: break;
    case AudioCalibrationAssessment::raiseGain:
    case AudioCalibrationAssessment::lowerGain: return SystemColor::orange;
    case AudioCalibrationAssessment::balanced: return SystemColor::green;
    }
    return SystemColor::secondaryText;
}

void MusicalCalibrationPanelModel::setUsesReference(bool usesReference)
{
    // Setting the current mode again must do nothing, or it would wipe a measurement and stop the
    // reference.
    if (usesReference == usesReference_) return;
    usesReference_ = usesReference;
    if (inputs_.measurement) inputs_.measurement->reset();
    if (!usesReference) runGuarded(inputs_.stopReference);
}

void MusicalCalibrationPanelModel::runGuarded(AsyncAction action)
{
    // Raised before posting, so the controls already read as disabled while the task waits its
    // turn.
    isBusy_ = true;
    // The task is never cancelled: the action runs even if the panel has gone
    // meanwhile; only the flag it clears belongs to the panel.
    auto finished = whileAlive(lifetime_, [this] { isBusy_ = false; });
    // The task owns its copy of the action, so a setInputs call before it runs cannot swap it. The
    // lambda is mutable so that the callback can be moved out.
    executor_.post([action = std::move(action), finished = std::move(finished)]() mutable {
        // Calling an empty std::function throws; a missing action finishes at once instead, so the
        // busy flag still drops.
        if (!action) {
            finished();
            return;
        }
        action([finished = std::move(finished)]() mutable { finished(); });
    });
}

void MusicalCalibrationPanelModel::toggleReference()
{
    // The playing flag is the one the host last handed in; pressing does not change it here.
    runGuarded(inputs_.referencePlaying ? inputs_.pauseReference : inputs_.playReference);
}

void MusicalCalibrationPanelModel::measure() { runGuarded(inputs_.measure); }

void MusicalCalibrationPanelModel::applySuggestedGain()
{
    // Runs directly within the call and leaves the busy flag alone.
    if (inputs_.applyGain) inputs_.applyGain();
}

bool MusicalCalibrationPanelModel::isMeasuring() const
{
    return inputs_.measurement && inputs_.measurement->isMeasuring();
}

double MusicalCalibrationPanelModel::measurementProgress() const
{
    return inputs_.measurement ? inputs_.measurement->progress() : 0.0;
}

float MusicalCalibrationPanelModel::level() const { return inputs_.measurement ? inputs_.measurement->level() : 0.0f; }

AudioCalibrationAssessment MusicalCalibrationPanelModel::assessment() const
{
    return inputs_.measurement ? inputs_.measurement->assessment() : AudioCalibrationAssessment::waiting;
}

std::optional<double> MusicalCalibrationPanelModel::suggestedGain() const
{
    return inputs_.measurement ? inputs_.measurement->suggestedGain() : std::nullopt;
}

double MusicalCalibrationPanelModel::gain() const { return inputs_.gain.get ? inputs_.gain.get() : 0.0; }

void MusicalCalibrationPanelModel::setGain(double decibels)
{
    // The new value is not stored here: gain() shows it only once the host's getter returns it.
    if (inputs_.gain.set) inputs_.gain.set(decibels);
}

// Without a getter the response reads 0.5, the middle of its range.
double MusicalCalibrationPanelModel::response() const { return inputs_.response.get ? inputs_.response.get() : 0.5; }

void MusicalCalibrationPanelModel::setResponse(double response)
{
    if (inputs_.response.set) inputs_.response.set(response);
}

bool MusicalCalibrationPanelModel::boost() const { return inputs_.boost.get && inputs_.boost.get(); }

void MusicalCalibrationPanelModel::setBoost(bool boost)
{
    if (inputs_.boost.set) inputs_.boost.set(boost);
}

} // namespace velorama::ui
