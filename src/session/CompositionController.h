#pragma once

// The editing object of the open Custom Visual. Every change of the document
// goes through it: a recorded change is one named, undoable step; a live edit
// (a slider, a colour well or an external controller moving) changes the
// document without a step and is gathered into one entry by its commit; a
// canvas drag is gathered the same way under "Transform Layer". The first
// change of a built-in visual turns it into the user's own variation, so
// built-in visuals are never overwritten.
//
// History snapshots share the layers they have in common with each other and
// with the open document, so a long history of small edits costs little more
// than the layers that changed. Main thread only; editing operations report no
// errors (a missing id, a locked layer or an empty history do nothing).

#include "model/catalog/ModulationSourceChoice.h"
#include "model/catalog/VisualDocument.h"
#include "platform/KernelRandom.h"
#include "platform/Observable.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class PerformanceSession;

// How far saving the open document has come. Two states are equal when they
// are the same case and, for failed, carry the same message.
struct CompositionSaveState {
    enum class Case { failed, clean, modified, saving, saved };
    Case kind = Case::clean;
    std::string message;  // only for failed

    static CompositionSaveState failed(std::string message) { return {Case::failed, std::move(message)}; }
    bool operator==(const CompositionSaveState&) const = default;
};

class CompositionController {
public:
    // Seconds since 1970, as documents store their times.
    using DateSource = std::function<double()>;
    static constexpr size_t historyLimit = 100;
    // Names the controller gives itself and cuts to.
    static constexpr size_t nameCharacterLimit = 256;
    static constexpr size_t nameByteLimit = 512;

    // The document becomes the saved baseline; its last layer is selected.
    // `random` gives the seeds of random modulation sources.
    explicit CompositionController(VisualDocument document, DateSource now = currentDocumentTime,
                                   RandomDraw random = kernelRandomUInt64);
    ~CompositionController();
    CompositionController(const CompositionController&) = delete;
    CompositionController& operator=(const CompositionController&) = delete;

    // ---- Observed properties. A setter tells observers only of a different
    // value and records nothing; in-place changes of the document tell its
    // observers every time.
    const VisualDocument& document() const { return document_; }
    [[nodiscard]] Subscription observeDocument(std::function<void(const VisualDocument&)> fn)
    {
        return documentObservers_.subscribe(std::move(fn));
    }
    void setDocument(VisualDocument document);

    const std::optional<Uuid>& selectedLayerID() const { return selectedLayerID_.get(); }
    [[nodiscard]] Subscription observeSelectedLayerID(std::function<void(const std::optional<Uuid>&)> fn)
    {
        return selectedLayerID_.observe(std::move(fn));
    }
    void setSelectedLayerID(std::optional<Uuid> id) { selectedLayerID_.set(std::move(id)); }

    const std::string& lastChangeName() const { return lastChangeName_.get(); }
    [[nodiscard]] Subscription observeLastChangeName(std::function<void(const std::string&)> fn)
    {
        return lastChangeName_.observe(std::move(fn));
    }
    void setLastChangeName(std::string name) { lastChangeName_.set(std::move(name)); }

    bool hasUnsavedChanges() const { return hasUnsavedChanges_.get(); }
    [[nodiscard]] Subscription observeHasUnsavedChanges(std::function<void(const bool&)> fn)
    {
        return hasUnsavedChanges_.observe(std::move(fn));
    }
    void setHasUnsavedChanges(bool unsaved) { hasUnsavedChanges_.set(unsaved); }

    const CompositionSaveState& saveState() const { return saveState_.get(); }
    [[nodiscard]] Subscription observeSaveState(std::function<void(const CompositionSaveState&)> fn)
    {
        return saveState_.observe(std::move(fn));
    }
    void setSaveState(CompositionSaveState state) { saveState_.set(std::move(state)); }

    // Told the current document after every recorded change, history step and
    // live edit; replaced by assignment.
    std::function<void(const VisualDocument&)> onDocumentChange;

    // ---- History. Snapshots oldest first; undo restores the last.
    std::vector<VisualDocument> undoStack() const;
    std::vector<VisualDocument> redoStack() const;
    size_t undoCount() const;
    size_t redoCount() const;
    bool canUndo() const { return undoCount() > 0; }
    bool canRedo() const { return redoCount() > 0; }
    // Names of the changes that undo would take back, oldest first.
    std::vector<std::string> undoNames() const;
    VisualDocument savedBaseline() const;
    bool hasOpenEditTransaction() const { return editTransactionStart_ != nullptr; }
    bool hasOpenTransformInteraction() const { return transformInteractionStart_ != nullptr; }

    // Another document takes the place of the open one, as its new saved
    // baseline with nothing to undo, as it is (no variation, no time stamp, no
    // onDocumentChange). An open edit or drag is dropped with the old visual.
    void openDocument(VisualDocument document);
    // One step back or forward, named "Undo" or "Redo"; nothing while the
    // respective history is empty. An open edit or drag is dropped.
    void undo();
    void redo();

    // ---- Recorded changes: recorded even when the mutation changes nothing.
    // An index must be a valid position.
    void updateDocument(const std::string& name, const std::function<void(VisualDocument&)>& mutation);
    void updateLayerAtIndex(const std::string& name, size_t index, const std::function<void(VisualLayer&)>& mutation);
    void updateMappingAtIndex(const std::string& name, size_t index,
                              const std::function<void(ModulationMapping&)>& mutation);

    // ---- Live edits of the first layer with an id; a missing or locked layer
    // is left alone and opens nothing.
    void beginEditTransaction();
    void updateLayerLive(const Uuid& layer, const std::function<void(VisualLayer&)>& mutation);
    // The layer takes the session's active world and these parameter values.
    void applySessionVisualToLayer(const Uuid& layer, PerformanceSession& session,
                                   const VisualParameterValues& parameters);
    void setLayerPlaybackRate(const Uuid& layer, double rate);
    // A numeric field of the layer; a crop is kept within 0…0.98 and opposite
    // crops leave at least 1% of the content.
    void setLayerValueLive(const Uuid& layer, double VisualLayer::*field, double value);
    void setLayerTransformValueLive(const Uuid& layer, double LayerTransform::*field, double value);
    // A numeric field of the layer's text, starting from the default text content.
    void setTextValueLive(const Uuid& layer, double TextLayerContent::*field, double value);
    // Records the live edits since the begin as one change, when they changed the document.
    void commitEditTransaction(const std::string& name);

    // ---- Canvas drags.
    void beginTransformInteraction();
    // Moves the layer, its transform clamped, unrecorded.
    void updateInteractiveTransform(const Uuid& layer, LayerTransform transform);
    // Records "Transform Layer" when the drag changed the document.
    void endTransformInteraction();

    // ---- Saving: markSaving, then exactly one of markSaved or markSaveFailed.
    void markSaving() { saveState_.set({CompositionSaveState::Case::saving, {}}); }
    void markSaved();
    void markSaveFailed(const std::string& message) { saveState_.set(CompositionSaveState::failed(message)); }

    // ---- Layer operations: recorded changes of the first layer with an id,
    // doing nothing for a missing or locked layer.
    std::optional<VisualLayer> selectedLayer() const;
    void updateLayer(const Uuid& layer, const std::string& name, const std::function<void(VisualLayer&)>& mutation);
    // Stored as given (the canvas and editor clamp before they call).
    void setLayerTransform(const Uuid& layer, const std::string& name, const LayerTransform& transform);
    void fitLayer(const Uuid& layer, const std::string& name);
    void setLayerSolo(const Uuid& layer, const std::string& name, bool solo);
    // Named "Show Layer" or "Hide Layer".
    void setLayerVisible(const Uuid& layer, bool visible);
    // Keeps the first 256 characters (and at most 512 bytes); an empty name changes nothing.
    void renameLayer(const Uuid& layer, const std::string& name, const std::string& newName);
    // The world with its default parameters; the media goes, name, kind and text stay.
    void changeLayerVisualSystem(const Uuid& layer, const std::string& name, const VisualSystemID& world);
    void updateLayerText(const Uuid& layer, const std::string& name,
                         const std::function<void(TextLayerContent&)>& mutation);
    // "Lock Layer" or "Unlock Layer"; nothing when the flag is already set. A
    // locked layer can be unlocked.
    void setLayerLocked(const Uuid& layer, bool locked);
    // Points the generated layer at `world` ("Change Visual System", leaving a
    // locked one as it is), or adds one ("Add Generated Layer"); selects it
    // and returns its id.
    Uuid setGeneratedVisualSystem(const VisualSystemID& world, std::optional<std::string> layerName = std::nullopt);
    // A copy of the selected layer named with " Copy" on top of the others,
    // then selected; never the generated layer.
    void duplicateSelectedLayer();
    // Removes the selected layer and selects the one that took its place,
    // else the last layer.
    void deleteSelectedLayer();

    // ---- Modulation mappings, by the id of the first mapping with it. A
    // missing id does nothing and records nothing.
    void updateMapping(const Uuid& mapping, const std::string& name,
                       const std::function<void(ModulationMapping&)>& mutation);
    void setMappingSourceChoice(const Uuid& mapping, const std::string& name, ModulationSourceChoice choice);
    // The path is kept as given.
    void setMappingOSCPath(const Uuid& mapping, const std::string& name, const std::string& path);
    // A random source with a fresh seed, never 0.
    void reseedRandomMapping(const Uuid& mapping, const std::string& name);
    void disableMapping(const Uuid& mapping, const std::string& name);
    // Live edits, gathered like the layers' into the open edit transaction.
    void setMappingValue(const Uuid& mapping, double ModulationMapping::*field, double value);
    void setMappingLFO(const Uuid& mapping, double rate, double phase);

    // ---- Music response of one of a layer's five response properties (see
    // MusicResponse.h). Layers are not looked up: a mapping may name any layer.
    std::optional<ModulationMapping> musicResponseMapping(const Uuid& layer, const std::string& property) const;
    // 0…1; 0 without an enabled music mapping.
    double musicResponseStrength(const Uuid& layer, const std::string& property) const;
    // Writes the preset of the strength (held in 0…1) into the property's music
    // mapping ("Edit Music Response"), adding one from `source` or the "music"
    // feature ("Add Modulation"). A strength of 0.001 or less disables the
    // mapping ("Disable Music Response"), or does nothing without one.
    void setMusicResponseStrength(const Uuid& layer, const std::string& property,
                                  const std::optional<ModulationSource>& source, double strength);
    // The same change as a live edit, gathered into the open edit transaction
    // (opened when none is), so that a strength row's whole drag is one step;
    // a value that leaves the mapping as it is writes nothing.
    void setMusicResponseStrengthLive(const Uuid& layer, const std::string& property,
                                      const std::optional<ModulationSource>& source, double strength);
    // Switches the property's "music" and "energy" mappings: off disables them
    // all; on re-enables the first as "music", or adds the default response.
    void setMusicResponseEnabled(const Uuid& layer, const std::string& property, bool enabled);
    // The source of the first response property with a music mapping, else the "music" feature.
    ModulationSource musicResponseSource(const Uuid& layer) const;
    // Every music mapping of the layer's response properties reads `source`
    // ("Choose Music Source", recorded even when none does).
    void setMusicResponseSource(const Uuid& layer, const ModulationSource& source);

private:
    struct Snapshot;
    struct Entry;

    // In-place change of the document: tells its observers.
    void documentChangedInPlace();
    void makeVariationIfNeeded();
    void pushUndo(Entry entry);
    Snapshot snapshot();
    VisualDocument materialize(const Snapshot& snapshot) const;
    bool snapshotEqualsDocument(const Snapshot& snapshot) const;
    void restore(const Snapshot& snapshot);
    void finishChange(const std::string& name);
    void repairSelection();
    void stepHistory(std::vector<Entry>& from, std::vector<Entry>& to, const char* name);
    void commit(std::unique_ptr<Snapshot>& start, const std::string& name);
    // After a mutation of unknown extent: keeps the shares of layers that did not change.
    void reconcileShares();
    void stamp();
    std::optional<size_t> indexOfLayer(const Uuid& id) const;
    // Position of an unlocked layer with the id.
    std::optional<size_t> editableLayer(const Uuid& id) const;
    // A built-in visual becomes a variation first; the transaction starts from it.
    void openEditTransactionIfNeeded();
    void liveEdit(const Uuid& layer, const std::function<void(VisualLayer&)>& mutation);
    std::optional<size_t> indexOfMapping(const Uuid& id) const;
    std::optional<size_t> indexOfMusicMapping(const Uuid& layer, const std::string& property) const;
    void liveMappingEdit(const Uuid& mapping, const std::function<void(ModulationMapping&)>& mutation);

    DateSource now_;
    RandomDraw random_;
    VisualDocument document_;
    ObserverList<VisualDocument> documentObservers_;
    // Immutable copies of the document's layers and mappings that snapshots
    // share; an empty pointer marks one changed since its last snapshot.
    std::vector<std::shared_ptr<const VisualLayer>> layerShares_;
    std::shared_ptr<const std::vector<ModulationMapping>> modulationShare_;
    Observable<std::optional<Uuid>> selectedLayerID_;
    Observable<std::string> lastChangeName_;
    Observable<bool> hasUnsavedChanges_{false};
    Observable<CompositionSaveState> saveState_;
    std::vector<Entry> undo_;
    std::vector<Entry> redo_;
    std::unique_ptr<Snapshot> transformInteractionStart_;
    std::unique_ptr<Snapshot> editTransactionStart_;
    // The document as last opened or saved, sharing its layers with the history.
    std::unique_ptr<Snapshot> savedBaseline_;
};

} // namespace velorama
