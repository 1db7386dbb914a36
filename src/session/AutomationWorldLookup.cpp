/*
 * Passes questions about worlds on to VisualSystemCatalog through one private subclass, while the
 * base class derives a profile from descriptor() for lookups that do not override it.
 */
#include "session/AutomationWorldLookup.h"

#include "model/catalog/MusicalJourneyChapter.h"

namespace velorama {

const VisualPerformanceProfile* AutomationWorldLookup::performanceProfile(const VisualSystemID& id) const
{
    const VisualSystemDescriptor* entry = descriptor(id);
    // The pointer leads into the entry, so it lives only as long as the entry does; an unknown
    // world gives nullptr.
    return entry ? &entry->performance : nullptr;
}

namespace {

class CatalogueLookup final : public AutomationWorldLookup {
public:
    const VisualSystemDescriptor* descriptor(const VisualSystemID& id) const override
    {
        return VisualSystemCatalog::descriptor(id);
    }
    const VisualPerformanceProfile* performanceProfile(const VisualSystemID& id) const override
    {
        return VisualSystemCatalog::performanceProfile(id);
    }
    const VisualPerformanceProfile& fallbackProfile() const override
    {
        // An empty catalogue has no front(), so a default profile stands in; being static, it can
        // be returned by reference.
        static const VisualPerformanceProfile none;
        const auto& ordered = VisualSystemCatalog::orderedDescriptors();
        return ordered.empty() ? none : ordered.front().performance;
    }
    std::optional<VisualSystemCatalog::BarRange> finaleBarRange(const VisualSystemID& id) const override
    {
        return VisualSystemCatalog::finaleBarRange(id);
    }
    double journeyTotalBars(const VisualSystemID& id) const override
    {
        return musicalJourneyTotalBars(musicalJourneyChapters(id));
    }
};

} // namespace

const AutomationWorldLookup& AutomationWorldLookup::catalogue()
{
    static const CatalogueLookup lookup;
    return lookup;
}

} // namespace velorama
