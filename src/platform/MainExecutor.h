#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velorama {

class MainExecutor;

// A cancellable piece of scheduled work, held by its owner. Replacing or
// destroying the handle cancels what it held, so an owner that stores its
// periodic task in a TaskHandle member can never leave a stale one running.
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(TaskHandle&& other) noexcept;
    TaskHandle& operator=(TaskHandle&& other) noexcept;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle();

    void cancel();
    bool isActive() const;   // scheduled and neither cancelled nor finished

    struct State;

private:
    friend class MainExecutor;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The main loop: posted work runs in FIFO order, timers run when their time has
// come (in deadline order, FIFO among equal deadlines). post() may be called from
// any thread; everything else runs on the thread that calls run() or pump().
class MainExecutor {
public:
    explicit MainExecutor(const Clock& clock = systemClock());
    ~MainExecutor();

    const Clock& clock() const { return clock_; }

    // Runs fn on the main loop as soon as it can. Thread-safe.
    void post(std::function<void()> fn);

    // Runs fn once, delaySeconds from now.
    [[nodiscard]] TaskHandle schedule(double delaySeconds, std::function<void()> fn);

    // Runs fn every intervalSeconds measured from the end of the previous run,
    // first after initialDelaySeconds, until the handle is cancelled.
    [[nodiscard]] TaskHandle scheduleRepeating(double intervalSeconds, std::function<void()> fn,
                                               double initialDelaySeconds = 0.0);

    // Runs every posted item and every timer that is due now, including work
    // that those items post. Returns the number of items run. For tests and for run().
    int pump();

    // Runs until stop() is called, sleeping until the next post or deadline.
    void run();
    void stop();   // thread-safe

    // The earliest pending timer deadline, or +infinity.
    double nextDeadline() const;

    bool isMainThread() const;

private:
    struct Timer {
        double deadline;
        uint64_t order;
        std::shared_ptr<TaskHandle::State> state;
    };
    bool popDue(uint64_t orderLimit, std::function<void()>& out, std::shared_ptr<TaskHandle::State>& timerState);
    void addTimer(double deadline, std::shared_ptr<TaskHandle::State> state);
    friend struct TaskHandle::State;

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> posted_;
    size_t postedHead_ = 0;
    std::vector<Timer> timers_;   // heap on (deadline, order)
    uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread::id owner_;
};

} // namespace velorama
