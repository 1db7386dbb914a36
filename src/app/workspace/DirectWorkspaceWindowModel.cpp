/*
 * Applies window commands to the workspace through the port and derives what the view shows from
 * the port's current values. The one clock reading kept here is taken in updateNotice and reused
 * to stamp panel changes, so that method has to run each frame for both the notice timeout and the
 * panel animation. Full-screen exits come back through the window service's callback, while
 * observe ties changes of the show to checkpoints and composition loading.
 */
#include "app/workspace/DirectWorkspaceWindowModel.h"

#include "ui/DirectTheme.h"
#include "app/workspace/WorkspaceWindowService.h"

#include <algorithm>
#include <cmath>

namespace velorama::ui {

const DirectPanelLayout& directPanelLayout(DirectPanel panel)
{
    // Indexed by the enum's value, so the rows must stay in DirectPanel's order. Static storage
    // keeps the returned reference valid.
    static const DirectPanelLayout layouts[] = {
        {PanelEdge::leading, 300.0f, "Music"},
        {PanelEdge::leading, 300.0f, "Look"},
        {PanelEdge::trailing, 360.0f, "Perform"},
        {PanelEdge::trailing, 300.0f, "Screen"},
    };
    return layouts[static_cast<int>(panel)];
}

DirectWorkspaceWindowModel::DirectWorkspaceWindowModel(DirectWorkspaceWindowPort& port, WorkspaceWindowService* windows)
    : port_(port), windows_(windows)
{
    if (windows_) windows_->leftFullScreen = [this](uint32_t windowID) { windowLeftFullScreen(windowID); };
}

DirectWorkspaceWindowModel::~DirectWorkspaceWindowModel()
{
    // The installed handler captures this model, so it must not outlive it.
    if (windows_) windows_->leftFullScreen = nullptr;
}

void DirectWorkspaceWindowModel::observe(const DirectWorkspaceChangeSources& sources)
{
    // Emptying the list first makes a repeated call replace the earlier reactions instead of
    // adding to them.
    subscriptions_.clear();
    if (sources.layerEditorPresented)
        subscriptions_.push_back(sources.layerEditorPresented([this](bool presented) {
            // The editor takes the whole window, so the customize sheet gives way.
            if (presented) port_.setShowsCustomization(false);
        }));
    if (sources.activeWorld)
        subscriptions_.push_back(
            sources.activeWorld([this](const VisualSystemID& world) { activeWorldChanged(world); }));
    for (const auto& trigger : sources.checkpointTriggers)
        if (trigger) subscriptions_.push_back(trigger([this] { port_.scheduleCheckpoint(); }));
}

void DirectWorkspaceWindowModel::activeWorldChanged(const VisualSystemID& world)
{
    port_.cancelPreparation();
    port_.loadCompositionForVisualSystem(world);
    port_.scheduleCheckpoint();
    port_.sendVisualizationSelected(world);
}

// MARK: Panels

void DirectWorkspaceWindowModel::togglePanel(DirectPanel panel)
{
    const auto before = port_.panel();
    port_.setPanel(before == panel ? std::nullopt : std::optional<DirectPanel>(panel));
    panelChanged(before);
}

void DirectWorkspaceWindowModel::closePanel()
{
    const auto before = port_.panel();
    port_.setPanel(std::nullopt);
    panelChanged(before);
}

void DirectWorkspaceWindowModel::panelChanged(std::optional<DirectPanel> from)
{
    // Comparing with the port's value after the write means only a real change restarts the
    // animation. Before the first updateNotice there is no time to stamp, and the panel then
    // appears at full presence.
    if (port_.panel() != from) panelChangedAt_ = lastNow_;
}

void DirectWorkspaceWindowModel::exitCommand()
{
    // Clean preview comes first: with a panel also open, one Escape leaves the preview and the
    // next closes the panel.
    if (port_.isCleanPreview()) {
        exitCleanPreview();
    } else if (port_.panel()) {
        closePanel();
    }
}

std::optional<DirectPanel> DirectWorkspaceWindowModel::panelAt(PanelEdge edge) const
{
    if (port_.isCleanPreview()) return std::nullopt;
    const auto panel = port_.panel();
    if (!panel || directPanelLayout(*panel).edge != edge) return std::nullopt;
    return panel;
}

float DirectWorkspaceWindowModel::panelPresence(double now) const
{
    if (reducesMotion() || !panelChangedAt_) return 1.0f;
    // Subtracting in double before narrowing keeps short intervals exact on large clock values. A
    // change at 10.00 seen at 10.09 passes 0.09, half the duration.
    return DirectTheme::Animation{float(panelAnimationSeconds)}.progress(float(now - *panelChangedAt_));
}

void DirectWorkspaceWindowModel::setReduceMotion(bool system, bool application)
{
    systemReduceMotion_ = system;
    appReduceMotion_ = application;
}

// MARK: Clean preview

void DirectWorkspaceWindowModel::enterCleanPreview()
{
    port_.setCleanPreview(true);
    if (!windows_) return;
    const uint32_t window = findWorkspaceWindow(*windows_);
    if (window == 0) return;
    windows_->activate(window);
    for (const auto& info : windows_->windows())
        if (info.windowID == window && !info.isFullScreen) windows_->setFullScreen(window, true);
}

void DirectWorkspaceWindowModel::exitCleanPreview()
{
    // Cleared before the window is asked to leave full screen, so the resulting
    // windowLeftFullScreen call finds nothing left to do.
    port_.setCleanPreview(false);
    if (!windows_) return;
    const uint32_t window = findWorkspaceWindow(*windows_);
    if (window == 0) return;
    for (const auto& info : windows_->windows())
        if (info.windowID == window && info.isFullScreen) windows_->setFullScreen(window, false);
}

void DirectWorkspaceWindowModel::windowLeftFullScreen(uint32_t windowID)
{
    if (!windows_ || !port_.isCleanPreview()) return;
    for (const auto& info : windows_->windows())
        if (info.windowID == windowID && isWorkspaceWindow(info)) {
            port_.setCleanPreview(false);
            return;
        }
}

// MARK: Notice

void DirectWorkspaceWindowModel::updateNotice(double now)
{
    lastNow_ = now;
    const auto notice = port_.transientNotice();
    // Only a different text restarts the timer: a notice first seen at 10 expires at 14, but
    // another text at 12 moves that to 16. A notice cleared elsewhere drops the deadline too.
    if (notice != noticeSeen_) {
        noticeSeen_ = notice;
        noticeDeadline_ = notice ? std::optional<double>(now + noticeSeconds) : std::nullopt;
    }
    if (noticeDeadline_ && now >= *noticeDeadline_) {
        noticeDeadline_.reset();
        // Forgetting the text lets the same notice, posted again later, count as new.
        noticeSeen_.reset();
        port_.clearTransientNotice();
    }
}

// MARK: Save setup

void DirectWorkspaceWindowModel::beginSaveSetup()
{
    setupName_.clear();
    saveSetupShown_ = true;
}

bool DirectWorkspaceWindowModel::canSaveSetupName(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) {
        return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    });
}

void DirectWorkspaceWindowModel::confirmSaveSetup()
{
    // A blank name leaves the alert open for another try.
    if (!saveSetupShown_ || !canSaveSetupName(setupName_)) return;
    // The workspace trims and shortens the name itself; it gets it as typed.
    port_.saveSetup(setupName_);
    saveSetupShown_ = false;
}

void DirectWorkspaceWindowModel::cancelSaveSetup() { saveSetupShown_ = false; }

// MARK: Energy

void DirectWorkspaceWindowModel::setEnergy(double value)
{
    // std::clamp would let NaN through, so it is stopped here, before the takeover is reset.
    if (!std::isfinite(value)) return;
    port_.resetEnergyTakeover();
    port_.setSceneMotion(float(std::clamp(value, 0.0, 1.0)));
}

// MARK: Texts

std::string DirectWorkspaceWindowModel::screenSubtitle(bool audienceOutputPresented,
                                                       const std::string& outputDisplayName)
{
    return audienceOutputPresented ? outputDisplayName : std::string("This computer");
}

std::string DirectWorkspaceWindowModel::energyPercentText(double sceneMotion)
{
    if (!std::isfinite(sceneMotion)) return "—";
    // Rounds to the nearest whole percent without clamping: 0.756 gives 76%, 1.2 gives 120%.
    return std::to_string(static_cast<long long>(std::llround(sceneMotion * 100.0))) + "%";
}

} // namespace velorama::ui
