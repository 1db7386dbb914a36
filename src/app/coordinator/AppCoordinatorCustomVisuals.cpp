// Custom Visuals: variations of built-in looks, their names, and saving,
// updating, renaming, duplicating and deleting them.

#include "app/coordinator/AppCoordinator.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/UnicodeText.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/ModalAlert.h"

#include <algorithm>
#include <unordered_set>

namespace velorama {

namespace {

// Turns the open composition into user-owned documents, stores them through the repository and
// mirrors the result in the library list, the selected visual and the session's live preset.
// Dialog answers arrive later, so their callbacks work on captured copies of the document, and the
// repository is tested again before it is used. After a successful save, rename, duplicate or
// delete the library is loaded again, and the old error is cleared and the notice shown only when
// that load has finished. Names given to new or renamed looks are made unique, ignoring case,
// among the saved looks of one world.
std::unordered_set<std::string> lowercasedNames(const std::vector<std::string>& names)
{
    std::unordered_set<std::string> lowered;
    for (const auto& name : names) lowered.insert(lowercasedText(name));
    return lowered;
}

// Takes the first match in layer order. A layer without a visual system ID still counts here,
// unlike in primaryVisualSystemID, so callers must test the ID themselves.
std::optional<VisualLayer> firstVisibleGeneratedLayer(const VisualDocument& document)
{
    for (const auto& layer : document.layers)
        if (layer.kind == VisualLayerKind::generated && layer.isVisible) return layer;
    return std::nullopt;
}

std::vector<std::string> namesOf(const std::vector<VisualDocument>& looks)
{
    std::vector<std::string> names;
    for (const auto& look : looks) names.push_back(look.name);
    return names;
}

} // namespace

// ---- Names --------------------------------------------------------------------

std::string AppCoordinator::numberedCustomVisualName(const std::string& base, const std::vector<std::string>& taken)
{
    const auto lowered = lowercasedNames(taken);
    // Takes the lowest free number, so gaps are filled: with numbers 1 and 3 taken for a base, the
    // result ends in 2.
    for (size_t n = 1;; ++n) {
        std::string candidate = localizedWith("%@ Custom Visual %@", base, std::to_string(n));
        if (!lowered.contains(lowercasedText(candidate))) return candidate;
    }
}

// The cut comes before the numbering: numbering first and cutting after
// could cut the " 2" off again and give back the name that clashed.
std::string AppCoordinator::uniquedName(const std::string& name, const std::vector<std::string>& taken, size_t limit)
{
    std::string trimmed = trimmedWhitespace(name);
    // A name made only of whitespace counts as empty and gets the fallback, so the result is not
    // blank.
    if (trimmed.empty()) trimmed = localized("Custom Visual");
    trimmed = firstGraphemes(trimmed, limit);
    const auto lowered = lowercasedNames(taken);
    if (!lowered.contains(lowercasedText(trimmed))) return trimmed;
    // Counting starts at 2 because the bare name stands for the first. With a limit of 10 and
    // "Blue Ocean" taken, the suffix " 2" leaves room for 8 graphemes, which gives "Blue Oce 2".
    for (size_t i = 2;; ++i) {
        const std::string suffix = " " + std::to_string(i);
        // The suffix is a space and digits, so its byte size equals its grapheme count. The
        // comparison keeps the unsigned subtraction from wrapping round to a huge room when the
        // limit is smaller than the suffix.
        const size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
        std::string candidate = firstGraphemes(trimmed, room) + suffix;
        if (!lowered.contains(lowercasedText(candidate))) return candidate;
    }
}

// Names need to differ only within one world, so two worlds may each have a look called "Dusk". A
// rename passes the look's own ID as the exclusion; without it, changing "Dusk" to "dusk" would
// clash with itself and become "dusk 2".
std::string AppCoordinator::uniqueSavedLookName(const std::string& name, const VisualSystemID& world,
                                                const std::optional<Uuid>& excluding, size_t limit) const
{
    std::vector<std::string> taken;
    for (const auto& look : savedLooksForWorld(world))
        if (!excluding || look.id != *excluding) taken.push_back(look.name);
    return uniquedName(name, taken, limit);
}

std::string AppCoordinator::suggestedCustomVisualName(const VisualDocument& document) const
{
    const auto layer = firstVisibleGeneratedLayer(document);
    // Without a world there are no sibling looks to compare with, so the suggestion always gets
    // number 1. It is only a proposal: the callers run the final name through uniqueSavedLookName.
    if (!layer || !layer->visualSystemID) return numberedCustomVisualName(document.name, {});
    const auto* descriptor = VisualSystemCatalog::descriptor(*layer->visualSystemID);
    // A world that the catalogue does not know lends no display name, so the document's own name
    // becomes the base.
    const std::string base = descriptor ? descriptor->displayName : document.name;
    return numberedCustomVisualName(base, namesOf(savedLooksForWorld(*layer->visualSystemID)));
}

// ---- Variations and reset -------------------------------------------------------

void AppCoordinator::createCustomVisual()
{
    const VisualSystemID world = session_.interface().activeVisualSystemID.get();
    // This must come before the document is read, because the variation is built from whatever the
    // composition holds at that point.
    loadCompositionForVisualSystem(world);
    CompositionController& composition = session_.compositionController();
    // A copy, not a reference: openDocument below replaces the document that the composition
    // holds.
    const VisualDocument current = composition.document();

    // A look that already belongs to the user is not varied again. It is only put back into the
    // list if it is missing there, and made its world's preset once more.
    if (current.origin == VisualDocumentOrigin::user) {
        auto documents = libraryDocuments.get();
        const bool listed = std::any_of(documents.begin(), documents.end(),
                                        [&](const VisualDocument& d) { return d.id == current.id; });
        if (!listed) {
            documents.push_back(current);
            libraryDocuments.set(std::move(documents));
        }
        if (const auto parameters = worldLayerParameters(current, world))
            session_.applyPreset(current.id, parameters, world, true);
        return;
    }

    VisualDocument variation = current;
    // The new ID and the user origin make this a document of its own, so saving it leaves the one
    // it was copied from untouched.
    variation.id = Uuid::random();
    variation.origin = VisualDocumentOrigin::user;
    variation.name = uniqueSavedLookName(suggestedCustomVisualName(current), world, std::nullopt);
    variation.createdAt = variation.modifiedAt = currentDocumentTime();
    composition.openDocument(variation);
    // The variation exists only in memory until it is saved: it reads as
    // unsaved, so the editor shows it and the orderly shutdown writes it.
    composition.setHasUnsavedChanges(true);
    session_.resetMediaPlayback(variation);
    selectedVisualID.set(variation.id);
    // The listing matters for more than display: during a library load keepUnsavedComposition
    // carries an unsaved look over only if it was already in this list.
    auto documents = libraryDocuments.get();
    documents.push_back(variation);
    libraryDocuments.set(std::move(documents));
    if (const auto parameters = worldLayerParameters(variation, world))
        session_.applyPreset(variation.id, parameters, world, true);
    transientNotice.set(localizedWith("Created Custom Visual %@", variation.name));
}

void AppCoordinator::resetActiveVisual()
{
    const VisualSystemID world = session_.interface().activeVisualSystemID.get();
    // Without a live preset the world goes back to its built-in document and is selected again
    // before its parameters are reset. With one, the document is left in place and only the
    // parameters are reset.
    if (!livePresetDocument(world)) {
        resetWorldToBuiltIn(world);
        selectWorld(world);
        session_.resetVisualParameters(false);
        return;
    }
    session_.resetVisualParameters(true);
}

// ---- Saving and updating ------------------------------------------------------

void AppCoordinator::setCustomVisualError(std::optional<std::string> message)
{
    // Clearing tells observers only when there was a message to clear.
    if (!message && !customVisualError.get()) return;
    customVisualError.set(std::move(message));
}

// Nothing changes in the session until the repository reports success; a failure only sets the
// error. After that the document is opened, made the preset of the given world if it has a visible
// layer for it, and selected, and then the library is loaded again.
void AppCoordinator::runSaveTask(VisualDocument document, std::optional<VisualSystemID> presetWorld,
                                 std::string notice)
{
    visualRepository_->saveVisual(document, guarded([this, document, presetWorld,
                                                     notice](VisualRepository::Failure failure) {
        if (failure) return setCustomVisualError(*failure);
        openInComposition(document, true);
        if (presetWorld)
            if (const auto parameters = worldLayerParameters(document, *presetWorld))
                session_.applyPreset(document.id, parameters, *presetWorld, true);
        selectedVisualID.set(document.id);
        // If a load is already running, this callback waits for the further run that follows it,
        // which reads the repository after this save.
        loadLibrary(guarded([this, notice] {
            setCustomVisualError(std::nullopt);
            transientNotice.set(notice);
        }));
    }));
}

void AppCoordinator::presentSaveCustomVisualDialog()
{
    if (!visualRepository_ || !services_.alerts) return;
    // The document is copied when the dialog opens, so later changes to the composition are not
    // part of what gets saved.
    const VisualDocument document = session_.compositionController().document();
    ui::AlertRequest request;
    request.messageText = localized("Save Custom Visual");
    request.informativeText = localized("Save the current inspector settings and layers as a reusable Custom Visual.");
    request.field = ui::AlertTextField{suggestedCustomVisualName(document)};
    request.buttons = {localized("Save"), localized("Cancel")};
    services_.alerts->present(std::move(request), guarded([this, document](ui::AlertResponse response) {
        // The alert may be answered much later, so the repository is tested again here.
        if (!response.choseFirst() || !visualRepository_) return;
        // The world decides which names the new one must differ from. A document without a visible
        // world layer has none, and the command ends without saving.
        const auto world = primaryVisualSystemID(document);
        if (!world) return;
        const std::string typed = trimmedWhitespace(response.text);
        if (typed.empty()) return;
        VisualDocument saved = document;
        saved.id = Uuid::random();
        saved.origin = VisualDocumentOrigin::user;
        saved.name = uniqueSavedLookName(typed, *world, std::nullopt, kCustomVisualNameLimit);
        saved.createdAt = saved.modifiedAt = currentDocumentTime();
        // The notice is built first because the next line moves the document away. For the same
        // reason the world is asked of the untouched original, since the order in which arguments
        // are evaluated is not fixed.
        const std::string notice = localizedWith("Saved %@", saved.name);
        runSaveTask(std::move(saved), primaryVisualSystemID(document), notice);
    }));
}

void AppCoordinator::updateCustomVisual()
{
    const VisualSystemID world = session_.interface().activeVisualSystemID.get();
    const auto look = livePresetDocument(world);
    if (!look || !visualRepository_) return;
    // The content comes from the open composition, the identity from the live preset. Keeping the
    // ID, name and creation time makes this the same look with new settings; only the modification
    // time moves on.
    VisualDocument saved = session_.compositionController().document();
    saved.id = look->id;
    saved.name = look->name;
    saved.origin = VisualDocumentOrigin::user;
    saved.createdAt = look->createdAt;
    saved.modifiedAt = currentDocumentTime();
    const std::string notice = localizedWith("Updated %@", saved.name);
    runSaveTask(std::move(saved), world, notice);
}

// ---- Renaming, duplicating and deleting ------------------------------------------

void AppCoordinator::presentRenameCustomVisualDialog(const VisualDocument& look)
{
    if (look.origin != VisualDocumentOrigin::user || !visualRepository_ || !services_.alerts) return;
    ui::AlertRequest request;
    request.messageText = localized("Rename Custom Visual");
    request.informativeText = localized("Choose a name that will appear with this visual in Manage Live Set.");
    request.field = ui::AlertTextField{look.name};
    request.buttons = {localized("Rename"), localized("Cancel")};
    // The look is captured by value because the caller's reference may be gone by the time the
    // dialog is answered.
    services_.alerts->present(std::move(request), guarded([this, look](ui::AlertResponse response) {
        if (!response.choseFirst() || !visualRepository_) return;
        const std::string typed = trimmedWhitespace(response.text);
        const auto world = primaryVisualSystemID(look);
        if (typed.empty() || !world) return;
        // Only the name and the modification time change. The rest comes from the look as it was
        // passed in, not from the open composition.
        VisualDocument renamed = look;
        renamed.name = uniqueSavedLookName(typed, *world, look.id, kCustomVisualNameLimit);
        renamed.modifiedAt = currentDocumentTime();
        visualRepository_->saveVisual(renamed, guarded([this, renamed](VisualRepository::Failure failure) {
            if (failure) return setCustomVisualError(*failure);
            // The composition is touched only when it shows this very look; renaming another one
            // must not replace what is open.
            if (session_.compositionController().document().id == renamed.id) openInComposition(renamed, true);
            loadLibrary(guarded([this, renamed] {
                setCustomVisualError(std::nullopt);
                transientNotice.set(localizedWith("Renamed to %@", renamed.name));
            }));
        }));
    }));
}

void AppCoordinator::duplicateCustomVisual(const VisualDocument& look)
{
    if (look.origin != VisualDocumentOrigin::user || !visualRepository_) return;
    const auto world = primaryVisualSystemID(look);
    if (!world) return;
    VisualDocument copy = look;
    copy.id = Uuid::random();
    // Duplicating "Dusk" gives "Dusk Copy", and doing it again gives "Dusk Copy 2". Unlike a saved
    // look, the copy is neither opened nor selected.
    copy.name = uniqueSavedLookName(look.name + localized(" Copy"), *world, std::nullopt);
    copy.createdAt = copy.modifiedAt = currentDocumentTime();
    // The notice names the look that was duplicated, so its name is kept apart from the copy's.
    const std::string original = look.name;
    visualRepository_->saveVisual(copy, guarded([this, original](VisualRepository::Failure failure) {
        if (failure) return setCustomVisualError(*failure);
        loadLibrary(guarded([this, original] {
            setCustomVisualError(std::nullopt);
            transientNotice.set(localizedWith("Duplicated %@", original));
        }));
    }));
}

void AppCoordinator::confirmDeleteCustomVisual(const VisualDocument& look)
{
    if (!services_.alerts) return;
    ui::AlertRequest request;
    request.style = ui::AlertRequest::Style::warning;
    request.messageText = localized("Delete Custom Visual?");
    request.informativeText =
        localizedWith("%@ will be permanently deleted. The production visual will remain available.", look.name);
    request.buttons = {localized("Delete"), localized("Cancel")};
    services_.alerts->present(std::move(request), guarded([this, look](ui::AlertResponse response) {
        // The origin and the repository are tested in deleteCustomVisual, at the time the answer
        // arrives.
        if (response.choseFirst()) deleteCustomVisual(look);
    }));
}

void AppCoordinator::deleteCustomVisual(const VisualDocument& look)
{
    if (look.origin != VisualDocumentOrigin::user || !visualRepository_) return;
    const auto world = primaryVisualSystemID(look);
    visualRepository_->deleteVisual(look, guarded([this, look, world](VisualRepository::Failure failure) {
        if (failure) return setCustomVisualError(*failure);
        // The deleted look may still be open with unsaved edits. Its ID is recorded before the
        // load starts, so that keepUnsavedComposition does not put it back into the list.
        deletedLookIDs_.insert(look.id);
        // The world gives up its preset only if it is this look; another look chosen for the same
        // world stays live.
        if (world && session_.liveSet().selectedPresetID(*world) == look.id)
            session_.applyPreset(std::nullopt, std::nullopt, *world, true);
        loadLibrary(guarded([this, look] {
            setCustomVisualError(std::nullopt);
            transientNotice.set(localizedWith("Deleted %@", look.name));
        }));
    }));
}

} // namespace velorama
