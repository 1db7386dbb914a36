#pragma once

// The size a world draws its scene at when the economy tier reduces it and a
// pass it already runs brings the scene up to the target: half the target's
// rows (rounded up), but never fewer than 360 nor more than the target's,
// and the columns in the target's proportion (rounded up). 360 rows are half
// of a 1280 x 720 target, the size the economy's frame budget is set for: a
// smaller target draws no more pixels than that at its own size, so it keeps
// its detail, and one in between is brought down only to 360 rows.

#include <array>
#include <cstdint>

namespace velorama {

inline constexpr uint32_t reducedSceneRows = 360;

std::array<uint32_t, 2> reducedSceneSize(uint32_t width, uint32_t height);

} // namespace velorama
