#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorama::testing {

// Sends standard error (fd 2) into a pipe for the object's lifetime, so a test
// sees the bytes the program really writes. A drain thread keeps the pipe from
// filling, so a chatty test never blocks in write(2). text() and lines() return
// everything written to fd 2 before the call; the destructor restores fd 2.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text();
    // Whole lines without their newline; a last line without one is included.
    std::vector<std::string> lines();
    // The lines that contain `needle`, e.g. a logger's "[render-output]" prefix.
    std::vector<std::string> linesContaining(const std::string& needle);
    // Forgets what was captured so far.
    void clear();

private:
    void drainLocked();

    int readFd_ = -1;
    int savedFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::mutex mutex_;
    std::string captured_;
    std::thread drainer_;
};

} // namespace velorama::testing
