#include "app/workspace/PanelText.h"

namespace velorama::ui {

void panelText(DirectTheme::Font font, const std::string& text, const ImVec4& color)
{
    ImGui::PushFont(DirectTheme::font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, color);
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

} // namespace velorama::ui
