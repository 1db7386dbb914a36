#pragma once

// One instanced model draw of a musical journey: 96 bytes, no gaps, copied to
// the GPU byte for byte. `transform` is column-major; its fourth column holds
// the translation (z at bytes 56 to 59).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velorama::journey {

struct Instance {
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 4> color{1, 1, 1, 1};
    std::array<float, 4> animation{0, 0, 0, 0};

    float translationZ() const { return transform[14]; }
};
static_assert(sizeof(Instance) == 96 && offsetof(Instance, color) == 64 && offsetof(Instance, animation) == 80);

// The journey's position in the journey catalogue whose scenery runs far
// deeper than the others (amber-dunes).
inline constexpr int deepSceneryStyle = 12;

// The instances a journey of style `style` draws this frame: those whose
// translation z lies strictly below 155 (800 in amber-dunes), whole and in
// order, as a new list. A z that is not a number is dropped.
std::vector<Instance> cullInstances(std::span<const Instance> instances, int style);

// Reorders `instances` nearest the viewer's eye (0, 2.2, -6) first, by the
// distance of their translations, ties in their former order: drawn in that
// order, opaque scenery hides what lies behind it before that is shaded, which
// a rasteriser that shades on the CPU pays for pixel by pixel. `order`
// receives, for each new position, the instance's former position; `scratch`
// is working storage. Both keep their storage from call to call.
void sortNearestFirst(std::vector<Instance>& instances, std::vector<uint32_t>& order, std::vector<Instance>& scratch);

} // namespace velorama::journey
