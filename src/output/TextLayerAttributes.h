#pragma once

// How a text layer's content is drawn: the text label's attributes, and the
// glow label's (the same text in the glow colour, faint, with a shadow of the
// glow colour blurred by the glow's radius), drawn behind it.

#include "model/catalog/TextLayerContent.h"
#include "rendering/media/TextRasterizer.h"

#include <optional>

namespace velorama {

// The text label's attributes (`glow` false) or the glow label's (`glow`
// true, meaningful when the content has a glow). The stroke width is −(width
// ÷ max(font size, 1)) × 100 per cent of the font size (outline and fill);
// the shadow's offset is (offsetX, −offsetY) y up, so a positive offsetY
// moves it down on screen.
TextRasterStyle textLayerAttributedString(const TextLayerContent& content, bool glow);

// The glow label's alpha, min(intensity, 4) × 0.25, or nothing when the
// content shows no glow (no glow, or a radius or intensity that is not positive).
std::optional<double> textLayerGlowAlpha(const TextLayerContent& content);

} // namespace velorama
