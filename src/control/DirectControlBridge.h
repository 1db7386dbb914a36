#pragma once

// The one object through which MIDI and OSC reach the show. It owns the MIDI
// service, the mapping engine and the OSC receiver, starts and stops them as
// the preferences say, reads their four streams on the main executor (newest
// 512 envelopes, the newest source list, every OSC command, the newest 8
// listener states) and turns what arrives into actions on the session, the
// coordinator and the performance clock. Energy (the session's scene motion)
// is what the intensity controls drive; the session's own intensity field is
// never written here.
//
// Main thread only. The coordinator and the preferences must outlive the
// bridge. Every stream handler and timer holds the bridge weakly; a cancelled
// MIDI task and an OSC task of an earlier start do nothing. Observed fields
// notify only on a real change. The main executor's clock times the
// last-input label (at most one every 0.1 s) and the 0.2 s that merge live
// parameter changes into one "Adjust Visual" undo step; clock commands carry
// monotonicNow().

#include "control/ControlBridgeCoordinator.h"
#include "control/MIDIMappingEngine.h"
#include "control/MIDIService.h"
#include "control/OSCReceiver.h"
#include "control/OSCSelfTest.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "preferences/DirectPreferences.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class DirectControlBridge final {
public:
    using Done = std::function<void()>;
    using SourceList = std::vector<MIDISourceDescriptor>;

    static constexpr double labelInterval = 0.1;
    static constexpr double parameterEditMergeSeconds = 0.2;
    static constexpr const char* parameterEditName = "Adjust Visual";

    // Opens nothing. Soft-takeover buttons act on press and release edges.
    DirectControlBridge(ControlBridgeCoordinator& coordinator, DirectPreferences& preferences,
                        MIDIBackend midiBackend = MIDIBackend::automatic);
    ~DirectControlBridge();
    DirectControlBridge(const DirectControlBridge&) = delete;
    DirectControlBridge& operator=(const DirectControlBridge&) = delete;

    // --- Observed state -----------------------------------------------------------
    Observable<SourceList> sources;
    // Localized description of the last MIDI start failure.
    Observable<std::optional<std::string>> midiIssue;
    Observable<bool> midiStarting{false};
    Observable<OSCListenerState> oscState{OSCListenerState::stopped()};
    // "<source> · <message>" of the last MIDI message labelled.
    Observable<std::optional<std::string>> lastInput;
    // Seconds since 1970 when `lastInput` was last published.
    Observable<std::optional<double>> lastMIDIInputAt;
    Observable<int64_t> receivedOSCCount{0};
    // The source of the message that made the current learn candidate.
    Observable<std::optional<std::string>> learnedSourceID;

    void setSources(SourceList value) { sources.set(std::move(value)); }
    void setMIDIIssue(std::optional<std::string> value) { midiIssue.set(std::move(value)); }
    void setMIDIStarting(bool value) { midiStarting.set(value); }
    void setOSCState(OSCListenerState value) { oscState.set(std::move(value)); }
    void setLastInput(std::optional<std::string> value) { lastInput.set(std::move(value)); }
    void setLastMIDIInputAt(std::optional<double> value) { lastMIDIInputAt.set(value); }
    void setReceivedOSCCount(int64_t value) { receivedOSCCount.set(value); }
    void setLearnedSourceID(std::optional<std::string> value) { learnedSourceID.set(std::move(value)); }

    // The preferences the bridge takes its MIDI and OSC settings from.
    DirectPreferences& preferences() { return preferences_; }
    MIDIMappingEngine& mappings() { return mappings_; }
    const MIDIMappingEngine& mappings() const { return mappings_; }
    MIDIService& midi() { return midi_; }
    OSCReceiver& osc() { return osc_; }

    // Cancels the OSC self-test still under way; empty while none is.
    std::function<void()> testConnection;

    // --- Lifecycle ------------------------------------------------------------------
    // Loads the controller profile (a store that cannot be made leaves the
    // engine's defaults), lists the MIDI sources, then starts MIDI and OSC as
    // the preferences enable them; `done` runs on the main executor after.
    void start(Done done = {});
    // Restarts MIDI input for the preferred source; a failure lands in `midiIssue`.
    void startMIDI();
    // Stops MIDI input, ends learning, re-arms soft takeover and forgets the last input.
    void stopMIDI();
    // Stores and saves the switch, then starts or stops MIDI.
    void setMIDIEnabled(bool enabled);
    // Stores and saves the source (none: every source), forgets the last input
    // and any learning, re-arms soft takeover and reconnects; MIDI keeps running.
    void selectMIDISource(std::optional<std::string> sourceID);
    // Restarts the listener on the preferred port and scope; a failure to
    // start becomes a failed `oscState`.
    void startOSC();
    void stopOSC();
    void setOSCEnabled(bool enabled);

    // --- Actions ----------------------------------------------------------------------
    // Ignores a non-finite value; otherwise the session's scene motion becomes
    // it, clamped to 0…1. A value that did not come from MIDI re-arms soft
    // takeover, so a fader has to meet it before it moves it.
    void setIntensity(double value, bool fromMIDI);
    // Turns the learn candidate into a mapping from its source and saves the profile.
    void commitLearnedMapping();
    // A live edit of the active world's parameter, merged with the changes
    // that follow within 0.2 s into one undo step. A non-finite value or an
    // identifier the world does not have does nothing at all.
    void applyVisualParameter(const std::string& parameterID, float value);
    // Commits a parameter edit still open.
    void finishParameterEdit();

    void handleMIDIEnvelope(const MIDIInputEnvelope& envelope);
    void handleOSCCommand(const OSCCommand& command);
    // While the listener is ready: sends "/velorama/next" to 127.0.0.1 on the
    // preferred port from a worker, after cancelling the earlier test.
    void sendOSCTestMessage();

    uint64_t oscGeneration() const { return oscGeneration_; }
    bool isParameterTransactionOpen() const { return parameterTransactionOpen_; }

private:
    // A running consumer of one stream: cancelling drops its stream and
    // expires its token, so nothing of it runs afterwards.
    template <class T> struct StreamTask {
        SubscriberStream<T> stream;
        std::shared_ptr<int> token;
        void cancel()
        {
            stream.cancel();
            token.reset();
        }
        bool isActive() const { return token != nullptr; }
    };

    MainExecutor& executor();
    void continueStart(SourceList available, Done done);
    void beginMIDIInput(std::weak_ptr<int> task, std::optional<MIDIServiceError> error);
    void receiveSourceList(const SourceList& list);
    void publishLabel(const MIDIInputEnvelope& envelope);
    void applyAction(const MIDIControlAction& action);
    void selectBank(const std::string& name);
    void savePreferences(const std::function<void(DirectPreferenceDocument&)>& change);

    ControlBridgeCoordinator& coordinator_;
    DirectPreferences& preferences_;
    MIDIBackend midiBackend_;
    MIDIMappingEngine mappings_;
    MIDIService midi_;
    OSCReceiver osc_;
    OSCSelfTest selfTest_;

    StreamTask<MIDIInputEnvelope> midiTask_;
    StreamTask<SourceList> sourceTask_;
    StreamTask<OSCCommand> oscTask_;
    StreamTask<OSCListenerState> oscStateTask_;
    uint64_t oscGeneration_ = 0;
    TaskHandle parameterEditTask_;
    bool parameterTransactionOpen_ = false;
    // Executor-clock seconds of the last label.
    double lastInputPublication_ = 0.0;
    std::vector<MIDIControlAction> actions_;   // reused for every envelope
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
