#pragma once

// The radio's side of the music: its current station, kept in the preferences
// document, and the choice between the radio and a capture source as the
// preferred music source. Playing a station arrives with the radio's stream;
// until then `play` only takes the station and starts nothing.
//
// Main thread only. The audio source manager and the preferences must outlive
// the controller; completions it hands on hold it weakly.

#include "preferences/DirectPreferences.h"
#include "audio/AudioSourceManager.h"
#include "platform/Observable.h"
#include "radio/RadioCatalog.h"
#include "radio/RadioStation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class DirectRadioController final {
public:
    using Done = std::function<void()>;

    // Takes the station saved in the preferences document.
    DirectRadioController(AudioSourceManager& sources, DirectPreferences& preferences, RadioCatalog& catalog);
    DirectRadioController(const DirectRadioController&) = delete;
    DirectRadioController& operator=(const DirectRadioController&) = delete;

    // The radio's current station.
    Observable<std::optional<RadioStation>> station;
    // Why the last change of the playback options could not reach the stream.
    Observable<std::optional<std::string>> playbackIssue;
    // The radio is playing (or trying to) its station.
    bool isPlaying() const { return isPlaying_.get(); }
    [[nodiscard]] Subscription observeIsPlaying(std::function<void(const bool&)> fn)
    {
        return isPlaying_.observe(std::move(fn));
    }

    // Makes the station (or none) the radio's and saves it in the document;
    // playback neither starts nor stops.
    void selectStation(std::optional<RadioStation> station);
    // A given station becomes the radio's; then playback of the radio's
    // station starts anew.
    void play(std::optional<RadioStation> station = std::nullopt);
    // Stops radio playback, saves the descriptor's identifier as the preferred
    // source and selects that capture source; `done` runs once the selection
    // has finished or failed (the manager reports a failure itself).
    void selectAudioSource(const AudioSourceDescriptor& descriptor, Done done = {});
    // Stops radio playback and, when the radio is the selected source, the
    // audio source manager; `done` runs once that is over.
    void stop(Done done = {});

    RadioCatalog& catalog() { return catalog_; }

    // Hands the stored output and delay to the playing stream; with none
    // playing there is nothing to fail, and `playbackIssue` clears.
    void applyPlaybackOptions(Done done = {});

private:
    AudioSourceManager& sources_;
    DirectPreferences& preferences_;
    RadioCatalog& catalog_;
    Observable<bool> isPlaying_{false};
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
