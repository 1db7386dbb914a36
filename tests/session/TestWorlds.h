/*
 * Answers the director's world queries from plain maps that a test fills. add() creates a
 * descriptor, while finales and journey lengths are set straight in their own maps. An id missing
 * from a map gets a null descriptor, no finale or 32 bars.
 */
#pragma once

// A small world table for the automation director: profiles with families,
// continuity groups, successors, finales and journey lengths chosen per test.

#include "session/AutomationWorldLookup.h"

#include <map>
#include <string>

namespace velorama::testing {

inline VisualPerformanceProfile makeProfile(float lower, float upper, std::string visualFamily,
                                            std::string motionFamily, float weight = 0.5f)
{
    VisualPerformanceProfile p;
    p.energyRange = {lower, upper};
    p.preferredMinimumBars = 8;
    p.preferredMaximumBars = 32;
    p.visualFamily = std::move(visualFamily);
    p.motionFamily = std::move(motionFamily);
    // All eight phases share one weight, so a new profile favours none of them until a test
    // changes a field.
    p.calm = p.groove = p.lift = p.build = p.preDrop = p.impact = p.peak = p.release = weight;
    return p;
}

class TestWorlds final : public AutomationWorldLookup {
public:
    VisualSystemDescriptor& add(const std::string& id, VisualPerformanceProfile profile = makeProfile(0.2f, 0.8f, "v", "m"))
    {
        // Adding an id again reuses its entry and keeps fields not set below. The returned
        // reference stays valid as more worlds are added, since map entries don't move.
        VisualSystemDescriptor& d = entries[VisualSystemID(id)];
        d.id = VisualSystemID(id);
        d.displayName = id;
        d.performance = std::move(profile);
        return d;
    }

    const VisualSystemDescriptor* descriptor(const VisualSystemID& id) const override
    {
        const auto found = entries.find(id);
        // An unknown id gives null rather than the fallback profile, which callers must ask for
        // separately.
        return found == entries.end() ? nullptr : &found->second;
    }
    const VisualPerformanceProfile& fallbackProfile() const override { return fallback; }
    std::optional<VisualSystemCatalog::BarRange> finaleBarRange(const VisualSystemID& id) const override
    {
        const auto found = finales.find(id);
        return found == finales.end() ? std::nullopt : std::optional(found->second);
    }
    double journeyTotalBars(const VisualSystemID& id) const override
    {
        const auto found = totals.find(id);
        return found == totals.end() ? 32.0 : found->second;
    }

    std::map<VisualSystemID, VisualSystemDescriptor> entries;
    std::map<VisualSystemID, VisualSystemCatalog::BarRange> finales;
    std::map<VisualSystemID, double> totals;
    VisualPerformanceProfile fallback = makeProfile(0.0f, 1.0f, "fallback", "fallback");
};

} // namespace velorama::testing
