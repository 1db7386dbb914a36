/*
 * Turns a text layer's content into the raster style of its text label or its glow label. Both
 * share the text, font and spacing, so they lay out alike; only colour, stroke and shadow differ.
 */
#include "output/TextLayerAttributes.h"

#include <algorithm>

namespace velorama {

std::optional<double> textLayerGlowAlpha(const TextLayerContent& content)
{
    // The negated comparisons also send a NaN radius or intensity to the no-glow result.
    if (!content.glow || !(content.glow->radius > 0.0) || !(content.glow->intensity > 0.0)) return std::nullopt;
    return std::min(content.glow->intensity, 4.0) * 0.25;
}

TextRasterStyle textLayerAttributedString(const TextLayerContent& content, bool glow)
{
    TextRasterStyle style;
    style.text = content.text;
    style.fontName = content.fontName;
    style.weight = content.fontWeight;
    style.fontSize = content.fontSize;
    style.alignment = content.alignment;
    style.tracking = content.tracking;
    style.lineSpacing = content.lineSpacing;
    if (glow && content.glow) {
        const TextGlowStyle& g = content.glow.value();
        // Glow alpha 1 gives 0.22; 0.2 would give 0.044 and is raised to 0.08.
        style.color = {g.red, g.green, g.blue, std::max(g.alpha * 0.22, 0.08)};
        style.shadow = TextRasterShadow{g.radius, 0.0, 0.0, {g.red, g.green, g.blue, g.alpha}};
        return style;
    }
    style.color = {content.red, content.green, content.blue, content.alpha};
    if (content.stroke && content.stroke->width > 0.0) {
        const TextStrokeStyle& s = content.stroke.value();
        // Width 2 at font size 50 gives -4. The floor of 1 avoids dividing by a zero font size.
        style.stroke = TextRasterStroke{-(s.width / std::max(content.fontSize, 1.0)) * 100.0,
                                        {s.red, s.green, s.blue, s.alpha}};
    }
    if (content.shadow && content.shadow->alpha > 0.0 && content.shadow->blur > 0.0) {
        const TextShadowStyle& s = content.shadow.value();
        style.shadow = TextRasterShadow{s.blur, s.offsetX, -s.offsetY, {s.red, s.green, s.blue, s.alpha}};
    }
    return style;
}

} // namespace velorama
