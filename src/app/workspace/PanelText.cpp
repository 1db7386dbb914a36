/*
 * Panel text is drawn in two ways. The wrapped and heading forms go through ImGui's layout and
 * advance the cursor, while drawLines paints into a given draw list and returns the height,
 * leaving its caller to reserve the space.
 */
#include "app/workspace/PanelText.h"

#include <algorithm>

namespace velorama::ui {

void panelText(DirectTheme::Font font, const std::string& text, const ImVec4& color)
{
    ImGui::PushFont(DirectTheme::font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // Zero wraps at the right edge of the window's content area.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void panelHeading(const std::string& text)
{
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopFont();
}

float drawLines(ImDrawList& list, ImFont* font, ImVec2 at, float width, const std::string& run, int maxLines,
                ImU32 ink)
{
    const char* begin = run.c_str();
    const char* end = begin + run.size();
    const float size = font->FontSize;
    int lines = 0;
    while (begin < end && lines < maxLines) {
        const char* lineEnd = font->CalcWordWrapPositionA(1.0f, begin, end, std::max(1.0f, width));
        if (lineEnd == begin) lineEnd = begin + 1;   // never stall on a glyph wider than the line
        const bool last = lines == maxLines - 1;
        // The last permitted line receives the whole remainder, and the clip rectangle cuts it at
        // the width and at one line's height, so later text cannot spill below.
        const char* drawEnd = last ? end : lineEnd;
        const ImVec2 lineAt{at.x, at.y + lines * size};
        list.PushClipRect(lineAt, {at.x + width, lineAt.y + size}, true);
        list.AddText(font, size, lineAt, ink, begin, drawEnd);
        list.PopClipRect();
        ++lines;
        begin = lineEnd;
        while (begin < end && (*begin == ' ' || *begin == '\n')) ++begin;
    }
    // An empty run draws nothing but still takes one line: 16 for a 16-pixel font.
    return std::max(1, lines) * size;
}

} // namespace velorama::ui

