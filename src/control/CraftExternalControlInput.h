#pragma once

// A source of raw external controller values for Craft authoring, separate
// from the control bridge: its own MIDI service and OSC receiver, one feed
// for each, and two callbacks that receive (key, value) pairs. MIDI values
// go out under "<channel>:<controller>" (channel 1-based, as Craft mappings
// name it) with the controller value as 0…1; OSC values under their address.
//
// Main thread only. Destruction cancels both feeds, then stops the MIDI
// service, then the OSC receiver, then lets go of the callbacks.

#include "control/MIDIService.h"
#include "control/OSCReceiver.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <string>

namespace velorama {

class CraftExternalControlInput final {
public:
    using ValueCallback = std::function<void(const std::string& key, double value)>;

    explicit CraftExternalControlInput(MainExecutor& executor, MIDIBackend backend = MIDIBackend::automatic);
    ~CraftExternalControlInput();
    CraftExternalControlInput(const CraftExternalControlInput&) = delete;
    CraftExternalControlInput& operator=(const CraftExternalControlInput&) = delete;

    Observable<bool> midiEnabled{false};
    Observable<bool> oscEnabled{false};
    Observable<std::optional<std::string>> issue;

    ValueCallback onMIDI;
    ValueCallback onOSC;

    // Start or stop a feed; a failure to start goes to `issue`.
    void setMIDIEnabled(bool enabled);
    void setOSCEnabled(bool enabled, uint16_t port = 9000, bool localOnly = true);

    OSCReceiver& osc() { return osc_; }
    MIDIService& midi() { return midi_; }

private:
    MainExecutor& executor_;
    MIDIService midi_;
    OSCReceiver osc_;
    SubscriberStream<MIDIInputEnvelope> midiTask_;
    SubscriberStream<OSCAddressValue> oscTask_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
