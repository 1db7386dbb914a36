/*
 * Builds a fresh session state: member defaults supply everything but the clock snapshot, stamped
 * here.
 */
#include "model/performance/PerformanceSessionState.h"

namespace velorama {

PerformanceSessionState PerformanceSessionState::initial(const Clock& clock)
{
    PerformanceSessionState state;
    state.clock = PerformanceClockSnapshot::initial(clock.now());
    return state;
}

} // namespace velorama
