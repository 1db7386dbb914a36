#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velorama {

class MainExecutor;

namespace gpu {

class GlDevice;

// The thread that owns the one GL context and is the process's default GPU
// device while it runs. It executes the buffers other threads commit, runs
// their completed handlers (which hop to the main executor for main-thread
// state), shows drawables in their windows and passes every stage swap time to
// the main thread. Made and stopped on the main thread; windows stay main-thread
// work, the render thread only binds the context to them.
class RenderThread {
public:
    // Makes the device on the calling thread (SDL's video subsystem there) and
    // hands its context to the render thread. Throws GpuError without a 4.5 context.
    explicit RenderThread(MainExecutor& executor);
    // stop() with its default bound, then destroys the device: every queue, buffer
    // and resource of it must be gone by then.
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    GlDevice& device() const { return *device_; }
    MainExecutor& executor() const { return executor_; }

    // Runs on the main thread with the time of every swap of a stage drawable:
    // the display ticker follows its phase. Set before frames are presented.
    void setStageSwapHandler(std::function<void(double swapTime)> handler);

    // Runs work on the render thread and waits for it (read-backs, teardown of
    // context objects). Returns false when the thread has stopped.
    bool runAndWait(const std::function<void()>& work);
    // Runs work on the render thread after what was handed over before, without
    // waiting for it; false (and nothing runs) when the thread has stopped.
    bool post(std::function<void()> work);

    // Stops taking new work and waits at most `drainSeconds` for the buffers
    // already committed. Removes the default device and gives the context to the
    // calling thread, where the caller then releases its queues, buffers and
    // resources; the device itself goes with this object. True when fully drained.
    bool stop(double drainSeconds = 1.0);
    bool isRunning() const;

private:
    void loop();
    void wake();

    MainExecutor& executor_;
    std::unique_ptr<GlDevice> device_;
    std::function<void(double)> stageSwapHandler_;

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::condition_variable taskDone_;
    std::deque<std::function<void()>> tasks_;
    bool committed_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    bool drained_ = false;
    double drainSeconds_ = 1.0;
    std::thread thread_;
};

} // namespace gpu
} // namespace velorama
