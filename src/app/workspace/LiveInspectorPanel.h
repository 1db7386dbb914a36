#pragma once

// The live inspector, the Customize sheet's content: a fixed header naming the
// active world, whether a Custom Visual is in use ("MODIFIED" while the
// composition has unsaved changes) and the Custom Visual actions; below it,
// scrolling, the help link and three sections that start open: "Audio
// Reactivity" (Auto Level, Gain, Impact, then the world's reactivity
// parameters), "Visual" and "Effects". It keeps only the three open states;
// the rules live in LiveInspectorModel.
//
// Main thread only. The coordinator must outlive the panel.

#include "app/workspace/LiveInspectorModel.h"
#include "ui/help/HelpGuideLink.h"

#include <optional>

namespace velorama::ui {

class LiveInspectorPanel {
public:
    explicit LiveInspectorPanel(AppCoordinator& coordinator);
    LiveInspectorPanel(AppCoordinator& coordinator, LiveInspectorActions actions);

    LiveInspectorModel& model() { return model_; }
    bool reactivityExpanded = true;
    bool visualExpanded = true;
    bool effectsExpanded = true;

    // Fills the space offered.
    void draw();

    // WidgetProbe identifier of a parameter's slider.
    static std::string parameterIdentifier(const std::string& id) { return "inspector.parameter." + id; }

private:
    void drawHeader(float width);
    void drawActions(float width);
    void drawMoreMenu();
    void drawSections();
    void drawParameterRows(VisualParameterSection section);

    LiveInspectorModel model_;
    HelpGuideLink help_{HelpTopic::customization};
    // The Custom Visual in use when the menu opened: its items act on that one.
    std::optional<VisualDocument> menuDocument_;
};

} // namespace velorama::ui
