/*
 * Drives the guided introduction from connecting a source through calibration to the closing step,
 * and tells its owner once when it is done. User actions change the step here and post the
 * matching work to the session's executor; results return through callbacks guarded against a
 * model that has gone or no longer shows. Entering the response step begins the session's
 * calibration, and leaving it or closing the sheet ends it. Animation amounts are computed from
 * the executor's clock whenever they are asked for. The session must outlive both this model and
 * the tasks it posts.
 */
#include "ui/help/VeloramaOnboardingModel.h"

#include "audio/AudioSourceManager.h"
#include "diagnostics/DiagnosticEvent.h"
#include "platform/DefaultsStore.h"
#include "platform/Localization.h"
#include "platform/WhileAlive.h"
#include "session/PerformanceSession.h"
#include "ui/DesktopInterfaceSettings.h"
#include "ui/DirectTheme.h"
#include "ui/help/PrivacySettingsOpener.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace velorama::ui {

namespace {

// The order is bass response, kick sensitivity, kick strength. boost() compares with these values
// exactly, so changing one also changes what counts as boosted.
constexpr AudioResponseSettings boostResponse{2.0f, 1.3f, 1.5f};
constexpr AudioResponseSettings standardResponse{1.0f, 1.0f, 1.0f};

// Rethrows the error to reach its message, so the pointer must not be null; both callers test it
// first. Anything not derived from std::exception gets the general text.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return localized("The audio source could not start.");
}

// Fast at first, then slowing: halfway through, t is 0.5 and the result is 1 - 0.125 = 0.875.
// Clamping keeps it at 1 once the time is up; the duration must not be zero.
float easeOut(double elapsed, double duration)
{
    const double t = std::clamp(elapsed / duration, 0.0, 1.0);
    return float(1.0 - std::pow(1.0 - t, 3.0));
}

// Slow at both ends and symmetric about the middle: t = 0.25 gives 4 × 0.015625 = 0.0625, and t =
// 0.75 gives 1 - 0.125 / 2 = 0.9375.
float easeInOut(double elapsed, double duration)
{
    const double t = std::clamp(elapsed / duration, 0.0, 1.0);
    return float(t < 0.5 ? 4.0 * t * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 3.0) / 2.0);
}

} // namespace

// Two guards are needed: the lifetime token stops a call after the model is destroyed, when its
// members can no longer be read, and the flag stops one after disappear() while the model still
// exists.
template <class Fn> auto VeloramaOnboardingModel::whileShown(Fn fn)
{
    return whileAlive(lifetime_, [this, fn = std::move(fn)](auto&&... args) {
        if (disappeared_) return;
        fn(std::forward<decltype(args)>(args)...);
    });
}

VeloramaOnboardingModel::VeloramaOnboardingModel(Services services, std::function<void()> completion,
                                                 bool startsWithCalibration)
    : services_(std::move(services)), completion_(std::move(completion)), startsWithCalibration_(startsWithCalibration)
{
    // The ui:: is needed because the member function of the same name hides the free one here.
    if (!services_.openPrivacySettings) services_.openPrivacySettings = ui::openPrivacySettings;
    panel_ = std::make_unique<MusicalCalibrationPanelModel>(services_.session.executor());
}

// Does nothing more if disappear() has already run, so the end of calibration is posted once from
// there.
VeloramaOnboardingModel::~VeloramaOnboardingModel() { disappear(); }

// Like the other three text functions, returns an empty string for a value outside the enum.
std::string VeloramaOnboardingModel::stepTitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::source: return localized("Turn your music into a world.");
    case OnboardingStep::response: return localized("Calibrate Audio & Visual Response");
    case OnboardingStep::liveSet: return localized("Know where everything lives");
    }
    return {};
}

std::string VeloramaOnboardingModel::stepSubtitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::source:
        return localized("Velorama is a collection of evolving musical journeys, designed to fill a monitor or TV "
                         "while you listen.");
    case OnboardingStep::response:
        return localized("Set a clean signal level, then choose how strongly every Visual Journey moves with the "
                         "music.");
    case OnboardingStep::liveSet:
        return localized("The controls stay out of the picture until you need them. Here is where to find each one.");
    }
    return {};
}

std::string VeloramaOnboardingModel::stepFootnote(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::source:
        return localized("Audio analysis stays on this computer. Linux asks only for the permission required by "
                         "your source.");
    case OnboardingStep::response:
        return localized("The reference is optional. You can run it again by replaying this guide from Help.");
    case OnboardingStep::liveSet: return localized("You can replay this guide from Help.");
    }
    return {};
}

std::string VeloramaOnboardingModel::footerButton(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::source: return localized("Continue Without Live Audio");
    case OnboardingStep::response: return localized("Continue");
    case OnboardingStep::liveSet: return localized("Enter Velorama");
    }
    return {};
}

double VeloramaOnboardingModel::now() const { return services_.session.executor().clock().now(); }

// Either preference is enough to reduce motion. The application's counts as off when there is no
// store or no stored value, and a value given in Services takes precedence over the desktop's. It
// is read on each call, so a change takes effect while an animation runs.
bool VeloramaOnboardingModel::reducesMotion() const
{
    const bool app = services_.defaults && services_.defaults->boolValue(reduceMotionPreferenceKey).value_or(false);
    const bool system = services_.systemReduceMotion.value_or(desktopInterfaceSettings().reduceMotion);
    return app || system;
}

void VeloramaOnboardingModel::appear()
{
    if (appeared_) return;
    appeared_ = true;
    if (startsWithCalibration_) {
        // Set directly rather than through goToStep, which would start a step-change animation
        // under the entrance; calibration therefore has to be started here by hand.
        step_ = OnboardingStep::response;
        syncCalibration(step_);
    }
    entranceVisible_ = true;
    entranceStartedAt_ = now();
}

void VeloramaOnboardingModel::disappear()
{
    if (disappeared_) return;
    // Set before posting, so a calibration begin still waiting in the queue finds the flag and
    // does nothing.
    disappeared_ = true;
    // Not held by this model: the end must run after it has gone.
    PerformanceSession* session = &services_.session;
    session->executor().post([session] { session->endCalibration(); });
}

// The hidden state is tested first, so the amount is 0 before appear() even with reduced motion.
float VeloramaOnboardingModel::entranceAmount() const
{
    if (!entranceVisible_) return 0.0f;
    if (reducesMotion()) return 1.0f;
    return easeOut(now() - entranceStartedAt_, entranceSeconds);
}

float VeloramaOnboardingModel::stepChangeAmount() const
{
    if (reducesMotion()) return 1.0f;
    // stepChangedAt_ starts far in the past, so before any change of step this already reads 1.
    return easeInOut(now() - stepChangedAt_, stepChangeSeconds);
}

// One connection at a time: a second request is dropped while connectingSource_ is set. Success
// moves on to the response step; failure stays on the source step, keeping the message to show and
// the kind whose settings openPrivacySettings() can open.
void VeloramaOnboardingModel::connectSource(const AudioSourceDescriptor& descriptor)
{
    if (connectingSource_ || disappeared_) return;
    connectingSource_ = descriptor.kind;
    errorMessage_.reset();
    failedSourceKind_.reset();
    const AudioSourceKind kind = descriptor.kind;
    auto finished = whileShown([this, kind](std::exception_ptr error) {
        if (!error) {
            connectingSource_.reset();
            goToStep(OnboardingStep::response);
            return;
        }
        const std::string text = describe(error);
        errorMessage_ = text;
        failedSourceKind_ = kind;
        services_.session.diagnostics().logEvent(DiagnosticEvent::failure("Audio onboarding: " + text));
        connectingSource_.reset();
    });
    PerformanceSession* session = &services_.session;
    session->executor().post([session, descriptor, finished = std::move(finished)]() mutable {
        session->audioSourceManager().selectSource(descriptor, std::move(finished));
    });
}

bool VeloramaOnboardingModel::handleShortcut(char key)
{
    if (step_ != OnboardingStep::source) return false;
    if (key != '1' && key != '2') return false;
    // The key still counts as handled during a connection, so it is not passed on to anything
    // else.
    if (connectingSource_) return true;
    connectSource(key == '1' ? AudioSourceDescriptor::systemAudio() : AudioSourceDescriptor::defaultMicrophone());
    return true;
}

void VeloramaOnboardingModel::goToStep(OnboardingStep step)
{
    // Cleared before the comparison, so asking for the current step still removes an old error,
    // though it restarts neither the animation nor the calibration.
    errorMessage_.reset();
    failedSourceKind_.reset();
    if (step == step_) return;
    step_ = step;
    stepChangedAt_ = now();
    syncCalibration(step);
}

void VeloramaOnboardingModel::syncCalibration(OnboardingStep step)
{
    if (disappeared_) return;
    PerformanceSession* session = &services_.session;
    // Begins only while the introduction still shows: a begin that ran after
    // the sheet closed would never be ended.
    auto begin = whileShown([session] { session->beginCalibration(); });
    // The end is left unguarded on purpose of order: it touches just the session and may run after
    // this model has gone.
    if (step == OnboardingStep::response) session->executor().post(std::move(begin));
    else session->executor().post([session] { session->endCalibration(); });
}

// Ignored during a connection, whose own callback decides when to move on.
void VeloramaOnboardingModel::continueWithoutLiveAudio()
{
    if (connectingSource_) return;
    goToStep(OnboardingStep::response);
}

// The next move waits until the session reports that calibration has ended. An introduction opened
// just for calibration then completes; the full one goes on to the last step.
void VeloramaOnboardingModel::continueFromResponse()
{
    auto next = whileShown([this] {
        if (startsWithCalibration_) {
            if (!completed_) {
                // Set before the callback and shared with finish(), so repeated presses, each with
                // its own queued callback, report completion once.
                completed_ = true;
                if (completion_) completion_();
            }
        } else {
            goToStep(OnboardingStep::liveSet);
        }
    });
    PerformanceSession* session = &services_.session;
    session->executor().post([session, next = std::move(next)]() mutable { session->endCalibration(std::move(next)); });
}

void VeloramaOnboardingModel::finish()
{
    if (isDeparting_) return;
    isDeparting_ = true;
    // Guarded by lifetime alone, not by whileShown, so completion is still reported if the sheet
    // disappears during the departure while the model lives.
    auto complete = whileAlive(lifetime_, [this] {
        if (completed_) return;
        completed_ = true;
        if (completion_) completion_();
    });
    // With reduced motion the completion runs inside this call, so the caller must be ready for it
    // at once; otherwise it follows after 0.38 seconds.
    if (reducesMotion()) complete();
    else departure_ = services_.session.executor().schedule(departureSeconds, std::move(complete));
}

void VeloramaOnboardingModel::openPrivacySettings() const
{
    // Without a failed source there is nothing to open; goToStep() and a new connection attempt
    // both clear the kind.
    if (failedSourceKind_ && services_.openPrivacySettings) services_.openPrivacySettings(*failedSourceKind_);
}

bool VeloramaOnboardingModel::boost() const
{
    return services_.session.audioSourceManager().tuning().audioResponse() == boostResponse;
}

// Switching off passes 1.0 for all three values rather than restoring what was set before the
// boost.
void VeloramaOnboardingModel::setBoost(bool boost)
{
    const AudioResponseSettings& s = boost ? boostResponse : standardResponse;
    services_.session.audioSourceManager().tuning().updateAudioResponse(s.bassResponse, s.kickSensitivity,
                                                                        s.kickStrength);
}

void VeloramaOnboardingModel::applySuggestedGain()
{
    auto& manager = services_.session.audioSourceManager();
    const auto suggestion = manager.liveCalibration().suggestedGain();
    if (!suggestion) return;
    manager.updateAnalysisGain(*suggestion);
    // Measuring starts over, because the readings so far were taken with the old gain. Without a
    // suggestion neither the gain nor the measurement is touched.
    manager.liveCalibration().start(now());
}

// Gain, response and boost are read and written through closures, but the source name, guidance
// and reference progress are copies from this moment, so the inputs must be fetched again to show
// changes. Several closures hold this model or the session by plain pointer and must not be called
// after either has gone.
MusicalCalibrationPanelInputs VeloramaOnboardingModel::panelInputs()
{
    auto& manager = services_.session.audioSourceManager();
    PerformanceSession* session = &services_.session;
    AudioSourceManager* audio = &manager;
    MusicalCalibrationPanelInputs in;
    in.measurement = &manager.liveCalibration();
    in.gain = {[audio] { return audio->tuning().analysisGainDecibels(); },
               [audio](double decibels) { audio->updateAnalysisGain(decibels); }};
    in.response = {[session] { return double(session->state().sceneMotion); },
                   [session](double value) { session->setSceneMotion(float(value)); }};
    in.boost = {[this] { return boost(); }, [this](bool on) { setBoost(on); }};
    in.sourceName = manager.selectedSourceDisplayName();
    in.guidance = manager.calibrationInstruction();
    in.referencePlaying = manager.referenceCalibration().isRunning();
    in.referenceProgress = manager.referenceCalibration().progress();
    in.measure = [audio](std::function<void()> done) { audio->startLiveCalibration(std::move(done)); };
    in.applyGain = [this] { applySuggestedGain(); };
    in.playReference = [this, audio](std::function<void()> done) {
        auto failed = whileShown([this](const std::string& text) { errorMessage_ = text; });
        audio->referenceCalibration().start(
            [failed = std::move(failed), done = std::move(done)](std::exception_ptr error) mutable {
                // The error text is guarded because it writes to this model; done belongs to the
                // caller and runs after success and failure alike.
                if (error) failed(describe(error));
                if (done) done();
            });
    };
    in.pauseReference = [audio](std::function<void()> done) { audio->referenceCalibration().pause(std::move(done)); };
    in.stopReference = [audio](std::function<void()> done) {
        audio->referenceCalibration().stop(true, std::move(done));
    };
    return in;
}

} // namespace velorama::ui
