#pragma once

// The program's only contact with the system's MIDI: lists the MIDI sources,
// connects every source or the one the user chose, decodes incoming MIDI 1.0
// messages into MIDIInputEvent values and hands them, tagged with their
// source's identifier, to any number of subscriber streams. Each (re)connect
// also publishes the source list to source-list subscribers. It knows nothing
// of mappings or actions.
//
// Backed by RtMidi: the ALSA sequencer, else JACK (RtMidi's own automatic
// choice gives up when ALSA cannot open, so each is tried explicitly). The
// client is "Velorama"; each connected source gets an input of its own with
// a port "Velorama Input", opened by port name, so every message knows its
// source: an RtMidiIn on ALSA, and on JACK a JackMidiInput, which never
// changes its ports while its client is active (RtMidi's JACK input does,
// and JACK 2 can crash on it). Timing messages are let through (RtMidi drops them by default,
// which would lose MIDI clock); SysEx and active sensing are not.
//
// Threads: client creation, connection changes and disposal run on the
// lifecycle queue ("local.velorama.midi-lifecycle"), which also polls the port
// list for hot-plug while running. RtMidi calls back on its own thread (for
// JACK the process thread): decode, filter by the selected source and
// broadcast only. Every shared item has its own mutex, never held across an
// RtMidi call, a yield or a finish.

#include "control/MIDISourceDescriptor.h"
#include "platform/SerialQueue.h"
#include "platform/StreamBroadcaster.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class RtMidiIn;

namespace velorama {

enum class MIDIBackend { automatic, alsa, jack };

struct MIDIServiceError {
    enum class Kind { creationFailed };
    Kind kind = Kind::creationFailed;
    std::string reason;   // the MIDI system's own words
    bool operator==(const MIDIServiceError&) const = default;
};

// "MIDI input is unavailable: <reason>".
std::string localizedDescription(const MIDIServiceError& error);

class MIDIService final {
public:
    using SourceList = std::vector<MIDISourceDescriptor>;
    using Completion = std::function<void(std::optional<MIDIServiceError>)>;

    explicit MIDIService(MIDIBackend backend = MIDIBackend::automatic, double pollIntervalSeconds = 0.5);
    ~MIDIService();   // stops
    MIDIService(const MIDIService&) = delete;
    MIDIService& operator=(const MIDIService&) = delete;

    // Creates the client and connects the sources on the lifecycle queue, then
    // runs `completion` there. Starting a running service does nothing more.
    void start(Completion completion);
    std::optional<MIDIServiceError> startAndWait();
    // Disposes everything on the lifecycle queue and waits for it (inline when
    // called from that queue), then finishes every subscriber stream.
    void stop();
    // Brings the connections in line with the selected source and republishes
    // the source list, asynchronously.
    void refreshConnections();

    SubscriberStream<MIDIInputEnvelope> envelopes(StreamBufferPolicy policy);
    SubscriberStream<SourceList> sourceLists(StreamBufferPolicy policy);

    // Only this source is connected and heard while set; every source when not.
    std::optional<std::string> selectedSourceID() const;
    void setSelectedSourceID(std::optional<std::string> id);

    bool isRunning() const;
    std::set<std::string> connectedSourceIDs() const;
    SerialQueue& lifecycleQueue() { return *lifecycle_; }

    // The sources present now; needs no running service.
    static SourceList availableSources(MIDIBackend backend = MIDIBackend::automatic);

    // One MIDI 1.0 message (as RtMidi delivers it) as an event; nothing for
    // what we do not use or a message shorter than its status needs.
    static std::optional<MIDIInputEvent> decodeMessage(const uint8_t* bytes, size_t length);
    // The decimal text of the signed 32-bit FNV-1a hash of "client:port"
    // without ALSA's trailing "N:M" address, "#n" appended for the n-th
    // repetition (n ≥ 2) in one listing.
    static std::string sourceIdentifier(std::string_view portName, int occurrence = 1);
    // The port name without ALSA's trailing " N:M".
    static std::string stableName(std::string_view portName);

    struct Core;
    struct Connection;

private:
    void createClientAndPort(const Completion& completion);
    void connectSources();
    void dispose();
    void pollPorts();
    void startPoller();
    void stopPoller();

    MIDIBackend backend_;
    double pollInterval_;
    std::shared_ptr<Core> core_;

    // Lifecycle queue only.
    std::unique_ptr<RtMidiIn> client_;
    std::map<std::string, std::unique_ptr<Connection>> connections_;   // by source id
    std::vector<std::string> lastListing_;

    mutable std::mutex connectedMutex_;
    std::set<std::string> connectedIDs_;
    bool running_ = false;

    std::mutex pollerMutex_;
    std::condition_variable pollerWake_;
    bool pollerStopping_ = false;
    std::thread poller_;

    // Last, so it is destroyed first: its queued work may still use the above.
    std::unique_ptr<SerialQueue> lifecycle_;
};

} // namespace velorama
