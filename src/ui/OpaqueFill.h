#pragma once

// Large opaque rectangles of one colour, filled by the GPU's clear instead of
// shaded and blended triangles: on a software rasteriser a clear costs a
// fraction of a drawn layer. The clear runs in the draw list's order as a
// callback, limited by the scissor to the rectangle within the current clip
// rectangle, so what lies over it is drawn over it as before.
//
// The renderer must call the callback with its scissor test on, sRGB writes off
// and its viewport covering the framebuffer from the origin (ImGui's OpenGL
// backend and the shell's renderer both do). A colour that is not opaque is
// drawn as an ordinary filled rectangle.

#include <imgui.h>

namespace velorama::ui {

void addOpaqueFill(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour);

} // namespace velorama::ui
