#pragma once

// Wall-clock seconds since the reference date 2001-01-01 00:00:00 UTC: the
// date animation timelines run on, so a motion that is a function of the date
// looks the same in every window that draws it.

#include "platform/Clock.h"

namespace velorama::ui {

inline constexpr double unixSecondsAtReferenceDate = 978307200.0;

class ReferenceDateClock final : public Clock {
public:
    double now() const override;
};

} // namespace velorama::ui
