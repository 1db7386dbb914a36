#include "support/JackTestServer.h"

#include <unistd.h>

#include <csignal>

#include <atomic>
#include <fstream>
#include <sstream>

namespace velorama::testing {

JackTestServer::JackTestServer(int sampleRate, int period)
{
    static std::atomic<int> counter{0};
    name_ = "velorama-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    serverName_ = std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER", name_);
    if (runCommand({"sh", "-c", "command -v jackd"}, 5.0).exitCode != 0) {
        error_ = "jackd is not installed (Debian package jackd2)";
        return;
    }
    const auto log = dir_ / "jackd.log";
    // setpriv gives the server a parent-death signal, so it cannot outlive a crashed test.
    // A long client timeout keeps JACK from dropping a client whose callback runs
    // slowly under a sanitizer.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "jackd", "-n", name_, "--no-realtime", "-t", "5000", "-d",
                                 "dummy", "-r", std::to_string(sampleRate), "-p", std::to_string(period)},
        std::vector<std::string>{"JACK_NO_AUDIO_RESERVATION=1"}, log);
    if (!server_->started()) {
        error_ = "jackd could not be started";
        return;
    }
    const auto wait = runCommand({"jack_wait", "-s", name_, "-w", "-t", "10"}, 12.0);
    running_ = wait.exitCode == 0 && server_->isRunning();
    if (!running_) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        error_ = "jackd did not come up: " + wait.output + " " + text.str();
    }
}

JackTestServer::~JackTestServer()
{
    if (server_) server_->kill(SIGTERM);
}

} // namespace velorama::testing
