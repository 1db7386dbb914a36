#pragma once

// Which look the EDR post-processing pass gives a world: a fixed table of the
// built-in worlds' older identifiers ("local.velorama.visual." + slug),
// compared as whole identifier strings. Every other world, Custom and Craft
// visuals included, gets look 0.
//
//   hyperdrive 1, neon-tunnel 2, liquid-spectrum 3, geometry 4, aurora-field 5,
//   bass-reactor 6, feedback-bloom 7, laser-cathedral 8, oscilloscope-sculpture 9

#include "model/catalog/VisualSystemID.h"

#include <cstdint>

namespace velorama {

int32_t postLookIndex(const VisualSystemID& world);

// Whether a look reads the frame beside the pixel (the taps of hyperdrive,
// geometry, feedback bloom and laser cathedral, bass reactor's zoom on the
// kick), so it needs the finished frame as a texture: such a look cannot
// finish an economy frame in its own pass.
bool postLookReadsAroundPixel(int32_t look);

} // namespace velorama
