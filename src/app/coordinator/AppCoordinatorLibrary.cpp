// Loading the visual library and the document queries of the library views.

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/SavedLookOrder.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"

#include <algorithm>
#include <unordered_set>

namespace velorama {

namespace {

// Loads documents and banks from the repository as a chain of callbacks, brings the live presets
// and the open composition into line with them, and answers which looks belong to which world. A
// load migrates old documents, saves the migrated ones, creates missing built-ins, publishes the
// document list and then loads the banks. Success and failure both end in finishLibraryLoad, which
// calls the waiting callbacks and starts the next run if one was requested. The queries work on
// the published list and return copies, so their results do not follow later loads.
bool isWorldLayer(const VisualLayer& layer)
{
    return layer.kind == VisualLayerKind::generated && layer.visualSystemID.has_value();
}

} // namespace

// Two loads that overlapped on a first run would each save a built-in
// document per world, leaving duplicates for good; so loads run one at a
// time, and any number of requests during a load make exactly one more run.
void AppCoordinator::loadLibrary(Done done)
{
    if (libraryLoadRunning_) {
        libraryLoadRequestedAgain_ = true;
        // A waiting callback is not served by the load in progress, which may have read the
        // repository before the caller's change was stored. It is called after the next run.
        libraryLoadWaiting_.push_back(std::move(done));
        return;
    }
    libraryLoadRunning_ = true;
    libraryLoadCurrent_ = {std::move(done)};
    runLibraryLoad();
}

// The flags and lists are settled before any callback runs, because a callback may call
// loadLibrary itself: it then either starts a new load or joins the queue of the next one.
// Callbacks are called after a failed load too, so they must not take the call as a sign of
// success.
void AppCoordinator::finishLibraryLoad()
{
    std::vector<Done> finished = std::move(libraryLoadCurrent_);
    libraryLoadCurrent_.clear();
    const bool again = libraryLoadRequestedAgain_;
    libraryLoadRequestedAgain_ = false;
    libraryLoadRunning_ = again;
    if (again) {
        libraryLoadCurrent_ = std::move(libraryLoadWaiting_);
        libraryLoadWaiting_.clear();
    }
    // A callback may destroy the coordinator. The loop therefore works on local data only, and
    // members are used again only if the lifetime token still exists.
    auto weak = std::weak_ptr<int>(lifetime_);
    for (const auto& done : finished)
        if (done) done();
    if (again && !weak.expired()) runLibraryLoad();
}

void AppCoordinator::runLibraryLoad()
{
    // The running flag stays set meanwhile, so further requests queue up instead of starting a
    // second load.
    if (libraryOpening_) return;  // the opening's end runs it
    if (!visualRepository_) {
        // A message that is already there is kept rather than replaced by this general one.
        if (!libraryError.get()) libraryError.set(std::string(kLibraryUnavailable));
        return finishLibraryLoad();
    }
    visualRepository_->loadVisuals(guarded([this](std::vector<VisualDocument> loaded, VisualRepository::Failure failure) {
        if (failure) {
            libraryError.set(*failure);
            return finishLibraryLoad();
        }
        // Both lists are shared pointers because the later steps run in callbacks, after this
        // function has returned.
        auto documents = std::make_shared<std::vector<VisualDocument>>(std::move(loaded));
        auto migrated = std::make_shared<std::vector<VisualDocument>>();
        for (auto& document : *documents) {
            VisualDocument current = VisualSystemCatalog::migrateLegacyWorldNames(document);
            // Documents that the migration leaves unchanged are not written back.
            if (current == document) continue;
            document = current;
            migrated->push_back(std::move(current));
        }
        saveInOrder(migrated, 0, guarded([this, documents] { createMissingBuiltIns(documents); }));
    }));
}

// Saves one document at a time, each callback starting the next. An empty list goes straight to
// allSaved. The first failure ends the whole load without calling allSaved: if the second of three
// fails, the first stays stored and the third is not tried.
void AppCoordinator::saveInOrder(std::shared_ptr<std::vector<VisualDocument>> documents, size_t index, Done allSaved)
{
    if (index >= documents->size()) return allSaved();
    visualRepository_->saveVisual((*documents)[index],
                                  guarded([this, documents, index, allSaved](VisualRepository::Failure failure) {
                                      if (failure) {
                                          libraryError.set(*failure);
                                          return finishLibraryLoad();
                                      }
                                      saveInOrder(documents, index + 1, allSaved);
                                  }));
}

void AppCoordinator::createMissingBuiltIns(std::shared_ptr<std::vector<VisualDocument>> documents)
{
    auto created = std::make_shared<std::vector<VisualDocument>>();
    for (const auto& descriptor : VisualSystemCatalog::descriptorsWithoutDocuments(*documents))
        created->push_back(VisualDocument::makeGenerated(descriptor.id, descriptor.displayName));
    // The new documents are stored before they are listed, so a built-in whose save failed is not
    // shown as present.
    saveInOrder(created, 0, guarded([this, documents, created] {
        std::vector<VisualDocument> all = std::move(*documents);
        all.insert(all.end(), created->begin(), created->end());
        // This must come before the list is replaced, because it looks up the open document in the
        // list of the previous load.
        keepUnsavedComposition(all);
        libraryDocuments.set(std::move(all));
        loadBanksAndFinish();
    }));
}

void AppCoordinator::loadBanksAndFinish()
{
    visualRepository_->loadBanks(guarded([this](std::vector<VisualBank> banks, VisualRepository::Failure failure) {
        if (failure) {
            libraryError.set(*failure);
            return finishLibraryLoad();
        }
        // The order counts: reconciliation reads the document list published just before, and the
        // composition is loaded once the presets are settled. The error is cleared only here, when
        // every step has succeeded.
        libraryBanks.set(std::move(banks));
        reconcileLivePresets();
        loadCompositionForVisualSystem(session_.interface().activeVisualSystemID.get());
        libraryError.set(std::nullopt);
        finishLibraryLoad();
    }));
}

// A variation lives only in memory until it is saved; a load from disk must
// not drop it from the list, nor (through the reconciliation) as its world's
// preset. A look that is gone from disk with no edits open is let go.
void AppCoordinator::keepUnsavedComposition(std::vector<VisualDocument>& documents) const
{
    const CompositionController& composition = session_.compositionController();
    const VisualDocument& open = composition.document();
    if (open.origin != VisualDocumentOrigin::user || !composition.hasUnsavedChanges() ||
        deletedLookIDs_.contains(open.id))
        return;
    // If the load brought a document with this ID, that one stays in the list and no second entry
    // is added.
    if (std::any_of(documents.begin(), documents.end(), [&](const VisualDocument& d) { return d.id == open.id; }))
        return;
    const auto& listed = libraryDocuments.get();
    if (std::none_of(listed.begin(), listed.end(), [&](const VisualDocument& d) { return d.id == open.id; })) return;
    documents.push_back(open);
}

void AppCoordinator::reconcileLivePresets()
{
    std::unordered_set<Uuid> existing;
    for (const auto& look : libraryDocuments.get())
        if (look.origin == VisualDocumentOrigin::user) existing.insert(look.id);
    // Presets whose looks are gone are dropped first, so the loop below deals only with choices
    // that still have a document.
    session_.retainExistingPresets(existing);

    const auto worlds = session_.liveSet().orderedVisualSystemIDs.get();
    for (const auto& world : worlds) {
        const auto look = livePresetDocument(world);
        // A look without a visible layer for this world has no parameters to give, and the world
        // is then treated as having no preset.
        const auto parameters = look ? worldLayerParameters(*look, world) : std::nullopt;
        if (look && parameters) {
            // Only a world active before and after the preset is recorded
            // takes the look's parameters as its manual ones.
            const bool wasActive = session_.state().activeVisualSystemID == world;
            session_.applyPreset(look->id, parameters, world, wasActive);
        } else {
            // Forgets the choice (worlds outside the catalogue have none to
            // forget) and drops the world's preset parameters.
            session_.applyPreset(std::nullopt, std::nullopt, world, false);
        }
    }
}

std::vector<VisualDocument> AppCoordinator::savedLooks() const
{
    std::vector<VisualDocument> looks;
    for (const auto& document : libraryDocuments.get())
        if (document.origin == VisualDocumentOrigin::user) looks.push_back(document);
    sortSavedLooks(looks);
    return looks;
}

std::vector<VisualDocument> AppCoordinator::savedLooksForWorld(const VisualSystemID& world) const
{
    auto looks = savedLooks();
    // A look without a visible world layer yields no ID, which differs from every world, so it
    // appears under none.
    std::erase_if(looks, [&](const VisualDocument& d) { return primaryVisualSystemID(d) != world; });
    return looks;
}

// The first visible world layer in layer order decides. With a hidden layer of world A followed by
// visible ones of B and C, the document belongs to B.
std::optional<VisualSystemID> AppCoordinator::primaryVisualSystemID(const VisualDocument& document)
{
    for (const auto& layer : document.layers)
        if (isWorldLayer(layer) && layer.isVisible) return layer.visualSystemID;
    return std::nullopt;
}

// Searches all visible world layers, not only the primary one, so a document that belongs to world
// B can still supply parameters for world C.
std::optional<VisualParameterValues> AppCoordinator::worldLayerParameters(const VisualDocument& document,
                                                                          const VisualSystemID& world)
{
    for (const auto& layer : document.layers)
        if (isWorldLayer(layer) && layer.isVisible && layer.visualSystemID == world) return layer.visualParameters;
    return std::nullopt;
}

std::string AppCoordinator::primaryWorldTitle(const VisualDocument& document)
{
    const auto world = primaryVisualSystemID(document);
    if (!world) return "Unknown visual";
    // The catalogue name comes first. For a world the catalogue does not know, the name stored in
    // the document's own layer is used.
    if (const auto* descriptor = VisualSystemCatalog::descriptor(*world)) return descriptor->displayName;
    for (const auto& layer : document.layers)
        if (layer.visualSystemID == world) return layer.name;
    return world->rawValue();
}

} // namespace velorama
