#pragma once

// The "Edit rotation" sheet's content, 560 × 640: the title with "Done"
// (Escape), the direction and interval pickers, one row per world of the live
// set (a toggle, "Move earlier" and "Move later", a grip to drag the row), and
// the footer with "Restore default rotation" and the count of enabled worlds.
// Drawn inside the sheet the workspace window opens; `dismiss` closes it.
//
// Main thread only. The session must outlive the view.

#include "app/workspace/DirectRotationViewModel.h"

#include <functional>

namespace velorama::ui {

class DirectRotationView {
public:
    static constexpr float width = 560.0f;
    static constexpr float height = 640.0f;

    DirectRotationView(PerformanceSession& session, std::function<void()> dismiss);

    DirectRotationViewModel& model() { return model_; }

    // Fills the sheet's window.
    void draw();

    // WidgetProbe identifiers of a row's controls: "direct.rotation.<world>.toggle", ".up", ".down", ".grip".
    static std::string controlIdentifier(const VisualSystemID& world, const char* control);

private:
    void drawHeader();
    void drawSettings();
    void drawList(float height);
    void drawFooter();

    DirectRotationViewModel model_;
    std::function<void()> dismiss_;
};

} // namespace velorama::ui
