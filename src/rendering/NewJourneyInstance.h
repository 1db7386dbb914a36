#pragma once

// One instanced model draw of a musical journey: 96 bytes, no gaps, copied to
// the GPU byte for byte. `transform` is column-major; its fourth column holds
// the translation (z at bytes 56 to 59).

#include <array>
#include <cstddef>

namespace velorama::NewJourneyBackend {

struct Instance {
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 4> color{1, 1, 1, 1};
    std::array<float, 4> animation{0, 0, 0, 0};
};
static_assert(sizeof(Instance) == 96 && offsetof(Instance, color) == 64 && offsetof(Instance, animation) == 80);

} // namespace velorama::NewJourneyBackend
