/*
 * Draws the help guide and, over it, a modal introduction taken from a given view or built by a
 * factory. A replay request only raises showsIntroduction_; draw then opens the popup, and
 * introductionOpen_ remembers that it did. The factory route runs only while no introduction view
 * is set, and it alone resizes the host window. There the sheet's view lives across frames until
 * closeIntroduction drops it, clears the flags and gives the window back its earlier size.
 */
#include "app/shell/HelpGuide.h"

#include <imgui.h>

#include <algorithm>

namespace velorama {

namespace {
// ImGui matches popups by this ID, so OpenPopup and both BeginPopupModal calls have to share it.
constexpr const char* sheetName = "##introduction";
}

// An empty guide falls back to the built-in one, and an empty introduction leaves the factory
// route in charge.
void HelpGuide::setViews(GuideView guide, IntroductionView introduction)
{
    guide_ = std::move(guide);
    introduction_ = std::move(introduction);
}

void HelpGuide::reset()
{
    closeIntroduction();
    showsIntroduction_ = false;
    guideView_ = std::make_unique<ui::HelpGuideView>(std::nullopt, [this] { showsIntroduction_ = true; }, false);
}

void HelpGuide::draw()
{
    // The guide is drawn first, so a replay it asks for opens the sheet in this same frame.
    if (guide_) guide_([this] { showsIntroduction_ = true; });
    else if (guideView_) guideView_->draw();

    if (introductionFactory_ && !introduction_) {
        drawIntroductionSheet();
        return;
    }
    // OpenPopup is issued once per showing; repeating it each frame would bring a dismissed popup
    // straight back.
    if (showsIntroduction_ && !introductionOpen_) {
        ImGui::OpenPopup(sheetName);
        introductionOpen_ = true;
    }
    if (ImGui::BeginPopupModal(sheetName, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        // The end action closes whichever popup is current, so the view has to call it while it is
        // being drawn here.
        if (introduction_) introduction_([] { ImGui::CloseCurrentPopup(); });
        else ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else if (introductionOpen_) {
        // Closed by the introduction's end or dismissed.
        introductionOpen_ = false;
        showsIntroduction_ = false;
    }
}

void HelpGuide::drawIntroductionSheet()
{
    if (!showsIntroduction_) return;
    if (!introductionView_) {
        introductionFinished_ = false;
        // The callback only sets a flag: destroying the view from inside its own draw would free
        // it while it still runs.
        introductionView_ = introductionFactory_([this] { introductionFinished_ = true; });
        // A factory that yields nothing ends the request; otherwise it would be asked again every
        // frame.
        if (!introductionView_) {
            showsIntroduction_ = false;
            return;
        }
    }
    if (!introductionOpen_) {
        ImGui::OpenPopup(sheetName);
        introductionOpen_ = true;
    }
    const ImVec2 wanted = introductionView_->size();
    fitHostWindow(wanted);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // A 900x700 introduction in an 800x720 viewport gets an 800x700 sheet, placed 0 across and 10
    // down.
    const ImVec2 size{std::min(wanted.x, viewport->Size.x), std::min(wanted.y, viewport->Size.y)};
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowPos({viewport->Pos.x + (viewport->Size.x - size.x) * 0.5f,
                             viewport->Pos.y + (viewport->Size.y - size.y) * 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const bool shown = ImGui::BeginPopupModal(sheetName, nullptr,
                                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    bool open = shown;
    if (shown) {
        // Smaller than the introduction: its content scrolls inside the sheet.
        const bool scrolls = size.x < wanted.x || size.y < wanted.y;
        if (scrolls)
            ImGui::BeginChild("##introduction.scroll", size, false, ImGuiWindowFlags_HorizontalScrollbar);
        if (!introductionView_->draw(wanted)) open = false;
        if (scrolls) {
            // An item of the full wanted size, laid from the origin, gives the child its scroll
            // range.
            ImGui::SetCursorPos({0, 0});
            ImGui::Dummy(wanted);
            ImGui::EndChild();
        }
        if (introductionFinished_) open = false;
        if (!open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (!open) closeIntroduction();
}

void HelpGuide::closeIntroduction()
{
    // Its going ends the session's calibration.
    introductionView_.reset();
    introductionOpen_ = false;
    showsIntroduction_ = false;
    askedSize_.reset();
    if (sizeBeforeSheet_ && hostWindow_) SDL_SetWindowSize(hostWindow_, sizeBeforeSheet_->first, sizeBeforeSheet_->second);
    sizeBeforeSheet_.reset();
}

void HelpGuide::fitHostWindow(ImVec2 size)
{
    if (!hostWindow_ || (askedSize_ && askedSize_->x == size.x && askedSize_->y == size.y)) return;
    // Noted before the checks below, so a size that cannot be met is not tried again each frame.
    askedSize_ = size;
    int width = 0, height = 0;
    SDL_GetWindowSize(hostWindow_, &width, &height);
    const int wantedWidth = std::max(width, int(size.x)), wantedHeight = std::max(height, int(size.y));
    if (wantedWidth == width && wantedHeight == height) return;
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(hostWindow_);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
    if (usable.w < wantedWidth || usable.h < wantedHeight) return;
    // Only the first growth is recorded, so a second one does not overwrite the size to return to.
    if (!sizeBeforeSheet_) sizeBeforeSheet_ = std::make_pair(width, height);
    SDL_SetWindowSize(hostWindow_, wantedWidth, wantedHeight);
}

} // namespace velorama
