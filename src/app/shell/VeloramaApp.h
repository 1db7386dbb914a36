#pragma once

// The application: the main loop, the windows by role ("main", "help",
// "about", "settings"), the menu bar and its shortcuts, and the order in which the
// long-lived objects come up and go down.
//
// Start-up: usage analytics starts before any window; the coordinator (with
// the session, its live set, the output and the audience window) is built
// once, by whichever needs it first; when the main window comes on screen the
// workspace starts and the update service comes up, both skipped under a test
// host. Every way out (closing the main window, "Quit Velorama", SDL's quit
// event, which SIGINT and SIGTERM raise) runs the workspace shutdown and waits
// for it, at most 10 s, before the loop ends; under a test host none runs.
//
// The loop sleeps in the main executor between its turns: every 1/60 s it
// reads SDL's events, routes them (key monitors first, then the shortcuts,
// then the output's windows and the ImGui context of the event's own window)
// and draws a frame of every shown window. Main thread.

#include "app/coordinator/KeyMonitorRegistry.h"
#include "app/shell/HelpGuide.h"
#include "app/shell/ShellWindow.h"
#include "app/shell/VeloramaAppDelegate.h"
#include "app/shell/VeloramaCommands.h"
#include "platform/MainExecutor.h"
#include "platform/window/FileDropCollector.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/SdlEventPump.h"
#include "platform/window/SdlScreenProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class AppCoordinator;
class PerformanceSession;
class VeloramaAboutView;

namespace ui {
class DirectSettingsView;
}

namespace gpu {
class RenderThread;
}

struct VeloramaAppOptions {
    // Under a test host the workspace neither starts nor shuts down, and the
    // main window does not bring up the update service.
    bool isRunningUnitTests = false;
    // Files handed to the program; each goes to the coordinator's openVisualFile.
    std::vector<std::string> openURLs;

    // From the process: a test host is VELORAMA_TEST_HOST being present, any value.
    static VeloramaAppOptions fromProcess(int argc, char** argv);
};

class VeloramaApp {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;
    static constexpr double kShutdownBoundSeconds = 10.0;
    static constexpr std::string_view kMainRole = "main";
    static constexpr std::string_view kAboutRole = "about";
    static constexpr std::string_view kSettingsRole = "settings";

    // Starts analytics, SDL's video and the render thread. Throws
    // std::runtime_error when there is no video or no GPU.
    explicit VeloramaApp(VeloramaAppOptions options);
    ~VeloramaApp();
    VeloramaApp(const VeloramaApp&) = delete;
    VeloramaApp& operator=(const VeloramaApp&) = delete;

    // Opens the main window, brings it to the front, runs its start-up tasks
    // and hands over the command line's files.
    void launch();
    // Runs the loop until the program ends; the exit code.
    int run();
    // One turn of the loop without sleeping: the executor's due work, the
    // events, a frame of every window. For tests.
    void step();

    // Ends the program the orderly way (see above); a second request changes nothing.
    void requestQuit();
    bool quitRequested() const { return quitRequested_; }
    // The loop has ended, or would have.
    bool hasFinished() const { return finished_; }

    // Built on first use.
    AppCoordinator& coordinator();
    bool hasCoordinator() const;
    PerformanceSession& session();

    // Opens a window of the role, or raises it when it is open.
    void openWindow(std::string_view role);
    ShellWindow* window(std::string_view role) const;

    HelpGuide& helpGuide() { return helpGuide_; }
    // The settings window's content while the window is open; made afresh at
    // each opening, over the coordinator's workspace.
    ui::DirectSettingsView* settingsView() const { return settingsView_.get(); }

    MainExecutor& executor() { return executor_; }
    gpu::RenderThread& renderThread() { return *renderThread_; }
    KeyMonitorRegistry& keyMonitors() { return keyMonitors_; }
    VeloramaCommands& commands() { return *commands_; }
    SdlEventPump& events() { return events_; }
    bool workspaceStarted() const { return workspaceStarted_; }

    // Routes one event as if SDL had delivered it.
    void dispatch(const SDL_Event& event);
    // Draws one frame of the window of the role, when it is open.
    void drawFrame(std::string_view role);

private:
    struct Runtime;

    void turn();
    void drawFrames();
    void drawWindow(ShellWindow& window);
    ShellWindow* windowForEvent(const SDL_Event& event) const;
    void closeWindow(ShellWindow* window);
    // Gathers a drop's files and hands the main window's to its workspace.
    void handleDropEvent(const SDL_Event& event, ShellWindow* target);
    void makeMainContent();
    void makeSettingsContent();
    void startWorkspace();
    void shutdownWorkspace(std::function<void()> done);
    void finishQuit();
    void tearDown();

    VeloramaAppOptions options_;
    MainExecutor executor_;
    bool videoStarted_ = false;
    std::unique_ptr<gpu::RenderThread> renderThread_;
    KeyMonitorRegistry keyMonitors_;
    SdlEventPump events_;
    FileDropCollector drops_;
    HostWindowState hostWindows_;
    SdlScreenProvider screens_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<VeloramaCommands> commands_;
    VeloramaAppDelegate delegate_;
    HelpGuide helpGuide_;
    std::unique_ptr<VeloramaAboutView> about_;
    std::unique_ptr<ui::DirectSettingsView> settingsView_;
    std::vector<std::unique_ptr<ShellWindow>> windows_;
    std::vector<ShellWindow*> closing_;
    Subscription quitHandler_;
    TaskHandle frameTask_;
    TaskHandle shutdownBound_;
    bool running_ = false;
    bool workspaceStarted_ = false;
    bool quitRequested_ = false;
    bool finished_ = false;
    bool tornDown_ = false;
};

} // namespace velorama
