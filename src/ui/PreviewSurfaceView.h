#pragma once

// The live picture of the output inside an application window: the output's
// newest frame in the largest 16:9 box of the space given, optionally dressed
// with rounded corners, a hairline frame and a status row (input, frame rate,
// resolution, thermal protection), and a "PAUSED" badge whenever the session
// is paused. It keeps no state of its own besides its presentation surface,
// which is registered with the output while the picture is shown and detached
// when the picture goes (no space, a calibration under chrome, the view gone).
// Main thread only.

#include "output/OutputPresentationSurface.h"
#include "ui/PreviewSurfaceLayout.h"

#include <imgui.h>

#include <memory>
#include <optional>

namespace velorama {

class PerformanceSession;
class ProfessionalOutputController;

namespace ui {

class NotificationCenter;
class PreviewPresentationSurface;

class PreviewSurfaceView {
public:
    // `output` may be null: the picture is then black. Without chrome the view
    // lies on the window's cleared colour (DirectTheme::windowClear) and leaves
    // a missing picture unpainted; with chrome it paints its black box. `hostWindow` is the SDL
    // window the view is drawn in; the output presents only while it is shown.
    PreviewSurfaceView(PerformanceSession& session, std::shared_ptr<ProfessionalOutputController> output,
                       bool showsChrome, OutputPresentationRole role, SDL_Window* hostWindow,
                       NotificationCenter* notifications = nullptr);
    ~PreviewSurfaceView();
    PreviewSurfaceView(const PreviewSurfaceView&) = delete;
    PreviewSurfaceView& operator=(const PreviewSurfaceView&) = delete;

    // Draws into `size` at the cursor and moves the cursor past it.
    void draw(ImVec2 size);
    // The view is not drawn any more (its container went away): detach.
    void detach();

    bool isAttached() const { return surface_ != nullptr; }
    const PreviewPresentationSurface* surface() const { return surface_.get(); }
    // The box of the last draw, in screen coordinates; none when it had no space.
    const std::optional<PreviewBox>& lastBox() const { return lastBox_; }

private:
    void attach();
    void drawPicture(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding);
    void drawBlack(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding) const;
    void drawStatusRow(ImVec2 min, ImVec2 max);
    void drawPausedBadge(ImDrawList& list, ImVec2 min, ImVec2 max);

    PerformanceSession& session_;
    std::shared_ptr<ProfessionalOutputController> output_;
    bool showsChrome_;
    OutputPresentationRole role_;
    SDL_Window* hostWindow_;
    NotificationCenter* notifications_;
    std::shared_ptr<PreviewPresentationSurface> surface_;
    std::optional<PreviewBox> lastBox_;
};

} // namespace ui
} // namespace velorama
