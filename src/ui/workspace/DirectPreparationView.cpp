/*
 * Draws the set preparation section: an explanation, then either the start button or a progress
 * bar with a cancel button, then at most one status line. It keeps no state in draw itself: the
 * model's content decides what appears, and button presses go back to the model.
 */
#include "ui/workspace/DirectPreparationView.h"

#include "platform/Localization.h"
#include "ui/WidgetProbe.h"
#include "ui/DirectTheme.h"
#include "ui/SystemSymbol.h"

#include <imgui.h>

namespace velorama::ui {

void DirectPreparationView::draw()
{
    // One copy serves the whole draw, so a press below cannot change which branches this frame
    // takes.
    const auto content = model_.content();
    ImGui::PushID("direct.preparation");
    // Only the vertical spacing changes; the horizontal one is passed back as it was. This push
    // and the ID are undone at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 10});

    ImGui::TextUnformatted(localized("Before your set").c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::secondaryText);
    ImGui::TextWrapped("%s", localized("Prepare the selected worlds\u2019 shaders and one upcoming world before "
                                       "performing. Other models load when selected; the app doesn\u2019t keep the "
                                       "whole set in memory.")
                                 .c_str());
    ImGui::PopStyleColor();

    if (!content.progress) {
        const float side = ImGui::GetTextLineHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The leading spaces leave room for the symbol drawn over the button. ImGui takes the ID
        // from the part starting at "###", so translating the label does not change it.
        const std::string label = "      " + localized("Prepare set") + "###direct.prepareSet";
        if (ImGui::Button(label.c_str())) model_.prepareSet();
        WidgetProbe::recordLastItem("direct.prepareSet");
        // The cursor is saved here and put back after the symbol, so the next item follows the
        // button and not the symbol.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({at.x + ImGui::GetStyle().FramePadding.x, at.y + ImGui::GetStyle().FramePadding.y});
        ui::SystemSymbol("checklist", side);
        ImGui::SetCursorScreenPos(after);
    } else {
        const std::string overlay = localized("Preparing\u2026");
        // The negative width stretches the bar to the right edge, and the overlay replaces ImGui's
        // own percentage text.
        ImGui::ProgressBar(float(*content.progress), {-1, 0}, overlay.c_str());
        if (ImGui::Button(localized("Cancel preparation").c_str())) model_.cancelPreparation();
    }

    // An issue hides the prepared text. Both are independent of the branch above, so either may
    // also show below the progress bar.
    if (content.issue) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::red);
        ImGui::TextWrapped("%s", content.issue->c_str());
        ImGui::PopStyleColor();
    } else if (content.preparedText) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::secondaryText);
        ui::SystemSymbolLabel(content.preparedText->c_str(), "checkmark.circle", ImGui::GetTextLineHeight());
        ImGui::PopStyleColor();
    }

    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace velorama::ui
