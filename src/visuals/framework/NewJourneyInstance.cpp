/*
 * Picks a z limit from the journey's style and copies the instances below it into a new list,
 * leaving the input untouched.
 */
#include "visuals/framework/NewJourneyInstance.h"

namespace velorama {

std::vector<NewJourneyInstance> cullNewJourneyInstances(std::span<const NewJourneyInstance> instances, int style)
{
    const float limit = style == newJourneyDeepSceneryStyle ? 800.0f : 155.0f;
    std::vector<NewJourneyInstance> kept;
    kept.reserve(instances.size());
    for (const auto& instance : instances)
        if (instance.translationZ() < limit) kept.push_back(instance);   // false for NaN
    return kept;
}

} // namespace velorama
