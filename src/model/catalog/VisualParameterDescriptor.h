#pragma once

// One named value of a world that a performer can adjust. Values travel as
// dictionaries from `id` to a number in 0–1 (the session's manual parameters, a
// layer's stored parameters, a preset, the frame input that renderers read);
// `id` is also the name MIDI and OSC address the parameter by. The same `id`
// may carry a different title, default and section in another world: always
// read a descriptor from the list of the world at hand.

#include "model/catalog/VisualParameterSection.h"

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace velorama {

// Parameter values by descriptor id; the same map type the frame input carries.
using VisualParameterValues = std::map<std::string, double>;

struct VisualParameterDescriptor {
    std::string id;        // lower-camel-case ASCII word, unique within one world's list
    std::string title;     // localized when the list is built
    double defaultValue = 0.0; // 0–1
    VisualParameterSection section = VisualParameterSection::visual;
    // Shown value = stored value × multiplier; the stored value stays in 0–1.
    double displayMultiplier = 1.0;

    double displayedValue(double value) const { return value * displayMultiplier; }
    // As the inspector shows it: 0.5 with multiplier 2 is 100 percent.
    double displayedPercent(double value) const { return displayedValue(value) * 100.0; }

    bool operator==(const VisualParameterDescriptor&) const = default;
};

// Each descriptor's id mapped to its default. A list that holds an id twice is
// a fault of the tables; rather than stopping the show, the first occurrence
// wins and the fault is logged.
VisualParameterValues defaultParameterValues(std::span<const VisualParameterDescriptor> descriptors);

// The defaults of the list with every acceptable override laid over them: keys
// the list does not have and non-finite values are dropped, other values are
// clamped to 0–1 (at or below 0, negative zero included, gives 0). The result
// has exactly the keys of the list.
VisualParameterValues resolveParameterValues(std::span<const VisualParameterDescriptor> descriptors,
                                             const VisualParameterValues& overrides);

} // namespace velorama

template <> struct std::hash<velorama::VisualParameterDescriptor> {
    size_t operator()(const velorama::VisualParameterDescriptor& descriptor) const noexcept;
};
