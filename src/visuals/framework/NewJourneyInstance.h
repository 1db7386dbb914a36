#pragma once

// One instanced model draw of a musical journey, exactly as the instance
// buffers hold it (96 bytes, no gaps): a column-major transform whose fourth
// column is the translation, a colour and four animation values.

#include "visuals/framework/Float4.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace velorama {

struct NewJourneyInstance {
    std::array<Float4, 4> transform;   // columns; transform[3] is the translation
    Float4 color;
    Float4 animation;

    float translationZ() const { return transform[3].z; }
};

static_assert(sizeof(NewJourneyInstance) == 96);
static_assert(offsetof(NewJourneyInstance, transform) == 0);
static_assert(offsetof(NewJourneyInstance, color) == 64);
static_assert(offsetof(NewJourneyInstance, animation) == 80);
static_assert(offsetof(NewJourneyInstance, transform) + 3 * sizeof(Float4) + 2 * sizeof(float) == 56,
              "the culling reads z at bytes 56 to 59");

// The journey's position in the journey catalogue whose scenery runs far
// deeper than the others (amber-dunes).
inline constexpr int newJourneyDeepSceneryStyle = 12;

// The instances a journey of style `style` draws this frame: those whose
// translation z lies strictly below 155 (800 in amber-dunes), whole and in
// order, as a new list. A z that is not a number is dropped.
std::vector<NewJourneyInstance> cullNewJourneyInstances(std::span<const NewJourneyInstance> instances, int style);

} // namespace velorama
