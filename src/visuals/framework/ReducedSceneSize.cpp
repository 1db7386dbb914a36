/*
 * Derives columns by rounding up in 64 bits, so width times rows cannot overflow: 1000 x 600
 * becomes 600 x 360.
 */
#include "visuals/framework/ReducedSceneSize.h"

#include <algorithm>

namespace velorama {

std::array<uint32_t, 2> reducedSceneSize(uint32_t width, uint32_t height)
{
    if (height <= reducedSceneRows) return {width, height};
    const uint32_t rows = std::max((height + 1) / 2, reducedSceneRows);
    const auto columns = uint32_t((uint64_t(width) * rows + height - 1) / height);
    return {std::max(columns, 1u), rows};
}

} // namespace velorama
