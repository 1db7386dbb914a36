#pragma once

// A controller as it appears on JACK: a client of its own with one MIDI
// output port ("client:port"). send() queues a message from any thread; the
// client's process callback hands queued messages on at the next period. Unlike a library's virtual output, teardown stops the process
// callback before anything it reads is freed, so a probe can go away (a
// controller unplugged) while the server runs on. A probe that cannot open
// its client says why in error().

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <mutex>
#include <string>
#include <vector>

namespace velorama::testing {

class JackMidiProbe {
public:
    JackMidiProbe(const std::string& client, const std::string& port);
    ~JackMidiProbe();
    JackMidiProbe(const JackMidiProbe&) = delete;
    JackMidiProbe& operator=(const JackMidiProbe&) = delete;

    bool isOpen() const { return client_ != nullptr && port_ != nullptr; }
    const std::string& error() const { return error_; }

    // False when the message is empty, too long or the queue is full.
    bool send(const std::vector<unsigned char>& bytes);

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* queue_ = nullptr;
    std::mutex sending_;
    std::string error_;
};

} // namespace velorama::testing
