/*
 * Lays out the inspector pane: the tab switch on top, then a scrolling column for the selected
 * layer. Each frame asks the controller for the selection and passes it down, first to the
 * identity header and then to the view of the chosen tab, which is given the layer's identifier
 * before it draws. The switch is drawn before the column, so a click changes the column in the
 * same frame.
 */
#include "composition/editor/CompositionInspector.h"

#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/WidgetProbe.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::editor {

namespace {

constexpr float switchInset = 12;
constexpr float columnInset = 16;
constexpr float emptyInset = 24;
constexpr float emptyIconSize = 34;

} // namespace

// The two tab views start with a default Uuid; draw() gives them the real identifier before either
// is drawn.
CompositionInspector::CompositionInspector(CompositionEditorPort& port, CompositionContentInspector::Uptime uptime)
    : port_(port), identity_(port.session().compositionController()),
      layerContent_(port, Uuid(), std::move(uptime)), modulation_(port.session().compositionController(), Uuid())
{
}

void CompositionInspector::draw()
{
    ImGui::PushID("inspector");
    drawTabSwitch();
    ImVec4 divider = ImGui::GetStyleColorVec4(ImGuiCol_Separator);
    // Weakens the theme's separator instead of fixing a colour: an alpha of 0.4 becomes 0.18.
    divider.w *= 0.45f;
    ImGui::PushStyleColor(ImGuiCol_Separator, divider);
    ImGui::Separator();
    ImGui::PopStyleColor();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {columnInset, columnInset});
    // A size of zero takes the space that is left. The scrollbar is always shown, so the content's
    // width doesn't jump when a section grows past the pane.
    ImGui::BeginChild("column", {0, 0}, false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PopStyleVar();
    // Held by value, so edits made while the column is drawn can't invalidate it.
    const std::optional<VisualLayer> selected = port_.session().compositionController().selectedLayer();
    if (!selected) {
        drawEmptyState();
    } else {
        identity_.draw(*selected);
        // Two spacings are subtracted, the one after the header and the one after this Dummy,
        // which leaves exactly editorSectionsGap between header and content.
        ImGui::Dummy({0, editorSectionsGap - 2 * ImGui::GetStyle().ItemSpacing.y});
        if (tab_ == CompositionInspectorTab::animate) {
            // Only the visible tab's view is updated; the hidden one may keep an older identifier
            // until its tab is chosen.
            if (modulation_.layerID() != selected->id) modulation_.setLayerID(selected->id);
            modulation_.draw();
        } else {
            if (layerContent_.layerID() != selected->id) layerContent_.setLayerID(selected->id);
            layerContent_.draw();
        }
    }
    // ImGui requires EndChild whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::PopID();
}

void CompositionInspector::drawTabSwitch()
{
    // A segmented switch: two equal buttons, the chosen one filled.
    ImGui::PushID("Inspector");
    ImGui::SetCursorPos({ImGui::GetCursorPosX() + switchInset, ImGui::GetCursorPosY() + switchInset});
    // The cursor has already moved in by the left inset, so only the right one is subtracted: a
    // 336 wide region leaves 324, then 312, or 156 for each of two tabs. The minimum keeps the
    // buttons' width positive in a very narrow pane.
    const float width = std::max(ImGui::GetContentRegionAvail().x - switchInset, 40.0f);
    const float segment = width / float(allCompositionInspectorTabs.size());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    for (size_t i = 0; i < allCompositionInspectorTabs.size(); ++i) {
        const CompositionInspectorTab tab = allCompositionInspectorTabs[i];
        const std::string title(rawValue(tab));
        // Read before the button can change tab_, so the new tab gets its brighter fill in the
        // next frame.
        const bool chosen = tab == tab_;
        if (i > 0) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, chosen ? ImVec4{1, 1, 1, 0.18f} : ImVec4{1, 1, 1, 0.05f});
        if (ImGui::Button(title.c_str(), {segment, 0})) tab_ = tab;
        ImGui::PopStyleColor();
        ui::WidgetProbe::recordLastItem(title.c_str());
    }
    ImGui::PopStyleVar();
    ImGui::Dummy({0, switchInset - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PopID();
}

void CompositionInspector::drawEmptyState()
{
    const float width = ImGui::GetContentRegionAvail().x;
    // Moves the cursor by half the free width: 34 in 300 starts 133 further right. An item wider
    // than the column starts at its left edge.
    const auto centred = [&](float itemWidth) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - itemWidth) * 0.5f, 0.0f));
    };
    ImGui::Dummy({0, emptyInset});
    centred(emptyIconSize);
    ui::VIcon(ui::VIconSymbol::layers, emptyIconSize, ui::VIconEmphasis::hero);
    ui::WidgetProbe::recordLastItem("icon:layers");
    ImGui::Dummy({0, 12 - ImGui::GetStyle().ItemSpacing.y});
    const std::string title = localized("No Layer Selected");
    ImGui::PushFont(ui::DirectTheme::font(ui::DirectTheme::Font::headline));
    // Measured after PushFont, since CalcTextSize uses the current font.
    centred(ImGui::CalcTextSize(title.c_str()).x);
    ImGui::TextUnformatted(title.c_str());
    ui::WidgetProbe::recordLastText(title);
    ImGui::PopFont();
    const std::string description = localized("Choose a layer to edit its content, layout, and musical response.");
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
    // Taken before the cursor moves in, so the text ends emptyInset before the right edge and
    // starts emptyInset after the left: a 300 wide column wraps at 252.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - emptyInset);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + emptyInset);
    ImGui::TextUnformatted(description.c_str());
    ImGui::PopTextWrapPos();
    ui::WidgetProbe::recordLastText(description);
    ImGui::PopStyleColor();
}

} // namespace velorama::editor
