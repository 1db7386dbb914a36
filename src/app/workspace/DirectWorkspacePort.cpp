/*
 * Connects the workspace window to the live application objects: reads ask the workspace,
 * coordinator, session or output at the moment of the call, and commands are passed on to them the
 * same way. Objects that may be absent, such as the audience display, the output or the
 * performance controller, are tested first, and a plain default or no action stands in for them.
 * changeSources goes the other way and hands out subscribing functions, so that the window can
 * hear when the active world, the layer editor or a value worth a checkpoint changes. The
 * coordinator and the workspace are held by reference and must outlive the port.
 */
#include "app/workspace/DirectWorkspacePort.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "control/DirectControlBridge.h"
#include "services/DirectAnalytics.h"
#include "output/ProfessionalOutputController.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"

namespace velorama::ui {

namespace {

// The two enumerations list the panels in the same order.
DirectWorkspace::Panel toWorkspace(DirectPanel panel) { return static_cast<DirectWorkspace::Panel>(panel); }
DirectPanel fromWorkspace(DirectWorkspace::Panel panel) { return static_cast<DirectPanel>(panel); }

// Drops the value type, so that observables of different types fit in one list of triggers: the
// callback learns that something changed, not what. The observable is captured by reference and
// must still exist when the returned function is called.
template <class T> std::function<Subscription(std::function<void()>)> changesOf(Observable<T>& observable)
{
    return [&observable](std::function<void()> fn) {
        return observable.observe([fn = std::move(fn)](const T&) { fn(); });
    };
}

} // namespace

DirectWorkspacePort::DirectWorkspacePort(AppCoordinator& coordinator, DirectWorkspace& workspace,
                                         std::shared_ptr<ProfessionalOutputController> output,
                                         DirectAnalytics* analytics)
    : coordinator_(coordinator), workspace_(workspace), output_(std::move(output)), analytics_(analytics)
{
}

// Nothing is subscribed here. The returned functions subscribe when they are called, and they
// refer to this port and to the session's objects, so they may be called only while those are
// alive.
DirectWorkspaceChangeSources DirectWorkspacePort::changeSources()
{
    PerformanceSession& session = coordinator_.session();
    PerformanceInterfaceState& interface = session.interface();
    LiveSetController& liveSet = session.liveSet();
    DirectWorkspaceChangeSources sources;
    sources.activeWorld = [&interface](std::function<void(const VisualSystemID&)> fn) {
        return interface.activeVisualSystemID.observe(std::move(fn));
    };
    sources.layerEditorPresented = [this](std::function<void(bool)> fn) {
        return coordinator_.isSavedLookLayerEditorPresented.observe([fn = std::move(fn)](const bool& v) { fn(v); });
    };
    sources.checkpointTriggers = {changesOf(interface.sceneMotion), changesOf(interface.autoModeEnabled),
                                  changesOf(liveSet.enabledVisualSystemIDs), changesOf(liveSet.orderedVisualSystemIDs),
                                  changesOf(liveSet.selectedPresetIDs)};
    // The audience display may be absent, and the list then has no trigger for its preferred
    // display. It is looked up once, while the list is built.
    if (AudienceDisplay* display = coordinator_.audienceDisplay())
        sources.checkpointTriggers.push_back(changesOf(display->outputDisplayPreference));
    // The visual document is watched through the composition controller instead of an observable
    // member, so its trigger is written out by hand in the shape that changesOf returns.
    sources.checkpointTriggers.push_back([&session](std::function<void()> fn) {
        return session.compositionController().observeDocument([fn = std::move(fn)](const VisualDocument&) { fn(); });
    });
    return sources;
}

std::optional<DirectPanel> DirectWorkspacePort::panel() const
{
    const auto& value = workspace_.panel.get();
    return value ? std::optional<DirectPanel>(fromWorkspace(*value)) : std::nullopt;
}

// An empty value means that no side panel is open, so it is passed on as empty and only a present
// one is cast.
void DirectWorkspacePort::setPanel(std::optional<DirectPanel> panel)
{
    workspace_.setPanel(panel ? std::optional<DirectWorkspace::Panel>(toWorkspace(*panel)) : std::nullopt);
}

bool DirectWorkspacePort::isCleanPreview() const { return workspace_.isCleanPreview.get(); }
void DirectWorkspacePort::setCleanPreview(bool clean) { workspace_.setIsCleanPreview(clean); }
std::optional<std::string> DirectWorkspacePort::transientNotice() const { return coordinator_.transientNotice.get(); }
void DirectWorkspacePort::clearTransientNotice() { coordinator_.transientNotice.set(std::nullopt); }
void DirectWorkspacePort::setShowsCustomization(bool shows) { workspace_.setShowsCustomization(shows); }

void DirectWorkspacePort::cancelPreparation()
{
    if (DirectPerformanceController* performance = workspace_.performance()) performance->cancelPreparation();
}

void DirectWorkspacePort::loadCompositionForVisualSystem(const VisualSystemID& world)
{
    coordinator_.loadCompositionForVisualSystem(world);
}

void DirectWorkspacePort::scheduleCheckpoint() { workspace_.scheduleCheckpoint(); }

// The shared instance is looked up when an event is sent, not when the port is made.
void DirectWorkspacePort::sendVisualizationSelected(const VisualSystemID& world)
{
    (analytics_ ? *analytics_ : DirectAnalytics::shared()).send(DirectAnalytics::Event::visualizationSelected(world));
}

void DirectWorkspacePort::saveSetup(const std::string& name) { workspace_.saveSetup(name); }

void DirectWorkspacePort::resetEnergyTakeover() { workspace_.controls().mappings().resetTakeover(); }

void DirectWorkspacePort::setSceneMotion(float value) { coordinator_.session().setSceneMotion(value); }

std::string DirectWorkspacePort::activeVisualTitle() const { return workspace_.activeVisualTitle(); }
std::string DirectWorkspacePort::musicSourceTitle() const { return workspace_.musicSourceTitle(); }
bool DirectWorkspacePort::isFrozen() const { return coordinator_.session().interface().isFrozen.get(); }
bool DirectWorkspacePort::isBlackout() const { return coordinator_.session().interface().isBlackout.get(); }
float DirectWorkspacePort::sceneMotion() const { return coordinator_.session().interface().sceneMotion.get(); }

bool DirectWorkspacePort::isAudienceOutputPresented() const
{
    const AudienceDisplay* display = coordinator_.audienceDisplay();
    return display && display->isAudienceOutputPresented.get();
}

std::string DirectWorkspacePort::outputDisplayName() const
{
    const AudienceDisplay* display = coordinator_.audienceDisplay();
    return display ? display->outputDisplayName() : std::string("Automatic");
}

bool DirectWorkspacePort::isLaptopPreviewPaused() const { return output_ && output_->isLaptopPreviewPaused(); }
bool DirectWorkspacePort::isLayerEditorPresented() const { return coordinator_.isSavedLookLayerEditorPresented.get(); }
bool DirectWorkspacePort::showsCustomization() const { return workspace_.showsCustomization.get(); }
bool DirectWorkspacePort::showsRotation() const { return workspace_.showsRotation.get(); }
void DirectWorkspacePort::setShowsRotation(bool shows) { workspace_.setShowsRotation(shows); }
std::optional<std::string> DirectWorkspacePort::issue() const { return workspace_.issue.get(); }
void DirectWorkspacePort::clearIssue() { workspace_.setIssue(std::nullopt); }

} // namespace velorama::ui
