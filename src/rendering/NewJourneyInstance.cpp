#include "rendering/NewJourneyInstance.h"

namespace velorama::journey {

std::vector<Instance> cullInstances(std::span<const Instance> instances, int style)
{
    const float limit = style == deepSceneryStyle ? 800.0f : 155.0f;
    std::vector<Instance> kept;
    kept.reserve(instances.size());
    for (const auto& instance : instances)
        if (instance.translationZ() < limit) kept.push_back(instance);   // false for NaN
    return kept;
}

} // namespace velorama::journey
