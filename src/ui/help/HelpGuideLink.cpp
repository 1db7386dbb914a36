/*
 * Draws a help button and the modal sheet it opens. isPresented_ is the wish to show the guide,
 * while popupOpen_ tracks whether ImGui has been told; drawSheet brings the two together on each
 * draw and destroys the guide once either side has closed.
 */
#include "ui/help/HelpGuideLink.h"

#include "ui/DirectTheme.h"
#include "ui/VIconLabel.h"
#include "ui/WidgetProbe.h"
#include "ui/help/HelpStrings.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

HelpGuideLink::HelpGuideLink(std::optional<HelpTopic> topic) : topic_(topic) {}

HelpGuideLink::~HelpGuideLink() = default;

std::string HelpGuideLink::identifier() const
{
    return "help.open." + (topic_ ? std::string(rawValue(*topic_)) : std::string("home"));
}

ImVec2 HelpGuideLink::sheetSize(ImVec2 window)
{
    // With a minimum of 800 and an ideal of 940, a window of 1200 gives 940, one of 850 gives 850
    // and one of 700 gives 700.
    const auto fit = [](float ideal, float minimum, float available) {
        return std::min(available, std::max(minimum, std::min(ideal, available)));
    };
    return {fit(sheetIdealWidth, sheetMinimumWidth, window.x), fit(sheetIdealHeight, sheetMinimumHeight, window.y)};
}

void HelpGuideLink::open()
{
    if (isPresented_) return;
    isPresented_ = true;
    // The callback only clears the flag. Resetting guide_ there could destroy the guide while its
    // own code is still running, so drawSheet does that later.
    guide_ = std::make_unique<HelpGuideView>(topic_, nullptr, true, [this] { isPresented_ = false; });
}

void HelpGuideLink::draw()
{
    const std::string id = identifier();
    // Keeps the fixed "##link" and "##help.sheet" names apart between links to different topics.
    ImGui::PushID(id.c_str());
    const std::string title = localizedHelpString(topic_ ? "learnMore" : "open");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = std::max(16.0f, ImGui::GetTextLineHeight()) + 4.0f;
    const float width = 16.0f + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(title.c_str()).x;
    const bool pressed = ImGui::InvisibleButton("##link", {width, height});
    // Must come straight after the button, before the label submits items of its own.
    WidgetProbe::recordLastItem(id.c_str());
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({origin.x, origin.y + 2.0f});
    ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accent);
    VIconLabel(title.c_str(), VIconSymbol::help, 16.0f);
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy({0, 0});
    if (pressed) open();
    drawSheet();
    ImGui::PopID();
}

void HelpGuideLink::drawSheet()
{
    const char* name = "##help.sheet";
    // Opening waits until here because open() may be called from anywhere, and OpenPopup must run
    // under the same ID stack as BeginPopupModal.
    if (isPresented_ && !popupOpen_) {
        ImGui::OpenPopup(name);
        popupOpen_ = true;
    }
    if (!popupOpen_) return;
    const ImVec2 display = ImGui::GetMainViewport()->Size;
    const ImVec2 size = sheetSize(display);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowPos({ImGui::GetMainViewport()->Pos.x + (display.x - size.x) * 0.5f,
                             ImGui::GetMainViewport()->Pos.y + (display.y - size.y) * 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    const bool shown = ImGui::BeginPopupModal(name, nullptr,
                                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Popped right after the begin call, so the zero padding applies to the sheet but not to
    // windows opened inside it.
    ImGui::PopStyleVar();
    if (shown) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) isPresented_ = false;
        if (isPresented_ && guide_) guide_->draw();
        // Has to run between the begin and end calls, and covers both Escape and a guide that
        // asked to close while drawing.
        if (!isPresented_) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // When ImGui closed the popup by itself, `shown` is false while isPresented_ is still set;
    // clearing everything lets the next open() start again.
    if (!shown || !isPresented_) {
        popupOpen_ = false;
        isPresented_ = false;
        guide_.reset();
    }
}

} // namespace velorama::ui
