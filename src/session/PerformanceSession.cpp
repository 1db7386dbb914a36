/*
 * Sets up a live show, takes it through its phases, pauses and resumes it, and publishes the
 * interface's copy of the state. Starting, stopping and pausing each hand the audio source manager
 * a completion that holds the session only weakly and still runs the caller's Done if the session
 * has gone. start() and stop() share lifecycleGeneration_, which lets a late start completion see
 * that it was overtaken. After construction, the phase and pause changes go through mutateState(),
 * so observers hear of them before the interface copy is refreshed.
 */
#include "session/PerformanceSession.h"

#include "model/performance/AutoStyle.h"

#include <algorithm>
#include <cmath>

namespace velorama {
namespace {

const VisualSystemID& calibrationWorld()
{
    static const VisualSystemID world("local.tolvik.velorama.visual.glacier-run");
    return world;
}

// Done defaults to empty, and calling an empty std::function throws, so completions go through
// this check.
void finish(const PerformanceSession::Done& done)
{
    if (done) done();
}

} // namespace

// Members are initialised in the order the class declares them, not the order listed here; clock_
// has to stay declared before state_ and the controllers built from it. self_ has a deleter that
// does nothing: it does not own the session and exists only to hand out weak pointers that expire
// with it.
PerformanceSession::PerformanceSession(PerformanceSessionServices services)
    : clock_(services.executor.clock()),
      executor_(services.executor),
      defaults_(services.defaults),
      liveSet_(services.liveSet),
      output_(services.output),
      state_(PerformanceSessionState::initial(clock_)),
      diagnostics_(services.traces ? *services.traces : TraceConfiguration::fromProcessEnvironment()),
      audioSourceManager_(services.standardDefaults, services.executor, std::move(services.audioEnvironment)),
      clockController_(clock_),
      musicalDynamicsController_(clock_),
      compositionController_(VisualDocument::makeGenerated(VisualSystemID::particleUniverse(), "Particle Universe")),
      self_(this, [](PerformanceSession*) {})
{
    lastModulationInstant_ = now();
    modulationOrigin_ = lastModulationInstant_;
    readSettings();
    state_.listeningMode = ListeningMode::homeListening;
    output_.attachSession(self_);
    resetMediaPlayback(compositionController_.document());
    state_.activeVisualSystemID = calibrationWorld();
    // Forced, because the throttle measures from 0 and could swallow this first publication on a
    // clock that has just started.
    publishInterface(true);
}

PerformanceSession::~PerformanceSession()
{
    // The delivery, the deadline task and pending completions hold the session
    // weakly: from here on they find nothing.
    self_.reset();
    audioSourceManager_.delivery().end();
}

void PerformanceSession::readSettings()
{
    // A missing key keeps the initial motion, whereas a stored value that is unreadable or not
    // finite becomes 0.5. Finite values are clamped, so 1.7 turns into 1.0.
    if (defaults_.contains(kSceneMotionKey)) {
        const auto stored = defaults_.doubleValue(kSceneMotionKey);
        state_.sceneMotion =
            stored && std::isfinite(*stored) ? float(std::clamp(*stored, 0.0, 1.0)) : 0.5f;
    }
    if (const auto style = defaults_.stringValue(kAutoStyleKey)) {
        // Any other stored word leaves the style as it was.
        if (*style == "immersive") state_.autoStyle = AutoStyle::immersive;
        if (*style == "fixedOrder") state_.autoStyle = AutoStyle::fixedOrder;
    }
    if (const auto interval = defaults_.doubleValue(kAutoChangeIntervalKey); interval && std::isfinite(*interval)) {
        // Clamping comes before the cast, since converting a double outside the integer's range is
        // undefined. 12 becomes 30, and 45.9 is cut to 45.
        autoChangeIntervalSeconds_.set(int64_t(std::clamp(*interval, double(kMinimumAutoChangeInterval),
                                                          double(kMaximumAutoChangeInterval))));
    }
}

void PerformanceSession::setState(PerformanceSessionState state)
{
    mutateState([&](PerformanceSessionState& s) { s = std::move(state); });
}

void PerformanceSession::logSemantic(std::string words)
{
    diagnostics_.logEvent(DiagnosticEvent::semanticEvent(std::move(words)));
}

void PerformanceSession::handOverState()
{
    if (realtimeStateSink) realtimeStateSink(state_);
}

// --- Phases ------------------------------------------------------------------

void PerformanceSession::start(Done done)
{
    // Only an idle session starts, though done runs either way. A failed session has to pass
    // through stop() to become idle again.
    if (!state_.phase.is(PerformanceSessionPhase::Case::idle)) return finish(done);
    const uint64_t generation = ++lifecycleGeneration_;
    mutateState([](PerformanceSessionState& s) { s.phase = PerformanceSessionPhase::preparing(); });
    diagnostics_.logEvent(DiagnosticEvent::preparing());
    output_.prepare();

    audioSourceManager_.prepare([weak = weakSelf(), generation, done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return finish(done);
        // A failed restore is only logged; the session still goes on to ready.
        if (const auto& error = self->audioSourceManager_.restorationError()) {
            self->diagnostics_.logEvent(DiagnosticEvent::failure("Audio restore: " + *error));
        }
        // A stop that overtook this start has already shut the audio down; the
        // handler would restart delivery on an idle session.
        if (self->lifecycleGeneration_ == generation) {
            self->audioSourceManager_.delivery().start([weak](const AudioFeaturesSnapshot& snapshot) {
                if (auto session = weak.lock()) session->handleAnalysisFrame(snapshot);
            });
        }
        // Both tests are needed: the generation reveals a stop(), while the phase reveals a
        // fail(), which leaves the generation unchanged.
        if (self->lifecycleGeneration_ == generation && self->state_.phase.is(PerformanceSessionPhase::Case::preparing)) {
            self->mutateState([](PerformanceSessionState& s) { s.phase = PerformanceSessionPhase::ready(); });
            self->publishInterface(true);
            self->diagnostics_.logEvent(DiagnosticEvent::ready());
        }
        finish(done);
    });
}

void PerformanceSession::beginPerformance()
{
    if (!state_.phase.is(PerformanceSessionPhase::Case::ready)) return;
    mutateState([](PerformanceSessionState& s) { s.phase = PerformanceSessionPhase::performing(); });
    rearmAutomaticChange();
    publishInterface(true);
    diagnostics_.logEvent(DiagnosticEvent::started());
}

void PerformanceSession::stop(Done done)
{
    if (state_.phase.is(PerformanceSessionPhase::Case::idle) || state_.phase.is(PerformanceSessionPhase::Case::stopping))
        return finish(done);
    // Raised before the shutdown begins, so a start() completion arriving from now on neither
    // starts delivery nor reports ready.
    ++lifecycleGeneration_;
    // Has to be read before the phase is overwritten on the next step.
    const bool wasPerforming = state_.phase.is(PerformanceSessionPhase::Case::performing);
    mutateState([](PerformanceSessionState& s) { s.phase = PerformanceSessionPhase::stopping(); });
    cancelAutomaticChange();
    if (wasPerforming) diagnostics_.logEvent(DiagnosticEvent::stopped());

    audioSourceManager_.shutDown([weak = weakSelf(), done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return finish(done);
        self->output_.stop();
        self->automationDirector_.reset();
        self->musicalHistoryAnalyzer_.reset();
        self->musicalDynamicsController_.reset();
        self->modulationEngine_.reset();
        self->pendingSemanticEvent_.reset();
        self->pendingLiveSetRetirement_.reset();
        if (self->queuedNextVisualID_.get()) self->clearQueuedNextVisual();
        // The performer's values outlive the stop: they become the whole modulation output, with
        // nothing modulated on top.
        const VisualParameterValues manual = self->manualVisualParameters_.get();
        // One change carries the silent audio, the cleared drives and the idle phase, so observers
        // are never shown an idle session with old levels. The director, history and dynamics were
        // reset first and are already clean when observers run.
        self->mutateState([&](PerformanceSessionState& s) {
            s.audio = AudioFeaturesSnapshot::silent();
            s.isSessionPaused = false;
            s.musicalDynamics = MusicalDynamicsSnapshot::zero();
            s.modulation = ModulationOutput{std::nullopt, manual, {}};
            s.phase = PerformanceSessionPhase::idle();
        });
        self->lastMusicalTraceBeat_.reset();
        self->lastMusicalTraceSection_.reset();
        self->lastAudioDiscontinuitySequence_ = 0;
        self->publishInterface(true);
        finish(done);
    });
}

// Changes only the phase and reports it; audio and output keep running until stop() is called.
void PerformanceSession::fail(const std::string& description)
{
    mutateState([&](PerformanceSessionState& s) { s.phase = PerformanceSessionPhase::failed(description); });
    diagnostics_.logEvent(DiagnosticEvent::failure(description));
    publishInterface(true);
}

// A pause and a resume both wait on the audio manager; run concurrently, a
// quick pause-then-resume could finish with the audio suspended while the
// session runs. Requests therefore run one at a time, and of those that
// waited meanwhile only the newest is carried out.
void PerformanceSession::setSessionPaused(bool paused, Done done)
{
    if (pauseRunning_) {
        // A newer request overwrites the waiting one, but every Done is kept. If resume and then
        // pause arrive while a pause is running, the resume is never carried out; the final pause
        // finds the session already paused, and both callers are completed.
        waitingPause_ = paused;
        waitingPauseDone_.push_back(std::move(done));
        return;
    }
    runPauseRequest(paused, std::move(done));
}

void PerformanceSession::finishPauseRequest(Done done)
{
    pauseRunning_ = false;
    finish(done);
    if (!waitingPause_) return;
    // The slot is emptied before the next request runs, because a request that changes nothing
    // comes straight back into this function and would otherwise find the same entry again.
    const bool next = *std::exchange(waitingPause_, std::nullopt);
    runPauseRequest(next, [waiters = std::exchange(waitingPauseDone_, {})] {
        for (const auto& w : waiters) finish(w);
    });
}

void PerformanceSession::runPauseRequest(bool paused, Done done)
{
    // Already in the wanted state: no log entry, no publication and no audio call, but done and
    // any waiting request are still served.
    if (paused == state_.isSessionPaused) return finishPauseRequest(std::move(done));
    pauseRunning_ = true;

    // Shared ending of both directions, run when the audio manager is done. finishPauseRequest()
    // comes last because it may launch the next request, which should find this one fully
    // reported.
    auto completed = [weak = weakSelf(), paused, done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return finish(done);
        self->logSemantic(paused ? "SESSION PAUSED" : "SESSION RESUMED");
        self->handOverState();
        self->publishInterface(true);
        self->finishPauseRequest(done);
    };

    if (paused) {
        // The time left must be saved before the deadline is cleared below: a deadline at 100 s
        // paused at 70 s leaves 30 s, and an overdue one leaves 0. A remainder already saved is
        // kept.
        if (!automaticPausedRemainingSeconds_.get() && automaticChangeDeadlineUptime_.get()) {
            automaticPausedRemainingSeconds_.set(std::max(0.0, *automaticChangeDeadlineUptime_.get() - now()));
        }
        automaticDeadlineTask_.cancel();
        automaticChangeDeadlineUptime_.set(std::nullopt);
        // Pausing also lifts a freeze, and resuming does not bring it back.
        mutateState([](PerformanceSessionState& s) {
            s.isFrozen = false;
            s.isSessionPaused = true;
        });
        if (!output_.isSessionPaused()) output_.pauseSession(now());
        audioSourceManager_.suspend(std::move(completed));
    } else {
        if (output_.isSessionPaused()) output_.resumeSession(now());
        mutateState([](PerformanceSessionState& s) { s.isSessionPaused = false; });
        // Continues with the seconds that were left rather than a full interval.
        if (const auto remainder = automaticPausedRemainingSeconds_.get()) scheduleAutomaticChange(*remainder);
        audioSourceManager_.resume(std::move(completed));
    }
}

// --- Publication and the queue -------------------------------------------------

void PerformanceSession::publishInterface(bool force)
{
    const double t = now();
    // A nanosecond of slack, so that exactly one interval later publishes.
    if (!force && t - lastInterfacePublishUptime_ < kPublishInterval - 1e-9) return;
    // Forced publications count too, so they also push back the next unforced one.
    lastInterfacePublishUptime_ = t;
    interfaceScratch_.assign(state_, automationDirector_.structure());
    interface_.update(interfaceScratch_);
}

void PerformanceSession::clearQueuedNextVisual()
{
    // The queued world is held twice, here for display and in the director as its override;
    // clearing one alone would leave the two disagreeing.
    queuedNextVisualID_.set(std::nullopt);
    automationDirector_.setNextVisualOverride(std::nullopt);
}

void PerformanceSession::revalidateQueuedNextVisual()
{
    const auto& queued = queuedNextVisualID_.get();
    if (!queued) return;
    const auto rotation = automaticRotation();
    // A queued world is worth keeping only while it is in the rotation and not already active.
    // queued refers to the stored value itself, so it must not be read after the clearing.
    if (*queued == state_.activeVisualSystemID || std::find(rotation.begin(), rotation.end(), *queued) == rotation.end())
        clearQueuedNextVisual();
}

} // namespace velorama
