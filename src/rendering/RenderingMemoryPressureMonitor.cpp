/*
 * Carries pressure events from a source to one handler through two successive posts on the main
 * executor, with a shared flag that lets late tasks do nothing.
 */
#include "rendering/RenderingMemoryPressureMonitor.h"

#include "rendering/PsiMemoryPressureSource.h"

namespace velorama {

RenderingMemoryPressureMonitor::RenderingMemoryPressureMonitor(MainExecutor& main, MemoryPressureSourceFactory makeSource)
    : main_(main), makeSource_(std::move(makeSource))
{
    if (!makeSource_) makeSource_ = [] { return std::make_unique<PsiMemoryPressureSource>(); };
}

RenderingMemoryPressureMonitor::~RenderingMemoryPressureMonitor()
{
    *alive_ = false;
    if (source_) source_->cancel();
}

void RenderingMemoryPressureMonitor::start(std::function<void()> handler)
{
    if (source_) return;
    source_ = makeSource_();
    // With no source the monitor stays idle, and a later start() asks the factory again.
    if (!source_) return;
    // Captured instead of `this`, which may be gone when an event arrives.
    MainExecutor& main = main_;
    source_->resume([&main, alive = alive_, handler = std::move(handler)](MemoryPressureLevel) {
        // The executor outlives the monitor that posts to it; `alive` says whether the monitor still does.
        main.post([&main, alive, handler] {
            if (!*alive) return;
            main.post([alive, handler] {
                if (*alive && handler) handler();
            });
        });
    });
}

} // namespace velorama
