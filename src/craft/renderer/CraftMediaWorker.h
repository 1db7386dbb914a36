#pragma once

// The thread every Craft media slot of a renderer rasterises captions and
// decodes picture frames on. A job runs on the worker, makes its texture
// there through the device's shared upload context, and its result is handed
// to the job's completion on the main loop; the main thread only swaps the
// finished texture in. Jobs run one at a time in submission order.
//
// The worker holds the device open while it lives; destroy it (it finishes
// the queued jobs first) before the device.

#include "platform/gpu/Device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velorama {

class MainExecutor;
class SerialQueue;
class TextRasterizer;

class CraftMediaWorker {
public:
    CraftMediaWorker(gpu::Device& device, MainExecutor& main,
                     std::shared_ptr<TextRasterizer> rasterizer = nullptr);
    ~CraftMediaWorker();
    CraftMediaWorker(const CraftMediaWorker&) = delete;
    CraftMediaWorker& operator=(const CraftMediaWorker&) = delete;

    gpu::Device& device() const { return device_; }
    MainExecutor& main() const { return main_; }
    TextRasterizer& rasterizer() const { return *rasterizer_; }

    // Runs `job` on the worker, then `done` on the main loop with its result.
    template <class Result>
    void submit(std::function<Result()> job, std::function<void(Result)> done)
    {
        auto result = std::make_shared<Result>();
        post([this, job = std::move(job), done = std::move(done), result] {
            runHook();
            *result = job();
            postMain([done, result] { done(std::move(*result)); });
        });
    }

    // An sRGB RGBA8 texture holding `rgba` (width × height × 4 bytes, top row
    // first), or nothing when the size is zero or the GPU refuses it. Worker only.
    std::shared_ptr<gpu::Texture> upload(uint32_t width, uint32_t height, const uint8_t* rgba, const char* label);

    // Test hook: runs on the worker at the start of every job.
    void setJobHook(std::function<void()> hook);
    // Jobs run so far.
    uint64_t jobCount() const { return jobs_.load(); }

private:
    void post(std::function<void()> work);
    void postMain(std::function<void()> work);
    void runHook();

    gpu::Device& device_;
    MainExecutor& main_;
    std::shared_ptr<TextRasterizer> rasterizer_;
    gpu::Device::Hold hold_;
    std::mutex hookMutex_;
    std::function<void()> hook_;
    std::atomic<uint64_t> jobs_{0};
    std::unique_ptr<SerialQueue> queue_;   // last: joined first
};

} // namespace velorama
