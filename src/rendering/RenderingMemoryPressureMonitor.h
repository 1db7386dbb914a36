#pragma once

#include "platform/MainExecutor.h"
#include "rendering/MemoryPressureSource.h"

#include <functional>
#include <memory>

namespace velorama {

// Calls its owner on the main thread whenever the system reports memory pressure.
// Idle until the first start(); only that first start takes effect. Warning and
// critical events both call the handler, which is told nothing more.
//
// Events travel from the source's thread to the main executor, and the handler
// runs in a task of its own posted from there, so it never runs inside the
// event's delivery. Created, started and destroyed on the main thread; once the
// monitor is destroyed no handler runs, even for events already posted.
class RenderingMemoryPressureMonitor {
public:
    // By default the source is the kernel's pressure stall information.
    explicit RenderingMemoryPressureMonitor(MainExecutor& main, MemoryPressureSourceFactory makeSource = {});
    ~RenderingMemoryPressureMonitor();
    RenderingMemoryPressureMonitor(const RenderingMemoryPressureMonitor&) = delete;
    RenderingMemoryPressureMonitor& operator=(const RenderingMemoryPressureMonitor&) = delete;

    void start(std::function<void()> handler);

    bool isWatching() const { return source_ != nullptr; }

private:
    MainExecutor& main_;
    MemoryPressureSourceFactory makeSource_;
    std::unique_ptr<MemoryPressureSource> source_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);   // read and written on the main thread only
};

} // namespace velorama
