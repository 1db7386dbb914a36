/*
 * Thins and orders a model's instance list before it is drawn. Both functions look only at the
 * translation column of the transform, so an instance's scale or extent plays no part in either
 * decision.
 */
#include "rendering/NewJourneyInstance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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

void sortNearestFirst(std::vector<Instance>& instances, std::vector<uint32_t>& order, std::vector<Instance>& scratch)
{
    const auto distance = [&](uint32_t i) {
        const auto& t = instances[i].transform;
        const float x = t[12], y = t[13] - 2.2f, z = t[14] + 6.0f;
        const float d = x * x + y * y + z * z;
        return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;   // keeps the ordering strict
    };
    // Sorts positions instead of the 96-byte records, which also gives `order` its result. Equal
    // distances fall back to the smaller former position, since std::sort alone does not keep ties
    // in order.
    order.resize(instances.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const float da = distance(a), db = distance(b);
        return da < db || (!(db < da) && a < b);
    });
    scratch.clear();
    for (const uint32_t i : order) scratch.push_back(instances[i]);
    // The old list's storage passes to `scratch` for the next call to fill.
    instances.swap(scratch);
}

} // namespace velorama::journey
