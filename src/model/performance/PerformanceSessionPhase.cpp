/*
 * Turns a session phase into short log text, putting the message in parentheses for the two cases
 * that carry one.
 */
#include "model/performance/PerformanceSessionPhase.h"

namespace velorama {

std::string describe(const PerformanceSessionPhase& phase)
{
    using Case = PerformanceSessionPhase::Case;
    switch (phase.kind()) {
    case Case::idle: return "idle";
    case Case::preparing: return "preparing";
    case Case::ready: return "ready";
    case Case::performing: return "performing";
    case Case::stopping: return "stopping";
    case Case::recovering: return "recovering(" + phase.message() + ")";
    case Case::failed: return "failed(" + phase.message() + ")";
    }
    // Reached only if the case holds a value outside the enum.
    return "idle";
}

} // namespace velorama
