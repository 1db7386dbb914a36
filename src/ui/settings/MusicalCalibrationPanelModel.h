#pragma once

// What the musical calibration panel shows and does, apart from drawing: the
// texts of its readouts, which calibration audio is shown, and whether a
// guarded action is running. The panel owns no audio logic: it reads the live
// measurement and works only through the bindings and actions its host hands
// it, refreshed by the host before every draw. The host keeps the model for as
// long as the panel shows, since the mode and the busy flag live here. Main
// thread only.

#include "audio/AudioCalibrationAssessment.h"
#include "audio/LiveAudioCalibration.h"
#include "platform/MainExecutor.h"

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama::ui {

// An action that finishes later: it calls `done` on the main thread when it has
// returned, whatever its outcome (the panel is told of no failures).
using AsyncAction = std::function<void(std::function<void()> done)>;

template <class T> struct ValueBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

struct MusicalCalibrationPanelInputs {
    // The measurement shown in "My Music" mode; may be null while the host has none.
    LiveAudioCalibration* measurement = nullptr;
    ValueBinding<double> gain;       // analysis gain, dB
    ValueBinding<double> response;   // scene motion, 0…1
    ValueBinding<bool> boost;        // true: "Bass & Kick Boost", false: "Standard"
    std::string sourceName;
    std::string guidance;
    bool referencePlaying = false;
    double referenceProgress = 0.0;   // 0…1
    AsyncAction measure;
    std::function<void()> applyGain;
    AsyncAction playReference;
    AsyncAction pauseReference;
    AsyncAction stopReference;
};

class MusicalCalibrationPanelModel {
public:
    // The narrowest width the side-by-side arrangement takes: 390 + 24 + 370.
    static constexpr float wideLayoutWidth = 784.0f;
    static constexpr float leftColumnWidth = 390.0f;
    static constexpr float columnSpacing = 24.0f;
    static constexpr float controlsAreaWidth = 370.0f;
    static constexpr float controlsAreaHeight = 450.0f;
    static constexpr double referenceSeconds = 45.0;

    explicit MusicalCalibrationPanelModel(MainExecutor& executor, MusicalCalibrationPanelInputs inputs = {});

    // The host's latest values and actions; the mode and busy flag stay.
    void setInputs(MusicalCalibrationPanelInputs inputs) { inputs_ = std::move(inputs); }
    const MusicalCalibrationPanelInputs& inputs() const { return inputs_; }

    // --- Readouts (a value that is not finite shows "--" for its number) ------
    // "%.0f dB": −3.4 reads "-3 dB".
    static std::string gainText(double decibels);
    // "Suggested gain: " + the whole-number part + " dB".
    static std::string suggestionText(double decibels);
    // × 100 rounded half away from zero, "%".
    static std::string responseText(double response);
    // "00:%02d / 00:45" from the whole seconds progress × 45 truncated.
    static std::string referenceTimeText(double progress);
    static std::string assessmentTitle(AudioCalibrationAssessment assessment);
    static ImVec4 assessmentColor(AudioCalibrationAssessment assessment);

    bool isWide(float offeredWidth) const { return offeredWidth >= wideLayoutWidth; }

    // --- Calibration audio -------------------------------------------------------
    bool usesReference() const { return usesReference_; }
    // A change clears the measurement; going back to "My Music" also stops the
    // reference, guarded. Choosing "Reference Track" starts nothing.
    void setUsesReference(bool usesReference);

    // --- Actions ----------------------------------------------------------------
    bool isBusy() const { return isBusy_; }
    // Busy disables these three; every other control stays enabled.
    bool pickerEnabled() const { return !isBusy_; }
    bool transportEnabled() const { return !isBusy_; }
    bool measureEnabled() const { return !isBusy_; }

    // Marks the panel busy and posts a main-loop task that runs the action; the
    // flag drops once it calls back. A model destroyed meanwhile is left alone.
    void runGuarded(AsyncAction action);
    // The transport: pauses when the reference was playing as it was pressed, else plays.
    void toggleReference();
    void measure();
    void applySuggestedGain();

    bool isMeasuring() const;
    double measurementProgress() const;
    float level() const;
    AudioCalibrationAssessment assessment() const;
    std::optional<double> suggestedGain() const;

    double gain() const;
    void setGain(double decibels);
    double response() const;
    void setResponse(double response);
    bool boost() const;
    void setBoost(bool boost);

private:
    MainExecutor& executor_;
    MusicalCalibrationPanelInputs inputs_;
    bool usesReference_ = false;
    bool isBusy_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama::ui
