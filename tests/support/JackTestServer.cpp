#include "support/JackTestServer.h"

#include "support/SanitizerSlowdown.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <thread>

namespace velorama::testing {

namespace {

// Every JACK test of a run lasts a few seconds; the wait covers all of them
// queued ahead of this one.
constexpr double kLockWaitSeconds = 90.0;

// The lock file lies beside the sockets it guards. Closed on exec, so jackd
// never holds it after this process is gone.
int takeMachineLock(std::string& error)
{
    const std::string path = "/dev/shm/velorama-jack-tests-" + std::to_string(getuid()) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "the JACK test lock " + path + " could not be opened";
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(kLockWaitSeconds * kSanitizerSlowdown));
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > end) {
            close(fd);
            error = "another test's JACK server held " + path + " for too long";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

} // namespace

JackTestServer::JackTestServer(int sampleRate, int period)
{
    // One name for every test server: JACK keeps a machine-wide table of at
    // most eight servers and frees a killed server's entry only when a server
    // of the same name starts again.
    name_ = "velorama-test-" + std::to_string(getuid());
    serverName_ = std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER", name_);
    lock_ = takeMachineLock(error_);
    if (lock_ < 0) return;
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
    if (lock_ >= 0) close(lock_);
}

} // namespace velorama::testing
