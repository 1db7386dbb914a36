/*
 * Stands between the inspector's controls and the coordinator. Getters read the coordinator, its
 * session or the audio tuning on each call and nothing shown is stored here, so changes made
 * elsewhere appear at the next read. Setters go through the function table in actions_, which can
 * be replaced at construction. It also decides what the menu holds and what each entry does.
 */
#include "app/workspace/LiveInspectorModel.h"

#include "app/coordinator/AppCoordinator.h"
#include "audio/AnalysisTuning.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/LocalizedWholeNumber.h"

namespace velorama::ui {

// The lambdas keep a pointer to the coordinator and look up the session and tuning when called, so
// the table must not be used after the coordinator is gone.
LiveInspectorActions LiveInspectorActions::of(AppCoordinator& coordinator)
{
    AppCoordinator* c = &coordinator;
    // The return type has to be spelled out: without it the lambda would return a copy, and the
    // updates below would change that copy instead of the live tuning.
    auto tuning = [c]() -> AnalysisTuning& { return c->session().audioSourceManager().tuning(); };
    LiveInspectorActions actions;
    actions.beginEditingActiveVisual = [c] { c->beginEditingActiveVisual(); };
    actions.createCustomVisual = [c] { c->createCustomVisual(); };
    actions.setVisualParameter = [c](const std::string& id, double value) { c->session().setVisualParameter(id, value); };
    actions.resetActiveVisual = [c] { c->resetActiveVisual(); };
    actions.updateCustomVisual = [c] { c->updateCustomVisual(); };
    actions.presentSaveCustomVisualDialog = [c] { c->presentSaveCustomVisualDialog(); };
    actions.presentRenameCustomVisualDialog = [c](const VisualDocument& d) { c->presentRenameCustomVisualDialog(d); };
    actions.duplicateCustomVisual = [c](const VisualDocument& d) { c->duplicateCustomVisual(d); };
    actions.confirmDeleteCustomVisual = [c](const VisualDocument& d) { c->confirmDeleteCustomVisual(d); };
    actions.openCustomVisualEditor = [c] { c->openCustomVisualEditor(); };
    // Captures the helper by value, since it is a local that ends with this function.
    actions.updateAutoLevelEnabled = [tuning](bool on) { tuning().updateAutoLevelEnabled(on); };
    // Gain goes through the audio source manager, unlike auto level and impact, which go to the
    // tuning directly.
    actions.updateAnalysisGain = [c](double db) { c->session().audioSourceManager().updateAnalysisGain(db); };
    actions.updateImpact = [tuning](double impact) { tuning().updateImpact(impact); };
    actions.applyGlobalResponseDefaults = [c] { c->session().applyGlobalResponseDefaults(); };
    return actions;
}

LiveInspectorModel::LiveInspectorModel(AppCoordinator& coordinator)
    : LiveInspectorModel(coordinator, LiveInspectorActions::of(coordinator))
{
}

// The functions are called without a check, so a table given here needs every entry it will use
// filled in; calling an empty std::function throws.
LiveInspectorModel::LiveInspectorModel(AppCoordinator& coordinator, LiveInspectorActions actions)
    : coordinator_(coordinator), actions_(std::move(actions))
{
}

std::string LiveInspectorModel::title() const
{
    const VisualSystemID& world = coordinator_.session().interface().activeVisualSystemID.get();
    const VisualSystemDescriptor* descriptor = VisualSystemCatalog::descriptor(world);
    return descriptor ? descriptor->displayName : localized("Current Visual");
}

std::optional<VisualDocument> LiveInspectorModel::customVisual() const
{
    return coordinator_.livePresetDocument(coordinator_.session().interface().activeVisualSystemID.get());
}

bool LiveInspectorModel::hasUnsavedChanges() const
{
    return coordinator_.session().compositionController().hasUnsavedChanges();
}

// Takes the descriptors of one section and looks each up among the manual values, falling back to
// the default. The rows hold copies, so a caller can change parameters while walking them.
std::vector<LiveInspectorModel::ParameterRow> LiveInspectorModel::parameterRows(VisualParameterSection section) const
{
    PerformanceSession& session = coordinator_.session();
    const auto& manual = session.manualVisualParameters();
    std::vector<ParameterRow> rows;
    for (const auto& descriptor :
         VisualSystemCatalog::parameterDescriptors(session.interface().activeVisualSystemID.get())) {
        if (descriptor.section != section) continue;
        const auto value = manual.find(descriptor.id);
        rows.push_back(ParameterRow{descriptor.id, descriptor.title,
                                    value == manual.end() ? descriptor.defaultValue : value->second,
                                    descriptor.displayMultiplier});
    }
    return rows;
}

// During a drag the panel calls this on each change, so all three steps run each time, not just at
// the start.
void LiveInspectorModel::setParameter(const std::string& id, double value)
{
    actions_.beginEditingActiveVisual();
    actions_.createCustomVisual();
    actions_.setVisualParameter(id, value);
}

bool LiveInspectorModel::autoLevelEnabled() const
{
    return coordinator_.session().audioSourceManager().tuning().autoLevelEnabled();
}

void LiveInspectorModel::setAutoLevelEnabled(bool enabled) { actions_.updateAutoLevelEnabled(enabled); }

double LiveInspectorModel::gain() const
{
    return coordinator_.session().audioSourceManager().tuning().analysisGainDecibels();
}

// Passes the value on unclamped; the panel's slider is what holds it between minimumGain and
// maximumGain.
void LiveInspectorModel::setGain(double decibels) { actions_.updateAnalysisGain(decibels); }

double LiveInspectorModel::impact() const { return coordinator_.session().audioSourceManager().tuning().impact(); }

void LiveInspectorModel::setImpact(double impact) { actions_.updateImpact(impact); }

void LiveInspectorModel::useDefaults() { actions_.applyGlobalResponseDefaults(); }

std::string LiveInspectorModel::gainText(double decibels)
{
    return localizedWith("%@ dB", localizedWholeNumber(decibels));
}

// Asks for the live state. An open menu uses the static overload instead, with the document it
// kept, so its entries do not change under the pointer.
std::vector<LiveInspectorModel::MenuItem> LiveInspectorModel::menuItems() const
{
    return menuItems(customVisual().has_value());
}

std::vector<LiveInspectorModel::MenuItem> LiveInspectorModel::menuItems(bool customVisualInUse)
{
    if (!customVisualInUse) return {MenuItem::reset};
    return {MenuItem::rename, MenuItem::duplicate, MenuItem::divider, MenuItem::reset, MenuItem::divider,
            MenuItem::deleteCustomVisual};
}

std::string LiveInspectorModel::menuTitle(MenuItem item)
{
    switch (item) {
    case MenuItem::rename: return localized("Rename…");
    case MenuItem::duplicate: return localized("Duplicate");
    case MenuItem::divider: return {};
    case MenuItem::reset: return localized("Reset Visual");
    case MenuItem::deleteCustomVisual: return localized("Delete Custom Visual…");
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new item is left out.
    return {};
}

// Rename, duplicate and delete need a document and do nothing without one. Reset ignores it and
// works on the active visual.
void LiveInspectorModel::perform(MenuItem item, const std::optional<VisualDocument>& document)
{
    switch (item) {
    case MenuItem::rename:
        if (document) actions_.presentRenameCustomVisualDialog(*document);
        break;
    case MenuItem::duplicate:
        if (document) actions_.duplicateCustomVisual(*document);
        break;
    case MenuItem::divider: break;
    case MenuItem::reset:
        // Begins the edit before resetting, the same first step as in setParameter.
        actions_.beginEditingActiveVisual();
        actions_.resetActiveVisual();
        break;
    case MenuItem::deleteCustomVisual:
        if (document) actions_.confirmDeleteCustomVisual(*document);
        break;
    }
}

void LiveInspectorModel::update() { actions_.updateCustomVisual(); }

void LiveInspectorModel::saveAs() { actions_.presentSaveCustomVisualDialog(); }

void LiveInspectorModel::editLayers()
{
    // Checked here as well as in the panel's disabled state, so the rule also holds for a call
    // that does not come from the button.
    if (canEditLayers()) actions_.openCustomVisualEditor();
}

} // namespace velorama::ui
