/*
 * Draws the set preparation panel from one content snapshot: an introduction, then either the
 * start button or a progress bar with a cancel button, then the outcome. Whether progress is
 * present makes that choice, so a click changes the controls from the next draw on.
 */
#include "app/workspace/DirectPreparationView.h"

#include "platform/Localization.h"
#include "ui/WidgetProbe.h"
#include "ui/DirectTheme.h"
#include "ui/SystemSymbol.h"
#include "ui/VIconLabel.h"
#include "app/workspace/PanelText.h"

#include <imgui.h>

namespace velorama::ui {

void DirectPreparationView::draw()
{
    const auto content = model_.content();
    ImGui::PushID("direct.preparation");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 10});

    panelHeading(localized("Before your set"));
    panelText(DirectTheme::Font::caption,
              localized("Prepare the selected worlds\u2019 shaders and one upcoming world before performing. Other "
                        "models load when selected; the app doesn\u2019t keep the whole set in memory."));

    if (!content.progress) {
        const float side = ImGui::GetTextLineHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The leading spaces reserve room inside the button for the symbol that is drawn over it
        // afterwards.
        const std::string label = "      " + localized("Prepare set") + "###direct.prepareSet";
        if (ImGui::Button(label.c_str())) model_.prepareSet();
        WidgetProbe::recordLastItem("direct.prepareSet");
        // Drawing the symbol moves the cursor back into the button, so the position below it is
        // kept here and restored afterwards; otherwise the outcome text would overlap the button.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({at.x + ImGui::GetStyle().FramePadding.x, at.y + ImGui::GetStyle().FramePadding.y});
        ui::SystemSymbol("checklist", side);
        ImGui::SetCursorScreenPos(after);
    } else {
        const std::string overlay = localized("Preparing\u2026");
        ImGui::ProgressBar(float(*content.progress), {-1, 0}, overlay.c_str());
        if (ImGui::Button(localized("Cancel preparation").c_str())) model_.cancelPreparation();
    }

    // This part doesn't depend on progress, so an issue or a count can also stand below a running
    // bar.
    if (content.issue) {
        panelText(DirectTheme::Font::caption, *content.issue, SystemColor::red);
    } else if (content.preparedText) {
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        VIconLabel(content.preparedText->c_str(), "checkmark.circle", ImGui::GetTextLineHeight());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }

    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace velorama::ui
