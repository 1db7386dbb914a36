/*
 * Draws the sharing checkbox and, under it, either the headroom controls or the note for dedicated
 * mode. Each call takes one content snapshot from the view-model and lays everything out from it,
 * while clicks go straight back to the model. A change made by a click therefore shapes the layout
 * only from the next draw on. It has to run inside a current ImGui window.
 */
#include "app/workspace/DirectPerformanceModeView.h"

#include "platform/Localization.h"
#include "ui/WidgetProbe.h"
#include "ui/DirectTheme.h"
#include "ui/SystemSymbol.h"
#include "ui/VIconLabel.h"
#include "app/workspace/PanelText.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

void DirectPerformanceModeView::draw()
{
    const auto content = model_.content();
    ImGui::PushID("direct.performanceMode");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 10});

    ui::SystemSymbol("headphones", ImGui::GetFrameHeight());
    ImGui::SameLine();
    // Checkbox flips this local copy; the model is told only when the call reports a click.
    bool sharing = content.sharing;
    // ImGui takes the widget's identity from "###" onwards, so a change of language doesn't make
    // it a different checkbox.
    const std::string sharingLabel = localized("Sharing this laptop") + "###direct.sharingLaptop";
    if (ImGui::Checkbox(sharingLabel.c_str(), &sharing)) model_.setSharing(sharing);
    WidgetProbe::recordLastItem("direct.sharingLaptop");

    if (content.headroom) {
        const auto& headroom = *content.headroom;
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
        VIconLabel(headroom.text.c_str(), "leaf", ImGui::GetTextLineHeight());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        const std::string moreLabel = localized("More headroom") + "###direct.moreHeadroom";
        // The third argument leaves the "###" suffix out of the measured width, which would
        // otherwise make the button look wider than it is drawn.
        const float buttonWidth = ImGui::CalcTextSize(moreLabel.c_str(), nullptr, true).x +
                                  ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SameLine(0, 4);
        // Aligns the button to the right edge, but never over the text. With a right edge at 300
        // and a button 90 wide the target is 210; if the text and its gap end at 230, the button
        // starts at 230.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - buttonWidth));
        ImGui::BeginDisabled(!headroom.canAskForMore);
        if (ImGui::SmallButton(moreLabel.c_str())) model_.askForMoreHeadroom();
        ImGui::EndDisabled();
        WidgetProbe::recordLastItem("direct.moreHeadroom");
        // The flag keeps the tooltip available when the button is disabled at the highest level,
        // since ImGui otherwise reports no hover for disabled items.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", headroom.explanation.c_str());

        if (content.sharingDetails) {
            const auto& details = *content.sharingDetails;
            panelText(DirectTheme::Font::callout, DirectPerformanceModeViewModel::sharingSummary());
            const std::string pickerLabel = localized("Laptop preview");
            const std::string current = DirectPerformanceModeViewModel::laptopPreviewTitle(details.laptopPreview);
            if (ImGui::BeginCombo(pickerLabel.c_str(), current.c_str())) {
                for (auto option : {LaptopPreviewRefresh::lightweight, LaptopPreviewRefresh::paused}) {
                    const std::string title = DirectPerformanceModeViewModel::laptopPreviewTitle(option);
                    if (ImGui::Selectable(title.c_str(), option == details.laptopPreview)) model_.chooseLaptopPreview(option);
                }
                ImGui::EndCombo();
            }
            panelText(DirectTheme::Font::caption,
                      localized("Applies while another screen shows the visuals. The audience screen keeps its own "
                                "frame rate."));
            if (details.showsReset) {
                if (ImGui::Button(localized("Reset headroom").c_str())) model_.resetHeadroom();
                panelText(DirectTheme::Font::caption, headroom.explanation);
            }
        }
    } else if (content.showsDedicatedNote) {
        panelText(DirectTheme::Font::callout, localized("Enable when DJ software or other demanding apps run on this computer. This limits "
                                "Velorama\u2019s own workload and preserves spare capacity."));
    }

    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace velorama::ui
