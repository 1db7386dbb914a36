/*
 * Turns a text node's text and style into a caption picture, and into a key string by which one
 * caption can be told from another. The drawing path asks which under-passes the style needs,
 * copies one shared base style per pass, rasterises each copy and blends the results onto a single
 * canvas in the order glow, shadow, plain text. The key path serialises the node's effective
 * style, so a node without a style gets the key of the default one. No state is kept between calls
 * but that constant default.
 */
#include "craft/renderer/CraftTextCaption.h"

#include "rendering/media/TextRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velorama::craftCaption {

Passes passesOf(const CraftTextStyle& style)
{
    Passes passes;
    if (style.glow) passes.glow = style.glow->radius > 0 && style.glow->intensity > 0;
    if (style.shadow)
        passes.shadow = style.shadow->alpha > 0 &&
                        (style.shadow->blur > 0 || style.shadow->offsetX != 0 || style.shadow->offsetY != 0);
    return passes;
}

const CraftTextStyle& effectiveStyle(const CraftNode& node)
{
    // For a styled node the result refers into the node itself, so it must not outlive the node or
    // a replacement of its style.
    static const CraftTextStyle unstyled;
    return node.textStyle ? *node.textStyle : unstyled;
}

namespace {

void appendNumber(std::string& out, double value)
{
    // Seventeen significant digits tell any two different doubles apart, and the closing bar keeps
    // 1 then 12 from reading like 11 then 2.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g|", value);
    out += text;
}

TextRasterColor colorOf(double r, double g, double b, double a) { return {r, g, b, a}; }

// Lays `pass` over `canvas` (both premultiplied) with the pass's picture
// origin at (left, top) in canvas pixels.
void composite(RgbaPicture& canvas, const RgbaPicture& pass, long left, long top)
{
    for (uint32_t y = 0; y < pass.height; ++y) {
        // Signed arithmetic lets the picture start left of or above the canvas; whatever falls
        // outside is cut off.
        const long cy = top + long(y);
        if (cy < 0 || cy >= long(canvas.height)) continue;
        for (uint32_t x = 0; x < pass.width; ++x) {
            const long cx = left + long(x);
            if (cx < 0 || cx >= long(canvas.width)) continue;
            const uint8_t* s = &pass.rgba[(size_t(y) * pass.width + x) * 4];
            if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
            uint8_t* d = &canvas.rgba[(size_t(cy) * canvas.width + size_t(cx)) * 4];
            // Source-over for premultiplied colour, rounded to nearest: a channel of 64 with alpha
            // 128 over 200 gives 64 + (200 × 127 + 127) / 255 = 164. The min stops a wrap to a
            // small byte if a colour ever exceeds its own alpha.
            const unsigned keep = 255u - s[3];
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(std::min(255u, s[c] + (d[c] * keep + 127u) / 255u));
        }
    }
}

} // namespace

void writeKey(const CraftNode& node, std::string& out)
{
    const CraftTextStyle& style = effectiveStyle(node);
    char id[Uuid::textLength];
    node.id.writeText(id);
    out.assign(id, sizeof id);
    out += '\n';
    // A missing text and an empty one yield the same key.
    if (node.text) out += *node.text;
    out += '\n';
    out += style.fontName;
    out += '|';
    appendNumber(out, int(style.fontWeight));
    appendNumber(out, int(style.alignment));
    for (double v : {style.fontSize, style.tracking, style.lineSpacing, style.red, style.green, style.blue, style.alpha})
        appendNumber(out, v);
    // The words mark which optional parts are present. A part is written even when its pass would
    // not be drawn, so the key can change while the picture does not.
    if (style.stroke) {
        out += "stroke|";
        const auto& s = *style.stroke;
        for (double v : {s.width, s.red, s.green, s.blue, s.alpha}) appendNumber(out, v);
    }
    if (style.shadow) {
        out += "shadow|";
        const auto& s = *style.shadow;
        for (double v : {s.blur, s.offsetX, s.offsetY, s.red, s.green, s.blue, s.alpha}) appendNumber(out, v);
    }
    if (style.glow) {
        out += "glow|";
        const auto& g = *style.glow;
        for (double v : {g.radius, g.intensity, g.red, g.green, g.blue, g.alpha}) appendNumber(out, v);
    }
}

std::string key(const CraftNode& node)
{
    std::string out;
    writeKey(node, out);
    return out;
}

RgbaPicture draw(TextRasterizer& rasterizer, const std::string& text, const CraftTextStyle& style)
{
    RgbaPicture canvas{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
    TextRasterStyle base;
    base.text = text;
    base.fontName = style.fontName;
    base.weight = style.fontWeight;
    base.fontSize = style.fontSize;
    base.alignment = style.alignment;
    base.tracking = style.tracking;
    base.lineSpacing = style.lineSpacing;
    base.color = colorOf(style.red, style.green, style.blue, style.alpha);
    // Outline and fill: the width is per cent of the font size, negative for both.
    if (style.stroke && style.stroke->width > 0)
        base.stroke = TextRasterStroke{-style.stroke->width,
                                       colorOf(style.stroke->red, style.stroke->green, style.stroke->blue,
                                               style.stroke->alpha)};

    const Passes passes = passesOf(style);
    std::vector<TextRasterStyle> draws;
    if (passes.glow) {
        const auto& g = *style.glow;
        TextRasterStyle glow = base;
        // The blur has no offset, and the strength is capped: alpha 0.8 at intensity 1.5 gives 1,
        // not 1.2.
        glow.shadow = TextRasterShadow{g.radius, 0, 0,
                                       colorOf(g.red, g.green, g.blue, std::clamp(g.alpha * g.intensity, 0.0, 1.0))};
        draws.push_back(std::move(glow));
    }
    if (passes.shadow) {
        const auto& s = *style.shadow;
        TextRasterStyle shadow = base;
        shadow.shadow = TextRasterShadow{s.blur, s.offsetX, s.offsetY, colorOf(s.red, s.green, s.blue, s.alpha)};
        draws.push_back(std::move(shadow));
    }
    draws.push_back(base);

    // The box's top edge in rows from the top of the picture.
    const double boxTop = double(height) - (boxY + boxHeight);
    bool drewAny = false;
    for (const auto& pass : draws) {
        const TextRaster raster = rasterizer.rasterize(pass);
        if (raster.picture.rgba.empty()) continue;
        if (raster.fontFile.empty()) continue;
        // A raster box 500 wide starts at 34 + (956 − 500) / 2 = 262 when centred and at 34 + 956
        // − 500 = 490 when right-aligned; other alignments start at 34.
        double left = boxX;
        if (style.alignment == TextAlignmentValue::center)
            left = boxX + (boxWidth - raster.boxWidth) / 2;
        else if (style.alignment == TextAlignmentValue::right)
            left = boxX + boxWidth - raster.boxWidth;
        // Subtracting the raster's own box origin puts its text box, not its picture corner, at
        // (left, boxTop).
        composite(canvas, raster.picture, std::lround(left - raster.boxX), std::lround(boxTop - raster.boxY));
        drewAny = true;
    }
    // Empty text still yields a full transparent canvas, so only text that no pass could lay down
    // gives the empty picture.
    if (!drewAny && !text.empty()) return {};
    return canvas;
}

} // namespace velorama::craftCaption
