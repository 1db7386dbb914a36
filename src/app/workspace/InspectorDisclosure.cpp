/*
 * Draws one collapsible section by hand in screen coordinates. An invisible button takes the
 * clicks, the title and arrow are painted over it, and the caller's content runs only while the
 * section is open. The state flips before the arrow and content are drawn, so a click shows in the
 * same frame. The cursor ends below the rule, ready for the next section.
 */
#include "app/workspace/InspectorDisclosure.h"

#include "app/workspace/InspectorTypography.h"
#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace velorama::ui {

void InspectorDisclosure::draw(const std::string& identifier, const std::string& title, bool& isExpanded,
                               const std::function<void()>& content)
{
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImFont* badge = DirectTheme::font(DirectTheme::Font::badge);
    const float headerHeight = std::max(badge->FontSize, 14.0f) + 4.0f;

    ImGui::SetCursorScreenPos({origin.x, origin.y + outerSpacing});
    const ImVec2 headerMin = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton(identifier.c_str(), {width, headerHeight})) isExpanded = !isExpanded;
    WidgetProbe::recordLastItem(identifier.c_str());
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 secondary = ImGui::GetColorU32(SystemColor::secondaryText);
    const std::string upper = localizedUppercase(title);
    drawTrackedText(list, badge, {headerMin.x, headerMin.y + (headerHeight - badge->FontSize) * 0.5f}, upper, tracking,
                    secondary);
    WidgetProbe::record(upper.c_str(), headerMin, {headerMin.x + trackedTextWidth(badge, upper, tracking), headerMin.y + headerHeight});
    const float arrow = badge->FontSize;
    ImGui::RenderArrow(&list, {headerMin.x + width - arrow, headerMin.y + (headerHeight - arrow) * 0.5f}, secondary,
                       isExpanded ? ImGuiDir_Down : ImGuiDir_Right, 0.7f);

    ImGui::SetCursorScreenPos({origin.x, headerMin.y + headerHeight});
    if (isExpanded) {
        ImGui::SetCursorScreenPos({origin.x, ImGui::GetCursorScreenPos().y + contentSpacing});
        // Also in force for the rows the content draws, so it has to be popped before the function
        // goes on.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, contentSpacing});
        // The group makes one item of all the content, so GetItemRectMax below gives the bottom of
        // the whole, not of its last row.
        ImGui::BeginGroup();
        content();
        ImGui::EndGroup();
        ImGui::PopStyleVar();
    }
    // Closed, the last item is not the content, so the header's bottom counts: a header at y 108,
    // 18 high, gives 108 + 18 + 8 = 134 and a rule at 133.5.
    const float bottom = (isExpanded ? ImGui::GetItemRectMax().y : headerMin.y + headerHeight) + outerSpacing;
    ImVec4 rule = DirectTheme::hairline;
    rule.w *= ruleOpacity;
    list.AddLine({origin.x, bottom - 0.5f}, {origin.x + width, bottom - 0.5f}, ImGui::GetColorU32(rule));
    ImGui::SetCursorScreenPos({origin.x, bottom});
    // Moving the cursor alone reserves no room; this empty item makes the window count the section
    // in its size.
    ImGui::Dummy({width, 0});
}

} // namespace velorama::ui
