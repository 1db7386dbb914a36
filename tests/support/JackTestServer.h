#pragma once

// A private JACK server for one test: jackd (JACK 2) with the dummy driver
// (48 kHz, 1024-frame periods unless told), no real-time scheduling, under a name of the tests' own. It is tied to the
// test process (it gets SIGKILL should the process die) and
// $JACK_DEFAULT_SERVER names it for the object's lifetime, so every JACK
// client the test makes (RtMidi's included) talks to it and never to a
// desktop's server. Start-up waits at most 10 s; when jackd is missing or
// does not come up, isRunning() is false and error() says why (tests fail
// with it rather than pass). The destructor kills the server.
//
// JACK 2 names a client's socket after the client alone (/dev/shm/jack_<client>_<uid>_0),
// not after its server: two test programs whose clients share a name ("Probe",
// jack_wait's "wait", Velorama's own) on two private servers at once take each
// other's sockets, and one of the clients fails to open or loses messages. So
// at most one JackTestServer runs at a time on the machine: the constructor
// waits (bounded) for a lock that the destructor releases.

#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

namespace velorama::testing {

class JackTestServer {
public:
    // MIDI crosses JACK at period boundaries: a test that times messages
    // picks a period that its intervals are whole multiples of.
    explicit JackTestServer(int sampleRate = 48000, int period = 1024);
    ~JackTestServer();
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    bool isRunning() const { return running_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

private:
    int lock_ = -1;
    TempDir dir_;
    std::string name_;
    std::unique_ptr<ScopedEnv> serverName_;
    std::unique_ptr<ChildProcess> server_;
    std::string error_;
    bool running_ = false;
};

} // namespace velorama::testing
