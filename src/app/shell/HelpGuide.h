#pragma once

// The help window's content: the help guide, with the introduction over it as
// a modal sheet when the guide asks to replay it. Each help window gets a fresh
// guide (no topic chosen, an empty search, no Done buttons); setViews puts
// other views in its place. While the sheet shows, the window grows to hold it
// where its display allows and returns to its size afterwards; where it does
// not, the sheet takes the window's size and its content scrolls. Nothing
// presents the introduction unasked and nothing records that it was seen.

#include "ui/help/HelpGuideView.h"
#include "ui/help/VeloramaOnboardingView.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorama {

class HelpGuide {
public:
    // The guide, handed the action that replays the introduction.
    using GuideView = std::function<void(const std::function<void()>& replayIntroduction)>;
    // The introduction, handed the action that ends it.
    using IntroductionView = std::function<void(const std::function<void()>& finished)>;
    // Builds the guided introduction; `finished` closes the sheet.
    using IntroductionFactory =
        std::function<std::unique_ptr<ui::VeloramaOnboardingView>(std::function<void()> finished)>;

    void setViews(GuideView guide, IntroductionView introduction);
    void setIntroductionFactory(IntroductionFactory factory) { introductionFactory_ = std::move(factory); }
    // The SDL window the guide is drawn in, which grows to hold the sheet.
    void setHostWindow(SDL_Window* window) { hostWindow_ = window; }

    // Fills the current ImGui window, which spans the help window.
    void draw();

    bool showsIntroduction() const { return showsIntroduction_; }
    void replayIntroduction() { showsIntroduction_ = true; }
    // The guided introduction while its sheet shows.
    ui::VeloramaOnboardingView* introduction() { return introductionView_.get(); }
    // A fresh help window starts with a fresh guide and without the introduction.
    void reset();

    // The guide the window shows, while no other view was given.
    ui::HelpGuideView* guideView() { return guideView_.get(); }

private:
    void drawIntroductionSheet();
    void closeIntroduction();
    // Grows the host window to `size` where its display has room; once per size asked.
    void fitHostWindow(ImVec2 size);

    GuideView guide_;
    IntroductionView introduction_;
    IntroductionFactory introductionFactory_;
    SDL_Window* hostWindow_ = nullptr;
    std::unique_ptr<ui::HelpGuideView> guideView_;
    std::unique_ptr<ui::VeloramaOnboardingView> introductionView_;
    bool showsIntroduction_ = false;
    bool introductionOpen_ = false;
    bool introductionFinished_ = false;
    std::optional<ImVec2> askedSize_;
    // The window's size before it grew, restored when the sheet goes.
    std::optional<std::pair<int, int>> sizeBeforeSheet_;
};

} // namespace velorama
