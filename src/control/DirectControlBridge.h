#pragma once

// Where MIDI and OSC input becomes actions on the show. It owns the mapping
// engine, keeps the MIDI source choice in the preferences document and
// carries the performer's Energy to the session with soft takeover. MIDI and
// OSC transport arrive with their own services; until then `start` loads and
// starts nothing, and the stop operations clear what state there is.
//
// Main thread only. The session and the preferences must outlive the bridge.

#include "preferences/DirectPreferences.h"
#include "control/MIDIMappingEngine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velorama {

class PerformanceSession;

class DirectControlBridge final {
public:
    using Done = std::function<void()>;

    DirectControlBridge(PerformanceSession& session, DirectPreferences& preferences);
    DirectControlBridge(const DirectControlBridge&) = delete;
    DirectControlBridge& operator=(const DirectControlBridge&) = delete;

    // Loads the controller profile and starts MIDI and OSC as the preferences
    // say; `done` runs once that is over.
    void start(Done done = {});
    // Ignores a non-finite value; otherwise clamps to 0…1 and makes it the
    // session's scene motion. A value that did not come from MIDI re-arms soft
    // takeover from scratch, so a fader has to meet it before it moves it.
    void setIntensity(double value, bool fromMIDI);
    // Stores the source (or none) in the preferences, clears the last input and
    // the learn state, re-arms soft takeover and reconnects MIDI to the source.
    void selectMIDISource(std::optional<std::string> sourceID);
    // Ends a parameter edit that is under way.
    void finishParameterEdit();
    void stopMIDI();
    void stopOSC();

    MIDIMappingEngine& mappings() { return mappings_; }
    const MIDIMappingEngine& mappings() const { return mappings_; }
    // Cancels the OSC self-test connection; none while no self-test runs.
    std::function<void()> testConnection;

    // The Energy value soft takeover holds on to; none once re-armed.
    const std::optional<double>& takeoverValue() const { return takeoverValue_; }
    uint64_t oscGeneration() const { return oscGeneration_; }

private:
    PerformanceSession& session_;
    DirectPreferences& preferences_;
    MIDIMappingEngine mappings_;
    std::optional<double> takeoverValue_;
    std::optional<std::string> lastInput_;
    bool isLearning_ = false;
    uint64_t oscGeneration_ = 0;
};

} // namespace velorama
