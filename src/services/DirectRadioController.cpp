#include "services/DirectRadioController.h"

#include "platform/WhileAlive.h"

namespace velorama {

DirectRadioController::DirectRadioController(AudioSourceManager& sources, DirectPreferences& preferences,
                                             RadioCatalog& catalog)
    : station(preferences.value().station), sources_(sources), preferences_(preferences), catalog_(catalog)
{
}

void DirectRadioController::selectStation(std::optional<RadioStation> chosen)
{
    station.set(chosen);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.station = std::move(chosen); });
}

void DirectRadioController::play(std::optional<RadioStation> chosen)
{
    if (chosen) station.set(std::move(chosen));
    isPlaying_.set(false);
    // The stream that plays the station is not part of this build: nothing sounds.
}

void DirectRadioController::selectAudioSource(const AudioSourceDescriptor& descriptor, Done done)
{
    isPlaying_.set(false);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = descriptor.id; });
    sources_.selectSource(descriptor, whileAlive(lifetime_, [done = std::move(done)](std::exception_ptr) {
        if (done) done();
    }));
}

void DirectRadioController::stop(Done done)
{
    isPlaying_.set(false);
    const auto& selected = sources_.selectedSourceID();
    if (selected && *selected == DirectPreferenceDocument::radioSourceID) {
        sources_.stop(whileAlive(lifetime_, [done = std::move(done)] {
            if (done) done();
        }));
        return;
    }
    if (done) done();
}

void DirectRadioController::applyPlaybackOptions(Done done)
{
    // No radio stream exists in this build, so the options wait for the next one.
    playbackIssue.set(std::nullopt);
    if (done) done();
}

} // namespace velorama
