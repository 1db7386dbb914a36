/*
 * Runs a single-threaded work loop fed by a FIFO queue of posted functions and a heap of timers,
 * both guarded by one mutex. pump() takes items one at a time through popDue() and calls them with
 * the mutex released, so they can post, schedule or stop in turn. run() alternates pumping with
 * sleeping on a condition variable that post(), addTimer() and stop() signal. A timer's state is
 * shared between its handle and the heap, and atomic flags carry cancellation and completion
 * between them.
 */
#include "platform/MainExecutor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

struct TaskHandle::State {
    std::function<void()> fn;
    double interval = -1.0;   // < 0: runs once
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
};

TaskHandle::TaskHandle(TaskHandle&& other) noexcept : state_(std::move(other.state_)) {}

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept
{
    // Without this check a self-move would cancel the task and lose it.
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

TaskHandle::~TaskHandle() { cancel(); }

// Only raises a flag and lets go of the state. The heap entry stays until popDue() finds it on top
// and discards it, and a run already in progress is not interrupted.
void TaskHandle::cancel()
{
    if (state_) {
        state_->cancelled.store(true, std::memory_order_release);
        state_.reset();
    }
}

bool TaskHandle::isActive() const
{
    return state_ && !state_->cancelled.load(std::memory_order_acquire)
        && !state_->finished.load(std::memory_order_acquire);
}

namespace {
// std heap functions build a max-heap; invert to get the earliest deadline on top.
struct Later {
    template <class T> bool operator()(const T& a, const T& b) const
    {
        if (a.deadline != b.deadline) return a.deadline > b.deadline;
        // With equal deadlines, order 3 runs before order 7.
        return a.order > b.order;
    }
};

// Negative, NaN and infinite delays all become 0, so deadlines stay comparable and the heap order
// holds.
double sanitizedDelay(double seconds)
{
    return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}
} // namespace

MainExecutor::MainExecutor(const Clock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

MainExecutor::~MainExecutor() = default;

bool MainExecutor::isMainThread() const { return std::this_thread::get_id() == owner_; }

void MainExecutor::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void MainExecutor::addTimer(double deadline, std::shared_ptr<TaskHandle::State> state)
{
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(Timer{deadline, nextOrder_++, std::move(state)});
        std::push_heap(timers_.begin(), timers_.end(), Later{});
    }
    wake_.notify_one();
}

TaskHandle MainExecutor::schedule(double delaySeconds, std::function<void()> fn)
{
    auto state = std::make_shared<TaskHandle::State>();
    state->fn = std::move(fn);
    addTimer(clock_.now() + sanitizedDelay(delaySeconds), state);
    return TaskHandle(state);
}

TaskHandle MainExecutor::scheduleRepeating(double intervalSeconds, std::function<void()> fn,
                                           double initialDelaySeconds)
{
    auto state = std::make_shared<TaskHandle::State>();
    state->fn = std::move(fn);
    // Never negative after sanitizing, so pump() cannot mistake a repeating timer for a one-shot.
    state->interval = sanitizedDelay(intervalSeconds);
    addTimer(clock_.now() + sanitizedDelay(initialDelaySeconds), state);
    return TaskHandle(state);
}

// Hands out one item per call: a posted function in out, or a timer in timerState, which is how
// pump() tells them apart. Posted work goes first, so it can delay timers that are already due.
bool MainExecutor::popDue(uint64_t orderLimit, std::function<void()>& out,
                          std::shared_ptr<TaskHandle::State>& timerState)
{
    std::lock_guard lock(mutex_);
    if (postedHead_ < posted_.size()) {
        out = std::move(posted_[postedHead_++]);
        // Taken slots are reclaimed only once the queue is drained; until then the head index just
        // moves on.
        if (postedHead_ == posted_.size()) {
            posted_.clear();
            postedHead_ = 0;
        }
        return true;
    }
    const double now = clock_.now();
    while (!timers_.empty()) {
        const Timer& top = timers_.front();
        if (top.state->cancelled.load(std::memory_order_acquire)) {
            std::pop_heap(timers_.begin(), timers_.end(), Later{});
            timers_.pop_back();
            continue;
        }
        // Timers armed during this pump (re-armed repeats included) wait for the next one,
        // so a zero-interval repeat cannot spin a pump forever.
        if (top.deadline > now || top.order >= orderLimit) return false;
        // Copied before the pop, because top refers into the vector being reordered.
        timerState = top.state;
        std::pop_heap(timers_.begin(), timers_.end(), Later{});
        timers_.pop_back();
        return true;
    }
    return false;
}

int MainExecutor::pump()
{
    uint64_t orderLimit;
    {
        std::lock_guard lock(mutex_);
        // If nextOrder_ is 7 here, timers 0 to 6 may run in this pump and one armed meanwhile gets
        // 7 and waits.
        orderLimit = nextOrder_;
    }
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        std::shared_ptr<TaskHandle::State> timer;
        if (!popDue(orderLimit, fn, timer)) break;
        ++count;
        if (!timer) {
            fn();
            continue;
        }
        timer->fn();
        if (timer->interval < 0.0) {
            // Set after the call, so the handle still reports active while a one-shot runs.
            // Clearing fn then frees its captures even if the handle lives on.
            timer->finished.store(true, std::memory_order_release);
            timer->fn = nullptr;
        } else if (!timer->cancelled.load(std::memory_order_acquire)) {
            // The next run is measured from the end of this one.
            const double interval = timer->interval;
            // The interval is read beforehand because moving timer empties it and argument
            // evaluation order is unspecified.
            addTimer(clock_.now() + interval, std::move(timer));
        }
    }
    return count;
}

double MainExecutor::nextDeadline() const
{
    std::lock_guard lock(mutex_);
    return timers_.empty() ? std::numeric_limits<double>::infinity() : timers_.front().deadline;
}

void MainExecutor::run()
{
    for (;;) {
        pump();
        std::unique_lock lock(mutex_);
        // Checked after a pump, so a stop() made before run() still lets one pump happen.
        // Resetting the flag allows run() to be called again.
        if (stopping_) {
            stopping_ = false;
            return;
        }
        // Catches work posted between the end of pump() and taking the lock.
        if (postedHead_ < posted_.size()) continue;
        const double deadline =
            timers_.empty() ? std::numeric_limits<double>::infinity() : timers_.front().deadline;
        const double wait = deadline - clock_.now();
        if (wait <= 0.0) continue;
        auto pending = [this] { return stopping_ || postedHead_ < posted_.size(); };
        if (std::isinf(wait)) {
            wake_.wait(lock, [&] { return pending() || !timers_.empty(); });
        } else {
            // Also wake for a newly armed timer that may be earlier.
            const size_t timerCount = timers_.size();
            // A wait of 3.2 s sleeps at most 0.5 s before the loop pumps and reads clock_ again.
            wake_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.5)),
                           [&] { return pending() || timers_.size() != timerCount; });
        }
    }
}

void MainExecutor::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

} // namespace velorama
