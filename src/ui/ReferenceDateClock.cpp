/*
 * Converts the system clock's time to reference-date seconds by subtracting a fixed offset, so it
 * follows changes of the system time.
 */
#include "ui/ReferenceDateClock.h"

#include <chrono>

namespace velorama::ui {

double ReferenceDateClock::now() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - unixSecondsAtReferenceDate;
}

} // namespace velorama::ui
