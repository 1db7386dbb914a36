/*
 * Runs a private PulseAudio server and the command line tools that talk to it. ChildProcess starts
 * a program and tracks it until it is reaped; runCommand builds on it to collect a tool's output
 * through a scratch file. PulseTestServer sets PULSE_SERVER first, then spawns the server and
 * polls it with pactl until it answers. Its queries are pactl runs whose text is parsed, and they
 * inherit the server address through the environment.
 */
#include "support/PulseTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velorama::testing {

namespace fs = std::filesystem;

namespace {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Inherited entries that `extra` redefines are dropped, not just followed by the new ones, because
// a lookup in an environment with duplicate names usually finds the first.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) {
            if (x.substr(0, x.find('=')) == name) {
                replaced = true;
            }
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

} // namespace

// The pointer arrays borrow the strings of `argv` and `envStrings`, which must outlive the spawn
// call. A failed spawn leaves pid_ at -1, which is what started() tests.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           const fs::path& logFile)
{
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> envStrings = environmentWith(extraEnv);
    std::vector<char*> env;
    for (auto& e : envStrings) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = logFile.empty() ? std::string("/dev/null") : logFile.string();
    // The child performs these actions in order: standard output must be open on the log before
    // standard error is duplicated from it. Append mode keeps what earlier children wrote to the
    // same log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (started() && !reaped_) {
        kill(SIGTERM);
    }
}

int ChildProcess::wait(double timeoutSeconds)
{
    if (!started()) {
        return -1;
    }
    double deadline = secondsNow() + timeoutSeconds;
    while (!reaped_) {
        // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the deadline.
        // Once the child is reaped its pid may be reused by the system, so reaped_ stops later
        // calls from waiting on it or signalling it.
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            reaped_ = true;
            break;
        }
        if (secondsNow() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::isRunning()
{
    if (!started() || reaped_) {
        return false;
    }
    // With a zero timeout the loop still calls waitpid once before it checks the deadline, so this
    // polls without sleeping and reaps a child that has ended.
    wait(0);
    return !reaped_;
}

void ChildProcess::kill(int signal)
{
    if (!started() || reaped_) {
        return;
    }
    ::kill(pid_, signal);
    // wait() returns -1 both on a timeout and for a child that died of a signal; reaped_ tells the
    // two apart, so SIGKILL follows only when the child is still there.
    if (wait(3.0) == -1 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait(3.0);
    }
}

// The inner scope ends the child's life before its output is read, so a tool that timed out is
// killed first and what it had written by then is still returned.
CommandResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds)
{
    TempDir scratch;
    fs::path out = scratch / "output";
    CommandResult result;
    {
        ChildProcess child(argv, {}, out);
        if (!child.started()) {
            result.output = "could not start " + argv.front();
            return result;
        }
        result.exitCode = child.wait(timeoutSeconds);
        if (result.exitCode == -1) {
            child.kill(SIGKILL);
        }
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

PulseTestServer::PulseTestServer()
{
    fs::path runtime = dir_ / "run";
    fs::path home = dir_ / "home";
    fs::create_directories(runtime);
    fs::create_directories(home);
    chmod(runtime.c_str(), 0700);
    fs::path socket = runtime / "native";
    address_ = "unix:" + socket.string();
    // Set before anything talks to a server: libpulse, pactl and paplay all honour it,
    // and with a server named no client autospawns one of its own.
    pulseServer_ = std::make_unique<ScopedEnv>("PULSE_SERVER", address_);

    // The modules load in the order given: the remapped source takes the monitor of vmicsink as
    // its master, so that sink has to come before it.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=no", "-n", "--use-pid-file=no",
            "--disallow-exit", "--log-target=stderr",
            "--load=module-null-sink sink_name=vnull rate=48000 channels=2 sink_properties=device.description=Speakers",
            "--load=module-null-sink sink_name=vmicsink rate=48000 channels=2",
            "--load=module-remap-source source_name=vmic master=vmicsink.monitor "
            "source_properties=device.description=Microphone",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + home.string()},
        dir_ / "server.log");
    if (!server_->started()) {
        error_ = "could not start pulseaudio: install the Debian packages pulseaudio and pulseaudio-utils";
        return;
    }
    double deadline = secondsNow() + 10.0;
    // Stops early if the server exits. The socket test avoids spawning pactl before there is
    // anything to connect to, and a successful `pactl info` shows that the server really answers.
    while (secondsNow() < deadline) {
        if (!server_->isRunning()) {
            break;
        }
        if (fs::exists(socket) && runCommand({"pactl", "info"}, 2.0).exitCode == 0) {
            running_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running_) {
        // The server counts as running only once both defaults are set; a failure here also ends
        // in the error text with the log.
        running_ = pactl({"set-default-sink", kSpeakers}).exitCode == 0 &&
                   pactl({"set-default-source", kMicrophone}).exitCode == 0;
    }
    if (!running_) {
        std::ifstream in(dir_ / "server.log");
        std::stringstream log;
        log << in.rdbuf();
        error_ = "the private PulseAudio server did not start within 10 s (is pulseaudio installed?); its log:\n" +
                 log.str();
    }
}

// The server is stopped before the members go. They are destroyed in reverse order of declaration,
// so the environment variable is released after the server object and the folder that holds the
// socket and logs goes last.
PulseTestServer::~PulseTestServer()
{
    if (server_) {
        server_->kill(SIGTERM);
    }
}

CommandResult PulseTestServer::pactl(const std::vector<std::string>& args, double timeoutSeconds) const
{
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, timeoutSeconds);
}

std::vector<std::string> PulseTestServer::listShort(const std::string& what) const
{
    std::vector<std::string> names;
    std::istringstream lines(pactl({"list", "short", what}).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name) {
            names.push_back(name);
        }
    }
    return names;
}

// The needle includes both quotes, so an application called "Velorama2" is not counted as
// "Velorama".
int PulseTestServer::streamsOfApplication(const std::string& what, const std::string& application) const
{
    std::string text = pactl({"list", what}).output;
    std::string needle = "application.name = \"" + application + "\"";
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The caller owns the player: dropping the returned object terminates paplay, so keep it for as
// long as the sound is needed.
std::unique_ptr<ChildProcess> PulseTestServer::play(const fs::path& file, const std::string& sink) const
{
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", "--device=" + sink, "--latency-msec=100", file.string()},
        std::vector<std::string>{}, dir_ / "paplay.log");
}

fs::path PulseTestServer::makeTone(double frequency, double seconds, double amplitude, const std::string& name) const
{
    fs::path file = dir_ / (name + ".wav");
    std::ostringstream f, s, a;
    f << frequency;
    s << seconds;
    a << amplitude;
    runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", file.string(), "synth",
                s.str(), "sine", f.str(), "vol", a.str()},
               30.0);
    return file;
}

// server_ stays set, so pid() still gives the old number; the destructor's later kill does nothing
// once the process has been reaped.
void PulseTestServer::crash()
{
    if (server_) {
        server_->kill(SIGKILL);
    }
    running_ = false;
}

} // namespace velorama::testing
