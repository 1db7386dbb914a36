#pragma once

#include "support/TempDir.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

// A program started in the background; killed (and reaped) when the object goes.
class ChildProcess {
public:
    // Starts argv[0] from PATH with the current environment plus `extraEnv`
    // ("NAME=value"); standard output and error go to `logFile` when given.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                 const std::filesystem::path& logFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits at most `timeoutSeconds`; the exit code, or -1 when it still runs or died of a signal.
    int wait(double timeoutSeconds);
    bool isRunning();
    // Sends `signal` and reaps the process (SIGKILL after 3 s if it ignores the signal).
    void kill(int signal);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct CommandResult {
    int exitCode = -1;   // -1 when it timed out or could not start
    std::string output;  // standard output and error
};

// Runs a command line tool to its end, at most `timeoutSeconds`.
CommandResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds = 10.0);

// A private PulseAudio server for one test: its own XDG_RUNTIME_DIR and HOME in a
// TempDir, anonymous access on its own socket, and $PULSE_SERVER pointing at it
// for the test's lifetime, so our clients, pactl and paplay all talk to it and
// never to a desktop's server. It offers
//   "vnull"      the default output (sink); system audio is its monitor,
//   "vmicsink"   an output whose monitor is remapped into
//   "vmic"       the default input, standing in for a microphone.
// The server is killed when the object goes. Start-up waits at most 10 s; when
// the server cannot start, isRunning() is false and error() says why (tests
// fail with it rather than pass).
class PulseTestServer {
public:
    static constexpr const char* kSpeakers = "vnull";
    static constexpr const char* kMicrophoneSink = "vmicsink";
    static constexpr const char* kMicrophone = "vmic";

    PulseTestServer();
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool isRunning() const { return running_; }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // pactl against this server; the output, or a failure of the calling test.
    CommandResult pactl(const std::vector<std::string>& args, double timeoutSeconds = 10.0) const;
    // Names in the second column of `pactl list short <what>` (sinks, sources, source-outputs…)
    std::vector<std::string> listShort(const std::string& what) const;
    // Count of recording or playback streams whose application is Velorama.
    int streamsOfApplication(const std::string& what, const std::string& application = "Velorama") const;

    // Plays a file into a sink with paplay, in the background.
    std::unique_ptr<ChildProcess> play(const std::filesystem::path& file, const std::string& sink) const;

    // A WAV tone made with sox: 48 kHz stereo float, `amplitude` peak (0–1).
    std::filesystem::path makeTone(double frequency, double seconds, double amplitude, const std::string& name) const;

    // Kills the server at once (SIGKILL), as a crash would.
    void crash();
    // The server's process, for tests that freeze it (SIGSTOP) and let it go on; -1 when none.
    pid_t pid() const { return server_ ? server_->pid() : -1; }

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> pulseServer_;
    std::unique_ptr<ChildProcess> server_;
    std::string address_;
    std::string error_;
    bool running_ = false;
};

} // namespace velorama::testing
