#pragma once

// The drawn outline of a DJ-style controller (body, two platters with their
// centres, two rows of three pads, three faders with their caps), the icon of
// the controller card and of the MIDI pane's header. Laid out on a grid of
// 100 by 60 units stretched over the rectangle it is given, and only ever
// stroked.

#include <imgui.h>

#include <vector>

namespace velorama::ui {

class DirectControllerGlyph {
public:
    // One part of the drawing in the rectangle's coordinates.
    struct Part {
        enum class Kind { roundedRect, ellipse, rect, line };
        Kind kind;
        ImVec2 min;          // top-left corner, or a line's start
        ImVec2 max;          // bottom-right corner, or a line's end
        ImVec2 corner{};     // corner size of the rounded body
    };

    // The parts in a rectangle of `size` whose top-left corner is `origin`.
    static std::vector<Part> parts(ImVec2 origin, ImVec2 size);

    // Strokes the parts with round caps; the card uses 1.4, the MIDI pane 1.6.
    static void draw(ImDrawList& list, ImVec2 origin, ImVec2 size, ImU32 color, float lineWidth);
};

} // namespace velorama::ui
