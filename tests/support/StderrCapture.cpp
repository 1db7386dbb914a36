/*
 * Redirects the process's standard error into a pipe and collects what arrives in a string. A
 * background thread empties the pipe so that writers do not block when it fills up, and readers
 * drain it themselves under the same mutex before they look. A second pipe tells the thread to
 * stop.
 */
#include "support/StderrCapture.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace velorama::testing {

StderrCapture::StderrCapture()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readFd_ = fds[0];
    // Non-blocking reads let drainLocked() return once the pipe is empty instead of waiting with
    // the mutex held.
    fcntl(readFd_, F_SETFL, fcntl(readFd_, F_GETFL) | O_NONBLOCK);
    savedFd_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // Standard error now holds the write end, so the extra descriptor is not needed.
    close(fds[1]);
    drainer_ = std::thread([this] {
        for (;;) {
            pollfd polls[2] = {{readFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
            if (poll(polls, 2, 100) < 0 && errno != EINTR) return;
            if (polls[1].revents != 0) return;
            std::lock_guard lock(mutex_);
            drainLocked();
        }
    });
}

StderrCapture::~StderrCapture()
{
    const char stop = 1;
    (void)!write(wakeFd_[1], &stop, 1);
    // The thread must be gone before the descriptors it polls are closed.
    drainer_.join();
    dup2(savedFd_, STDERR_FILENO);
    close(savedFd_);
    close(readFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
}

// Reads whatever the pipe holds. Every read happens under the mutex, so a
// caller of text() sees all bytes whose write(2) returned before it.
void StderrCapture::drainLocked()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readFd_, buffer, sizeof buffer);
        if (n > 0) {
            captured_.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

std::string StderrCapture::text()
{
    std::lock_guard lock(mutex_);
    drainLocked();
    return captured_;
}

// Empty lines are kept and a last line without a newline counts: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> StderrCapture::lines()
{
    const std::string all = text();
    std::vector<std::string> result;
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(all.substr(start));
            break;
        }
        result.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<std::string> StderrCapture::linesContaining(const std::string& needle)
{
    std::vector<std::string> result;
    for (auto& line : lines())
        if (line.find(needle) != std::string::npos) result.push_back(std::move(line));
    return result;
}

void StderrCapture::clear()
{
    std::lock_guard lock(mutex_);
    // Without this drain, text written before the call but still in the pipe would turn up after
    // the clear.
    drainLocked();
    captured_.clear();
}

} // namespace velorama::testing
