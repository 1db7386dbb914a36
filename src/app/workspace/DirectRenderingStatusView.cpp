/*
 * Draws a three-column table that sets selected against active rendering values, followed by the
 * laptop preview when the snapshot has one. The view-model supplies the values as finished text,
 * so only headings and row titles are localized here.
 */
#include "app/workspace/DirectRenderingStatusView.h"

#include "platform/Localization.h"
#include "ui/DirectTheme.h"
#include "app/workspace/PanelText.h"

#include <imgui.h>

namespace velorama::ui {

void DirectRenderingStatusView::draw()
{
    const auto content = model_.content();
    ImGui::PushID("direct.renderingStatus");
    // The padding and the callout font are pushed outside the table and popped after it, so the
    // stacks stay balanced even when BeginTable returns false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {10, 4});
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    if (ImGui::BeginTable("grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::secondaryText);
        // Moving on twice leaves the first header cell empty, above the row titles.
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(localized("Selected").c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(localized("Active").c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();

        // Each call fills one row of the three columns. The title is passed as its English text
        // and localized inside, whereas the two values are printed as they come.
        const auto row = [](const char* title, const std::string& selected, const std::string& active) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::secondaryText);
            ImGui::TextUnformatted(localized(title).c_str());
            ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(selected.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(active.c_str());
        };
        row("Internal Rendering", content.selectedInternal, content.activeInternal);
        row("Output Rendering", content.selectedOutput, content.activeOutput);
        row("Motion", content.selectedMotion, content.activeMotion);
        // ImGui allows EndTable only after a BeginTable that returned true, so it stays inside the
        // condition.
        ImGui::EndTable();
    }
    ImGui::PopFont();
    ImGui::PopStyleVar();

    if (content.laptopPreview) {
        ImGui::Separator();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
        ImGui::TextUnformatted(localized("Laptop preview").c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted(content.laptopPreview->c_str());
        ImGui::PopFont();
        panelText(DirectTheme::Font::caption, localized("Applies while another screen shows the visuals. The "
                                                        "audience screen keeps its own frame rate."));
    }
    ImGui::PopID();
}

} // namespace velorama::ui
