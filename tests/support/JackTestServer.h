#pragma once

// A private JACK server for one test: jackd (JACK 2) with the dummy driver
// (48 kHz, 1024-frame periods unless told), no real-time scheduling, under a name of its own. It is tied to the
// test process (it gets SIGKILL should the process die) and
// $JACK_DEFAULT_SERVER names it for the object's lifetime, so every JACK
// client the test makes (RtMidi's included) talks to it and never to a
// desktop's server. Start-up waits at most 10 s; when jackd is missing or
// does not come up, isRunning() is false and error() says why (tests fail
// with it rather than pass). The destructor kills the server.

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
    TempDir dir_;
    std::string name_;
    std::unique_ptr<ScopedEnv> serverName_;
    std::unique_ptr<ChildProcess> server_;
    std::string error_;
    bool running_ = false;
};

} // namespace velorama::testing
