#pragma once

#include "audio/AnalysisTuning.h"
#include "audio/AudioAnalyzer.h"
#include "audio/LiveAudioCalibration.h"
#include "audio/ReferenceCalibrationRun.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "platform/MainExecutor.h"

#include <cstddef>
#include <functional>

namespace velorama {

// Hands the analyser's newest snapshot to the main thread every 8 ms after the
// previous tick ends: the snapshot with the rhythm events of its own pass, the
// calibrations fed (the live one only while no reference calibration runs),
// then the handler. The handler is kept while delivery is paused, so a resume
// starts it again.
//
// Main thread only.
class AudioSnapshotDelivery {
public:
    using SnapshotHandler = std::function<void(const AudioFeaturesSnapshot&)>;

    static constexpr double kInterval = 0.008;
    static constexpr size_t kDeliveredRhythmEvents = 64;

    AudioSnapshotDelivery(MainExecutor& executor, AudioAnalyzer& analyzer, LiveAudioCalibration& liveCalibration,
                          const AnalysisTuning& tuning, ReferenceCalibrationRun& referenceCalibration);
    ~AudioSnapshotDelivery();
    AudioSnapshotDelivery(const AudioSnapshotDelivery&) = delete;
    AudioSnapshotDelivery& operator=(const AudioSnapshotDelivery&) = delete;

    // Replaces any earlier delivery; the first tick runs at once.
    void start(SnapshotHandler handler);
    // Stops the ticks and keeps the handler.
    void pause();
    // Starts the ticks again with the kept handler, if there is one.
    void resume();
    // Stops the ticks and forgets the handler.
    void end();

    bool isDelivering() const { return task_.isActive(); }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    void deliver(const SnapshotHandler& handler);

    MainExecutor& executor_;
    AudioAnalyzer& analyzer_;
    LiveAudioCalibration& liveCalibration_;
    const AnalysisTuning& tuning_;
    ReferenceCalibrationRun& referenceCalibration_;
    SnapshotHandler handler_;
    TaskHandle task_;
};

} // namespace velorama
