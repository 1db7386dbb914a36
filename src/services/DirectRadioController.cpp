/*
 * Runs radio playback as a chain of steps on the main thread. `play` posts `runPlayback`, which
 * loads a list when no station is chosen; `startCurrentStation` has the manager select the radio
 * source, and `finishStart` either commits it or moves to another candidate. After that, updates
 * from the engine drive the state through `handlePlaybackUpdate`. `generation_` changes with each
 * user action that starts, stops or switches playback and `playbackTask_` identifies the running
 * chain, so late answers can be told apart and ignored.
 */
#include "services/DirectRadioController.h"

#include "audio/AudioSourceFailure.h"
#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"
#include "platform/WhileAlive.h"
#include "radio/RadioAudioSource.h"
#include "radio/RadioOutputDevice.h"

#include <algorithm>
#include <cstdlib>

namespace velorama {

namespace {

// An exception_ptr can be examined only by rethrowing it. The pointer must not be null, which the
// callers check first.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Needs a non-null error, like `isCancellation`. The fallback text serves exceptions not derived
// from std::exception.
std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("The radio stream failed.");
    }
}

// The region of the user's locale ("en_GB.UTF-8" → "GB"), when it names one.
std::optional<std::string> localeRegion()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides alone: with LC_ALL as "C" and LANG
        // as "de_DE" the result is no region.
        if (!value || !*value) continue;
        std::string locale(value);
        // Cuts the encoding and the modifier, so "de_DE@euro" becomes "de_DE"; without either,
        // npos keeps the whole text.
        locale = locale.substr(0, locale.find_first_of(".@"));
        const size_t underscore = locale.find('_');
        if (underscore == std::string::npos) return std::nullopt;
        return locale.substr(underscore + 1);
    }
    return std::nullopt;
}

const std::string& radioID()
{
    return AudioSourceDescriptor::directRadio().id;
}

} // namespace

DirectRadioController::SourceMaker DirectRadioController::makeDefaultSource(MainExecutor& executor)
{
    return [&executor](const RadioStation& station, const std::shared_ptr<AudioPCMIngress>& ingress,
                       const RadioPlaybackOptions& options, UpdateReceiver update) {
        return RadioAudioSource::make(executor, station, options, ingress, RadioHTTPStreamSettings{},
                                      std::move(update));
    };
}

DirectRadioController::DirectRadioController(AudioSourceManager& manager, DirectPreferences& preferences,
                                             RadioCatalog& catalog, MainExecutor& executor, SourceMaker makeSource)
    : station(preferences.value().station), manager_(manager), preferences_(preferences), catalog_(catalog),
      executor_(executor), makeSource_(std::move(makeSource))
{
    manager_.setRestoresSourceOnPrepare(false);
    manager_.setAdditionalSources({AudioSourceDescriptor::directRadio()});
    // The manager can hold this factory longer than the controller lives, so the token is tested
    // before `this` is used.
    manager_.setSourceFactory([this, alive = std::weak_ptr<int>(lifetime_)](
                                  const AudioSourceDescriptor& descriptor,
                                  const std::shared_ptr<AudioPCMIngress>& ingress) -> std::shared_ptr<AudioSource> {
        if (alive.expired()) return nullptr;
        return makeRadioSource(descriptor, ingress);
    });
}

DirectRadioController::~DirectRadioController() = default;

std::shared_ptr<AudioSource> DirectRadioController::makeRadioSource(const AudioSourceDescriptor& descriptor,
                                                                    const std::shared_ptr<AudioPCMIngress>& ingress)
{
    if (descriptor.id != radioID() || !station.get() || !makeSource_) return nullptr;
    const uint64_t generation = generation_;
    // Failover starts several sources within one generation; this second counter keeps updates of
    // a replaced source from being taken for the new one's.
    const uint64_t sourceGeneration = ++sourceGeneration_;
    // Copied out so that the receiver, called on the engine's thread, reaches the executor without
    // reading the controller.
    MainExecutor* executor = &executor_;
    UpdateReceiver receiver = [this, executor, alive = std::weak_ptr<int>(lifetime_), generation,
                               sourceGeneration](const RadioPlaybackUpdate& update) {
        // From the engine's thread: one main-thread task per update, in order.
        executor->post([this, alive, update, generation, sourceGeneration] {
            if (!alive.expired()) handlePlaybackUpdate(update, generation, sourceGeneration);
        });
    };
    // Kept so that `applyPlaybackOptions` can change the volume, delay or output of a source that
    // already exists.
    source_ = makeSource_(*station.get(), ingress, currentPlaybackOptions(), std::move(receiver));
    return source_;
}

RadioPlaybackOptions DirectRadioController::currentPlaybackOptions() const
{
    const auto& document = preferences_.value();
    // Muting passes volume 0 and leaves the stored volume as it was, so unmuting brings it back.
    return RadioPlaybackOptions{document.muted ? 0.0f : document.volume, document.radioDelayMilliseconds,
                                document.radioOutputUID};
}

void DirectRadioController::selectStation(std::optional<RadioStation> chosen)
{
    // Copies the station first, because the next statement moves it into the preferences. This
    // records the choice without starting playback.
    station.set(chosen);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.station = std::move(chosen); });
}

void DirectRadioController::play(std::optional<RadioStation> chosen)
{
    const uint64_t generation = ++generation_;
    cancelPlaybackTask();
    if (chosen) station.set(std::move(chosen));
    attempted_.clear();
    // Failover walks this copy, so a list loaded for another genre during playback does not change
    // the candidates.
    playbackCandidates_ = stations.get();
    state.set(State::connecting);
    playbackIssue.set(std::nullopt);
    title.set(std::nullopt);
    sourceIsCommitted_ = false;
    // Read after the cancel above, so the number belongs to the new chain. Posting lets `play`
    // return, with the state at connecting, before any start is tried.
    const uint64_t task = playbackTask_;
    executor_.post(whileAlive(lifetime_, [this, generation, task] { runPlayback(generation, task); }));
}

void DirectRadioController::runPlayback(uint64_t generation, uint64_t task)
{
    if (!isCurrentTask(task)) return;
    if (station.get()) return startCurrentStation(generation, task);
    load([this, task] { return !isCurrentTask(task); },
         [this, generation, task] {
             // `load` calls back even when it was cancelled, so both numbers are tested again
             // here.
             if (generation != generation_ || !isCurrentTask(task)) return;
             const auto& list = stations.get();
             // An empty list leaves no station, and `startCurrentStation` then gives up with the
             // directory's issue if there is one.
             station.set(list.empty() ? std::nullopt : std::optional<RadioStation>(list.front()));
             playbackCandidates_ = list;
             startCurrentStation(generation, task);
         });
}

void DirectRadioController::startCurrentStation(uint64_t generation, uint64_t task)
{
    const auto current = station.get();
    if (!current || generation != generation_ || !isCurrentTask(task)) return giveUp(generation);
    // Inserting fails for a station already tried in this play, which ends the chain. The size is
    // tested after the insertion, so with a limit of 3, for example, three stations may start and
    // the fourth is refused.
    if (!attempted_.insert(current->id).second || attempted_.size() > maxStationsPerPlay) return giveUp(generation);
    // Saved before the outcome is known, so a station that fails to start, or one reached by
    // failover, also becomes the stored choice.
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.station = current; });
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = radioID(); });
    sourceIsCommitted_ = false;
    title.set(std::nullopt);
    manager_.selectSource(AudioSourceDescriptor::directRadio(),
                          whileAlive(lifetime_, [this, generation, task](std::exception_ptr error) {
                              finishStart(generation, task, error);
                          }));
}

void DirectRadioController::finishStart(uint64_t generation, uint64_t task, std::exception_ptr error)
{
    if (!error) {
        // A start that succeeds after being superseded changes nothing here.
        if (generation == generation_ && isCurrentTask(task)) {
            sourceIsCommitted_ = true;
            state.set(State::playing);
            playbackIssue.set(std::nullopt);
        }
        return;
    }
    // Whoever cancelled the start or began a newer action has already set the state, so it is left
    // alone.
    if (isCancellation(error) || generation != generation_) return;
    const std::string message = describe(error);
    playbackIssue.set(message);
    // Another station would meet the same output fault: stop here, on this station.
    if (isRadioOutputFailure(message)) return giveUp(generation);
    // Each round adds a station to `attempted_`, so the retries end when the candidates or the
    // limit run out.
    if (preferences_.value().automaticRecovery) {
        if (auto candidate = failoverCandidate()) {
            station.set(std::move(candidate));
            state.set(State::recovering);
            return startCurrentStation(generation, task);
        }
    }
    giveUp(generation);
}

void DirectRadioController::giveUp(uint64_t generation)
{
    if (generation != generation_) return;
    state.set(State::failed);
    // Keeps the most specific message: the stream's own error if one is set, then the directory's,
    // then the general text.
    if (!playbackIssue.get())
        playbackIssue.set(directoryIssue.get() ? directoryIssue.get()
                                               : localized("No station is available. Choose another genre or add a "
                                                           "stream."));
}

std::optional<RadioStation> DirectRadioController::failoverCandidate() const
{
    // Takes list order, not the order after the failed station: with A, B, C and B tried first, A
    // comes next, then C.
    for (const auto& candidate : playbackCandidates_)
        if (!attempted_.count(candidate.id)) return candidate;
    return std::nullopt;
}

void DirectRadioController::handlePlaybackUpdate(const RadioPlaybackUpdate& update, uint64_t generation,
                                                 uint64_t sourceGeneration)
{
    if (generation != generation_ || sourceGeneration != sourceGeneration_) return;
    switch (update.kind) {
    case RadioPlaybackUpdate::Case::running:
        // Audio can run before the manager reports the start as complete; until `finishStart`
        // commits the source, that shows as buffering.
        state.set(sourceIsCommitted_ ? State::playing : State::buffering);
        return;
    case RadioPlaybackUpdate::Case::title:
        title.set(update.text);
        return;
    case RadioPlaybackUpdate::Case::buffering:
        state.set(State::buffering);
        return;
    case RadioPlaybackUpdate::Case::failed:
        break;
    }
    // A failure while the source still starts arrives as the start's own error.
    if (!sourceIsCommitted_) return;
    // Cleared first, so another failure from the same source stops at the check above and cannot
    // begin a second recovery.
    sourceIsCommitted_ = false;
    // The manager is told only while radio is its selected source; otherwise the failure would be
    // pinned on a different one.
    if (manager_.selectedSourceID() == radioID()) {
        manager_.setSourceState(AudioSourceState::failed(AudioSourceFailure::startFailed(update.text)));
        manager_.analyzer().requestReset();
    }
    playbackIssue.set(update.text);
    // Attempts are counted from the last `play`, including stations that played well for a while,
    // so one that drops out is not tried again until the next `play`.
    if (preferences_.value().automaticRecovery && !isRadioOutputFailure(update.text) &&
        attempted_.size() < maxStationsPerPlay) {
        if (auto candidate = failoverCandidate()) {
            station.set(std::move(candidate));
            state.set(State::recovering);
            cancelPlaybackTask();   // the previous chain has ended; this one replaces it
            const uint64_t task = playbackTask_;
            // The generation stays the same because this is still the play the user asked for;
            // only the chain is new.
            const uint64_t current = generation_;
            executor_.post(whileAlive(lifetime_, [this, current, task] { startCurrentStation(current, task); }));
            return;
        }
    }
    state.set(State::failed);
}

void DirectRadioController::stop(Done done)
{
    ++generation_;
    cancelPlaybackTask();
    state.set(State::stopped);
    title.set(std::nullopt);
    sourceIsCommitted_ = false;
    // Noted before the reset, since a source may have been made while the manager does not yet
    // report radio as selected. In that case the manager must be stopped too.
    const bool held = source_ != nullptr;
    source_.reset();
    if (manager_.selectedSourceID() == radioID() || held) {
        manager_.stop(whileAlive(lifetime_, [done = std::move(done)] {
            if (done) done();
        }));
        return;
    }
    if (done) done();
}

void DirectRadioController::selectAudioSource(const AudioSourceDescriptor& descriptor, Done done)
{
    const uint64_t generation = ++generation_;
    cancelPlaybackTask();
    state.set(State::stopped);
    title.set(std::nullopt);
    source_.reset();
    sourceIsCommitted_ = false;
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = descriptor.id; });
    manager_.selectSource(descriptor,
                          whileAlive(lifetime_, [this, generation, done = std::move(done)](std::exception_ptr error) {
                              // A newer action owns the issue text by now, so an old answer leaves
                              // it alone, yet `done` below still runs.
                              if (generation == generation_) {
                                  if (!error)
                                      playbackIssue.set(std::nullopt);
                                  else if (!isCancellation(error))
                                      playbackIssue.set(describe(error));
                              }
                              if (done) done();
                          }));
}

void DirectRadioController::selectRadioSource(Done done)
{
    // Makes radio the chosen source without starting it: the manager is stopped, and sound begins
    // with the next `play`.
    ++generation_;
    cancelPlaybackTask();
    state.set(State::stopped);
    title.set(std::nullopt);
    source_.reset();
    sourceIsCommitted_ = false;
    playbackIssue.set(std::nullopt);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = radioID(); });
    manager_.stop(whileAlive(lifetime_, [done = std::move(done)] {
        if (done) done();
    }));
}

void DirectRadioController::applyPlaybackOptions(Done done)
{
    // Read without being advanced, since a change of volume or delay must not invalidate the
    // playback under way.
    const uint64_t generation = generation_;
    // With no source there is nothing to change; the next one made reads the preferences for
    // itself.
    if (!source_) {
        playbackIssue.set(std::nullopt);
        if (done) done();
        return;
    }
    source_->applyOptions(currentPlaybackOptions(),
                          whileAlive(lifetime_, [this, generation, done = std::move(done)](std::exception_ptr error) {
                              if (generation == generation_)
                                  playbackIssue.set(error ? std::optional<std::string>(describe(error)) : std::nullopt);
                              if (done) done();
                          }));
}

void DirectRadioController::loadStations(Done done)
{
    // An empty function stands for a load that is never cancelled; `load` tests for it before
    // calling, because calling an empty std::function throws.
    load({}, std::move(done));
}

void DirectRadioController::load(std::function<bool()> isCancelled, Done done)
{
    const RadioGenre genre = preferences_.value().genre;
    isLoading.set(true);
    directoryIssue.set(std::nullopt);
    auto cancelled = std::make_shared<std::function<bool()>>(std::move(isCancelled));
    catalog_.stations(
        genre, localeRegion(), executor_,
        whileAlive(lifetime_,
                   [this, genre, cancelled, done = std::move(done)](RadioCatalog::Answer answer) {
                       // An answer counts only for the genre still chosen. If jazz is loading and
                       // the user changes to rock, the jazz answer neither fills the list nor
                       // clears the loading mark below.
                       const bool current = !(*cancelled && (*cancelled)()) && preferences_.value().genre == genre;
                       if (current) {
                           if (!answer.failure) {
                               stations.set(answer.value.stations);
                               usingCachedDirectory.set(answer.value.fromCache);
                           } else if (!isCancellation(answer.failure)) {
                               stations.set({});
                               directoryIssue.set(describe(answer.failure));
                           }
                       }
                       if (preferences_.value().genre == genre) isLoading.set(false);
                       if (done) done();
                   }));
}

void DirectRadioController::toggleFavorite(const RadioStation& chosen)
{
    preferences_.updateValue([&](DirectPreferenceDocument& document) {
        auto& favorites = document.favorites;
        // Matching by id alone removes a favorite even if its other details have changed since it
        // was saved.
        const auto sameID = [&](const RadioStation& s) { return s.id == chosen.id; };
        if (std::any_of(favorites.begin(), favorites.end(), sameID))
            favorites.erase(std::remove_if(favorites.begin(), favorites.end(), sameID), favorites.end());
        else
            favorites.push_back(chosen);
    });
}

std::string DirectRadioController::label(State state)
{
    // Without a default case, compilers can warn when a new state lacks a label; the return after
    // the switch covers values outside the enumeration.
    switch (state) {
    case State::stopped: return localized("Stopped");
    case State::connecting: return localized("Connecting…");
    case State::buffering: return localized("Buffering…");
    case State::playing: return localized("Playing live");
    case State::recovering: return localized("Trying another station…");
    case State::failed: return localized("Connection failed");
    }
    return localized("Stopped");
}

std::string DirectRadioController::statusLabel() const
{
    return label(state.get());
}

} // namespace velorama
