/*
 * Remembers in a process-wide map where each named ImGui item was last drawn, and hands the
 * rectangle back only while it belongs to the current context and frame.
 */
#include "ui/AccessibilityIdentifier.h"

#include <map>
#include <string>

namespace velorama::ui {

namespace {

struct Entry {
    AccessibilityFrame frame;
    ImGuiContext* context = nullptr;
    int frameCount = -1;
};

// Transparent lookup, so naming an item already known allocates nothing.
std::map<std::string, Entry, std::less<>>& table()
{
    static std::map<std::string, Entry, std::less<>> entries;
    return entries;
}

} // namespace

void accessibilityIdentifier(std::string_view identifier)
{
    auto& entries = table();
    auto it = entries.find(identifier);
    if (it == entries.end()) it = entries.emplace(std::string(identifier), Entry{}).first;
    // Reads ImGui's last item, so another item drawn in between would be recorded instead; a name
    // used twice in a frame keeps the later rectangle.
    it->second = {{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
}

std::optional<AccessibilityFrame> accessibilityFrame(std::string_view identifier)
{
    const auto& entries = table();
    const auto it = entries.find(identifier);
    // Contexts count frames separately, so equal counts alone would not prove a match.
    if (it == entries.end() || it->second.context != ImGui::GetCurrentContext()) return std::nullopt;
    if (it->second.frameCount != ImGui::GetFrameCount()) return std::nullopt;
    return it->second.frame;
}

} // namespace velorama::ui
