#pragma once

// Holds the open Custom Visual document for the session and the editor. Every
// edit is a named change that can be undone; a live edit (a controller moving
// a value while the show runs) changes the document without an undo step.
// Main thread only; observers hear of a document that really changed.

#include "model/catalog/VisualDocument.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class PerformanceSession;

// How far saving the open document has come. Two states are equal when they
// are the same case and, for failed, carry the same message.
struct CompositionSaveState {
    enum class Case { clean, modified, saving, saved, failed };
    Case kind = Case::clean;
    std::string message;  // only for failed

    static CompositionSaveState failed(std::string message) { return {Case::failed, std::move(message)}; }
    bool operator==(const CompositionSaveState&) const = default;
};

class CompositionController {
public:
    // The document becomes the saved baseline; its front layer is selected.
    explicit CompositionController(VisualDocument document);
    CompositionController(const CompositionController&) = delete;
    CompositionController& operator=(const CompositionController&) = delete;

    const VisualDocument& document() const { return document_.get(); }
    [[nodiscard]] Subscription observeDocument(std::function<void(const VisualDocument&)> fn)
    {
        return document_.observe(std::move(fn));
    }

    // Another document takes the place of the open one, as its new saved
    // baseline with nothing to undo; the save state reads clean. The owner's
    // onDocumentChange is not told: opening is not an edit.
    void openDocument(VisualDocument document);

    bool hasUnsavedChanges() const { return hasUnsavedChanges_.get(); }
    const CompositionSaveState& saveState() const { return saveState_.get(); }
    [[nodiscard]] Subscription observeSaveState(std::function<void(const CompositionSaveState&)> fn)
    {
        return saveState_.observe(std::move(fn));
    }
    // A save is markSaving, then exactly one of markSaved or markSaveFailed.
    void markSaving() { saveState_.set({CompositionSaveState::Case::saving, {}}); }
    void markSaved();
    void markSaveFailed(const std::string& message) { saveState_.set(CompositionSaveState::failed(message)); }

    // Told after every recorded change of the document; replaced by assignment.
    std::function<void(const VisualDocument&)> onDocumentChange;

    // Points the document's generated layer at `world` ("Change Visual
    // System"), or adds one when there is none ("Add Generated Layer");
    // selects it and returns its identifier.
    Uuid setGeneratedVisualSystem(const VisualSystemID& world);
    // Applies `edit` to the layer at `index` as one named change; an index out
    // of range changes nothing.
    void updateLayerAtIndex(const std::string& name, size_t index, const std::function<void(VisualLayer&)>& edit);
    // Copies the session's active world and `parameters` into the layer as a
    // live edit; a missing or locked layer is left alone.
    void applySessionVisualToLayer(const Uuid& layer, PerformanceSession& session,
                                   const VisualParameterValues& parameters);

    const std::optional<Uuid>& selectedLayerID() const { return selectedLayerID_; }
    // Names of the changes that undo would take back, oldest first.
    std::vector<std::string> undoNames() const;
    const VisualDocument& savedBaseline() const { return savedBaseline_; }

    // Takes back the latest change, or makes the latest undone one again;
    // nothing happens while the respective history is empty.
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo();
    void redo();

private:
    struct Change {
        std::string name;
        VisualDocument before;
    };
    void record(const std::string& name, VisualDocument changed);
    // Moves the latest change of `from` onto `to` and shows its document.
    void step(std::vector<Change>& from, std::vector<Change>& to);
    void documentReplaced();

    Observable<VisualDocument> document_;
    VisualDocument savedBaseline_;
    Observable<bool> hasUnsavedChanges_{false};
    Observable<CompositionSaveState> saveState_;
    std::optional<Uuid> selectedLayerID_;
    std::vector<Change> undo_;
    std::vector<Change> redo_;
};

} // namespace velorama
