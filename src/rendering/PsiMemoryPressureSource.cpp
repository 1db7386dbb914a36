/*
 * Watches the kernel's memory stall figures on a worker thread and reports warning or critical
 * pressure to a handler. The worker first registers kernel triggers and sleeps until one fires; if
 * they cannot be set up, or fail later, it reads the running totals at intervals and compares them
 * itself. Both ways also wait on one eventfd, through which cancel() ends the thread. resume()
 * must create that descriptor before the thread starts, and cancel() may close it only after the
 * thread has ended.
 */
#include "rendering/PsiMemoryPressureSource.h"

#include "platform/Clock.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velorama {

namespace {

constexpr long procSuperMagic = 0x9fa0;

// "<kind> <stall µs> <window µs>" with the terminating NUL the kernel expects.
std::string triggerText(const char* kind, double fraction)
{
    // The kernel takes whole microseconds: a fraction of 0.25 with a window of 2 seconds would
    // give a stall of 500000 and a window of 2000000.
    const auto window = static_cast<long long>(PsiMemoryPressureSource::windowSeconds * 1e6);
    const auto stall = static_cast<long long>(fraction * PsiMemoryPressureSource::windowSeconds * 1e6);
    return std::string(kind) + " " + std::to_string(stall) + " " + std::to_string(window);
}

// Returns a descriptor the caller must close, or -1. The trigger lasts only as long as the
// descriptor stays open, so it has to be kept for the whole watch.
int openTrigger(const std::filesystem::path& file, const std::string& trigger)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct statfs fs {};
    // The file system is checked before the write, so that an ordinary file given as the pressure
    // file is not overwritten with trigger text; such a file is polled instead.
    if (::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != procSuperMagic ||
        ::write(fd, trigger.c_str(), trigger.size() + 1) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Reads the number after "total=", so "some avg10=0.00 total=12345" gives 12345. A missing key, no
// digits or a value beyond 64 bits gives nothing.
std::optional<uint64_t> totalOf(std::string_view line)
{
    const auto at = line.find("total=");
    if (at == std::string_view::npos) return std::nullopt;
    const char* begin = line.data() + at + 6;
    const char* end = line.data() + line.size();
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    return value;
}

} // namespace

// An interval that is zero, negative or not finite is replaced by the window length; zero would
// make the polling loop spin without a pause.
PsiMemoryPressureSource::PsiMemoryPressureSource(std::filesystem::path pressureFile, double pollIntervalSeconds)
    : file_(std::move(pressureFile)),
      pollInterval_(std::isfinite(pollIntervalSeconds) && pollIntervalSeconds > 0 ? pollIntervalSeconds : windowSeconds),
      log_("rendering-memory")
{
}

// The worker uses this object, and destroying a std::thread that is still joinable ends the
// program, so the thread is joined first.
PsiMemoryPressureSource::~PsiMemoryPressureSource() { cancel(); }

// Takes the lines in whatever order they come, skips those of other kinds and also reads a last
// line without a newline. Without a usable "some" total there is no result.
std::optional<PsiMemoryPressureSource::Totals> PsiMemoryPressureSource::parse(std::string_view text)
{
    std::optional<uint64_t> some, full;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (line.rfind("some ", 0) == 0) some = totalOf(line);
        else if (line.rfind("full ", 0) == 0) full = totalOf(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    if (!some) return std::nullopt;
    // Kernels before 5.13 have no "full" line for memory on the root; some stall still tells.
    return Totals{*some, full.value_or(0)};
}

// Divides the growth of each total by the time passed: 150,000 µs of stall within 1 second is a
// fraction of 0.15. The full total is tested first, so when both limits are reached the graver
// level is the one reported.
std::optional<MemoryPressureLevel> PsiMemoryPressureSource::classify(const Totals& before, const Totals& after,
                                                                     double elapsedSeconds)
{
    if (!std::isfinite(elapsedSeconds) || elapsedSeconds <= 0) return std::nullopt;
    auto fraction = [&](uint64_t a, uint64_t b) {
        return b > a ? static_cast<double>(b - a) / (elapsedSeconds * 1e6) : 0.0;   // totals never go back
    };
    if (fraction(before.fullMicroseconds, after.fullMicroseconds) >= criticalStallFraction)
        return MemoryPressureLevel::critical;
    if (fraction(before.someMicroseconds, after.someMicroseconds) >= warningStallFraction)
        return MemoryPressureLevel::warning;
    return std::nullopt;
}

void PsiMemoryPressureSource::resume(EventHandler handler)
{
    // A worker is already running, so a further call changes nothing and its handler is dropped.
    if (worker_.joinable()) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the descriptor the worker could not be stopped, so none is started: the failure is
    // logged and no events will come.
    if (wakeFd_ < 0) {
        log_.error(std::string("Memory pressure not watched: ") + std::strerror(errno));
        return;
    }
    worker_ = std::thread([this, handler = std::move(handler)] { run(handler); });
}

// Must not be called from the handler, which runs on the worker: a thread cannot join itself.
void PsiMemoryPressureSource::cancel()
{
    if (worker_.joinable()) {
        const uint64_t one = 1;
        // The worker never reads the eventfd, so it stays readable after this write. The request
        // is therefore seen even if the worker is inside the handler or just changing from
        // triggers to polling.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        worker_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        // With the thread joined and the descriptor marked as closed, a second call finds nothing
        // to do.
        wakeFd_ = -1;
    }
}

void PsiMemoryPressureSource::run(EventHandler handler)
{
    // True means cancelled. False covers triggers that could not be opened as well as ones that
    // failed later, and both lead to polling.
    if (watchTriggers(handler)) return;
    pollTotals(handler);
}

bool PsiMemoryPressureSource::watchTriggers(const EventHandler& handler)
{
    const int someFd = openTrigger(file_, triggerText("some", warningStallFraction));
    const int fullFd = someFd < 0 ? -1 : openTrigger(file_, triggerText("full", criticalStallFraction));
    // Both triggers are needed; if only the first opens it is closed again, and polling covers
    // both levels.
    if (someFd < 0 || fullFd < 0) {
        if (someFd >= 0) ::close(someFd);
        return false;
    }
    usesTriggers_ = true;
    bool cancelled = false;
    for (;;) {
        // Waits without a time limit. Triggers announce themselves with POLLPRI, not POLLIN, and
        // the wake descriptor is examined first so that cancelling wins over an event that arrives
        // with it.
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {fullFd, POLLPRI, 0}, {someFd, POLLPRI, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            cancelled = true;
            break;
        }
        // The kernel drops a trigger whose group went away; read the totals instead.
        if ((fds[1].revents | fds[2].revents) & (POLLERR | POLLNVAL)) break;
        // If both triggers fire in the same round, only the critical event is delivered.
        if (fds[1].revents & POLLPRI) handler(MemoryPressureLevel::critical);
        else if (fds[2].revents & POLLPRI) handler(MemoryPressureLevel::warning);
    }
    ::close(someFd);
    ::close(fullFd);
    usesTriggers_ = false;
    return cancelled;
}

// The first usable reading only sets the base for comparison, so no event can come before the
// second. When a reading fails the old base stays, and the next comparison covers the whole longer
// time.
void PsiMemoryPressureSource::pollTotals(const EventHandler& handler)
{
    std::optional<Totals> previous;
    double previousTime = 0;
    bool reportedMissing = false;
    for (;;) {
        if (const auto text = readText(file_)) {
            const auto totals = parse(*text);
            // The time is measured and not taken from the interval, because the wait can end early
            // on a signal and the handler may take long.
            const double now = monotonicNow();
            if (totals && previous)
                if (auto level = classify(*previous, *totals, now - previousTime)) handler(*level);
            if (totals) {
                previous = totals;
                previousTime = now;
            }
        } else if (!reportedMissing) {
            // Logged once only, while the loop goes on trying in case the file becomes readable.
            reportedMissing = true;
            log_.notice("Memory pressure information unavailable (" + file_.string() + "); not watched");
        }
        // The pause between readings is a poll on the wake descriptor, so cancel() need not wait
        // for the interval to run out. A timeout returns 0 and leads to the next reading.
        pollfd wake{wakeFd_, POLLIN, 0};
        const int n = ::poll(&wake, 1, static_cast<int>(std::lround(pollInterval_ * 1000)));
        if (n > 0 && (wake.revents & POLLIN)) return;
        if (n < 0 && errno != EINTR) return;
    }
}

} // namespace velorama
