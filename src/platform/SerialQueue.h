#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velorama {

// One worker thread running submitted work in FIFO order. Long or blocking work
// (analysis, file and network input and output) lives on one of these, never on
// the main loop. The destructor finishes the work already queued, then joins.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it. Calling it from the queue itself runs fn inline.
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;

private:
    void work();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velorama
