/*
 * Turns a world's identifier into the number of its post-processing look, and tells from that
 * number whether the look samples beside its own pixel. Both functions rest on the same numbering,
 * so a renumbered look must change in the table and in the test together.
 */
#include "output/OutputPostLook.h"

#include <array>
#include <string_view>
#include <utility>

namespace velorama {

int32_t postLookIndex(const VisualSystemID& world)
{
    static constexpr std::array<std::pair<std::string_view, int32_t>, 9> looks{{
        {"local.velorama.visual.hyperdrive", 1},
        {"local.velorama.visual.neon-tunnel", 2},
        {"local.velorama.visual.liquid-spectrum", 3},
        {"local.velorama.visual.geometry", 4},
        {"local.velorama.visual.aurora-field", 5},
        {"local.velorama.visual.bass-reactor", 6},
        {"local.velorama.visual.feedback-bloom", 7},
        {"local.velorama.visual.laser-cathedral", 8},
        {"local.velorama.visual.oscilloscope-sculpture", 9},
    }};
    for (const auto& [identifier, index] : looks)
        if (world.rawValue() == identifier) return index;
    // 0 is the answer for an identifier not in the table, so no entry may use it.
    return 0;
}

bool postLookReadsAroundPixel(int32_t look) { return look == 1 || look == 4 || look == 6 || look == 7 || look == 8; }

} // namespace velorama
