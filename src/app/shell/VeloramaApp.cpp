/*
 * Ties the program together: SDL events, the shell windows, the menu commands and the runtime
 * behind them. Each turn dispatches the waiting events first and then draws the windows, and a
 * repeating executor task or step() drives the turns. The runtime is built on the first call of
 * coordinator(), so code that must not cause that checks runtime_ or hasCoordinator() instead.
 * Closed windows wait in closing_ until the next drawing pass. Quitting shuts the workspace down
 * within a time bound, stops the loop, and leaves the ordered release to tearDown().
 */
#include "app/shell/VeloramaApp.h"

#include "BuildConfiguration.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/coordinator/TextEntryFocus.h"
#include "app/coordinator/WindowRole.h"
#include "app/settings/DirectSettingsView.h"
#include "composition/VisualLibraryRepository.h"
#include "craft/persistence/CraftThumbnailRenderer.h"
#include "services/DirectAnalytics.h"
#include "services/DirectUpdates.h"
#include "app/shell/LinkOpener.h"
#include "app/shell/VeloramaAboutView.h"
#include "model/catalog/WorldCollection.h"
#include "output/OutputDisplayWindow.h"
#include "output/OutputWindowAudienceWindow.h"
#include "output/OutputWindowCoordinator.h"
#include "output/ProfessionalOutputController.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/DefaultsStore.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/PortalFilePanel.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderThread.h"
#include "platform/window/GpuDeviceClass.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "session/ProfessionalSessionOutput.h"
#include "ui/DirectTheme.h"
#include "ui/FileBrowserPanel.h"
#include "ui/ModalAlert.h"
#include "ui/NotificationCenter.h"
#include "ui/ReferenceDateClock.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "app/workspace/WorkspaceWindowService.h"

#include <imgui.h>

#include <cstdlib>
#include <stdexcept>

namespace velorama {

namespace {

const Logger& runtimeLog()
{
    static const Logger log("runtime");
    return log;
}

// Gives 0 for event types that carry no window here; SDL does not use 0 as a window ID, so
// windowForEvent reads it as "no window".
uint32_t eventWindowID(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return event.drop.windowID;
    default: return 0;
    }
}

// Fills the rest of the window below the menu bar (the whole window without one).
template <class Content> void fullWindow(const char* id, Content&& content)
{
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
    content();
    // ImGui wants End for each Begin, whatever Begin returned, so its result is not looked at.
    ImGui::End();
}

} // namespace

VeloramaAppOptions VeloramaAppOptions::fromProcess(int argc, char** argv)
{
    VeloramaAppOptions options;
    // Being set is enough: even an empty value turns the test mode on.
    options.isRunningUnitTests = std::getenv("VELORAMA_TEST_HOST") != nullptr;
    // Starts at 1 to skip the program name; the other arguments are all taken as files to open,
    // with no option parsing.
    for (int i = 1; i < argc; ++i) options.openURLs.emplace_back(argv[i]);
    return options;
}

// What the coordinator is built over: the session with its live set, the
// output, and the audience window. Made once, on first use.
struct VeloramaApp::Runtime {
    // Members are destroyed in reverse order, so what is declared later may refer to what stands
    // above it. Keep that order when adding one; tearDown() also releases several of them by hand
    // first.
    GeneratedVisualPipelineSetBuilders builders;
    std::shared_ptr<ProfessionalOutputController> output;
    std::unique_ptr<ProfessionalSessionOutput> sessionOutput;
    std::unique_ptr<LiveSetController> liveSet;
    std::unique_ptr<PerformanceSession> session;
    std::unique_ptr<SdlOutputDisplayWindowFactory> outputWindowFactory;
    std::unique_ptr<OutputWindowCoordinator> outputWindows;
    std::unique_ptr<OutputWindowAudienceWindow> audienceWindow;
    // The file panels and alerts of the coordinator's commands, drawn in the main window.
    ui::FileBrowserPanel fileBrowser;
    std::unique_ptr<PortalFilePanel> filePanels;
    ui::ImGuiAlertPresenter alerts;
    std::unique_ptr<AppCoordinator> coordinator;
    // The main window's content, made with the window.
    ui::NotificationCenter notifications;
    std::unique_ptr<ui::SdlWorkspaceWindowService> windowService;
    std::unique_ptr<ui::DirectWorkspaceView> view;
};

VeloramaApp::VeloramaApp(VeloramaAppOptions options)
    : options_(std::move(options)),
      delegate_(executor_, [this] {
          std::vector<SDL_Window*> list;
          for (const auto& window : windows_) list.push_back(window->sdlWindow());
          return list;
      })
{
    // Analytics comes first, before any window.
    DirectAnalytics::shared().start();

    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("There is no video: ") + SDL_GetError());
    videoStarted_ = true;
    renderThread_ = std::make_unique<gpu::RenderThread>(executor_);
    // The handler is set before any runtime exists, so each link down to the scheduler is tested
    // on each swap.
    renderThread_->setStageSwapHandler([this](double swapTime) {
        if (runtime_ && runtime_->output)
            if (auto* scheduler = runtime_->output->frameScheduler()) scheduler->followSwap(swapTime);
    });

    // The commands get a function for the coordinator, not a reference, so making them here does
    // not build the runtime.
    commands_ = std::make_unique<VeloramaCommands>(VeloramaCommandsServices{
        .executor = executor_,
        .coordinator = [this]() -> AppCoordinator& { return coordinator(); },
        .openWindow = [this](std::string_view role) { openWindow(role); },
        .quit = [this] { requestQuit(); },
        .setPanel =
            [this](ShellCommand panel) {
                using Panel = DirectWorkspace::Panel;
                // Any command other than music, look and perform selects the screen panel.
                const Panel value = panel == ShellCommand::music  ? Panel::music
                                    : panel == ShellCommand::look ? Panel::look
                                    : panel == ShellCommand::perform ? Panel::perform
                                                                     : Panel::screen;
                coordinator().directWorkspace().setPanel(value);
            },
        .saveVisual = [this] { coordinator().saveFromMenu(); },
        .updates = {},
        .openPage = [](const std::string& address) { openInBrowser(address); },
    });
    quitHandler_ = events_.addQuitHandler([this] { requestQuit(); });
}

VeloramaApp::~VeloramaApp()
{
    // After a normal run() this does nothing, since the work is done once; it matters when the app
    // was stepped or never run. The render thread has to go before SDL's video does, because it
    // owns the GL context that the windows are drawn with.
    tearDown();
    renderThread_.reset();
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool VeloramaApp::hasCoordinator() const { return runtime_ && runtime_->coordinator; }

AppCoordinator& VeloramaApp::coordinator()
{
    if (hasCoordinator()) return *runtime_->coordinator;
    // Built in a local and stored in runtime_ only when complete, so a throw halfway leaves
    // runtime_ empty, and a set runtime_ has all the parts made here. Nothing called during the
    // build may call coordinator(): it would find runtime_ empty and start a second build.
    auto runtime = std::make_unique<Runtime>();
    DefaultsStore& defaults = DefaultsStore::standard();

    GpuMemoryReport gpuReport;
    // The report is read on the render thread because the GL context is current there; waiting
    // also keeps the captured local valid.
    renderThread_->runAndWait([&] { gpuReport = readCurrentGpuMemoryReport(); });
    installStandardPipelineSets(runtime->builders);
    MasterOutputRendererServices rendererServices{executor_, executor_.clock()};
    rendererServices.factory = &VisualBackendFactory::standard();
    rendererServices.pipelineSetBuilders = runtime->builders;
    ProfessionalOutputControllerServices outputServices{defaults, screens_, executor_.clock(),
                                                        classifyGpuDevice(gpuReport)};
    outputServices.executor = &executor_;
    outputServices.renderer.emplace(rendererServices);
    runtime->output = std::make_shared<ProfessionalOutputController>(std::move(outputServices));
    // The hooks hold a plain pointer, so they add no owner to the output and must not be called
    // once it is released.
    auto* output = runtime->output.get();
    runtime->sessionOutput = std::make_unique<ProfessionalSessionOutput>(
        *output, ProfessionalSessionOutput::Hooks{.renderer = [output] { return output->renderer(); },
                                                    .prepare = [output] { output->prepare(); },
                                                    .stop = [output] { output->stop(); }});

    // The session and its live set, from the standard defaults and the collection's order.
    runtime->liveSet = std::make_unique<LiveSetController>(defaults, WorldCollection::defaultOrder());
    runtime->session = std::make_unique<PerformanceSession>(PerformanceSessionServices{
        *runtime->liveSet, defaults, defaults, executor_, *runtime->sessionOutput, {}, std::nullopt});

    runtime->outputWindowFactory = std::make_unique<SdlOutputDisplayWindowFactory>(events_, screens_);
    runtime->outputWindows = std::make_unique<OutputWindowCoordinator>(OutputWindowCoordinatorServices{
        *runtime->outputWindowFactory, events_,
        {executor_, screens_, hostWindows_, &events_, &renderThread_->device()}});
    // A weak reference, so the audience window does not keep the output alive when tearDown()
    // releases it.
    std::weak_ptr<ProfessionalOutputController> weakOutput = runtime->output;
    runtime->audienceWindow = std::make_unique<OutputWindowAudienceWindow>(
        *runtime->outputWindows, [weakOutput] { return weakOutput; });

    AppCoordinatorServices services;
    services.keyMonitors = &keyMonitors_;
    services.screens = &screens_;
    services.isRunningUnitTests = options_.isRunningUnitTests;
    services.outputController = runtime->output.get();
    runtime->filePanels = std::make_unique<PortalFilePanel>(executor_, runtime->fileBrowser);
    services.filePanels = runtime->filePanels.get();
    services.alerts = &runtime->alerts;
    services.hostWindows = &hostWindows_;
    services.openVisualRepository = [this](std::function<void(VisualRepositoryOpening)> done) {
        VisualLibraryRepository::openLater(
            executor_, VisualLibrary::defaultRoot(),
            [done = std::move(done)](std::unique_ptr<VisualLibraryRepository> repository, std::string failure) {
                done(VisualRepositoryOpening{std::move(repository), std::move(failure)});
            });
    };
    services.renderCraftThumbnail = [this](const CraftDocument& document, const std::map<Uuid, std::string>& media,
                                           int width, int height,
                                           std::function<void(std::optional<std::string>)> done) {
        // Copies the media map, turning its strings into paths, so the renderer is handed paths of
        // this call's own.
        const std::map<Uuid, std::filesystem::path> files(media.begin(), media.end());
        // The name is copied into the callback because the document is only a reference, which may
        // be gone when the result arrives.
        renderCraftThumbnail(document, files, width, height, executor_,
                             [done = std::move(done), name = document.name](CraftThumbnailResult result) {
                                 if (!result.error) return done(std::move(result.heic));
                                 try {
                                     // Rethrowing is the way to get at the message inside an
                                     // exception_ptr. The failure ends in the log, and the caller
                                     // sees just an empty result.
                                     std::rethrow_exception(result.error);
                                 } catch (const std::exception& error) {
                                     Logger("craft").info("No thumbnail for " + name + ": " + error.what());
                                 } catch (...) {
                                     Logger("craft").info("No thumbnail for " + name);
                                 }
                                 done(std::nullopt);
                             });
    };
    runtime->coordinator = std::make_unique<AppCoordinator>(*runtime->session, runtime->audienceWindow.get(), defaults,
                                                            std::move(services));
    // From here on hasCoordinator() is true and later calls return this same coordinator.
    runtime_ = std::move(runtime);
    return *runtime_->coordinator;
}

PerformanceSession& VeloramaApp::session() { return coordinator().session(); }

ShellWindow* VeloramaApp::window(std::string_view role) const
{
    // A window waiting in closing_ counts as gone although windows_ still owns it, so openWindow
    // makes a new one instead of raising one about to be destroyed.
    for (const auto& window : windows_)
        if (window->role() == role && std::find(closing_.begin(), closing_.end(), window.get()) == closing_.end())
            return window.get();
    return nullptr;
}

void VeloramaApp::openWindow(std::string_view role)
{
    // One window per role: a second request shows and raises the open one, and nothing below runs.
    if (ShellWindow* open = window(role)) {
        SDL_ShowWindow(open->sdlWindow());
        SDL_RaiseWindow(open->sdlWindow());
        return;
    }
    ShellWindow::Description description;
    if (role == kMainRole) {
        // The constant goes into the description, not the `role` argument, because the
        // description's role must outlive the window and the argument's text need not.
        description = {kMainRole, "Velorama", 1120, 800, VeloramaAppDelegate::kMinimumWidth,
                       VeloramaAppDelegate::kMinimumHeight, true, {}};
    } else if (role == kHelpWindowRole) {
        description = {kHelpWindowRole, helpMenuTitle(), 960, 720, 800, 620, true, {}};
    } else if (role == "help") {
        // An alias. It cannot recurse without end: were the two names equal, the branch above
        // would have matched.
        return openWindow(kHelpWindowRole);
    } else if (role == kSettingsRole) {
        description = {kSettingsRole, localized("Velorama Settings"), int(ui::DirectSettingsView::width),
                       int(ui::DirectSettingsView::height), int(ui::DirectSettingsView::width),
                       int(ui::DirectSettingsView::height), true, {}};
    } else if (role == kAboutRole) {
        description = {kAboutRole, localized("About Velorama"), int(VeloramaAboutView::kWidth),
                       int(VeloramaAboutView::kHeight), 0, 0, false, {}};
    } else {
        // An unknown role is ignored without a message.
        return;
    }
    // Each window has its own ImGui context, so fonts and style are installed for each one anew.
    description.setUpContext = [] {
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
    };
    auto window = std::make_unique<ShellWindow>(*renderThread_, description);
    if (role == kHelpWindowRole) {
        // Drops what the guide held for an earlier window before it is given the new host.
        helpGuide_.reset();
        helpGuide_.setHostWindow(window->sdlWindow());
        SDL_Window* host = window->sdlWindow();
        helpGuide_.setIntroductionFactory(
            [this, host](std::function<void()> finished) -> std::unique_ptr<ui::VeloramaOnboardingView> {
                // Help can be open before the runtime exists; then there is no introduction, and
                // asking for one does not build the session.
                if (!runtime_ || !runtime_->session) return nullptr;
                ui::VeloramaOnboardingModel::Services services{*runtime_->session, &DefaultsStore::standard()};
                ui::VeloramaOnboardingView::Surfaces surfaces{runtime_->output, host, &renderThread_->device()};
                return std::make_unique<ui::VeloramaOnboardingView>(std::move(services), std::move(surfaces),
                                                                    std::move(finished), false);
            });
    }
    if (role == kSettingsRole) makeSettingsContent();
    // The about content is made once and kept when its window closes, so reopening the window
    // reuses it. tearDown() releases it before the render thread, whose device it was given.
    if (role == kAboutRole && !about_) {
        // Static because the view takes the clock by reference and must not outlive it.
        static const ui::ReferenceDateClock timeline;
        about_ = std::make_unique<VeloramaAboutView>(renderThread_->device(), timeline,
                                                     AboutLinks::fromBuildConfiguration());
    }
    SDL_RaiseWindow(window->sdlWindow());
    windows_.push_back(std::move(window));
}

void VeloramaApp::launch()
{
    // The window has to exist first: makeMainContent looks it up by role and does nothing without
    // it.
    openWindow(kMainRole);
    makeMainContent();
    delegate_.applicationDidFinishLaunching();
    // Under unit tests the workspace is not started, which also lets requestQuit finish at once.
    if (!options_.isRunningUnitTests) {
        startWorkspace();
        DirectUpdates::shared();
    }
    // Comes after the workspace start, so files named on the command line open in a workspace
    // already asked to start.
    for (const auto& url : options_.openURLs) coordinator().openVisualFile(url);
}

void VeloramaApp::makeMainContent()
{
    ShellWindow* main = window(kMainRole);
    // Safe to call again: a view already made is kept.
    if (!main || (runtime_ && runtime_->view)) return;
    // The content reads the coordinator and its workspace: both are built now at the latest.
    AppCoordinator& coordinator = this->coordinator();
    DirectWorkspace& workspace = coordinator.directWorkspace();
    // runtime_ needs no test from here, since the coordinator() call above has built it.
    runtime_->windowService = std::make_unique<ui::SdlWorkspaceWindowService>(main->sdlWindow());
    ui::DirectWorkspaceViewServices services;
    services.output = runtime_->output;
    services.windows = runtime_->windowService.get();
    services.defaults = &DefaultsStore::standard();
    services.notifications = &runtime_->notifications;
    services.hostWindow = main->sdlWindow();
    services.openSettings = [this] { openWindow(kSettingsRole); };
    services.screens = &screens_;
    services.events = &events_;
    services.device = &renderThread_->device();
    runtime_->view = std::make_unique<ui::DirectWorkspaceView>(coordinator, workspace, std::move(services));
}

void VeloramaApp::makeSettingsContent()
{
    // The pages read the coordinator's workspace: both are built now at the latest.
    DirectWorkspace& workspace = coordinator().directWorkspace();
    ui::DirectSettingsServices services;
    // Valid because coordinator() above has filled runtime_. The view gets a plain pointer, so it
    // has to be released before the output.
    services.output = runtime_->output.get();
    services.checkForUpdates = [this] { commands_->perform(ShellCommand::checkForUpdates); };
    services.openPage = [](const std::string& address) { openInBrowser(address); };
    services.privacyPolicyURL = build::privacyPolicyURL;
    settingsView_ = std::make_unique<ui::DirectSettingsView>(workspace, std::move(services));
}

void VeloramaApp::startWorkspace()
{
    // Set before the start, so a quit arriving from then on goes through the workspace's shutdown.
    workspaceStarted_ = true;
    coordinator().directWorkspace().start();
}

void VeloramaApp::shutdownWorkspace(std::function<void()> done)
{
    coordinator().directWorkspace().shutdown(std::move(done));
}

int VeloramaApp::run()
{
    // A quit finished before the loop began could not stop it, so it is caught here; the
    // destructor then does the release.
    if (finished_) return 0;
    frameTask_ = executor_.scheduleRepeating(kFrameInterval, [this] { turn(); });
    running_ = true;
    // Blocks until finishQuit stops the executor. running_ marks this span, so that a quit outside
    // it does not stop a loop that is not running.
    executor_.run();
    running_ = false;
    frameTask_.cancel();
    // Runs after the loop has ended because tearDown() pumps the executor itself.
    tearDown();
    return 0;
}

void VeloramaApp::step()
{
    // One pass of the loop for a caller that drives the app itself: due executor work first, then
    // events and drawing.
    executor_.pump();
    turn();
}

void VeloramaApp::turn()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) dispatch(event);
    drawFrames();
}

ShellWindow* VeloramaApp::windowForEvent(const SDL_Event& event) const
{
    const uint32_t id = eventWindowID(event);
    if (id == 0) return nullptr;
    for (const auto& window : windows_)
        if (window->windowID() == id) return window.get();
    return nullptr;
}

void VeloramaApp::dispatch(const SDL_Event& event)
{
    ShellWindow* target = windowForEvent(event);
    // A closing window keeps its ID until the next drawing pass, so its late events are treated as
    // having no window. This also stops a second close event from listing it twice.
    if (std::find(closing_.begin(), closing_.end(), target) != closing_.end()) target = nullptr;
    if (event.type == SDL_KEYDOWN) {
        // Key handling reads the focus of the window the key went to.
        if (target) target->makeCurrent();
        else ImGui::SetCurrentContext(nullptr);
        // A key taken by a monitor or a command ends here and reaches neither the event routes nor
        // ImGui.
        if (keyMonitors_.dispatch(event)) return;
        // With no target there is no current ImGui context, so the && keeps the text test from
        // being asked then.
        if (commands_->handleKey(event.key, target && editableTextActive())) return;
    }
    // These receivers get the event even without a target, since it may concern a display or a
    // window that is not in windows_.
    events_.route(event);
    if (hasCoordinator()) runtime_->coordinator->handleDisplayEvent(event);
    if (runtime_ && runtime_->windowService) runtime_->windowService->handleEvent(event);
    // Handled before the target test, because the collector has to follow a drop even when it
    // lands on no shell window.
    if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
        event.type == SDL_DROPCOMPLETE) {
        handleDropEvent(event, target);
        return;
    }
    if (!target) return;
    // The view is only told; the event goes on to the window's ImGui context below.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
        target->role() == kMainRole && runtime_ && runtime_->view)
        runtime_->view->windowFocusLost();
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closeWindow(target);
        return;
    }
    target->handleEvent(event);
}

void VeloramaApp::handleDropEvent(const SDL_Event& event, ShellWindow* target)
{
    const FileDropCollector::Step step = drops_.handle(event);
    if (!target || target->role() != kMainRole || !runtime_ || !runtime_->view) {
        // Takes and discards whatever was collected, so files dropped elsewhere do not turn up in
        // the next drop on the main window.
        drops_.takeDrop();
        return;
    }
    // The drop's point: where the pointer is now, else where it was last seen in the window.
    target->makeCurrent();
    ImVec2 point = ImGui::GetIO().MousePos;
    dropPointInWindow(target->sdlWindow(), point.x, point.y);
    if (step == FileDropCollector::Step::began) runtime_->view->fileDropBegan(point);
    // The view gets the files in one call when the drop is complete, not one by one as they
    // arrive.
    if (step != FileDropCollector::Step::completed) return;
    if (std::optional<FileDrop> drop = drops_.takeDrop())
        runtime_->view->handleFileDrop(std::move(drop->files), point);
}

void VeloramaApp::closeWindow(ShellWindow* window)
{
    // Hidden at once, so the user sees it close although the object lives on for a while.
    SDL_HideWindow(window->sdlWindow());
    if (window->role() == kMainRole) {
        // Nothing on this desktop would bring the main window back: closing it ends the program.
        requestQuit();
        return;
    }
    // Only listed here: dispatch still holds pointers into windows_, so the window is destroyed at
    // the start of the next drawing pass.
    closing_.push_back(window);
}

void VeloramaApp::drawFrames()
{
    // Windows closed during the events go now, before any of them draws.
    if (!closing_.empty()) {
        // The settings content goes before the window it was drawn in.
        for (ShellWindow* window : closing_)
            if (window->role() == kSettingsRole) settingsView_.reset();
        for (ShellWindow* window : closing_)
            if (window->role() == kHelpWindowRole) {
                // The introduction goes with its window, which ends its calibration.
                helpGuide_.setHostWindow(nullptr);
                helpGuide_.reset();
            }
        // This destroys the windows, so the pointers in closing_ dangle until the clear() below.
        // The search compares them and does not follow them.
        std::erase_if(windows_, [this](const std::unique_ptr<ShellWindow>& window) {
            return std::find(closing_.begin(), closing_.end(), window.get()) != closing_.end();
        });
        closing_.clear();
    }
    for (const auto& window : windows_) drawWindow(*window);
}

void VeloramaApp::drawFrame(std::string_view role)
{
    // Draws a single window on request, without handling events or removing closed windows.
    if (ShellWindow* open = window(role)) drawWindow(*open);
}

void VeloramaApp::drawWindow(ShellWindow& window)
{
    if (window.role() == kMainRole) {
        // The callback is skipped while the window is hidden or its last frame is still on its
        // way, so nothing that must happen on each turn belongs in it.
        window.frame([this] {
            commands_->drawMenuBar();
            if (!runtime_ || !runtime_->view) return;
            // The workspace fills the viewport it is given: here the part below the menu bar.
            ImGuiViewport* viewport = ImGui::GetMainViewport();
            // With a menu bar 20 high in an 1120 by 800 window, the three draws below see a
            // viewport starting at y 20 and 780 high. The old values are put back afterwards, so
            // the change lasts for these draws only.
            const ImVec2 position = viewport->Pos, size = viewport->Size;
            viewport->Pos = viewport->WorkPos;
            viewport->Size = viewport->WorkSize;
            runtime_->view->draw();
            runtime_->fileBrowser.draw();
            runtime_->alerts.draw();
            viewport->Pos = position;
            viewport->Size = size;
        });
    } else if (window.role() == kHelpWindowRole) {
        // ImGui does not show text after "##", so the name serves only as the window's ID.
        window.frame([this] { fullWindow("##help", [this] { helpGuide_.draw(); }); });
    } else if (window.role() == kSettingsRole) {
        window.frame([this] {
            fullWindow("##settings", [this] {
                if (settingsView_) settingsView_->draw();
            });
        });
    } else if (window.role() == kAboutRole && about_) {
        window.frame([this] { fullWindow("##about", [this] { about_->draw(); }); });
    }
}

void VeloramaApp::requestQuit()
{
    // Closing the main window, the quit command and the quit handler all lead here; the first call
    // wins.
    if (quitRequested_) return;
    quitRequested_ = true;
    // The window vanishes now, while the shutdown may still take seconds.
    if (ShellWindow* main = window(kMainRole)) SDL_HideWindow(main->sdlWindow());
    if (options_.isRunningUnitTests || !workspaceStarted_) return finishQuit();
    // Scheduled before the shutdown starts: should that finish at once, finishQuit can already
    // cancel the bound. Scheduled afterwards, it would stay armed.
    shutdownBound_ = executor_.schedule(kShutdownBoundSeconds, [this] {
        runtimeLog().error("The workspace did not shut down within 10 seconds; Velorama ends without waiting for it.");
        finishQuit();
    });
    shutdownWorkspace([this] { finishQuit(); });
}

void VeloramaApp::finishQuit()
{
    // Both the shutdown and its time bound end here; whichever comes second returns.
    if (finished_) return;
    finished_ = true;
    shutdownBound_.cancel();
    if (running_) executor_.stop();
}

void VeloramaApp::tearDown()
{
    // run() and the destructor both call this, and the flag makes the second call do nothing.
    if (tornDown_) return;
    tornDown_ = true;
    frameTask_.cancel();
    shutdownBound_.cancel();
    if (runtime_) {
        // The main window's content lets its preview go before the output does.
        runtime_->view.reset();
        // The audience window goes first; the session is stopped if the shutdown did not get to it.
        runtime_->outputWindows->close();
        bool stopped = false;
        runtime_->session->stop([&] { stopped = true; });
        const double until = monotonicNow() + 3.0;
        // The executor's loop is no longer running, so the stop can only report back if its tasks
        // are pumped here. The loop gives up after 3 seconds, so a session that does not answer
        // cannot hold up the exit for good.
        while (!stopped && monotonicNow() < until) {
            executor_.pump();
            SDL_Delay(2);
        }
        // Gives a closing audience window up to 100 rounds of 5 ms, about half a second plus the
        // pumped work, to finish.
        for (int i = 0; i < 100 && runtime_->outputWindows->closingWindow(); ++i) {
            executor_.pump();
            SDL_Delay(5);
        }
    }
    // Settings changed up to here reach the disk even when the shutdown was
    // bounded off or never ran (a test host, a quit before the workspace started).
    if (runtime_ && runtime_->coordinator && !runtime_->coordinator->flushPreferences())
        runtimeLog().error("The last preferences write was still running when Velorama ended.");
    // The settings view points at the output and the workspace, so it goes while both still exist.
    settingsView_.reset();
    // Destroyed before the render thread is stopped, since each window's GL objects belong to that
    // thread's context.
    windows_.clear();
    closing_.clear();
    about_.reset();
    if (renderThread_) renderThread_->stop(2.0);
    if (runtime_) {
        // Users go before what they use: the coordinator refers to the session and the audience
        // window, and the audience window to the output windows.
        runtime_->coordinator.reset();
        runtime_->audienceWindow.reset();
        runtime_->outputWindows.reset();
        runtime_->session.reset();
        runtime_->output.reset();
    }
    // Runs work the releases above have queued while the rest of the runtime, such as the file
    // panels and the alerts, still exists.
    executor_.pump();
    runtime_.reset();
    // Comes last, so defaults written during the release are flushed too.
    DefaultsStore::standard().flush();
}

} // namespace velorama
