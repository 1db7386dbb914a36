#pragma once

// The help window's content: the help guide, with the first-run introduction
// over it as a sheet when the guide asks to replay it. Both views come from
// the help subsystem; until they are given the window stays empty.

#include <functional>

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
    // A fresh help window starts without the introduction.
    void reset() { showsIntroduction_ = false; }

private:
    GuideView guide_;
    IntroductionView introduction_;
    bool showsIntroduction_ = false;
    bool introductionOpen_ = false;
};

} // namespace velorama
