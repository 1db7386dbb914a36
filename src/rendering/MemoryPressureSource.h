#pragma once

#include <functional>
#include <memory>

namespace velorama {

enum class MemoryPressureLevel { warning, critical };

// A source of the system's memory-pressure events. The real one reads the
// kernel's pressure stall information (PsiMemoryPressureSource); tests inject
// their own to drive events.
class MemoryPressureSource {
public:
    using EventHandler = std::function<void(MemoryPressureLevel)>;

    virtual ~MemoryPressureSource() = default;

    // Starts delivering events to `handler`, which may be called on any thread.
    // Called once.
    virtual void resume(EventHandler handler) = 0;

    // Stops delivering. When it returns, the handler is not running and will not
    // be called again. Safe to call more than once.
    virtual void cancel() = 0;
};

using MemoryPressureSourceFactory = std::function<std::unique_ptr<MemoryPressureSource>()>;

} // namespace velorama
