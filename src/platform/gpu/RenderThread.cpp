/*
 * Runs one loop that polls the device's command queues and then runs the tasks other threads have
 * handed over. One mutex guards the task list and the flags: condition_ wakes the loop, and
 * taskDone_ wakes callers blocked in runAndWait. The GL context moves by release and adopt pairs,
 * from the constructor to the loop and from the loop to the thread that calls stop. Shutdown sets
 * stopping_, drains up to a deadline, then sets stopped_.
 */
#include "platform/gpu/RenderThread.h"

#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/GlDevice.h"

#include <chrono>

namespace velorama::gpu {

namespace {
// While buffers are in flight the loop looks at their fences this often;
// otherwise it sleeps until a commit or a task wakes it.
constexpr auto fencePollInterval = std::chrono::microseconds(500);
constexpr auto idleInterval = std::chrono::milliseconds(50);
} // namespace

RenderThread::RenderThread(MainExecutor& executor) : executor_(executor)
{
    device_ = GlDevice::createHeadless();
    device_->setCommitObserver([this] { wake(); });
    device_->setSwapObserver([this](const Drawable& drawable, double swapTime) {
        if (!drawable.feedsDisplayTiming() || !stageSwapHandler_) return;
        // The handler is tested again on the executor, since it may have been cleared between the
        // post and the call.
        executor_.post([this, swapTime] {
            if (stageSwapHandler_) stageSwapHandler_(swapTime);
        });
    });
    // A GL context can be current on one thread at a time, so it is let go before the loop starts
    // and adopts it.
    device_->releaseRenderThread();
    thread_ = std::thread([this] { loop(); });
    setDefaultDevice(device_.get());
}

RenderThread::~RenderThread()
{
    stop();
    device_.reset();
}

void RenderThread::setStageSwapHandler(std::function<void(double)> handler) { stageSwapHandler_ = std::move(handler); }

bool RenderThread::isRunning() const
{
    std::lock_guard lock(mutex_);
    return !stopping_;
}

void RenderThread::wake()
{
    {
        std::lock_guard lock(mutex_);
        committed_ = true;
    }
    condition_.notify_one();
}

bool RenderThread::runAndWait(const std::function<void()>& work)
{
    // Queuing from the render thread would block the very loop that has to run the task, so the
    // work runs in place.
    if (device_ && device_->isRenderThread()) {
        work();
        return true;
    }
    bool done = false;
    std::exception_ptr failure;
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    // Capturing locals by reference works because this frame waits: a task accepted before
    // stopping_ is set still runs, at the latest in the drain, before stopped_ is set.
    tasks_.push_back([&] {
        try {
            work();
        } catch (...) {
            // The exception is carried to the waiting caller; one that left the loop would end the
            // process.
            failure = std::current_exception();
        }
        std::lock_guard doneLock(mutex_);
        done = true;
        taskDone_.notify_all();
    });
    condition_.notify_one();
    taskDone_.wait(lock, [&] { return done || stopped_; });
    if (failure) std::rethrow_exception(failure);
    return done;
}

bool RenderThread::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        tasks_.push_back(std::move(work));
    }
    condition_.notify_one();
    return true;
}

void RenderThread::loop()
{
    device_->adoptRenderThread();
    for (;;) {
        const size_t outstanding = device_->pollCommandQueues();
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex_);
            if (stopping_) break;
            // committed_ remembers a commit that arrived while the loop was polling, when a notify
            // alone would be lost and the buffer could wait the full idle interval.
            if (tasks_.empty() && !committed_) {
                const std::chrono::microseconds wait = outstanding > 0 ? fencePollInterval : idleInterval;
                condition_.wait_for(lock, wait, [&] { return stopping_ || committed_ || !tasks_.empty(); });
            }
            committed_ = false;
            tasks.swap(tasks_);
        }
        // Tasks run with mutex_ released, because those from runAndWait lock it themselves to
        // report that they are done.
        for (auto& task : tasks) task();
    }

    // Bounded drain: what was committed before the stop still runs, for a while.
    double deadline;
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // The deadline is set before the leftover tasks run, so their time counts against it, yet
        // the queues are polled at least once.
        deadline = monotonicNow() + drainSeconds_;
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    bool drained = false;
    for (;;) {
        if (device_->pollCommandQueues() == 0) {
            drained = true;
            break;
        }
        if (monotonicNow() >= deadline) break;
        std::this_thread::sleep_for(fencePollInterval);
    }
    device_->releaseRenderThread();
    std::lock_guard lock(mutex_);
    drained_ = drained;
    stopped_ = true;
    taskDone_.notify_all();
}

bool RenderThread::stop(double drainSeconds)
{
    {
        std::lock_guard lock(mutex_);
        // The destructor calls stop() again after an explicit stop; that call returns the first
        // result and leaves the context alone.
        if (stopping_) return drained_;
        stopping_ = true;
        drainSeconds_ = drainSeconds;
    }
    condition_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (!drained_) Logger("gpu").error("The render thread stopped before the GPU finished its work");
    if (defaultDevice() == device_.get()) setDefaultDevice(nullptr);
    // The stopping thread takes the context, so the queues and resources still
    // held can be released here before the device goes.
    device_->adoptRenderThread();
    return drained_;
}

} // namespace velorama::gpu
