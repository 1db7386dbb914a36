// Calibration mode: one known world, steady and visible, with the analysis
// running; everything the show was doing comes back afterwards.

#include "session/PerformanceSession.h"

namespace velorama {
namespace {

const VisualSystemID& calibrationWorld()
{
    static const VisualSystemID world("local.tolvik.velorama.visual.glacier-run");
    return world;
}

} // namespace

void PerformanceSession::beginCalibration(Done done)
{
    if (isCalibrating_.get()) {
        if (done) done();
        return;
    }
    calibrationReturn_.set(CalibrationReturn{state_.activeVisualSystemID, state_.autoModeEnabled,
                                             state_.isSessionPaused, state_.isFrozen, state_.isBlackout});
    isCalibrating_.set(true);
    mutateState([](PerformanceSessionState& s) {
        s.isFrozen = false;
        s.isBlackout = false;
    });
    setAutoModeEnabled(false);
    selectVisualSystem(calibrationWorld());
    setSessionPaused(false, std::move(done));
}

void PerformanceSession::endCalibration(Done done)
{
    if (!calibrationReturn_.get()) {
        if (done) done();
        return;
    }
    const CalibrationReturn saved = *calibrationReturn_.get();
    calibrationReturn_.set(std::nullopt);
    audioSourceManager_.liveCalibration().reset();
    auto& reference = audioSourceManager_.referenceCalibration();
    if (reference.isRunning() || reference.isPaused()) {
        reference.stop(true, [weak = weakSelf(), saved, done = std::move(done)] {
            if (auto self = weak.lock()) self->finishCalibration(saved, done);
            else if (done) done();
        });
        return;
    }
    finishCalibration(saved, std::move(done));
}

// Pausing clears the freeze, so the pause is restored before the freeze and
// the blackout: the other way round a paused, frozen show came back unfrozen.
void PerformanceSession::finishCalibration(const CalibrationReturn& saved, Done done)
{
    selectVisualSystem(saved.visualSystemID);
    setAutoModeEnabled(saved.autoModeEnabled);
    setSessionPaused(saved.isSessionPaused, [weak = weakSelf(), saved, done = std::move(done)] {
        if (auto self = weak.lock()) {
            self->mutateState([&](PerformanceSessionState& s) {
                s.isFrozen = saved.isFrozen;
                s.isBlackout = saved.isBlackout;
            });
            self->isCalibrating_.set(false);
        }
        if (done) done();
    });
}

void PerformanceSession::applyGlobalResponseDefaults()
{
    audioSourceManager_.resetToDefaults();
    mutateState([](PerformanceSessionState& s) { s.intensity = 0.7f; });
    logSemantic("GLOBAL RESPONSE DEFAULTS APPLIED");
}

} // namespace velorama
