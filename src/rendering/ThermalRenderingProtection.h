#pragma once

#include <optional>

namespace velorama {

// Thermal states as the output reads them.
enum ThermalState : int { thermalNominal = 0, thermalFair = 1, thermalSerious = 2, thermalCritical = 3 };

// The output's thermal protection: the machine's thermal state when last checked
// and the protection step (0 none, 1 first step, 2 second step). The output owns
// one, replaces it as a whole and republishes it only when it changed; never
// persisted. Times are media-clock seconds.
struct ThermalRenderingProtection {
    static constexpr double secondsSeriousBeforeSecondStep = 15;

    int state = thermalNominal;
    int level = 0;
    std::optional<double> seriousSince;   // start of the current serious-or-worse period
    double rearmAt = 0;                    // no stepping up before this time
    bool particlesRestored = false;
    bool preparationRestored = false;

    bool operator==(const ThermalRenderingProtection&) const = default;

    // The protection after checking the thermal state at `now`: serious or worse
    // steps it up to 1 once `rearmAt` has passed, and to 2 when critical or serious
    // for 15 s; nominal or fair ends the serious period. The level is never lowered
    // here: the thermal controls give it back and set `rearmAt`.
    ThermalRenderingProtection updated(int thermalState, double now) const;
};

} // namespace velorama
