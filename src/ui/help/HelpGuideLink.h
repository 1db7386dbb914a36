#pragma once

// A small button placed next to a feature: "Learn More" (with a topic) or
// "Open Help" (without). It opens the help guide at that topic as a modal
// sheet inside its own window, 940 × 720 where the window allows and never
// below 800 × 620 unless the window itself is smaller; Done or Escape closes
// it. Each opening starts a fresh guide.

#include "ui/help/HelpGuideView.h"

#include <imgui.h>

#include <memory>
#include <optional>

namespace velorama::ui {

class HelpGuideLink {
public:
    static constexpr float sheetMinimumWidth = 800.0f, sheetIdealWidth = 940.0f;
    static constexpr float sheetMinimumHeight = 620.0f, sheetIdealHeight = 720.0f;

    explicit HelpGuideLink(std::optional<HelpTopic> topic);
    ~HelpGuideLink();

    // The button and, while presented, the sheet.
    void draw();
    void open();
    bool isPresented() const { return isPresented_; }
    // "help.open.<raw>" or "help.open.home".
    std::string identifier() const;
    // The guide in the sheet, while presented.
    HelpGuideView* guide() { return guide_.get(); }

    // The sheet's size in a window of the given size.
    static ImVec2 sheetSize(ImVec2 window);

private:
    void drawSheet();

    std::optional<HelpTopic> topic_;
    bool isPresented_ = false;
    bool popupOpen_ = false;
    std::unique_ptr<HelpGuideView> guide_;
};

} // namespace velorama::ui
