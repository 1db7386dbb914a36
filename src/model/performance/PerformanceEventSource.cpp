/*
 * Maps an event source to its fixed text; the pointers refer to string literals, so callers need
 * not free them.
 */
#include "model/performance/PerformanceEventSource.h"

namespace velorama {

const char* rawValue(PerformanceEventSource source)
{
    switch (source) {
    case PerformanceEventSource::interface: return "interface";
    case PerformanceEventSource::keyboard: return "keyboard";
    case PerformanceEventSource::midi: return "midi";
    case PerformanceEventSource::osc: return "osc";
    }
    // Covers values outside the enumeration.
    return "interface";
}

} // namespace velorama
