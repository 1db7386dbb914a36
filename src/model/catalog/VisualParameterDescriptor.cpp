/*
 * Builds a complete parameter map from a descriptor list and lays overrides over it, so that the
 * list alone decides which keys a result has. It also hashes a descriptor from the same five
 * fields that its equality compares.
 */
#include "model/catalog/VisualParameterDescriptor.h"

#include "model/catalog/ValueHashing.h"
#include "platform/Logger.h"

#include <cmath>

namespace velorama {

VisualParameterValues defaultParameterValues(std::span<const VisualParameterDescriptor> descriptors)
{
    VisualParameterValues values;
    for (const auto& descriptor : descriptors) {
        // emplace leaves an existing entry untouched, which is what keeps the first default;
        // assigning by key would let the last one win.
        const bool inserted = values.emplace(descriptor.id, descriptor.defaultValue).second;
        if (!inserted)
            Logger("runtime").error("parameter list holds \"" + descriptor.id + "\" twice; the first entry is used");
    }
    return values;
}

VisualParameterValues resolveParameterValues(std::span<const VisualParameterDescriptor> descriptors,
                                             const VisualParameterValues& overrides)
{
    VisualParameterValues values = defaultParameterValues(descriptors);
    for (const auto& [key, value] : overrides) {
        auto it = values.find(key);
        // The finite test has to come before the clamp: a NaN fails both comparisons below and
        // would be stored as it is, while infinity would turn into 1.
        if (it == values.end() || !std::isfinite(value)) continue;
        it->second = value <= 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    }
    return values;
}

} // namespace velorama

size_t std::hash<velorama::VisualParameterDescriptor>::operator()(const velorama::VisualParameterDescriptor& d) const noexcept
{
    using velorama::hashCombine;
    size_t seed = 0;
    hashCombine(seed, d.id);
    hashCombine(seed, d.title);
    hashCombine(seed, d.defaultValue);
    hashCombine(seed, velorama::rawValue(d.section));
    hashCombine(seed, d.displayMultiplier);
    return seed;
}
