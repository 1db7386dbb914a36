#include "audio/AudioSourceManager.h"

#include "audio/AudioChannelSelection.h"
#include "audio/AudioRhythmEventHistory.h"
#include "audio/InputDeviceAudioSource.h"
#include "audio/SystemAudioSource.h"
#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"

#include <algorithm>
#include <cmath>

namespace velorama {
namespace {

std::exception_ptr cancellation()
{
    return std::make_exception_ptr(TaskCancelledError());
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What the interface shows for an error.
std::string describeError(const std::exception_ptr& error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AudioSourceError& e) {
        return e.failure().errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("Unknown error");
    }
}

double clampGain(double decibels)
{
    return std::clamp(decibels, AudioSourceManager::kMinimumGainDecibels, AudioSourceManager::kMaximumGainDecibels);
}

void finish(const AudioSourceManager::Done& done)
{
    if (done) done();
}

void finish(const AudioSourceManager::Completion& completion, std::exception_ptr error)
{
    if (completion) completion(std::move(error));
}

} // namespace

AudioSourceManager::AudioSourceManager(DefaultsStore& defaults, MainExecutor& executor, Environment environment)
    : defaults_(defaults),
      executor_(executor),
      environment_(std::move(environment)),
      preferenceStore_{defaults},
      sources_({AudioSourceDescriptor::systemAudio(), AudioSourceDescriptor::defaultMicrophone()}),
      lifetime_(std::make_shared<AudioSourceManager*>(this))
{
    audioResponse_.set(AudioResponseSettings::load(defaults_));

    // Stored values are brought into range as they are read, so that what the
    // interface shows is what the analyser uses.
    const auto storedGain = defaults_.doubleValue(kGainKey);
    if (auto flag = defaults_.boolValue(kUsesRecommendedGainKey)) {
        usesRecommendedAnalysisGain_.set(*flag);
    } else {
        usesRecommendedAnalysisGain_.set(!defaults_.contains(kGainKey));
    }
    double gain = 0.0;
    if (!usesRecommendedAnalysisGain_.get() && storedGain && std::isfinite(*storedGain)) gain = clampGain(*storedGain);
    analysisGainDecibels_.set(gain);

    const auto storedImpact = defaults_.doubleValue(kImpactKey);
    impact_.set(storedImpact && std::isfinite(*storedImpact) ? std::clamp(*storedImpact, 0.0, 1.0)
                                                             : double(kDefaultImpact));
    autoLevelEnabled_.set(defaults_.boolValue(kAutoLevelKey).value_or(true));

    ringBuffer_ = std::make_shared<PCMFloatRingBuffer>(kRingCapacity);
    ingress_ = std::make_shared<AudioPCMIngress>(ringBuffer_);
    analyzer_ = std::make_unique<AudioAnalyzer>(ringBuffer_, kInitialSampleRate, executor_.clock());
    writeControls([&](AudioAnalysisControls& c) {
        c.gainDecibels = float(analysisGainDecibels_.get());
        c.impact = float(impact_.get());
        c.autoLevelEnabled = autoLevelEnabled_.get();
        c.response = audioResponse_.get();
    });

    // A manual gain from before gains were kept per source becomes the gain of
    // the source it was set for.
    if (auto lastID = storedLastSourceID(); lastID && !usesRecommendedAnalysisGain_.get() &&
                                            !preferenceStore_.calibratedGain(*lastID) &&
                                            std::isfinite(analysisGainDecibels_.get())) {
        defaults_.set(AudioSourcePreferenceStore::calibratedGainKey(*lastID), clampGain(analysisGainDecibels_.get()));
    }
}

AudioSourceManager::~AudioSourceManager()
{
    deliveryTask_.cancel();
    referenceProgressTask_.cancel();
    lifetime_.reset();
    analyzer_->stop();
}

// ---------------------------------------------------------------------------
// Sources

void AudioSourceManager::refreshSources()
{
    std::vector<AudioSourceDescriptor> list{AudioSourceDescriptor::systemAudio(),
                                            AudioSourceDescriptor::defaultMicrophone()};
    auto devices = environment_.listInputDevices ? environment_.listInputDevices() : inputDeviceSources();
    list.insert(list.end(), devices.begin(), devices.end());
    list.insert(list.end(), additionalSources.begin(), additionalSources.end());
    setSources(std::move(list));
}

void AudioSourceManager::setSources(std::vector<AudioSourceDescriptor> sources)
{
    sources_.set(std::move(sources));
}

void AudioSourceManager::setSourceState(AudioSourceState state)
{
    sourceState_.set(std::move(state));
}

void AudioSourceManager::setRestorationError(std::optional<std::string> error)
{
    restorationError_.set(std::move(error));
}

const AudioSourceDescriptor* AudioSourceManager::descriptorWithID(const std::string& id) const
{
    for (const auto& d : sources_.get()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

std::optional<std::string> AudioSourceManager::storedLastSourceID() const
{
    return defaults_.stringValue(AudioSourcePreferenceStore::kLastSelectedSourceKey);
}

std::string AudioSourceManager::selectedSourceDisplayName() const
{
    if (const auto& id = selectedSourceID_.get()) {
        if (const auto* d = descriptorWithID(*id)) return d->displayName;
    }
    return localized("No audio source");
}

void AudioSourceManager::stopSource(const std::shared_ptr<AudioSource>& source, Done done)
{
    if (!source) {
        finish(done);
        return;
    }
    // The source lives until its own stop has completed.
    source->stop([source, done = std::move(done)] { finish(done); });
}

void AudioSourceManager::stopCurrentSources(Done done)
{
    selectedSourceID_.set(std::nullopt);
    enqueueStop(std::move(done));
}

void AudioSourceManager::enqueueStop(Done done)
{
    StopJob job{std::exchange(activeSource_, nullptr), std::exchange(pendingSource_, nullptr), std::move(done)};
    stopJobs_.push_back(std::move(job));
    if (!stopRunning_) runNextStop();
}

// Stops run one after another in the order they were asked for, so a source is
// never asked to stop before an earlier stop request has finished.
void AudioSourceManager::runNextStop()
{
    if (stopJobs_.empty()) {
        stopRunning_ = false;
        return;
    }
    stopRunning_ = true;
    auto active = stopJobs_.front().active;
    auto pending = stopJobs_.front().pending;
    if (pending == active) pending = nullptr;
    auto weak = weakSelf();
    stopSource(active, [weak, pending] {
        stopSource(pending, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto* manager = *self;
            Done done = std::move(manager->stopJobs_.front().done);
            manager->stopJobs_.pop_front();
            finish(done);
            if (weak.lock()) manager->runNextStop();
        });
    });
}

void AudioSourceManager::selectSource(const AudioSourceDescriptor& descriptor, Completion completion)
{
    liveCalibration_.reset();
    clearReferenceCalibration();
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);

    auto weak = weakSelf();
    stopCurrentSources([weak, descriptor, generation, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return finish(completion, cancellation());
        auto* manager = *self;
        if (manager->selectionGeneration_.get() != generation) return finish(completion, cancellation());

        manager->analyzer_->requestReset();
        manager->sourceState_.set(AudioSourceState::preparing());

        auto source = manager->makeSource(descriptor);
        if (!source) {
            // Only the radio has no built-in source. The state shows why rather
            // than staying at "preparing".
            auto failure = AudioSourceFailure::unavailable(localized("Choose a radio station first."));
            manager->sourceState_.set(AudioSourceState::failed(failure));
            return finish(completion, std::make_exception_ptr(AudioSourceError(failure)));
        }
        manager->pendingSource_ = source;
        source->start([weak, descriptor, source, generation, completion](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self) {
                stopSource(source, {});
                return finish(completion, cancellation());
            }
            (*self)->finishSelection(descriptor, source, generation, std::move(error), completion);
        });
    });
}

void AudioSourceManager::finishSelection(const AudioSourceDescriptor& descriptor,
                                         const std::shared_ptr<AudioSource>& source, uint64_t generation,
                                         std::exception_ptr error, Completion completion)
{
    if (selectionGeneration_.get() != generation) {
        // A newer operation took the source out of `pendingSource` and asked for
        // its stop already; a second stop is harmless.
        stopSource(source, {});
        return finish(completion, cancellation());
    }
    if (error) {
        if (pendingSource_ == source) pendingSource_ = nullptr;
        sourceState_.set(source->state());
        log_.error("Could not start " + descriptor.displayName + ": " + describeError(error));
        return finish(completion, std::move(error));
    }

    pendingSource_ = nullptr;
    activeSource_ = source;
    selectedSourceID_.set(descriptor.id);
    applyCalibratedGain(descriptor);
    const auto state = source->state();
    sourceState_.set(state);
    restorationError_.set(std::nullopt);
    defaults_.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, descriptor.id);
    if (auto format = state.runtimeFormat()) {
        analyzer_->configure(format->sampleRate, format->channelCount,
                             descriptor.kind == AudioSourceKind::microphone ? AudioInputAnalysisProfile::microphone
                                                                            : AudioInputAnalysisProfile::direct);
    }
    log_.info("Selected " + descriptor.displayName + " (" + describe(state) + ")");
    finish(completion, nullptr);
}

std::shared_ptr<AudioSource> AudioSourceManager::makeSource(const AudioSourceDescriptor& descriptor)
{
    if (sourceFactory) {
        if (auto source = sourceFactory(descriptor, ingress_)) return source;
    }
    if (descriptor.kind == AudioSourceKind::radio) return nullptr;
    if (environment_.makeBuiltInSource) return environment_.makeBuiltInSource(descriptor, ingress_);
    return makePulseSource(descriptor);
}

std::shared_ptr<AudioSource> AudioSourceManager::makePulseSource(const AudioSourceDescriptor& descriptor)
{
    std::shared_ptr<PulseCaptureSource> source;
    if (descriptor.kind == AudioSourceKind::systemAudio) {
        source = std::make_shared<SystemAudioSource>(ingress_, executor_);
    } else {
        source = std::make_shared<InputDeviceAudioSource>(
            descriptor, ingress_, AudioChannelSelection{{0, 1}, DownmixMode::preserveStereo}, executor_);
    }
    // A capture that ends by itself (device unplugged, server gone) must show
    // as failed rather than as a silent "running".
    auto weak = weakSelf();
    const AudioSource* raw = source.get();
    source->setStateHandler([weak, raw](const AudioSourceState& state) {
        if (auto self = weak.lock()) (*self)->sourceStateChanged(raw, state);
    });
    return source;
}

void AudioSourceManager::sourceStateChanged(const AudioSource* source, const AudioSourceState& state)
{
    if (activeSource_.get() != source || !state.is(AudioSourceState::Case::failed)) return;
    log_.error("The audio source stopped: " + describe(state));
    sourceState_.set(state);
}

void AudioSourceManager::applyCalibratedGain(const AudioSourceDescriptor& descriptor)
{
    const auto calibrated = preferenceStore_.calibratedGain(descriptor.id);
    usesRecommendedAnalysisGain_.set(!calibrated.has_value());
    analysisGainDecibels_.set(calibrated.value_or(0.0));
    writeGainControl();
    storeGain(analysisGainDecibels_.get(), usesRecommendedAnalysisGain_.get());
}

void AudioSourceManager::stop(Done done)
{
    clearReferenceCalibration();
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);
    auto weak = weakSelf();
    stopCurrentSources([weak, generation, done = std::move(done)] {
        if (auto self = weak.lock(); self && (*self)->selectionGeneration_.get() == generation) {
            (*self)->analyzer_->requestReset();
            (*self)->sourceState_.set(AudioSourceState::stopped());
        }
        finish(done);
    });
}

void AudioSourceManager::prepare(Done done)
{
    refreshSources();
    analyzer_->start();
    restorationError_.set(std::nullopt);
    if (!restoresSourceOnPrepare || !storedLastSourceID()) return finish(done);

    auto descriptor = preferenceStore_.lastSelectedSource(sources_.get());
    if (!descriptor) {
        const std::string text = localized("The last audio source is not currently available.");
        sourceState_.set(AudioSourceState::unavailable(text));
        restorationError_.set(text);
        return finish(done);
    }
    auto weak = weakSelf();
    selectSource(*descriptor, [weak, name = descriptor->displayName, done = std::move(done)](std::exception_ptr e) {
        auto self = weak.lock();
        if (self && e && !isCancellation(e)) {
            (*self)->restorationError_.set(localized("Couldn’t reconnect ") + name + ": " + describeError(e));
        }
        finish(done);
    });
}

void AudioSourceManager::suspend(Done done)
{
    std::optional<std::string> comeBackTo = referenceResumeSourceID_.get();
    if (!comeBackTo) comeBackTo = selectedSourceID_.get();
    if (!comeBackTo) comeBackTo = storedLastSourceID();
    suspendedSourceID_.set(comeBackTo);

    clearReferenceCalibration();
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);
    deliveryTask_.cancel();

    // The selection stays as it was: resume comes back to it. A resume that runs
    // before these stops complete owns the analyser and the state from then on.
    auto weak = weakSelf();
    enqueueStop([weak, generation, done = std::move(done)] {
        if (auto self = weak.lock(); self && (*self)->selectionGeneration_.get() == generation) {
            (*self)->analyzer_->stop();
            (*self)->sourceState_.set(AudioSourceState::stopped());
        }
        finish(done);
    });
}

void AudioSourceManager::resume(Done done)
{
    // From here on this resume owns the analyser and the state: a stop that an
    // earlier suspend left running must not stop them when it completes, even
    // when nothing is selected again below.
    selectionGeneration_.set(selectionGeneration_.get() + 1);
    refreshSources();
    analyzer_->start();

    auto afterSelection = [weak = weakSelf(), done = std::move(done)] {
        if (auto self = weak.lock()) {
            auto* manager = *self;
            manager->suspendedSourceID_.set(std::nullopt);
            if (manager->snapshotHandler) manager->startSnapshotDelivery(manager->snapshotHandler);
        }
        finish(done);
    };

    const AudioSourceDescriptor* descriptor =
        suspendedSourceID_.get() ? descriptorWithID(*suspendedSourceID_.get()) : nullptr;
    if (!descriptor) return afterSelection();
    selectSource(*descriptor, [weak = weakSelf(), name = descriptor->displayName,
                               afterSelection = std::move(afterSelection)](std::exception_ptr e) {
        // A resume that a newer selection superseded has nothing to report.
        if (auto self = weak.lock(); self && e && !isCancellation(e)) {
            (*self)->restorationError_.set(localized("Couldn’t resume ") + name + ": " + describeError(e));
        }
        afterSelection();
    });
}

void AudioSourceManager::shutDown(Done done)
{
    stop([weak = weakSelf(), done = std::move(done)] {
        if (auto self = weak.lock()) {
            auto* manager = *self;
            manager->suspendedSourceID_.set(std::nullopt);
            manager->snapshotHandler = nullptr;
            manager->deliveryTask_.cancel();
            manager->analyzer_->stop();
        }
        finish(done);
    });
}

void AudioSourceManager::clearReferenceCalibration()
{
    isReferenceCalibrationPaused_.set(false);
    referenceOffset_.set(0.0);
    referenceProgressTask_.cancel();
    referenceEnding_ = false;
    if (referencePlayback_) {
        referencePlayback_->stop();
        referencePlayback_.reset();
    }
    referenceResumeSourceID_.set(std::nullopt);
    isReferenceCalibrationRunning_.set(false);
    referenceCalibrationProgress_.set(0.0);
}

void AudioSourceManager::resetReferenceCalibrationReadings()
{
    referenceCalibrationLevel_.set(0.0f);
    referenceCalibrationRecentPeak_.set(0.0f);
    referenceCalibrationObservationCount_.set(0);
    lastCalibrationReadingAt_.reset();
}

// ---------------------------------------------------------------------------
// Snapshot delivery and calibrations

void AudioSourceManager::startSnapshotDelivery(SnapshotHandler handler)
{
    deliveryTask_.cancel();
    // The task belongs to the manager (it is cancelled with it), so `this` is
    // valid whenever it runs. The next tick is timed from the end of this one,
    // so a slow handler stretches the period instead of queueing ticks.
    deliveryTask_ = executor_.scheduleRepeating(
        kDeliveryInterval, [this, handler = std::move(handler)] { deliverSnapshot(handler); }, 0.0);
}

void AudioSourceManager::deliverSnapshot(const SnapshotHandler& handler)
{
    AudioFeaturesSnapshot snapshot = analyzer_->latestSnapshot();
    // The analyser's history already holds exactly what a snapshot delivers (its
    // events are numbered from 1), so it is handed on as it is.
    static_assert(kDeliveredRhythmEvents == AudioRhythmEventHistory::kCapacity);
    snapshot.recentRhythmEvents = analyzer_->rhythmHistory();

    if (!isReferenceCalibrationRunning_.get()) {
        const float level = snapshot.structural.isAvailable ? snapshot.structural.peak : snapshot.peak;
        liveCalibration_.ingest(level, analysisGainDecibels_.get(), now());
    }
    recordReferenceCalibrationReading(snapshot.rms);
    if (handler) handler(snapshot);
}

void AudioSourceManager::recordReferenceCalibrationReading(float level)
{
    const double t = now();
    double d = kReferenceReadingInterval;
    if (lastCalibrationReadingAt_) {
        d = t - *lastCalibrationReadingAt_;
        if (d < kReferenceReadingInterval) return;
    }
    lastCalibrationReadingAt_ = t;
    const float e = float(std::clamp(d, kReferenceReadingInterval, 0.5));
    const float decay = std::exp2(-e / 3.0f);
    referenceCalibrationLevel_.set(level);
    referenceCalibrationRecentPeak_.set(std::max(level, referenceCalibrationRecentPeak_.get() * decay));
    referenceCalibrationObservationCount_.set(referenceCalibrationObservationCount_.get() + 1);
}

void AudioSourceManager::startLiveCalibration(Done done)
{
    auto begin = [weak = weakSelf(), done = std::move(done)] {
        if (auto self = weak.lock(); self && (*self)->selectedSourceID_.get()) {
            (*self)->liveCalibration_.start((*self)->now());
        }
        finish(done);
    };
    if (isReferenceCalibrationRunning_.get() || isReferenceCalibrationPaused_.get()) {
        stopReferenceCalibration(true, std::move(begin));
    } else {
        begin();
    }
}

void AudioSourceManager::startReferenceCalibration(Completion completion)
{
    const double offset = isReferenceCalibrationPaused_.get() ? referenceOffset_.get() : 0.0;
    std::optional<std::string> returnTo = selectedSourceID_.get();
    if (!returnTo) returnTo = storedLastSourceID();

    clearReferenceCalibration();
    referenceResumeSourceID_.set(returnTo);
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);

    auto weak = weakSelf();
    stopCurrentSources([weak, offset, generation, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return finish(completion, cancellation());
        auto* manager = *self;
        if (manager->selectionGeneration_.get() != generation) return finish(completion, cancellation());

        manager->analyzer_->requestReset();
        manager->liveCalibration_.reset();
        manager->writeGainControl();
        manager->analyzer_->start();
        manager->sourceState_.set(AudioSourceState::preparing());

        auto playback = std::make_unique<ReferenceAudioCalibrationPlayback>(
            manager->ingress_, manager->executor_.clock(), manager->environment_.referenceRecording);
        const uint64_t run = ++manager->referenceRun_;
        playback->setFeedFailureHandler([weak, executor = &manager->executor_, run](const std::string& reason) {
            executor->post([weak, run, reason] {
                if (auto self = weak.lock()) (*self)->referenceFeedFailed(run, reason);
            });
        });
        AudioRuntimeFormat format;
        try {
            format = playback->start(offset);
        } catch (const std::exception& e) {
            auto error = std::current_exception();
            const auto resumeID = manager->referenceResumeSourceID_.get();
            playback->stop();
            manager->clearReferenceCalibration();
            manager->writeGainControl();
            manager->sourceState_.set(AudioSourceState::failed(AudioSourceFailure::startFailed(e.what())));
            manager->log_.error(std::string("The reference calibration could not start: ") + e.what());
            const AudioSourceDescriptor* live = resumeID ? manager->descriptorWithID(*resumeID) : nullptr;
            if (!live) return finish(completion, error);
            manager->selectSource(*live, [completion, error](std::exception_ptr) { finish(completion, error); });
            return;
        }

        manager->referencePlayback_ = std::move(playback);
        manager->analyzer_->configure(format.sampleRate, format.channelCount, AudioInputAnalysisProfile::direct);
        manager->sourceState_.set(AudioSourceState::running(format));
        manager->isReferenceCalibrationRunning_.set(true);
        manager->referenceCalibrationProgress_.set(offset / kReferenceSeconds);
        manager->resetReferenceCalibrationReadings();
        const double startedAt = manager->now();
        manager->referenceProgressTask_ = manager->executor_.scheduleRepeating(
            kReferenceProgressInterval, [manager, offset, startedAt] { manager->referenceProgressTick(offset, startedAt); },
            kReferenceProgressInterval);
        finish(completion, nullptr);
    });
}

void AudioSourceManager::referenceProgressTick(double offset, double startedAt)
{
    if (referenceEnding_) return;
    const double elapsed = offset + (now() - startedAt);
    referenceCalibrationProgress_.set(std::min(elapsed / kReferenceSeconds, 1.0));
    if (elapsed < kReferenceSeconds) return;
    // End on a fresh turn of the main loop: ending cancels this very task, and
    // the return to the live source must not run inside a cancelled task.
    referenceEnding_ = true;
    executor_.post([weak = weakSelf()] {
        if (auto self = weak.lock(); self && (*self)->isReferenceCalibrationRunning_.get()) {
            (*self)->stopReferenceCalibration(true);
        }
    });
}

void AudioSourceManager::pauseReferenceCalibration(Done done)
{
    const double p = referenceCalibrationProgress_.get();
    stopReferenceCalibration(true, [weak = weakSelf(), p, done = std::move(done)] {
        if (auto self = weak.lock()) {
            (*self)->referenceOffset_.set(p * kReferenceSeconds);
            (*self)->referenceCalibrationProgress_.set(p * kReferenceSeconds / kReferenceSeconds);
            (*self)->isReferenceCalibrationPaused_.set(true);
        }
        finish(done);
    });
}

void AudioSourceManager::stopReferenceCalibration(bool returnToLiveSource, Done done)
{
    if (!isReferenceCalibrationRunning_.get()) {
        isReferenceCalibrationPaused_.set(false);
        referenceOffset_.set(0.0);
        referenceCalibrationProgress_.set(0.0);
        return finish(done);
    }
    endReferenceCalibration(AudioSourceState::stopped(), returnToLiveSource, std::move(done));
}

// A feeding that broke off ends the calibration as failed rather than leaving it
// "running" with an analysis that hears nothing; the live source comes back as
// at any other end.
void AudioSourceManager::referenceFeedFailed(uint64_t run, const std::string& reason)
{
    if (run != referenceRun_ || !isReferenceCalibrationRunning_.get()) return;
    log_.error("The reference calibration stopped feeding the analysis: " + reason);
    endReferenceCalibration(AudioSourceState::failed(AudioSourceFailure::startFailed(reason)), true, {});
}

void AudioSourceManager::endReferenceCalibration(AudioSourceState endState, bool returnToLiveSource, Done done)
{
    const auto resumeID = referenceResumeSourceID_.get();
    clearReferenceCalibration();
    analyzer_->requestReset();
    writeGainControl();
    sourceState_.set(std::move(endState));

    const AudioSourceDescriptor* live = resumeID ? descriptorWithID(*resumeID) : nullptr;
    if (!returnToLiveSource || !live) return finish(done);
    selectSource(*live, [weak = weakSelf(), name = live->displayName, done = std::move(done)](std::exception_ptr e) {
        // A newer selection that took over is not a failure to reconnect.
        if (auto self = weak.lock(); self && e && !isCancellation(e)) {
            (*self)->restorationError_.set(localized("Couldn’t reconnect ") + name + ": " + describeError(e));
        }
        finish(done);
    });
}

std::string AudioSourceManager::calibrationInstruction() const
{
    std::optional<AudioSourceKind> kind;
    if (const auto& id = selectedSourceID_.get()) {
        if (const auto* d = descriptorWithID(*id)) kind = d->kind;
    }
    if (kind == AudioSourceKind::systemAudio) {
        return localized("Play music in your usual app at your normal playback level.");
    }
    if (kind == AudioSourceKind::coreAudioDevice) {
        return localized("Set your interface or mixer to its normal level. Avoid clipping on its hardware meter.");
    }
    return localized("Place this device where you will use it, then play music at your usual room volume.");
}

// ---------------------------------------------------------------------------
// Analysis tuning

// Every write leaves the controls in range, whoever changed which field.
void AudioSourceManager::writeControls(const std::function<void(AudioAnalysisControls&)>& change)
{
    AudioAnalysisControls controls = analyzer_->controls();
    change(controls);
    controls.gainDecibels = std::clamp(controls.gainDecibels, float(kMinimumGainDecibels), float(kMaximumGainDecibels));
    if (!std::isnan(controls.impact)) controls.impact = std::clamp(controls.impact, 0.0f, 1.0f);
    controls.response = controls.response.sanitized();
    analyzer_->setControls(controls);
}

void AudioSourceManager::writeGainControl()
{
    writeControls([gain = float(analysisGainDecibels_.get())](AudioAnalysisControls& c) { c.gainDecibels = gain; });
}

void AudioSourceManager::storeGain(double decibels, bool usesRecommended)
{
    defaults_.set(kGainKey, decibels);
    defaults_.set(kUsesRecommendedGainKey, usesRecommended);
}

void AudioSourceManager::updateAnalysisGain(double decibels)
{
    if (!std::isfinite(decibels)) return;
    const double gain = clampGain(decibels);
    analysisGainDecibels_.set(gain);
    usesRecommendedAnalysisGain_.set(false);
    writeGainControl();
    storeGain(gain, false);

    std::optional<std::string> sourceID = selectedSourceID_.get();
    if (!sourceID) sourceID = referenceResumeSourceID_.get();
    if (sourceID) defaults_.set(AudioSourcePreferenceStore::calibratedGainKey(*sourceID), gain);

    if (liveCalibration_.isMeasuring() || liveCalibration_.suggestedGain()) liveCalibration_.start(now());
    resetReferenceCalibrationReadings();
}

void AudioSourceManager::updateImpact(double value)
{
    // NaN would reach the analyser unchecked and could not be stored as a number.
    if (std::isnan(value)) return;
    const double impact = std::clamp(value, 0.0, 1.0);
    impact_.set(impact);
    writeControls([v = float(impact)](AudioAnalysisControls& c) { c.impact = v; });
    defaults_.set(kImpactKey, impact);
}

void AudioSourceManager::updateAutoLevelEnabled(bool enabled)
{
    autoLevelEnabled_.set(enabled);
    writeControls([enabled](AudioAnalysisControls& c) { c.autoLevelEnabled = enabled; });
    defaults_.set(kAutoLevelKey, enabled);
}

void AudioSourceManager::updateAudioResponse(float bassResponse, float kickSensitivity, float kickStrength)
{
    const AudioResponseSettings settings = AudioResponseSettings{bassResponse, kickSensitivity, kickStrength}.sanitized();
    audioResponse_.set(settings);
    settings.save(defaults_);
    writeControls([settings](AudioAnalysisControls& c) { c.response = settings; });
}

void AudioSourceManager::resetToDefaults()
{
    updateAudioResponse(1.0f, 1.0f, 1.0f);

    std::optional<std::string> sourceID;
    if (const auto& selected = selectedSourceID_.get(); selected && descriptorWithID(*selected)) {
        sourceID = selected;
    } else if (auto stored = storedLastSourceID(); stored && descriptorWithID(*stored)) {
        sourceID = stored;
    }
    if (sourceID) defaults_.remove(AudioSourcePreferenceStore::calibratedGainKey(*sourceID));

    analysisGainDecibels_.set(0.0);
    usesRecommendedAnalysisGain_.set(true);
    impact_.set(double(kDefaultImpact));
    autoLevelEnabled_.set(true);
    writeControls([](AudioAnalysisControls& c) {
        c.autoLevelEnabled = true;
        c.gainDecibels = 0.0f;
        c.impact = kDefaultImpact;
    });
    storeGain(0.0, true);
    defaults_.set(kImpactKey, double(kDefaultImpact));
    defaults_.set(kAutoLevelKey, true);
}

} // namespace velorama
