/*
 * Edits an open document in place and keeps undo, redo and the saved state as snapshots of it. A
 * recorded change has a fixed order: convert a built-in document, push a snapshot, clear redo,
 * mutate, drop or recheck the shares, stamp the time, tell observers, then finishChange. Live
 * edits and drags keep one snapshot from their start, which commit turns into a single undo entry.
 * All of this rests on layerShares_ and modulationShare_: a share that is set must equal its part
 * of document_, so code that mutates document_ has to reset or reconcile it.
 */
#include "session/CompositionController.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/UnicodeText.h"
#include "platform/Localization.h"
#include "session/PerformanceSession.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velorama {

namespace {

// The document's fields other than its two lists.
VisualDocument headerOf(const VisualDocument& document)
{
    // A document field other than layers and modulation has to be copied here: one left out would
    // come back as its default after undo, and the unsaved check would not see it change.
    VisualDocument header;
    header.id = document.id;
    header.name = document.name;
    header.origin = document.origin;
    header.author = document.author;
    header.createdAt = document.createdAt;
    header.modifiedAt = document.modifiedAt;
    header.canvasWidth = document.canvasWidth;
    header.canvasHeight = document.canvasHeight;
    header.transition = document.transition;
    header.automation = document.automation;
    header.tags = document.tags;
    header.favorite = document.favorite;
    return header;
}

std::string cutName(std::string_view name, size_t characters)
{
    return firstGraphemes(name, characters, CompositionController::nameByteLimit);
}

bool isCrop(double VisualLayer::*field)
{
    return field == &VisualLayer::cropLeft || field == &VisualLayer::cropTop || field == &VisualLayer::cropRight ||
           field == &VisualLayer::cropBottom;
}

} // namespace

// The pointers are never null, because snapshot() fills missing shares before copying them;
// materialize() dereferences them unchecked. They point to const data, so later edits of the
// document cannot reach into history.
struct CompositionController::Snapshot {
    VisualDocument header;
    std::vector<std::shared_ptr<const VisualLayer>> layers;
    std::shared_ptr<const std::vector<ModulationMapping>> modulation;
};

// In undo_ the snapshot is the state before the named change, in redo_ the state that the undo
// left behind.
struct CompositionController::Entry {
    std::string name;
    Snapshot snapshot;
};

CompositionController::CompositionController(VisualDocument document, DateSource now, RandomDraw random)
    : now_(std::move(now)), random_(std::move(random)), document_(std::move(document))
{
    layerShares_.resize(document_.layers.size());
    savedBaseline_ = std::make_unique<Snapshot>(snapshot());
    lastChangeName_.set("Open Visual");
    if (!document_.layers.empty()) selectedLayerID_.set(document_.layers.back().id);
}

// Defined here because the unique_ptr and vector members need the complete Snapshot and Entry
// types to destroy them.
CompositionController::~CompositionController() = default;

VisualDocument CompositionController::savedBaseline() const { return materialize(*savedBaseline_); }

// ---- Observed document and its shares.

void CompositionController::documentChangedInPlace() { documentObservers_.notify(document_); }

void CompositionController::setDocument(VisualDocument document)
{
    if (document == document_) return;
    document_ = std::move(document);
    reconcileShares();
    documentChangedInPlace();
}

void CompositionController::reconcileShares()
{
    // A share is kept for a layer that is still equal to it, wherever the
    // layer now stands (a removal moves the layers after it).
    std::unordered_map<Uuid, const std::shared_ptr<const VisualLayer>*> byID;
    // The map points into the old layerShares_, which therefore must stay untouched until the new
    // list is complete. With duplicate ids, emplace keeps the first share.
    for (const auto& share : layerShares_)
        if (share) byID.emplace(share->id, &share);
    std::vector<std::shared_ptr<const VisualLayer>> shares(document_.layers.size());
    for (size_t i = 0; i < shares.size(); ++i) {
        const VisualLayer& layer = document_.layers[i];
        const std::shared_ptr<const VisualLayer>* candidate = nullptr;
        // The same position is tried first, then the id. With layers A, B, C and B removed, C now
        // stands at 1, where the old share is B's, so the map supplies C's.
        if (i < layerShares_.size() && layerShares_[i] && layerShares_[i]->id == layer.id) candidate = &layerShares_[i];
        else if (auto found = byID.find(layer.id); found != byID.end()) candidate = found->second;
        // An equal id is not enough, since the mutation may have changed the layer; a changed
        // layer gets an empty share and is copied by the next snapshot.
        if (candidate && **candidate == layer) shares[i] = *candidate;
    }
    layerShares_ = std::move(shares);
    if (modulationShare_ && *modulationShare_ != document_.modulation) modulationShare_.reset();
}

// Copies only layers whose share is empty: with 20 layers and one changed since the last snapshot,
// one is copied and 19 are reused. Not const, because new copies are kept as shares.
CompositionController::Snapshot CompositionController::snapshot()
{
    Snapshot taken;
    taken.header = headerOf(document_);
    layerShares_.resize(document_.layers.size());
    for (size_t i = 0; i < document_.layers.size(); ++i)
        if (!layerShares_[i]) layerShares_[i] = std::make_shared<const VisualLayer>(document_.layers[i]);
    taken.layers = layerShares_;
    if (!modulationShare_) modulationShare_ = std::make_shared<const std::vector<ModulationMapping>>(document_.modulation);
    taken.modulation = modulationShare_;
    return taken;
}

VisualDocument CompositionController::materialize(const Snapshot& snapshot) const
{
    VisualDocument document = snapshot.header;
    document.layers.reserve(snapshot.layers.size());
    for (const auto& layer : snapshot.layers) document.layers.push_back(*layer);
    document.modulation = *snapshot.modulation;
    return document;
}

// Compares a layer by value only when its share is a different pointer; an empty share never
// matches, as snapshot pointers are not null. The header includes modifiedAt, so a new time stamp
// alone makes the two differ.
bool CompositionController::snapshotEqualsDocument(const Snapshot& snapshot) const
{
    if (!(headerOf(document_) == snapshot.header)) return false;
    if (snapshot.layers.size() != document_.layers.size()) return false;
    for (size_t i = 0; i < snapshot.layers.size(); ++i) {
        const bool shared = i < layerShares_.size() && layerShares_[i] == snapshot.layers[i];
        if (!shared && !(*snapshot.layers[i] == document_.layers[i])) return false;
    }
    return snapshot.modulation == modulationShare_ || *snapshot.modulation == document_.modulation;
}

// The snapshot's pointers can become the current shares without a check, since the document was
// just built from those same layers.
void CompositionController::restore(const Snapshot& snapshot)
{
    VisualDocument restored = materialize(snapshot);
    const bool differs = !(restored == document_);
    document_ = std::move(restored);
    layerShares_ = snapshot.layers;
    modulationShare_ = snapshot.modulation;
    if (differs) documentChangedInPlace();
}

// ---- The steps every change is made of.

void CompositionController::makeVariationIfNeeded()
{
    if (document_.origin != VisualDocumentOrigin::builtIn) return;
    document_.id = Uuid::random();
    document_.origin = VisualDocumentOrigin::user;
    document_.name = cutName(document_.name + " Variation", nameCharacterLimit);
    const double now = now_();
    document_.createdAt = now;
    document_.modifiedAt = now;
    // Undo must not lead back to the built-in document, so older entries go. savedBaseline_ still
    // holds the built-in document with its other id, so the variation counts as unsaved until
    // markSaved().
    undo_.clear();
    redo_.clear();
    documentChangedInPlace();
}

// Beyond the limit the oldest entries go: with 101 entries and a limit of 100, the range from
// begin() to end() - 100 is the first one.
void CompositionController::pushUndo(Entry entry)
{
    undo_.push_back(std::move(entry));
    if (undo_.size() > historyLimit) undo_.erase(undo_.begin(), undo_.end() - ptrdiff_t(historyLimit));
}

void CompositionController::stamp() { document_.modifiedAt = now_(); }

// Compares with the baseline instead of just setting the flag, so undoing back to the saved state,
// old time stamp included, reports clean again. Callers have told the document observers before
// this.
void CompositionController::finishChange(const std::string& name)
{
    const bool unsaved = !snapshotEqualsDocument(*savedBaseline_);
    hasUnsavedChanges_.set(unsaved);
    saveState_.set({unsaved ? CompositionSaveState::Case::modified : CompositionSaveState::Case::clean, {}});
    lastChangeName_.set(name);
    if (onDocumentChange) onDocumentChange(document_);
}

// A history step can bring back a document without the selected layer. A selection that still
// exists is kept; otherwise the last layer is taken or, in an empty document, none.
void CompositionController::repairSelection()
{
    const auto& selected = selectedLayerID_.get();
    if (selected && indexOfLayer(*selected)) return;
    if (document_.layers.empty()) selectedLayerID_.set(std::nullopt);
    else selectedLayerID_.set(document_.layers.back().id);
}

std::optional<size_t> CompositionController::indexOfLayer(const Uuid& id) const
{
    for (size_t i = 0; i < document_.layers.size(); ++i)
        if (document_.layers[i].id == id) return i;
    return std::nullopt;
}

std::optional<size_t> CompositionController::editableLayer(const Uuid& id) const
{
    auto index = indexOfLayer(id);
    if (!index || document_.layers[*index].isLocked) return std::nullopt;
    return index;
}

// ---- Opening, saving and history.

void CompositionController::openDocument(VisualDocument document)
{
    // A transaction of the previous visual must not land in this one's history.
    editTransactionStart_.reset();
    transformInteractionStart_.reset();
    undo_.clear();
    redo_.clear();
    setDocument(std::move(document));
    savedBaseline_ = std::make_unique<Snapshot>(snapshot());
    if (document_.layers.empty()) selectedLayerID_.set(std::nullopt);
    else selectedLayerID_.set(document_.layers.back().id);
    lastChangeName_.set("Open Visual");
    hasUnsavedChanges_.set(false);
    saveState_.set({});
}

void CompositionController::markSaved()
{
    // The undo stack is left alone, so undo can go back past a save; the document then differs
    // from this new baseline and finishChange reports it as modified.
    savedBaseline_ = std::make_unique<Snapshot>(snapshot());
    hasUnsavedChanges_.set(false);
    saveState_.set({CompositionSaveState::Case::saved, {}});
}

void CompositionController::stepHistory(std::vector<Entry>& from, std::vector<Entry>& to, const char* name)
{
    if (from.empty()) return;
    // Gathered edits were made on the document that is going away.
    editTransactionStart_.reset();
    transformInteractionStart_.reset();
    Entry entry = std::move(from.back());
    from.pop_back();
    // Must come before restore() overwrites the document: the current state goes to the other
    // stack under the same name, which makes the step reversible. No limit check is needed, as
    // steps only move entries between the stacks and a new change clears redo_.
    to.push_back({entry.name, snapshot()});
    restore(entry.snapshot);
    repairSelection();
    finishChange(name);
}

void CompositionController::undo() { stepHistory(undo_, redo_, "Undo"); }

void CompositionController::redo() { stepHistory(redo_, undo_, "Redo"); }

size_t CompositionController::undoCount() const { return undo_.size(); }

size_t CompositionController::redoCount() const { return redo_.size(); }

std::vector<VisualDocument> CompositionController::undoStack() const
{
    std::vector<VisualDocument> documents;
    for (const auto& entry : undo_) documents.push_back(materialize(entry.snapshot));
    return documents;
}

std::vector<VisualDocument> CompositionController::redoStack() const
{
    std::vector<VisualDocument> documents;
    for (const auto& entry : redo_) documents.push_back(materialize(entry.snapshot));
    return documents;
}

std::vector<std::string> CompositionController::undoNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : undo_) names.push_back(entry.name);
    return names;
}

// ---- Recorded changes.

void CompositionController::updateDocument(const std::string& name,
                                           const std::function<void(VisualDocument&)>& mutation)
{
    // The conversion clears both stacks, so it has to come before the push; the other way round it
    // would erase the entry just made.
    makeVariationIfNeeded();
    pushUndo({name, snapshot()});
    redo_.clear();
    mutation(document_);
    reconcileShares();
    stamp();
    documentChangedInPlace();
    finishChange(name);
}

void CompositionController::updateLayerAtIndex(const std::string& name, size_t index,
                                               const std::function<void(VisualLayer&)>& mutation)
{
    // Checked before the conversion, so a bad index does not turn a built-in document into a
    // variation. A locked layer is not refused here: setLayerLocked relies on that to unlock one.
    if (index >= document_.layers.size()) return;
    makeVariationIfNeeded();
    pushUndo({name, snapshot()});
    redo_.clear();
    mutation(document_.layers[index]);
    // The snapshot just taken sized layerShares_ to the layers, so the index is valid. Without
    // this reset the next snapshot would store the layer as it was before the mutation.
    layerShares_[index].reset();
    stamp();
    documentChangedInPlace();
    finishChange(name);
}

void CompositionController::updateMappingAtIndex(const std::string& name, size_t index,
                                                 const std::function<void(ModulationMapping&)>& mutation)
{
    if (index >= document_.modulation.size()) return;
    makeVariationIfNeeded();
    pushUndo({name, snapshot()});
    redo_.clear();
    mutation(document_.modulation[index]);
    // Mappings are shared as one list, so a change of one drops the whole share and the next
    // snapshot copies the list again.
    modulationShare_.reset();
    stamp();
    documentChangedInPlace();
    finishChange(name);
}

// ---- Live edits and their transaction.

void CompositionController::beginEditTransaction()
{
    makeVariationIfNeeded();
    if (!editTransactionStart_) editTransactionStart_ = std::make_unique<Snapshot>(snapshot());
}

void CompositionController::openEditTransactionIfNeeded()
{
    makeVariationIfNeeded();
    if (!editTransactionStart_) editTransactionStart_ = std::make_unique<Snapshot>(snapshot());
}

// Opens a transaction before the mutation when none is open, so the start holds the old values.
// finishChange is left to the commit: the unsaved flag, save state and change name stay as they
// are while a slider moves.
void CompositionController::liveEdit(const Uuid& layer, const std::function<void(VisualLayer&)>& mutation)
{
    const auto index = editableLayer(layer);
    if (!index) return;
    openEditTransactionIfNeeded();
    mutation(document_.layers[*index]);
    layerShares_[*index].reset();
    stamp();
    documentChangedInPlace();
    if (onDocumentChange) onDocumentChange(document_);
}

void CompositionController::updateLayerLive(const Uuid& layer, const std::function<void(VisualLayer&)>& mutation)
{
    liveEdit(layer, mutation);
}

void CompositionController::applySessionVisualToLayer(const Uuid& layer, PerformanceSession& session,
                                                      const VisualParameterValues& parameters)
{
    liveEdit(layer, [&](VisualLayer& l) { session.applyActiveVisualToLayer(l, parameters); });
}

void CompositionController::setLayerPlaybackRate(const Uuid& layer, double rate)
{
    liveEdit(layer, [&](VisualLayer& l) { l.playbackRate = rate; });
}

void CompositionController::setLayerValueLive(const Uuid& layer, double VisualLayer::*field, double value)
{
    liveEdit(layer, [&](VisualLayer& l) {
        // A crop outside what the library accepts would make the visual unsavable.
        if (isCrop(field)) value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 0.98);
        l.*field = value;
        // The right or bottom crop gives way, even when it is the one being set: with cropLeft
        // 0.7, a cropRight of 0.6 makes 1.3 and becomes 0.28. max() prevents a negative crop when
        // the left one is already above 0.98.
        if (l.cropLeft + l.cropRight >= 0.99) l.cropRight = std::max(0.0, 0.98 - l.cropLeft);
        if (l.cropTop + l.cropBottom >= 0.99) l.cropBottom = std::max(0.0, 0.98 - l.cropTop);
    });
}

void CompositionController::setLayerTransformValueLive(const Uuid& layer, double LayerTransform::*field, double value)
{
    liveEdit(layer, [&](VisualLayer& l) { l.transform.*field = value; });
}

void CompositionController::setTextValueLive(const Uuid& layer, double TextLayerContent::*field, double value)
{
    liveEdit(layer, [&](VisualLayer& l) {
        TextLayerContent text = l.text.value_or(TextLayerContent::defaultContent());
        text.*field = value;
        l.text = std::move(text);
    });
}

// Moving the start out closes the transaction even when nothing is recorded. The entry holds the
// document from before the gathered edits, so one undo takes them back together; redo_ survives
// until there is a difference to record.
void CompositionController::commit(std::unique_ptr<Snapshot>& start, const std::string& name)
{
    if (!start) return;
    const std::unique_ptr<Snapshot> taken = std::move(start);
    if (snapshotEqualsDocument(*taken)) return;
    pushUndo({name, std::move(*taken)});
    redo_.clear();
    finishChange(name);
}

void CompositionController::commitEditTransaction(const std::string& name) { commit(editTransactionStart_, name); }

// ---- Canvas drags.

void CompositionController::beginTransformInteraction()
{
    makeVariationIfNeeded();
    if (!transformInteractionStart_) transformInteractionStart_ = std::make_unique<Snapshot>(snapshot());
}

// Expects beginTransformInteraction() first: that call converts a built-in document and keeps the
// start, while this one only moves the layer. Without a start, endTransformInteraction() finds
// nothing to record.
void CompositionController::updateInteractiveTransform(const Uuid& layer, LayerTransform transform)
{
    const auto index = editableLayer(layer);
    if (!index) return;
    transform.clamp();
    document_.layers[*index].transform = transform;
    layerShares_[*index].reset();
    stamp();
    documentChangedInPlace();
    if (onDocumentChange) onDocumentChange(document_);
}

void CompositionController::endTransformInteraction() { commit(transformInteractionStart_, "Transform Layer"); }

// ---- Layer operations.

std::optional<VisualLayer> CompositionController::selectedLayer() const
{
    const auto& selected = selectedLayerID_.get();
    if (!selected) return std::nullopt;
    const auto index = indexOfLayer(*selected);
    if (!index) return std::nullopt;
    return document_.layers[*index];
}

void CompositionController::updateLayer(const Uuid& layer, const std::string& name,
                                        const std::function<void(VisualLayer&)>& mutation)
{
    if (const auto index = editableLayer(layer)) updateLayerAtIndex(name, *index, mutation);
}

void CompositionController::setLayerTransform(const Uuid& layer, const std::string& name,
                                              const LayerTransform& transform)
{
    updateLayer(layer, name, [&](VisualLayer& l) { l.transform = transform; });
}

void CompositionController::fitLayer(const Uuid& layer, const std::string& name)
{
    updateLayer(layer, name, [](VisualLayer& l) { l.contentMode = VisualContentMode::fit; });
}

void CompositionController::setLayerSolo(const Uuid& layer, const std::string& name, bool solo)
{
    updateLayer(layer, name, [&](VisualLayer& l) { l.isSolo = solo; });
}

void CompositionController::setLayerVisible(const Uuid& layer, bool visible)
{
    updateLayer(layer, localized(visible ? "Show Layer" : "Hide Layer"), [&](VisualLayer& l) { l.isVisible = visible; });
}

void CompositionController::renameLayer(const Uuid& layer, const std::string& name, const std::string& newName)
{
    // A layer without a name cannot be saved.
    const std::string cut = cutName(newName, nameCharacterLimit);
    if (cut.empty()) return;
    updateLayer(layer, name, [&](VisualLayer& l) { l.name = cut; });
}

void CompositionController::changeLayerVisualSystem(const Uuid& layer, const std::string& name,
                                                    const VisualSystemID& world)
{
    updateLayer(layer, name, [&](VisualLayer& l) {
        l.visualSystemID = world;
        // Parameters belong to a world, so the old values are replaced together with the id
        // instead of being carried over.
        l.visualParameters = VisualSystemCatalog::defaultParameters(world);
        l.media.reset();
    });
}

void CompositionController::updateLayerText(const Uuid& layer, const std::string& name,
                                            const std::function<void(TextLayerContent&)>& mutation)
{
    updateLayer(layer, name, [&](VisualLayer& l) {
        TextLayerContent text = l.text.value_or(TextLayerContent::defaultContent());
        mutation(text);
        l.text = std::move(text);
    });
}

void CompositionController::setLayerLocked(const Uuid& layer, bool locked)
{
    // Looks the layer up with indexOfLayer, because editableLayer would refuse a locked one and it
    // could then not be unlocked.
    const auto index = indexOfLayer(layer);
    if (!index || document_.layers[*index].isLocked == locked) return;
    updateLayerAtIndex(localized(locked ? "Lock Layer" : "Unlock Layer"), *index,
                       [&](VisualLayer& l) { l.isLocked = locked; });
}

Uuid CompositionController::setGeneratedVisualSystem(const VisualSystemID& world, std::optional<std::string> layerName)
{
    const auto generated = std::find_if(document_.layers.begin(), document_.layers.end(),
                                        [](const VisualLayer& l) { return l.kind == VisualLayerKind::generated; });
    Uuid id;
    if (generated != document_.layers.end()) {
        id = generated->id;
        changeLayerVisualSystem(id, "Change Visual System", world);
    } else {
        // Drawn outside the mutation so that the same id can be selected and returned afterwards.
        id = Uuid::random();
        updateDocument("Add Generated Layer",
                       [&](VisualDocument& d) { appendGeneratedLayer(d, id, std::move(layerName), world); });
    }
    selectedLayerID_.set(id);
    return id;
}

void CompositionController::duplicateSelectedLayer()
{
    std::optional<VisualLayer> copy = selectedLayer();
    if (!copy || copy->kind == VisualLayerKind::generated) return;
    copy->id = Uuid::random();
    copy->name = cutName(copy->name + " Copy", std::numeric_limits<size_t>::max());
    copy->zIndex = document_.nextZIndex();
    const Uuid id = copy->id;
    updateDocument("Duplicate Layer", [&](VisualDocument& d) { d.layers.push_back(std::move(*copy)); });
    selectedLayerID_.set(id);
}

void CompositionController::deleteSelectedLayer()
{
    const auto& selected = selectedLayerID_.get();
    if (!selected) return;
    const auto index = indexOfLayer(*selected);
    if (!index) return;
    updateDocument("Delete Layer", [&](VisualDocument& d) { d.layers.erase(d.layers.begin() + ptrdiff_t(*index)); });
    // The index now names the layer that followed the deleted one. Removing 1 of three selects the
    // former 2; removing 2 leaves a size of 2, so the last layer, now 1, is taken.
    if (*index < document_.layers.size()) selectedLayerID_.set(document_.layers[*index].id);
    else if (!document_.layers.empty()) selectedLayerID_.set(document_.layers.back().id);
    else selectedLayerID_.set(std::nullopt);
}

} // namespace velorama
