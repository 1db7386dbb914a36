#include "ui/OpaqueFill.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velorama::ui {

namespace {

static_assert(sizeof(void*) >= 8, "the fill's colour and scale travel in the callback's pointer");

// The colour and the display's framebuffer scale travel in the command itself,
// since the callback may run on another thread after the frame has moved on.
// The clip rectangle is in display coordinates from the main viewport's
// origin at (0, 0).
constexpr float scaleUnit = 4096.0f;

void* pack(ImU32 colour, ImVec2 scale)
{
    const auto fixed = [](float s) { return uint64_t(std::clamp(std::lround(s * scaleUnit), 1L, 0xffffL)); };
    return reinterpret_cast<void*>(uintptr_t(uint64_t(colour) | fixed(scale.x) << 32 | fixed(scale.y) << 48));
}

void fillWithClear(const ImDrawList*, const ImDrawCmd* command)
{
    const auto packed = uint64_t(reinterpret_cast<uintptr_t>(command->UserCallbackData));
    const ImU32 colour = ImU32(packed & 0xffffffffu);
    const float scaleX = float((packed >> 32) & 0xffffu) / scaleUnit;
    const float scaleY = float((packed >> 48) & 0xffffu) / scaleUnit;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pixels whose centres lie inside, as triangles over the same rectangle cover.
    const auto edge = [](float v) { return GLint(std::ceil(v - 0.5f)); };
    const GLint left = edge(command->ClipRect.x * scaleX), right = edge(command->ClipRect.z * scaleX);
    const GLint top = edge(command->ClipRect.y * scaleY), bottom = edge(command->ClipRect.w * scaleY);
    if (right <= left || bottom <= top) return;
    glScissor(left, viewport[3] - bottom, right - left, bottom - top);
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    glClearColor(c.x, c.y, c.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

void addOpaqueFill(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour)
{
    if ((colour & IM_COL32_A_MASK) != IM_COL32_A_MASK) {
        list.AddRectFilled(min, max, colour);
        return;
    }
    list.PushClipRect(min, max, true);
    list.AddCallback(fillWithClear, pack(colour, ImGui::GetIO().DisplayFramebufferScale));
    list.PopClipRect();
}

} // namespace velorama::ui
