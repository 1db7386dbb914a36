#pragma once

// The caption a Craft text node shows: its text drawn into a transparent
// 1024 × 256 picture inside the box (34, 26, 956, 204), given y up from the
// bottom left, aligned across the box as its style says and set from the
// box's top. A caption is up to three draws of the whole text, each laid over
// the last: a glow (the text under a blur of the glow's radius in the glow's
// colour, alpha × intensity), a drop shadow, then the text alone; each of the
// first two also draws the text itself.
//
// Any thread (the rasteriser serialises its own calls).

#include "craft/model/CraftNode.h"
#include "craft/model/CraftTextStyle.h"
#include "rendering/RgbaPicture.h"

#include <string>

namespace velorama {

class TextRasterizer;

namespace craftCaption {

inline constexpr uint32_t width = 1024;
inline constexpr uint32_t height = 256;
// The text box, y up from the bottom left.
inline constexpr double boxX = 34, boxY = 26, boxWidth = 956, boxHeight = 204;

// Which of the two under-passes a style draws.
struct Passes {
    bool glow = false;     // a glow with radius > 0 and intensity > 0
    bool shadow = false;   // a shadow with alpha > 0 and (blur > 0 or an offset ≠ 0)
    bool operator==(const Passes&) const = default;
};
Passes passesOf(const CraftTextStyle& style);

// The node's style, else the default one (white bold "SF Pro Display" 112,
// centred); a reference, so asking every frame copies nothing.
const CraftTextStyle& effectiveStyle(const CraftNode& node);

// Changes whenever the node id, the text or any field of the style changes.
std::string key(const CraftNode& node);
// The same key written into `out`, whose storage is reused: asked every
// frame, it allocates nothing once `out` has grown to the caption's size.
void writeKey(const CraftNode& node, std::string& out);

// Premultiplied RGBA, top row first; an empty picture when the text cannot be
// drawn at all (no font installed).
RgbaPicture draw(TextRasterizer& rasterizer, const std::string& text, const CraftTextStyle& style);

} // namespace craftCaption
} // namespace velorama
