#pragma once

// The content of the application's main window: the main row (side panel
// slots around the live preview), the bottom bar, the toolbar, the notice, the
// sheets and the alerts. It only produces ImGui widgets: call draw() inside an
// ImGui frame of the main window's context; it fills the main viewport. The
// rules live in DirectWorkspaceWindowModel; this file draws them.
//
// Main thread only. The workspace, the coordinator and the services must
// outlive the view. Starting and shutting down the workspace are not its work.

#include "output/OutputPresentationSurface.h"
#include "app/workspace/DirectLookThumbnail.h"
#include "app/workspace/DirectWorkspaceWindowModel.h"

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velorama {

class AppCoordinator;
class Clock;
class DefaultsStore;
class DirectAnalytics;
class DirectWorkspace;
class PerformanceSession;
class ProfessionalOutputController;
class ScreenProvider;
class SdlEventPump;

namespace editor {
class SavedLookLayerEditorView;
}

namespace ui {

class DirectLookView;
class DirectMusicView;
class DirectPerformView;
class DirectRotationView;
class LiveInspectorPanel;
class VeloramaWordmark;
class DirectScreenView;
class NotificationCenter;
class PreviewSurfaceView;
class WorkspaceWindowService;
class CoordinatorEditorPort;

struct DirectWorkspaceViewServices {
    // The output whose picture the preview shows; none shows black.
    std::shared_ptr<ProfessionalOutputController> output;
    // The notice timer and the panel animation read it; the system clock when null.
    const Clock* clock = nullptr;
    // Clean preview's window actions; null switches only the state.
    WorkspaceWindowService* windows = nullptr;
    // The application's reduce-motion preference ("reduceMotionPreference"); off when null.
    DefaultsStore* defaults = nullptr;
    // Where the preview's thermal indicator posts; none when null.
    NotificationCenter* notifications = nullptr;
    // The SDL window the view is drawn in; the output presents to the preview only while it is shown.
    SDL_Window* hostWindow = nullptr;
    // Where the window's usage signals go; the process's shared instance when null.
    DirectAnalytics* analytics = nullptr;
    // The toolbar's Settings button; nothing when empty.
    std::function<void()> openSettings;
    // The screen pane's list of displays and where display events arrive;
    // without them the pane lists no display and follows no change.
    const ScreenProvider* screens = nullptr;
    SdlEventPump* events = nullptr;
    // The GPU device the window draws with: the toolbar's wordmark and the
    // look thumbnails use it. Without one the toolbar shows the name in text
    // and thumbnails their grey tiles.
    gpu::Device* device = nullptr;
    // Where the look thumbnails come from; the shipped files and the process's cache when empty.
    DirectLookThumbnailSource thumbnails;
};

class DirectWorkspaceView {
public:
    static constexpr const char* reduceMotionPreferenceKey = "reduceMotionPreference";

    DirectWorkspaceView(AppCoordinator& coordinator, DirectWorkspace& workspace, DirectWorkspaceViewServices services);
    // Over any port, without the workspace object's own panel contents: for
    // tests and benchmarks that bring a session and an output of their own.
    DirectWorkspaceView(PerformanceSession& session, DirectWorkspaceWindowPort& port,
                        DirectWorkspaceViewServices services);
    ~DirectWorkspaceView();
    DirectWorkspaceView(const DirectWorkspaceView&) = delete;
    DirectWorkspaceView& operator=(const DirectWorkspaceView&) = delete;

    // Draws the whole window into the main viewport.
    void draw();

    DirectWorkspaceWindowModel& model() { return *model_; }
    PreviewSurfaceView& preview() { return *preview_; }
    // The Perform panel's view; none over a port of the caller's.
    DirectPerformView* performView() { return perform_.get(); }
    // The screen pane while it is shown; none otherwise and over a port of the caller's.
    DirectScreenView* screenView() { return screen_.get(); }
    // The music pane while it is shown; none otherwise and over a port of the caller's.
    DirectMusicView* musicView() { return music_.get(); }
    // The look pane while it is shown; none otherwise and over a port of the caller's.
    DirectLookView* lookView() { return look_.get(); }
    // The sheets' contents while they are shown.
    LiveInspectorPanel* inspector() { return inspector_.get(); }
    DirectRotationView* rotationView() { return rotation_.get(); }
    // The toolbar's wordmark; none without a device.
    VeloramaWordmark* wordmark() { return wordmark_.get(); }

    // Escape on the window (no modal open): leaves clean preview or closes the panel.
    void handleExitCommand();

    // The Custom Visual editor while it is shown; none otherwise and over a port of the caller's.
    editor::SavedLookLayerEditorView* layerEditor() { return layerEditor_.get(); }
    // Files dropped on the window at a point of it: the editor's canvas takes
    // them while it is shown. Returns whether a view took the drop.
    bool handleFileDrop(std::vector<std::filesystem::path> files, ImVec2 point);
    void fileDropBegan(ImVec2 point);
    // The window lost the focus: a canvas drag under way ends.
    void windowFocusLost();

private:
    DirectWorkspaceView(PerformanceSession& session, std::unique_ptr<DirectWorkspaceWindowPort> port,
                        DirectWorkspaceViewServices services);

    void drawToolbar();
    void drawMainRow(float height);
    void drawPanelContainer(DirectPanel panel, float width, float height);
    void drawPanelContent(DirectPanel panel);
    void drawStage(float width, float height);
    void drawStageOverlay(ImVec2 origin, ImVec2 size);
    void drawBottomBar(float height);
    bool drawPanelButton(const char* id, const char* symbol, const char* title, const std::string& subtitle);
    void drawEnergyControl();
    void drawNotice();
    void drawSheetsAndAlerts();
    double now() const;

    PerformanceSession& session_;
    DirectWorkspaceViewServices services_;
    std::unique_ptr<DirectWorkspaceWindowPort> ownedPort_;
    DirectWorkspaceWindowPort& port_;
    std::unique_ptr<DirectWorkspaceWindowModel> model_;
    std::unique_ptr<PreviewSurfaceView> preview_;
    // The layer editor's picture, port and view; the view is made each time the editor shows.
    std::unique_ptr<PreviewSurfaceView> editorPreview_;
    std::unique_ptr<CoordinatorEditorPort> editorPort_;
    std::unique_ptr<editor::SavedLookLayerEditorView> layerEditor_;
    std::unique_ptr<DirectPerformView> perform_;
    DirectWorkspace* workspace_ = nullptr;
    std::unique_ptr<DirectScreenView> screen_;
    bool screenDrawn_ = false;
    // Made each time the music panel opens, dropped when it closes.
    std::unique_ptr<DirectMusicView> music_;
    bool musicDrawn_ = false;
    std::unique_ptr<DirectLookView> look_;
    bool lookDrawn_ = false;
    // Made each time their sheet opens, so each opening starts afresh.
    std::unique_ptr<LiveInspectorPanel> inspector_;
    std::unique_ptr<DirectRotationView> rotation_;
    std::unique_ptr<VeloramaWordmark> wordmark_;
};

} // namespace ui
} // namespace velorama
