#pragma once

// The help guide: a searchable list of the help topics beside, or in front of,
// the page of the chosen one. From 700 points of offered width it shows two
// columns (the list as a 270-point sidebar, the page beside it; with nothing
// chosen, the getting-started page); below that one stack, the list first and
// pages pushed over it with a back control. The state and its rules live in
// HelpGuideModel; this draws them into the current ImGui window's content
// region. Help and world texts are drawn unformatted: they are never format
// strings.

#include "ui/help/HelpGuideModel.h"

#include <functional>
#include <optional>
#include <string>

namespace velorama::ui {

class HelpGuideView {
public:
    // `dismiss` closes what presents the guide; Done buttons call it while
    // `showsCloseButton` is true.
    HelpGuideView(std::optional<HelpTopic> initialTopic, std::function<void()> onReplayIntroduction,
                  bool showsCloseButton, std::function<void()> dismiss = {});

    // Fills the rest of the current window.
    void draw();

    HelpGuideModel& model() { return model_; }

private:
    void drawTwoColumns(float width, float height);
    void drawStack(float width, float height);
    void drawTopicList(bool stackMode, float width);
    void drawSearchRow(float width);
    void drawTopicPage(HelpTopic topic, const std::function<void(HelpTopic)>& openTopic, float width, float height);
    void drawPageContent(HelpTopic topic, const std::function<void(HelpTopic)>& openTopic, float contentWidth);
    void drawWorldBrowser(float contentWidth);
    void drawDoneButton();

    HelpGuideModel model_;
    std::function<void()> dismiss_;
    bool appeared_ = false;
    std::optional<HelpTopic> shownPage_;
    bool scrollPageToTop_ = false;
};

// A step's number as shown: the localized "%lld." with the number in it. The
// localized text is checked to hold that one placeholder and nothing else a
// formatter would read; any other text falls back to "1.", "2.", ...
std::string helpStepNumber(long long number);

// The three short tips the guided introduction closes with.
void HelpQuickTips();

} // namespace velorama::ui
