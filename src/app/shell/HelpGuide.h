#pragma once

// The help window's content: the help guide, with the introduction over it as
// a sheet when the guide asks to replay it. Each help window gets a fresh guide
// (no topic chosen, an empty search, no Done buttons); setViews puts other
// views in its place.

#include "ui/help/HelpGuideView.h"

#include <functional>
#include <memory>

namespace velorama {

class HelpGuide {
public:
    // The guide, handed the action that replays the introduction.
    using GuideView = std::function<void(const std::function<void()>& replayIntroduction)>;
    // The introduction, handed the action that ends it.
    using IntroductionView = std::function<void(const std::function<void()>& finished)>;

    void setViews(GuideView guide, IntroductionView introduction);

    // Fills the current ImGui window, which spans the help window.
    void draw();

    bool showsIntroduction() const { return showsIntroduction_; }
    // A fresh help window starts with a fresh guide and without the introduction.
    void reset();
    // The guide the window shows, while no other view was given.
    ui::HelpGuideView* guideView() { return guideView_.get(); }

private:
    GuideView guide_;
    IntroductionView introduction_;
    std::unique_ptr<ui::HelpGuideView> guideView_;
    bool showsIntroduction_ = false;
    bool introductionOpen_ = false;
};

} // namespace velorama
