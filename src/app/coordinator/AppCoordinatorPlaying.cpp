// Choosing and playing worlds and saved looks.

#include "app/coordinator/AppCoordinator.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "session/PerformanceSession.h"

#include <algorithm>

namespace velorama {

namespace {

// Stands in as the name of a world the catalogue has no descriptor for, so a generated document
// still gets a name.
constexpr const char* kUnknownWorldName = "Production Visual";

// Hidden layers count as well, because visibility is not tested here; playDocument, by contrast,
// looks for a visible layer when it picks the world to select.
bool showsWorld(const VisualDocument& document, const VisualSystemID& world)
{
    return std::any_of(document.layers.begin(), document.layers.end(), [&](const VisualLayer& l) {
        return l.kind == VisualLayerKind::generated && l.visualSystemID == world;
    });
}

std::string worldName(const VisualSystemID& world)
{
    const auto* descriptor = VisualSystemCatalog::descriptor(world);
    return descriptor ? descriptor->displayName : kUnknownWorldName;
}

} // namespace

// The look must match both the identifier chosen in the live set and the world. A look whose
// primary world has since changed gives none, and callers move on to their next choice.
std::optional<VisualDocument> AppCoordinator::livePresetDocument(const VisualSystemID& world) const
{
    const auto preset = session_.liveSet().selectedPresetID(world);
    if (!preset) return std::nullopt;
    for (auto& look : savedLooks())
        if (look.id == *preset && primaryVisualSystemID(look) == world) return look;
    return std::nullopt;
}

// Never comes back empty: without a built-in document showing the world, a fresh one is generated.
// User documents are skipped, which is what lets resetWorldToBuiltIn rely on this.
VisualDocument AppCoordinator::builtInDocumentForWorld(const VisualSystemID& world) const
{
    for (const auto& document : libraryDocuments.get())
        if (document.origin == VisualDocumentOrigin::builtIn && showsWorld(document, world)) return document;
    return VisualDocument::makeGenerated(world, worldName(world));
}

std::optional<VisualDocument> AppCoordinator::libraryDocumentForWorld(const VisualSystemID& world) const
{
    // The first pass prefers a document named after the world. With a library of "Mix" and then
    // "Aurora", both showing the world Aurora, the second is returned although "Mix" comes first.
    // Origin is not tested, so a user document can win.
    const auto& documents = libraryDocuments.get();
    if (const auto* descriptor = VisualSystemCatalog::descriptor(world)) {
        for (const auto& document : documents)
            if (showsWorld(document, world) && document.name == descriptor->displayName) return document;
    }
    for (const auto& document : documents)
        if (showsWorld(document, world)) return document;
    return std::nullopt;
}

VisualDocument AppCoordinator::makeLiveDocumentForWorld(const VisualSystemID& world) const
{
    VisualDocument document = VisualDocument::makeGenerated(world, worldName(world));
    const auto& manual = session_.manualVisualParameters();
    // Goes by the world's own parameter descriptors, so manual values for parameters it does not
    // have are left out. With a default of 0.5, a manual 0.8 gives 0.8 and no manual entry gives
    // 0.5.
    VisualParameterValues values;
    for (const auto& descriptor : VisualSystemCatalog::parameterDescriptors(world)) {
        const auto found = manual.find(descriptor.id);
        values[descriptor.id] = found != manual.end() ? found->second : descriptor.defaultValue;
    }
    for (auto& layer : document.layers)
        if (layer.kind == VisualLayerKind::generated) layer.visualParameters = values;
    return document;
}

void AppCoordinator::selectWorld(const VisualSystemID& world)
{
    // The argument of value_or is evaluated before the call, so the built-in lookup runs even when
    // a live preset is found.
    playDocument(livePresetDocument(world).value_or(builtInDocumentForWorld(world)));
}

void AppCoordinator::playDocument(const VisualDocument& document)
{
    if (document.origin == VisualDocumentOrigin::user) {
        if (const auto primary = primaryVisualSystemID(document)) {
            // For a user document whose primary world has left the catalogue, only the selection
            // and the notice change. The return comes before the composition, session or workspace
            // is touched, so what was playing stays.
            if (!VisualSystemCatalog::descriptor(*primary)) {
                selectedVisualID.set(document.id);
                transientNotice.set(document.name + " is preserved from a retired visual and cannot play in this build.");
                return;
            }
            if (const auto parameters = worldLayerParameters(document, *primary))
                session_.applyPreset(document.id, parameters, *primary, false);
        }
    }
    openInComposition(document, false);
    const auto& layers = document.layers;
    // Only the first visible generated layer decides the active world. If that layer carries no
    // world identifier, the session keeps its current one and later layers are not tried.
    const auto first = std::find_if(layers.begin(), layers.end(), [](const VisualLayer& l) {
        return l.kind == VisualLayerKind::generated && l.isVisible;
    });
    if (first != layers.end() && first->visualSystemID) session_.selectVisualSystem(*first->visualSystemID);
    selectedVisualID.set(document.id);
    selectedWorkspace.set(WorkspaceKind::live);
}

// markSaved has to follow openDocument, since it is the newly opened document that should count as
// saved.
void AppCoordinator::openInComposition(const VisualDocument& document, bool markSaved)
{
    auto& composition = session_.compositionController();
    composition.openDocument(document);
    session_.resetMediaPlayback(document);
    if (markSaved) composition.markSaved();
}

void AppCoordinator::loadCompositionForVisualSystem(const VisualSystemID& world)
{
    // Leaves the composition alone when it already has this world as its primary, so edits in
    // progress are not replaced by a freshly loaded document.
    if (primaryVisualSystemID(session_.compositionController().document()) == world) return;
    // Tries the live preset, then the library, then a document built from the manual parameters.
    // Unlike playDocument, this neither applies a preset nor selects a world in the session.
    auto found = livePresetDocument(world);
    if (!found) found = libraryDocumentForWorld(world);
    const VisualDocument document = found ? *found : makeLiveDocumentForWorld(world);
    openInComposition(document, true);
    selectedVisualID.set(document.id);
}

void AppCoordinator::resetWorldToBuiltIn(const VisualSystemID& world)
{
    // Passing no preset and no parameters clears the world's choice even when the world is not
    // active. The composition is replaced only for the active world, so resetting another one does
    // not disturb what is open.
    session_.applyPreset(std::nullopt, std::nullopt, world, true);
    if (session_.state().activeVisualSystemID != world) return;
    const VisualDocument document = builtInDocumentForWorld(world);
    openInComposition(document, true);
    selectedVisualID.set(document.id);
}

void AppCoordinator::applySavedLookAsPreset(const VisualDocument& document, const VisualSystemID& world)
{
    // Accepts only user looks whose primary world is this one; the parameters read below would
    // otherwise belong to a different world.
    if (document.origin != VisualDocumentOrigin::user || primaryVisualSystemID(document) != world) return;
    const auto parameters = worldLayerParameters(document, world);
    if (!parameters) return;
    session_.applyPreset(document.id, parameters, world, true);
    if (session_.state().activeVisualSystemID != world) return;
    openInComposition(document, true);
    selectedVisualID.set(document.id);
}

void AppCoordinator::beginEditingActiveVisual()
{
    // Taken as a copy before auto mode is switched off, so the notice and the loaded composition
    // refer to the same world whatever that switch sets off.
    const VisualSystemID world = session_.interface().activeVisualSystemID.get();
    if (session_.interface().autoModeEnabled.get()) {
        session_.setAutoModeEnabled(false);
        const auto* descriptor = VisualSystemCatalog::descriptor(world);
        transientNotice.set("Hold · keeping " + (descriptor ? descriptor->displayName : std::string("current visual")) +
                            " live while editing");
    }
    loadCompositionForVisualSystem(world);
}

void AppCoordinator::openCustomVisualEditor()
{
    selectedWorkspace.set(WorkspaceKind::live);
    // Runs before createCustomVisual so that auto mode is already off and the composition holds a
    // document for the active world when the custom visual is made.
    beginEditingActiveVisual();
    createCustomVisual();
    isSavedLookLayerEditorPresented.set(true);
}

} // namespace velorama
