#pragma once

// The radio's one point of control for the interface and the workspace: the
// station list of the chosen genre, the current station, the playback state
// with its messages and the stream title. It turns the user's actions (choose
// a station, play, stop, choose another music source, change volume, delay
// or output, mark favourites) into work on the audio source manager, where
// the radio is one more music source ("direct-radio") made by this
// controller's factory, and into changes of the preferences document. A
// station that fails is replaced by the next untried one of the genre, at
// most eight stations per `play`.
//
// Main thread only. The manager, the preferences, the catalogue and the
// executor must outlive the controller; completions and the sources' update
// callbacks hold it weakly. Every command raises `generation`; work begun
// under an older one changes nothing.

#include "audio/AudioSourceManager.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "preferences/DirectPreferences.h"
#include "radio/RadioCatalog.h"
#include "radio/RadioPlaybackOptions.h"
#include "radio/RadioPlaybackSource.h"
#include "radio/RadioPlaybackUpdate.h"
#include "radio/RadioStation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velorama {

class DirectRadioController final {
public:
    enum class State { stopped, connecting, buffering, playing, recovering, failed };
    using Done = std::function<void()>;
    // Callable from any thread.
    using UpdateReceiver = std::function<void(const RadioPlaybackUpdate&)>;
    using SourceMaker = std::function<std::shared_ptr<RadioPlaybackSource>(
        const RadioStation&, const std::shared_ptr<AudioPCMIngress>&, const RadioPlaybackOptions&, UpdateReceiver)>;

    static constexpr size_t maxStationsPerPlay = 8;

    // Radio audio sources with their own playback engines, reading streams
    // with no cache, cookies or credentials.
    static SourceMaker makeDefaultSource(MainExecutor& executor);

    // Takes the station saved in the preferences document and installs the
    // radio on the manager (its descriptor, its factory, no restoring of the
    // last source on prepare). Plays nothing.
    DirectRadioController(AudioSourceManager& manager, DirectPreferences& preferences, RadioCatalog& catalog,
                          MainExecutor& executor, SourceMaker makeSource);
    ~DirectRadioController();
    DirectRadioController(const DirectRadioController&) = delete;
    DirectRadioController& operator=(const DirectRadioController&) = delete;

    // Observed.
    Observable<State> state{State::stopped};
    Observable<std::vector<RadioStation>> stations;
    Observable<std::optional<std::string>> directoryIssue;
    Observable<std::optional<std::string>> playbackIssue;
    Observable<std::optional<std::string>> title;
    Observable<bool> isLoading{false};
    Observable<bool> usingCachedDirectory{false};
    Observable<std::optional<RadioStation>> station;

    // Makes the station (or none) current and saves it; playback neither
    // starts nor stops.
    void selectStation(std::optional<RadioStation> station);
    // Plays the given station, else the current one, else the directory's
    // first. Returns at once.
    void play(std::optional<RadioStation> station = std::nullopt);
    // Stops radio playback; stops the manager when the radio is its source
    // (or one is still starting). `done` runs once that is over.
    void stop(Done done = {});
    // Leaves the radio for a capture source, saved as the preferred source.
    void selectAudioSource(const AudioSourceDescriptor& descriptor, Done done = {});
    // Makes the radio the preferred source without playing a station.
    void selectRadioSource(Done done = {});
    // Pushes the document's volume, mute, delay and output to the playing
    // source; with none there is nothing to fail, and `playbackIssue` clears.
    void applyPlaybackOptions(Done done = {});
    // Loads the station list of the document's genre.
    void loadStations(Done done = {});
    // Adds the station to the favourites, or removes every favourite with its id.
    void toggleFavorite(const RadioStation& station);

    std::string statusLabel() const;
    static std::string label(State state);
    RadioPlaybackOptions currentPlaybackOptions() const;
    RadioCatalog& catalog() { return catalog_; }

    // For tests: the source the manager runs or is starting, as made by the factory.
    const std::shared_ptr<RadioPlaybackSource>& source() const { return source_; }

private:
    std::shared_ptr<AudioSource> makeRadioSource(const AudioSourceDescriptor& descriptor,
                                                 const std::shared_ptr<AudioPCMIngress>& ingress);
    void runPlayback(uint64_t generation, uint64_t task);
    void startCurrentStation(uint64_t generation, uint64_t task);
    void finishStart(uint64_t generation, uint64_t task, std::exception_ptr error);
    void giveUp(uint64_t generation);
    std::optional<RadioStation> failoverCandidate() const;
    void handlePlaybackUpdate(const RadioPlaybackUpdate& update, uint64_t generation, uint64_t sourceGeneration);
    void load(std::function<bool()> isCancelled, Done done);
    void cancelPlaybackTask() { ++playbackTask_; }
    bool isCurrentTask(uint64_t task) const { return task == playbackTask_; }

    AudioSourceManager& manager_;
    DirectPreferences& preferences_;
    RadioCatalog& catalog_;
    MainExecutor& executor_;
    SourceMaker makeSource_;

    std::shared_ptr<RadioPlaybackSource> source_;
    uint64_t playbackTask_ = 0;      // the running playback chain; raised to cancel it
    uint64_t generation_ = 0;
    uint64_t sourceGeneration_ = 0;
    bool sourceIsCommitted_ = false;
    std::set<std::string> attempted_;
    std::vector<RadioStation> playbackCandidates_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
