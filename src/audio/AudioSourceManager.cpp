/*
 * Owns the capture pipeline and switches it from one source to the next. A source writes through
 * the shared ingress into the ring, the analyser is built on that ring, and the delivery hands out
 * its snapshots. Selecting, stopping, releasing, suspending and resuming each raise a generation
 * number, and a callback that finds a newer number leaves the state alone. Sources being replaced
 * go through a stop queue, and the next source is made only when its own stop job is done. Source
 * callbacks reach the manager through a weak token instead of a plain pointer.
 */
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
    // Null means success, so it does not count as cancelled. The type of any other error can only
    // be learned by rethrowing it.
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
    // The order matters: the ingress and the analyser share the ring, the tuning takes the
    // analyser, and the delivery takes references to the analyser, the tuning and the reference
    // run, so each must exist before the next is built.
    ringBuffer_ = std::make_shared<PCMFloatRingBuffer>(kRingCapacity);
    ingress_ = std::make_shared<AudioPCMIngress>(ringBuffer_);
    analyzer_ = std::make_unique<AudioAnalyzer>(ringBuffer_, kInitialSampleRate, executor_.clock());
    tuning_ = std::make_unique<AnalysisTuning>(defaults_, *analyzer_, lastSelectedSourceID());
    referenceCalibration_ =
        std::make_unique<ReferenceCalibrationRun>(*this, executor_, environment_.referenceRecording);
    delivery_ = std::make_unique<AudioSnapshotDelivery>(executor_, *analyzer_, liveCalibration_, *tuning_,
                                                        *referenceCalibration_);
}

AudioSourceManager::~AudioSourceManager()
{
    // The delivery goes first, because its repeating tick uses the analyser, the tuning and the
    // reference run, and its destructor cancels that tick. Dropping lifetime_ lets the weak tokens
    // held by source callbacks expire.
    delivery_.reset();
    referenceCalibration_.reset();
    lifetime_.reset();
    analyzer_->stop();
}

// ---------------------------------------------------------------------------
// Sources

void AudioSourceManager::refreshSources()
{
    refreshSources(environment_.listInputDevices ? environment_.listInputDevices() : inputDeviceSources());
}

std::function<std::vector<AudioSourceDescriptor>()> AudioSourceManager::inputDeviceLister() const
{
    // Either result is independent of this object's members: a copy of the environment's function
    // or a lambda without captures.
    if (environment_.listInputDevices) return environment_.listInputDevices;
    return [] { return inputDeviceSources(); };
}

void AudioSourceManager::refreshSources(const std::vector<AudioSourceDescriptor>& devices)
{
    // The two built-in entries come first, then the devices, then the additional sources.
    // Duplicates are kept, and source() returns the first match, so a built-in entry wins over a
    // later one with the same id.
    std::vector<AudioSourceDescriptor> list{AudioSourceDescriptor::systemAudio(),
                                            AudioSourceDescriptor::defaultMicrophone()};
    list.insert(list.end(), devices.begin(), devices.end());
    list.insert(list.end(), additionalSources_.begin(), additionalSources_.end());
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

const AudioSourceDescriptor* AudioSourceManager::source(const std::string& id) const
{
    // The result points into the list itself, so it holds only until the list is next replaced;
    // copy what is needed before a refresh.
    for (const auto& d : sources_.get()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

std::optional<std::string> AudioSourceManager::lastSelectedSourceID() const
{
    return defaults_.stringValue(AudioSourcePreferenceStore::kLastSelectedSourceKey);
}

std::string AudioSourceManager::selectedSourceDisplayName() const
{
    if (const auto& id = selectedSourceID_.get()) {
        if (const auto* d = source(*id)) return d->displayName;
    }
    return localized("No audio source");
}

void AudioSourceManager::stopSource(const std::shared_ptr<AudioSource>& source, Done done)
{
    // No source counts as already stopped. The callback then runs before this call returns, so
    // callers must be ready for that.
    if (!source) {
        finish(done);
        return;
    }
    // The source lives until its own stop has completed.
    source->stop([source, done = std::move(done)] { finish(done); });
}

void AudioSourceManager::stopCurrentSources(Done done)
{
    // The selection is cleared at once, before the sources have stopped. suspend() calls
    // enqueueStop() directly to avoid just this.
    selectedSourceID_.set(std::nullopt);
    enqueueStop(std::move(done));
}

void AudioSourceManager::enqueueStop(Done done)
{
    // Both slots are emptied right away, so each source ends up in one job only. A second request
    // made during the stop gets a job without sources, which still waits its turn and completes
    // after the first.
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
    // The job stays at the front of the queue until both of its stops are done; only the source
    // pointers are copied out here.
    auto active = stopJobs_.front().active;
    auto pending = stopJobs_.front().pending;
    if (pending == active) pending = nullptr;
    auto weak = weakSelf();
    stopSource(active, [weak, pending] {
        stopSource(pending, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto* manager = *self;
            // The job leaves the queue before its callback runs, since that callback may ask for
            // another stop. stopRunning_ is still true at that point, so the new job only joins
            // the queue instead of starting a second chain.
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
    referenceCalibration_->clear();
    // From here on the callbacks of earlier operations are out of date. If two selections in quick
    // succession get 5 and 6, the first one's stop callback compares 5 with 6, completes as
    // cancelled and never makes its source.
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);

    auto weak = weakSelf();
    stopCurrentSources([weak, descriptor, generation, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return finish(completion, cancellation());
        auto* manager = *self;
        if (manager->selectionGeneration_.get() != generation) return finish(completion, cancellation());

        // Asked for only after the old sources have stopped, so that none of them writes into the
        // ring after the reset request.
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
        // Set before start(), because the completion may run at once and clears it again. While
        // the start is under way, this slot is how a newer operation finds the source and stops
        // it.
        manager->pendingSource_ = source;
        source->start([weak, descriptor, source, generation, completion](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self) {
                // With the manager gone, this callback still holds the source and has to stop it
                // itself; otherwise a capture that did start would be left running.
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
        // The source's own state is shown, as it was left by the failed start. selectedSourceID_
        // is already empty from the stop, while the stored last source keeps its earlier value.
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
    // Stored only after a successful start, so a source that fails does not replace the last one
    // that worked.
    defaults_.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, descriptor.id);
    if (auto format = state.runtimeFormat()) {
        // Only the microphone kind gets the microphone profile; other input devices are analysed
        // as direct, like system audio and radio. The choice changes the impact gate: at
        // sensitivity 1, evidences of 0.3 low and 0.5 broadband pass for a microphone (0.3 + 0.5 =
        // 0.8, at least 0.72) but fail for a direct signal, which needs 0.38 of low.
        analyzer_->configure(format->sampleRate, format->channelCount,
                             descriptor.kind == AudioSourceKind::microphone ? AudioInputAnalysisProfile::microphone
                                                                            : AudioInputAnalysisProfile::direct);
    }
    log_.info("Selected " + descriptor.displayName + " (" + describe(state) + ")");
    finish(completion, nullptr);
}

std::shared_ptr<AudioSource> AudioSourceManager::makeSource(const AudioSourceDescriptor& descriptor)
{
    // The installed factory is asked first and may decline with null. The radio has no fallback
    // after that, not even the environment's own maker.
    if (sourceFactory_) {
        if (auto source = sourceFactory_(descriptor, ingress_)) return source;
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
    // The raw pointer serves only for comparison. A shared pointer in the handler would make the
    // source own itself, and it would never be freed.
    const AudioSource* raw = source.get();
    source->setStateHandler([weak, raw](const AudioSourceState& state) {
        if (auto self = weak.lock()) (*self)->sourceStateChanged(raw, state);
    });
    return source;
}

void AudioSourceManager::sourceStateChanged(const AudioSource* source, const AudioSourceState& state)
{
    // A pending source reports its failure through the start completion, and one already moved to
    // the stop queue no longer matches here. The failed source stays in activeSource_, so the next
    // stop still releases it.
    if (activeSource_.get() != source || !state.is(AudioSourceState::Case::failed)) return;
    log_.error("The audio source stopped: " + describe(state));
    sourceState_.set(state);
}

void AudioSourceManager::applyCalibratedGain(const AudioSourceDescriptor& descriptor)
{
    tuning_->applyCalibratedGain(preferenceStore_.calibratedGain(descriptor.id));
}

void AudioSourceManager::stop(Done done)
{
    referenceCalibration_->clear();
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);
    auto weak = weakSelf();
    stopCurrentSources([weak, generation, done = std::move(done)] {
        // If a newer operation has begun, its state must not be overwritten with "stopped". The
        // callback below runs in either case.
        if (auto self = weak.lock(); self && (*self)->selectionGeneration_.get() == generation) {
            (*self)->analyzer_->requestReset();
            (*self)->sourceState_.set(AudioSourceState::stopped());
        }
        finish(done);
    });
}

void AudioSourceManager::prepare(Done done)
{
    // Refreshed first, because the stored source is looked up in this list further down.
    refreshSources();
    analyzer_->start();
    restorationError_.set(std::nullopt);
    if (!restoresSourceOnPrepare_ || !lastSelectedSourceID()) return finish(done);

    auto descriptor = preferenceStore_.lastSelectedSource(sources_.get());
    // A source was stored but is not in the list, as with an unplugged device. Nothing is
    // selected, and the stored id is not changed here.
    if (!descriptor) {
        const std::string text = localized("The last audio source is not currently available.");
        sourceState_.set(AudioSourceState::unavailable(text));
        restorationError_.set(text);
        return finish(done);
    }
    reconnect(*descriptor, std::move(done));
}

void AudioSourceManager::reconnect(const AudioSourceDescriptor& descriptor, Done done)
{
    // The name is copied because the descriptor is only a reference and may be gone when the start
    // completes. Completion carries no error, so a caller learns of a failed reconnect from
    // restorationError_.
    selectSource(descriptor, [weak = weakSelf(), name = descriptor.displayName, done = std::move(done)](std::exception_ptr e) {
        // A newer selection that took over is not a failure to reconnect.
        if (auto self = weak.lock(); self && e && !isCancellation(e)) {
            (*self)->restorationError_.set(localized("Couldn’t reconnect ") + name + ": " + describeError(e));
        }
        finish(done);
    });
}

void AudioSourceManager::releaseSources(Completion then)
{
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);
    // Unlike stop(), this leaves the analyser and the shown state alone and reports cancellation
    // if a newer operation took over. The selection is cleared at once, so a caller that means to
    // come back must read it beforehand.
    stopCurrentSources([weak = weakSelf(), generation, then = std::move(then)] {
        auto self = weak.lock();
        if (!self || (*self)->selectionGeneration_.get() != generation) return finish(then, cancellation());
        finish(then, nullptr);
    });
}

void AudioSourceManager::suspend(Done done)
{
    // The source to come back to is the reference run's own resume source, else the current
    // selection, else the stored id. It is read before the run is cleared below.
    std::optional<std::string> comeBackTo = referenceCalibration_->resumeSourceID();
    if (!comeBackTo) comeBackTo = selectedSourceID_.get();
    if (!comeBackTo) comeBackTo = lastSelectedSourceID();
    suspendedSourceID_.set(comeBackTo);

    referenceCalibration_->clear();
    const uint64_t generation = selectionGeneration_.get() + 1;
    selectionGeneration_.set(generation);
    delivery_->pause();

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
    // Devices may have come or gone since the suspend, so the list is renewed before the
    // remembered id is looked up in it.
    refreshSources();
    analyzer_->start();

    auto afterSelection = [weak = weakSelf(), done = std::move(done)] {
        if (auto self = weak.lock()) {
            auto* manager = *self;
            manager->suspendedSourceID_.set(std::nullopt);
            manager->delivery_->resume();
        }
        finish(done);
    };

    // With no remembered id, or one that is no longer listed, nothing is selected and only the
    // delivery is started again.
    const AudioSourceDescriptor* descriptor =
        suspendedSourceID_.get() ? source(*suspendedSourceID_.get()) : nullptr;
    if (!descriptor) return afterSelection();
    // selectSource() raises the generation once more. If suspend set 7, resume makes it 8 and this
    // call 9, so the suspend's late stop callback finds 9 and leaves the analyser running. The new
    // source still waits in the queue behind that stop.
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
            // Unlike the pause in suspend(), this also forgets the handler, so a later resume()
            // cannot restart the delivery by itself.
            manager->delivery_->end();
            manager->analyzer_->stop();
        }
        finish(done);
    });
}


// ---------------------------------------------------------------------------
// Calibrations and tuning that depend on the selection

void AudioSourceManager::startLiveCalibration(Done done)
{
    auto begin = [weak = weakSelf(), done = std::move(done)] {
        // The selection is checked when this runs, not when it is made, because ending a reference
        // run can take time. With nothing selected no measurement starts, but the callback still
        // runs.
        if (auto self = weak.lock(); self && (*self)->selectedSourceID_.get()) {
            (*self)->liveCalibration_.start((*self)->now());
        }
        finish(done);
    };
    // The delivery feeds the live calibration only while no reference run is active, so such a run
    // has to end first.
    if (referenceCalibration_->isRunning() || referenceCalibration_->isPaused()) {
        referenceCalibration_->stop(true, std::move(begin));
    } else {
        begin();
    }
}

std::string AudioSourceManager::calibrationInstruction() const
{
    // Stays empty when nothing is selected or the id is not in the list; the last text then
    // applies, as it does for a microphone or the radio.
    std::optional<AudioSourceKind> kind;
    if (const auto& id = selectedSourceID_.get()) {
        if (const auto* d = source(*id)) kind = d->kind;
    }
    if (kind == AudioSourceKind::systemAudio) {
        return localized("Play music in your usual app at your normal playback level.");
    }
    if (kind == AudioSourceKind::coreAudioDevice) {
        return localized("Set your interface or mixer to its normal level. Avoid clipping on its hardware meter.");
    }
    return localized("Place this device where you will use it, then play music at your usual room volume.");
}

void AudioSourceManager::updateAnalysisGain(double decibels)
{
    std::optional<std::string> sourceID = selectedSourceID_.get();
    // With nothing selected, the source that the reference run will come back to stands in, so the
    // gain is still passed on with an id.
    if (!sourceID) sourceID = referenceCalibration_->resumeSourceID();
    if (!tuning_->updateAnalysisGain(decibels, sourceID)) return;

    // Levels measured under the old gain no longer fit the new one, so a running measurement or a
    // finished suggestion starts over. A live calibration that is doing neither is not started.
    if (liveCalibration_.isMeasuring() || liveCalibration_.suggestedGain()) liveCalibration_.start(now());
    referenceCalibration_->resetReadings();
}

void AudioSourceManager::resetToDefaults()
{
    std::optional<std::string> sourceID;
    // An id counts only while its source is listed. A selected source that has vanished falls
    // through to the stored one, and if that is missing too the tuning is reset without an id.
    if (const auto& selected = selectedSourceID_.get(); selected && source(*selected)) {
        sourceID = selected;
    } else if (auto stored = lastSelectedSourceID(); stored && source(*stored)) {
        sourceID = stored;
    }
    tuning_->resetToDefaults(sourceID);
}

} // namespace velorama
