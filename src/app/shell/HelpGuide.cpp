#include "app/shell/HelpGuide.h"

#include <imgui.h>

namespace velorama {

void HelpGuide::setViews(GuideView guide, IntroductionView introduction)
{
    guide_ = std::move(guide);
    introduction_ = std::move(introduction);
}

void HelpGuide::reset()
{
    showsIntroduction_ = false;
    guideView_ = std::make_unique<ui::HelpGuideView>(std::nullopt, [this] { showsIntroduction_ = true; }, false);
}

void HelpGuide::draw()
{
    if (guide_) guide_([this] { showsIntroduction_ = true; });
    else if (guideView_) guideView_->draw();

    const char* sheet = "##introduction";
    if (showsIntroduction_ && !introductionOpen_) {
        ImGui::OpenPopup(sheet);
        introductionOpen_ = true;
    }
    if (ImGui::BeginPopupModal(sheet, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        if (introduction_) introduction_([] { ImGui::CloseCurrentPopup(); });
        else ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else if (introductionOpen_) {
        // Closed by the introduction's end or dismissed.
        introductionOpen_ = false;
        showsIntroduction_ = false;
    }
}

} // namespace velorama
