#pragma once

// One MIDI source heard through JACK: a JACK client of its own with one MIDI
// input port, connected to the source's output port. Every event that
// arrives is handed to the receiver on JACK's process thread, whole, as JACK
// delivered it.
//
// The port is registered before the client is activated and is never
// unregistered on its own: closing the client takes it away. JACK 2 walks a
// client's list of ports without a lock on the thread that brings it news of
// the graph (latency changes come with every port and connection made
// anywhere), so a port registered or unregistered while its client is
// active can pull the list from under that walk and crash the program.

#include <jack/jack.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velorama {

class JackMidiInput final {
public:
    using Receiver = std::function<void(const uint8_t* bytes, size_t length)>;

    // Opens a client named `clientName` (JACK numbers it when the name is
    // taken) with the input port `portName`, and connects `sourcePort`
    // ("client:port") to it. Nothing and the reason in `error` when any step
    // fails; the receiver is called from JACK's process thread until the
    // input is destroyed.
    static std::unique_ptr<JackMidiInput> open(const std::string& clientName, const std::string& portName,
                                               const std::string& sourcePort, Receiver receiver, std::string& error);

    // JACK reports from threads of its own, which it cancels at once as a
    // client closes; its default report goes through the C library's stderr,
    // and a cancel that lands there leaves the stream's lock held, so the
    // program hangs as it exits. From the first call on, JACK's messages go
    // to standard error by one write each, with no lock and no allocation.
    // Called before any JACK client of the process opens.
    static void routeJackMessages();

    // Closes the client: once this returns the receiver is not called again.
    ~JackMidiInput();
    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

private:
    explicit JackMidiInput(Receiver receiver);
    static int process(jack_nframes_t frames, void* self);

    Receiver receiver_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

} // namespace velorama
