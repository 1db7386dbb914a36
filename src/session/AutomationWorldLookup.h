#pragma once

// What the automation director needs to know about worlds: their catalogue
// entries, performance profiles and journey finales. The director is given
// one; catalogue() answers from VisualSystemCatalog, and tests hand in a small
// table of their own.

#include "model/catalog/VisualPerformanceProfile.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/VisualSystemDescriptor.h"
#include "model/catalog/VisualSystemID.h"

#include <optional>

namespace velorama {

class AutomationWorldLookup {
public:
    virtual ~AutomationWorldLookup() = default;

    // The world's entry; nullptr for a world the lookup does not know.
    virtual const VisualSystemDescriptor* descriptor(const VisualSystemID& id) const = 0;
    // The world's profile for its hold window; nullptr when it has none.
    virtual const VisualPerformanceProfile* performanceProfile(const VisualSystemID& id) const;
    // The profile used for a world without one: the first world in catalogue order.
    virtual const VisualPerformanceProfile& fallbackProfile() const = 0;
    // Bars of the world's final journey chapter, from the start of its journey.
    virtual std::optional<VisualSystemCatalog::BarRange> finaleBarRange(const VisualSystemID& id) const = 0;
    // Bars of the world's whole journey, at least 0.0001.
    virtual double journeyTotalBars(const VisualSystemID& id) const = 0;

    // The one lookup backed by the world catalogue.
    static const AutomationWorldLookup& catalogue();
};

} // namespace velorama
