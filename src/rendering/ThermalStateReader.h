#pragma once

#include "platform/Clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

// The machine's thermal state (0 nominal, 1 fair, 2 serious, 3 critical) and its
// low-power mode, read from the kernel: the thermal zones under
// <sys>/class/thermal and the ACPI platform profile.
//
// Linux reports temperatures and trip points, not a thermal state, so each zone is
// judged against its own trips: at or above the first passive trip (where the
// kernel starts throttling) is serious; at or above a hot trip, or within 5 °C of
// the critical trip, is critical; within 10 °C below the passive trip is fair. A
// zone without passive, hot or critical trips (a fan-only zone) says nothing, and
// a machine without usable zones (virtual machines, containers) stays nominal.
// The hottest zone decides.
//
// Reading sysfs costs a few system calls per zone, so state() re-reads at most
// once per refresh interval and serves the cached value in between; the output
// may call it every frame. Main thread only.
class ThermalStateReader {
public:
    struct TripPoint {
        std::string type;           // "passive", "hot", "critical", "active"
        double celsius = 0;
    };

    explicit ThermalStateReader(const Clock& clock, std::filesystem::path sysRoot = "/sys",
                                double refreshIntervalSeconds = 2.0);

    int state();
    bool lowPowerMode();

    // Whether the last read found at least one zone that can report pressure.
    bool hasThermalZones();

    // The state of one zone at a temperature, from its trip points.
    static int zoneState(double celsius, const std::vector<TripPoint>& trips);

private:
    void refreshIfDue();

    const Clock& clock_;
    std::filesystem::path sysRoot_;
    double refreshInterval_;
    std::optional<double> lastRead_;
    int state_ = 0;
    bool lowPower_ = false;
    bool hasZones_ = false;
};

} // namespace velorama
