/*
 * Holds one open Craft document and turns the intents sent to it into document edits, transport
 * moves or audition changes. An intent passes from send to the matching overload in
 * CraftIntentDispatch; document edits go on to performEdit, which mutates, normalises, compares,
 * records an undo step, recompiles and tells the change callback. current_ is the snapshot of the
 * present document, and each path that changes the document must refresh it, because the next edit
 * or undo starts from it. Playhead, clip marks and audition levels live beside the document, so
 * undo does not touch them. Playback and impulse decay run as executor tasks tied to lifetime_.
 */
#include "craft/store/CraftStore.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/compiler/CraftParameterDisplayName.h"
#include "craft/model/CraftError.h"
#include "craft/store/CraftAutomationRecording.h"
#include "craft/store/CraftClipEdits.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Localization.h"
#include "platform/MapValues.h"
#include "platform/UnicodeText.h"
#include "platform/WhileAlive.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velorama {

namespace {

// A value at or below the lower bound becomes it, then one above the upper.
double bounded(double value, double lower, double upper)
{
    // Equality is part of the test so that -0.0 against a lower bound of 0 comes out as plain 0.
    // NaN fails both comparisons and would be returned as it came, so the finite check in send has
    // to run first.
    if (value <= lower) value = lower;
    if (value > upper) value = upper;
    return value;
}

// The pointer leads into the vector and dies with the next insertion or removal. Null means the id
// is unknown; the edits below then change nothing, and performEdit records no undo step.
template <class Item> Item* firstWithID(std::vector<Item>& items, const Uuid& id)
{
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// Null stands for both a missing and a locked node, so callers treat a locked node as if it were
// not there. A lock that was never set counts as unlocked.
CraftNode* unlockedNode(CraftDocument& document, const Uuid& id)
{
    CraftNode* node = firstWithID(document.nodes, id);
    return node && !node->locked.value_or(false) ? node : nullptr;
}

// The nodes at `positions` moved, in their order, before the node that stood
// at `destination` (the end when it is the count).
void moveNodes(std::vector<CraftNode>& nodes, const std::set<size_t>& positions, size_t destination)
{
    // The destination counts places in the old list, and one past the end means append. With A B C
    // D, positions {0, 2} and destination 3, moved is A C, kept is B D and `before` is 2, so the
    // insertion point is 1 and the result is B A C D.
    destination = std::min(destination, nodes.size());
    std::vector<CraftNode> moved, kept;
    size_t before = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Positions beyond the last node match no index and are ignored.
        if (positions.count(i)) {
            moved.push_back(std::move(nodes[i]));
            if (i < destination) ++before;
        } else {
            kept.push_back(std::move(nodes[i]));
        }
    }
    // Each moved node ahead of the destination leaves a gap there, so the place in `kept` is that
    // much lower. `before` cannot exceed the destination, so the subtraction does not wrap.
    const size_t at = destination - before;
    kept.insert(kept.begin() + ptrdiff_t(at), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    nodes = std::move(kept);
}

} // namespace

// Steps through 4 columns and 5 rows at once, so new nodes spread out and a place first repeats
// after 20. With 6 nodes present, 6 % 4 = 2 gives x = 0.58 and 6 % 5 = 1 gives y = 0.36.
CraftNormalizedPoint craftNewNodePosition(size_t existingNodes)
{
    return {0.3 + 0.14 * double(existingNodes % 4), 0.25 + 0.11 * double(existingNodes % 5)};
}

// Shifts a copy off its original and wraps it at 1 by keeping only the fraction: 0.40 becomes
// 0.45, while 0.98 goes to 1.03 and ends at 0.03.
double craftDuplicateCoordinate(double coordinate)
{
    const double shifted = coordinate + 0.05;
    return shifted - std::trunc(shifted);
}

CraftStore::CraftStore(CraftDocument initial, MainExecutor& executor, DateSource dateSource)
    : executor_(executor), dateSource_(std::move(dateSource))
{
    // Migration and normalising come before the document is published and the first snapshot
    // taken, since recompile expects a normalised document and performEdit compares against that
    // snapshot.
    craftEdits::migrate(initial);
    initial.normalize();
    document.set(std::move(initial));
    // There is no earlier snapshot to share records with, hence the null.
    current_ = CraftDocumentSnapshot::of(document.get(), nullptr);
    selectFirstNode();
    recompile();
}

// Rebuilds whole documents from the shared records, oldest first, so each call costs one full copy
// per step. The last element is the state the next undo returns to.
std::vector<CraftDocument> CraftStore::undoStack() const
{
    std::vector<CraftDocument> documents;
    for (const auto& step : undoStack_) documents.push_back(step.document());
    return documents;
}

// The last element is the state the next redo returns to.
std::vector<CraftDocument> CraftStore::redoStack() const
{
    std::vector<CraftDocument> documents;
    for (const auto& step : redoStack_) documents.push_back(step.document());
    return documents;
}

// Returns null when nothing is selected and also when the selected id is no longer in the
// document; restoreFrom relies on the second case. The pointer leads into the live document, so
// copy the node before starting an edit.
const CraftNode* CraftStore::selectedNode() const
{
    const auto& id = selectedNodeID.get();
    if (!id) return nullptr;
    for (const CraftNode& node : document.get().nodes)
        if (node.id == *id) return &node;
    return nullptr;
}

// Replaces whatever was selected; a document without nodes ends with no selection.
void CraftStore::selectFirstNode()
{
    const auto& nodes = document.get().nodes;
    selectedNodeID.set(nodes.empty() ? std::nullopt : std::optional(nodes.front().id));
}

// Swaps in another document and resets the state that belonged to the old one. This is not an
// edit: it adds no undo step and does not call onDocumentChange.
void CraftStore::replaceDocument(CraftDocument replacement, CraftSaveState state)
{
    craftEdits::migrate(replacement);
    replacement.normalize();
    document.set(std::move(replacement));
    current_ = CraftDocumentSnapshot::of(document.get(), nullptr);
    selectFirstNode();
    // The old steps describe another document, so undoing into them would bring that one back.
    undoStack_.clear();
    redoStack_.clear();
    saveState.set(std::move(state));
    playhead.set(CraftTime{0, CraftTime::standardTimescale});
    // Pause marks and restart counters are keyed by clip id and mean nothing once the clips they
    // name are gone.
    pausedClipIDs.change([](auto& ids) { ids.clear(); });
    clipRestartSequences.change([](auto& counters) { counters.clear(); });
    isAutomationRecording.set(false);
    showsStarterChooser.set(false);
    recompile();
}

void CraftStore::openDocument(CraftDocument opened, bool showsChooser)
{
    replaceDocument(std::move(opened), CraftSaveState::clean());
    // This has to follow replaceDocument, which hides the chooser.
    showsStarterChooser.set(showsChooser);
    // The name is read from the stored document because `opened` has been moved from.
    notice.set(localized("Opened ") + document.get().name);
}

void CraftStore::recompile()
{
    // The revision goes up before compiling, whether or not it succeeds, so a program built after
    // a failed attempt still carries a higher number than the one before it.
    revision.set(revision.get() + 1);
    try {
        // The document is normalised on every way in (open, edit, and undo and
        // redo, which restore earlier states), so the compiler need not.
        compiledProgram.set(craftCompiler::compileNormalized(document.get(), revision.get()));
        compileError.set(std::nullopt);
    } catch (const CraftError& error) {
        // A failed compile drops the earlier program instead of keeping one that no longer matches
        // the document. After recompile, either the program or the error is set, not both.
        // Exceptions other than CraftError pass through to the caller.
        compiledProgram.set(std::nullopt);
        compileError.set(error.errorDescription());
    }
}

void CraftStore::setSaving() { saveState.set(CraftSaveState::saving()); }
void CraftStore::setSaved() { saveState.set(CraftSaveState::saved()); }
void CraftStore::setSaveFailed(std::string message) { saveState.set(CraftSaveState::failed(std::move(message))); }

void CraftStore::deactivate()
{
    // The work is posted, so the store still looks active when this call returns. The task
    // captures a bare `this`, which is why it is wrapped with lifetime_.
    executor_.post(whileAlive(lifetime_, [this] {
        playbackTask_.cancel();
        playbackTask_ = {};
        // The impulse has to be cancelled before the audition is reset below, or its next step
        // would write kick and beat levels into the fresh snapshot.
        impulseTask_.cancel();
        impulseTask_ = {};
        isPlaying.set(false);
        isAutomationRecording.set(false);
        isLiveListening.set(false);
        audition.set(CraftAuditionSnapshot{});
        isActive.set(false);
    }));
}

// The common route for undoable changes. If mutation and normalising together leave the content as
// it was, it returns early: no undo step, no modified state, no recompile, no callback and no
// notice. Edits can therefore simply do nothing when their target is missing.
void CraftStore::performEdit(std::string_view name, const std::function<void(CraftDocument&)>& mutation)
{
    // A copy, because current_ is replaced below while this state goes on the undo stack.
    const CraftDocumentSnapshot before = current_;
    document.change(mutation);
    // Normalising comes before the snapshot, so each recorded state can later be restored and
    // compiled as it is. It also means that a value normalising puts back to the old one counts as
    // no edit.
    document.change([](CraftDocument& d) { d.normalize(); });
    // Taken next to `before`, the new state shares every record the edit left
    // alone, and shares all of them exactly when the documents are equal.
    CraftDocumentSnapshot after = CraftDocumentSnapshot::of(document.get(), &before);
    if (after.sharesAllOf(before)) return;
    // The date is stamped after the comparison; done earlier, it would make an edit that changed
    // nothing look like a change.
    document.change([&](CraftDocument& d) { d.modifiedAt = dateSource_(); });
    // The snapshot was taken before the stamp, so the date is copied into it to keep current_
    // equal to the document.
    after.setModifiedAt(document.get().modifiedAt);
    current_ = std::move(after);
    undoStack_.push_back(before);
    // The oldest steps leave from the front, so the stack holds at most historyLimit states.
    if (undoStack_.size() > historyLimit)
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - ptrdiff_t(historyLimit));
    // The undone states followed from the state before this edit, so they can no longer be reached
    // by redo.
    redoStack_.clear();
    saveState.set(CraftSaveState::modified());
    recompile();
    // Called after recompile, so a listener that looks at the store finds the outcome of compiling
    // this same document.
    if (const auto& callback = onDocumentChange.get()) callback(document.get());
    notice.set(std::string(name));
}

// Redo tells the change callback too: drafts that missed a redone state would
// lose it to a crash.
void CraftStore::restoreFrom(std::vector<CraftDocumentSnapshot>& from, std::vector<CraftDocumentSnapshot>& to)
{
    // One routine serves both directions, with the stacks swapped. With undo steps [A, B] and
    // current C, an undo leaves [A], makes B current and puts C on the redo stack. With nothing to
    // restore, it leaves everything alone, the save state included.
    if (from.empty()) return;
    CraftDocumentSnapshot previous = std::move(current_);
    current_ = std::move(from.back());
    from.pop_back();
    // Only the records the two states do not share are copied back, and
    // observers hear of it only when the documents differ.
    if (!current_.sameDocumentAs(previous))
        document.change([&](CraftDocument& d) { current_.restoreInto(d, previous); });
    // Pushed only now because restoreInto reads `previous` to find which records differ.
    to.push_back(std::move(previous));
    // The restored state may lack the selected node, for example after undoing the edit that added
    // it. A selection that still exists is kept.
    if (!selectedNode()) selectFirstNode();
    saveState.set(CraftSaveState::modified());
    recompile();
    if (const auto& callback = onDocumentChange.get()) callback(document.get());
}

void CraftStore::undo() { restoreFrom(undoStack_, redoStack_); }
void CraftStore::redo() { restoreFrom(redoStack_, undoStack_); }

// The marks are kept outside the document, so undo does not bring them back: a clip restored after
// a deletion starts without a pause mark and with no restart count. Ids that have no marks are
// skipped by erase.
void CraftStore::forgetClipMarks(const std::vector<Uuid>& clipIDs)
{
    pausedClipIDs.change([&](auto& ids) {
        for (const Uuid& id : clipIDs) ids.erase(id);
    });
    clipRestartSequences.change([&](auto& counters) {
        for (const Uuid& id : clipIDs) counters.erase(id);
    });
}

// One overload per intent: the glue around each edit and its mutation.
struct CraftIntentDispatch {
    // Borrowed for the single std::visit call in send. The lambdas below capture intents and
    // locals by reference, which works because performEdit uses the mutation only during its call.
    CraftStore& store;

    using Doc = CraftDocument;

    void edit(std::string_view name, const std::function<void(Doc&)>& mutation) { store.performEdit(name, mutation); }

    // Runs the setter on the mapping with this id; an unknown id leaves the document as it was and
    // so records nothing.
    template <class Setter> void mapping(std::string_view name, const Uuid& id, Setter setter)
    {
        edit(name, [&](Doc& d) {
            if (CraftMusicalMapping* m = firstWithID(d.choreography.mappings, id)) setter(*m);
        });
    }

    // The setters that use this pass their value on as it was sent and apply no bounds of their
    // own.
    template <class Change> void clip(std::string_view name, const Uuid& id, Change change)
    {
        edit(name, [&](Doc& d) { craftEdits::updateClip(d, id, change); });
    }

    // Document, canvas, quality and history.
    void operator()(const craftIntent::ApplyStarter& i) { store.openDocument(CraftDocument::starter(i.starter), false); }
    // Opening goes through replaceDocument rather than an edit, so both history stacks are emptied
    // and the step cannot be undone.
    void operator()(const craftIntent::Open& i) { store.openDocument(i.document, false); }
    void operator()(const craftIntent::NewDocument&)
    {
        // A particle scene is in place behind the chooser, so there is a working document even
        // before a starter is picked.
        store.openDocument(CraftDocument::starter(CraftStarterTemplate::particleScene), true);
    }
    void operator()(const craftIntent::Rename& i)
    {
        edit("Rename Craft", [&](Doc& d) { d.name = i.name; });
    }
    void operator()(const craftIntent::SetQualityTier& i)
    {
        edit("Set Quality", [&](Doc& d) {
            d.quality.authoredTier = i.tier;
            // The capacity is only ever lowered to fit the tier. Under a ceiling of 50,000, a
            // capacity of 80,000 becomes 50,000 and one of 20,000 stays; going back to a higher
            // tier does not restore the old figure.
            d.quality.particleCapacity =
                std::min(d.quality.particleCapacity, craftQualityTier::particleCeiling(i.tier));
        });
    }
    void operator()(const craftIntent::SetFieldResolution& i)
    {
        edit("Set Field Detail", [&](Doc& d) { d.quality.fieldResolution = i.value; });
    }
    void operator()(const craftIntent::SetParticleCapacity& i)
    {
        edit("Set Particle Capacity", [&](Doc& d) { d.quality.particleCapacity = i.value; });
    }
    void operator()(const craftIntent::SetFeedbackHistoryFrames& i)
    {
        edit("Set Feedback History", [&](Doc& d) { d.quality.feedbackHistoryFrames = i.value; });
    }
    void operator()(const craftIntent::SetCanvasWidth& i)
    {
        edit("Set Canvas Width", [&](Doc& d) { d.canvas.width = i.value; });
    }
    void operator()(const craftIntent::SetCanvasHeight& i)
    {
        edit("Set Canvas Height", [&](Doc& d) { d.canvas.height = i.value; });
    }
    void operator()(const craftIntent::SetCanvasFrameRate& i)
    {
        edit("Set Canvas Frame Rate", [&](Doc& d) { d.canvas.frameRate = i.value; });
    }
    void operator()(const craftIntent::SetTimelineSnapping& i)
    {
        edit("Toggle Snapping", [&](Doc& d) { d.timeline.snappingEnabled = i.enabled; });
    }
    void operator()(const craftIntent::SetRippleEditing& i)
    {
        edit("Toggle Ripple Editing", [&](Doc& d) { d.timeline.rippleEditingEnabled = i.enabled; });
    }
    void operator()(const craftIntent::Undo&) { store.undo(); }
    void operator()(const craftIntent::Redo&) { store.redo(); }

    // Nodes and connections.
    void operator()(const craftIntent::AddNode& i)
    {
        // The node is built outside the mutation so that its id is known for the selection
        // afterwards. Its position comes from the count before it is added.
        CraftNode node = CraftNode::make(i.kind);
        const CraftNormalizedPoint at = craftNewNodePosition(store.document.get().nodes.size());
        node.x = at.x;
        node.y = at.y;
        edit("Add " + craftNodeKind::displayName(i.kind), [&](Doc& d) { d.nodes.push_back(node); });
        // Selected after the edit, when the id can be found in the document.
        store.selectedNodeID.set(node.id);
    }
    void operator()(const craftIntent::SelectNode& i) { store.selectedNodeID.set(i.nodeID); }
    void operator()(const craftIntent::MoveNodes& i)
    {
        edit("Reorder Recipe", [&](Doc& d) { moveNodes(d.nodes, i.positions, i.destination); });
    }
    void operator()(const craftIntent::SetNodeEnabled& i)
    {
        edit("Toggle Node", [&](Doc& d) {
            if (CraftNode* n = firstWithID(d.nodes, i.nodeID)) n->isEnabled = i.enabled;
        });
    }
    void operator()(const craftIntent::SetNodeLocked& i)
    {
        edit("Lock Node", [&](Doc& d) {
            // Looks the node up without the lock test, since otherwise a locked node could not be
            // unlocked again.
            if (CraftNode* n = firstWithID(d.nodes, i.nodeID)) n->locked = i.locked;
        });
    }
    void operator()(const craftIntent::SetNodeSolo& i)
    {
        edit("Solo Node", [&](Doc& d) {
            if (CraftNode* n = firstWithID(d.nodes, i.nodeID)) n->solo = i.solo;
        });
    }
    void operator()(const craftIntent::SetParameter& i)
    {
        // A change is recorded only when recording is armed and the transport is running. Both
        // flags and the playhead are read once, before the edit begins.
        const bool recording = store.isAutomationRecording.get() && store.isPlaying.get();
        const CraftTime playhead = store.playhead.get();
        edit("Adjust " + craftParameterDisplayName(i.key), [&](Doc& d) {
            CraftNode* n = unlockedNode(d, i.nodeID);
            if (!n) return;
            // Only parameters the node already has can be set; an unknown key adds nothing.
            const auto entry = n->parameters.find(i.key);
            if (entry == n->parameters.end()) return;
            entry->second = i.value;
            // The keyframe is written in the same edit as the value, so one undo takes back both.
            if (recording) recordAutomationKeyframe(d, i.nodeID, i.key, playhead, d.canvas.frameRate, i.value);
        });
    }
    void operator()(const craftIntent::SetText& i)
    {
        edit("Edit Text", [&](Doc& d) {
            if (CraftNode* n = unlockedNode(d, i.nodeID)) n->text = i.text;
        });
    }
    void operator()(const craftIntent::SetTextStyle& i)
    {
        edit("Style Text", [&](Doc& d) {
            if (CraftNode* n = unlockedNode(d, i.nodeID)) n->textStyle = i.style;
        });
    }
    void operator()(const craftIntent::SetVisualSystem& i)
    {
        edit("Choose Built-in Visual", [&](Doc& d) {
            if (CraftNode* n = unlockedNode(d, i.nodeID)) {
                n->visualSystemRawID = i.world.rawValue();
                // Parameters belong to the chosen visual, so the whole set is replaced with its
                // defaults. Choosing the same visual again also resets them.
                n->visualParameters = VisualSystemCatalog::defaultParameters(i.world);
            }
        });
    }
    void operator()(const craftIntent::SetVisualParameter& i)
    {
        edit("Adjust Built-in Visual", [&](Doc& d) {
            CraftNode* n = unlockedNode(d, i.nodeID);
            // A node without visual parameters is left alone. Unlike SetParameter, this adds a key
            // that is not there yet. Values are held to 0 to 1, so 1.3 is stored as 1.
            if (n && n->visualParameters) (*n->visualParameters)[i.key] = bounded(i.value, 0, 1);
        });
    }
    void operator()(const craftIntent::AddConnection& i)
    {
        edit("Patch Nodes", [&](Doc& d) {
            const CraftPortAddress& into = i.connection.destination;
            // An input takes one connection, so a new one replaces whatever fed that port. If A
            // feeds an input of C, connecting B to the same input removes A's connection first.
            // Sources are not checked, so one output can feed several inputs.
            std::erase_if(d.connections, [&](const CraftConnection& c) {
                return c.destination.nodeID == into.nodeID && c.destination.port == into.port;
            });
            d.connections.push_back(i.connection);
        });
    }
    void operator()(const craftIntent::RemoveConnection& i)
    {
        edit("Remove Patch", [&](Doc& d) {
            std::erase_if(d.connections, [&](const CraftConnection& c) { return c.id == i.connectionID; });
        });
    }
    void operator()(const craftIntent::RemoveSelectedNode&)
    {
        const auto selected = store.selectedNodeID.get();
        if (!selected) return;
        const Uuid id = *selected;
        // The clip ids are gathered before the edit, because afterwards the clips are gone from
        // the document and their marks could not be found.
        std::vector<Uuid> clipIDs;
        for (const CraftClip& c : store.document.get().timeline.clips)
            if (c.nodeID == id) clipIDs.push_back(c.id);
        // The node goes together with its connections in both directions, its mappings and its
        // clips, all in one edit, so a single undo restores the set.
        edit("Delete Node", [&](Doc& d) {
            std::erase_if(d.nodes, [&](const CraftNode& n) { return n.id == id; });
            std::erase_if(d.connections, [&](const CraftConnection& c) {
                return c.source.nodeID == id || c.destination.nodeID == id;
            });
            std::erase_if(d.choreography.mappings, [&](const CraftMusicalMapping& m) { return m.nodeID == id; });
            std::erase_if(d.timeline.clips, [&](const CraftClip& c) { return c.nodeID == id; });
        });
        store.forgetClipMarks(clipIDs);
        // The selection still names the deleted node at this point, so it moves to the first one
        // left.
        store.selectFirstNode();
    }
    void operator()(const craftIntent::DuplicateSelectedNode&)
    {
        const CraftNode* selected = store.selectedNode();
        if (!selected) return;
        // A full copy is taken before the edit, since `selected` points into the node list that
        // the edit is about to grow. Connections, mappings and clips stay with the original.
        CraftNode copy = *selected;
        // A fresh id is needed because lookups return the first match, so a shared id would send
        // edits of the copy to the original.
        copy.id = Uuid::random();
        copy.name += " Copy";
        copy.x = craftDuplicateCoordinate(copy.x);
        copy.y = craftDuplicateCoordinate(copy.y);
        edit("Duplicate Node", [&](Doc& d) { d.nodes.push_back(copy); });
        store.selectedNodeID.set(copy.id);
    }

    // Musical mappings.
    void operator()(const craftIntent::AddMapping& i)
    {
        edit("Add Musical Mapping", [&](Doc& d) { d.choreography.mappings.push_back(i.mapping); });
    }
    void operator()(const craftIntent::RemoveMapping& i)
    {
        edit("Remove Musical Mapping", [&](Doc& d) {
            std::erase_if(d.choreography.mappings, [&](const CraftMusicalMapping& m) { return m.id == i.mappingID; });
        });
    }
    void operator()(const craftIntent::SetMappingAmount& i)
    {
        // The mapping setters that use `bounded` clamp rather than refuse: an amount of -1.5 is
        // stored as -1.
        mapping("Adjust Musical Mapping", i.mappingID, [&](auto& m) { m.amount = bounded(i.value, -1, 1); });
    }
    void operator()(const craftIntent::SetMappingSmoothing& i)
    {
        mapping("Adjust Mapping Smoothing", i.mappingID, [&](auto& m) { m.smoothing = bounded(i.value, 0, 1); });
    }
    void operator()(const craftIntent::SetMappingCurve& i)
    {
        mapping("Adjust Mapping Curve", i.mappingID, [&](auto& m) { m.curve = bounded(i.value, 0, 1); });
    }
    void operator()(const craftIntent::SetMappingOffset& i)
    {
        mapping("Set Mapping Offset", i.mappingID, [&](auto& m) { m.offset = bounded(i.value, -4, 4); });
    }
    void operator()(const craftIntent::SetMappingRange& i)
    {
        mapping("Set Mapping Range", i.mappingID, [&](auto& m) {
            // The ends are ordered first and clamped second, so minimum never exceeds maximum.
            // Sending 6 and -2 stores -2 and 4.
            m.minimum = bounded(std::min(i.minimum, i.maximum), -4, 4);
            m.maximum = bounded(std::max(i.minimum, i.maximum), -4, 4);
        });
    }
    void operator()(const craftIntent::SetMappingAttack& i)
    {
        mapping("Set Mapping Attack", i.mappingID, [&](auto& m) { m.attackSeconds = bounded(i.seconds, 0, 4); });
    }
    void operator()(const craftIntent::SetMappingRelease& i)
    {
        mapping("Set Mapping Release", i.mappingID, [&](auto& m) { m.releaseSeconds = bounded(i.seconds, 0, 8); });
    }
    void operator()(const craftIntent::SetMappingCombineMode& i)
    {
        mapping("Set Mapping Combination", i.mappingID, [&](auto& m) { m.combineMode = i.mode; });
    }
    void operator()(const craftIntent::SetMappingInverted& i)
    {
        mapping("Invert Mapping", i.mappingID, [&](auto& m) { m.isInverted = i.inverted; });
    }
    void operator()(const craftIntent::SetMappingMIDI& i)
    {
        mapping("Set MIDI Source", i.mappingID, [&](auto& m) {
            m.midiChannel = i.channel;
            m.midiController = i.controller;
        });
    }
    void operator()(const craftIntent::SetMappingOSCPath& i)
    {
        // The limit counts graphemes, not bytes, so a character made of several bytes is not cut
        // in half.
        mapping("Set OSC Source", i.mappingID, [&](auto& m) { m.oscPath = firstGraphemes(i.path, 256); });
    }
    void operator()(const craftIntent::SetMappingLFO& i)
    {
        mapping("Set LFO Source", i.mappingID, [&](auto& m) {
            // The floor keeps the rate above zero: a requested 0 is stored as 0.01.
            m.lfoRate = bounded(i.rate, 0.01, 32);
            m.lfoPhase = bounded(i.phase, 0, 1);
        });
    }
    void operator()(const craftIntent::SetMappingRandomSeed& i)
    {
        mapping("Set Random Seed", i.mappingID, [&](auto& m) { m.randomSeed = i.seed; });
    }
    void operator()(const craftIntent::SetMappingEnabled& i)
    {
        mapping("Toggle Musical Mapping", i.mappingID, [&](auto& m) { m.isEnabled = i.enabled; });
    }

    // Timeline clips.
    void operator()(const craftIntent::SetClipSourceIn& i)
    {
        clip("Trim Clip In", i.clipID, [&](CraftClip& c) { c.sourceIn = i.time; });
    }
    void operator()(const craftIntent::SetClipSourceOut& i)
    {
        clip("Trim Clip Out", i.clipID, [&](CraftClip& c) { c.sourceOut = i.time; });
    }
    void operator()(const craftIntent::SetClipTimelineStart& i)
    {
        clip("Move Clip", i.clipID, [&](CraftClip& c) { c.timelineStart = i.time; });
    }
    void operator()(const craftIntent::SetClipTimelineDuration& i)
    {
        clip("Resize Clip", i.clipID, [&](CraftClip& c) { c.timelineDuration = i.time; });
    }
    void operator()(const craftIntent::SetClipPlaybackRate& i)
    {
        clip("Set Playback Rate", i.clipID, [&](CraftClip& c) { c.playbackRate = i.rate; });
    }
    void operator()(const craftIntent::SetClipReversed& i)
    {
        clip("Reverse Clip", i.clipID, [&](CraftClip& c) { c.isReversed = i.reversed; });
    }
    void operator()(const craftIntent::SetClipPaused& i)
    {
        clip("Pause Clip", i.clipID, [&](CraftClip& c) { c.isPaused = i.paused; });
    }
    void operator()(const craftIntent::SetClipLoops& i)
    {
        edit("Set Clip Loop", [&](Doc& d) { craftEdits::setClipLoops(d, i.clipID, i.loops); });
    }
    void operator()(const craftIntent::SplitClip& i)
    {
        edit("Split Clip", [&](Doc& d) { craftEdits::splitClip(d, i.clipID, i.time); });
    }
    void operator()(const craftIntent::DeleteClip& i)
    {
        // The ripple setting is read from the document being edited, so the deletion follows the
        // setting stored with that document.
        edit("Delete Clip", [&](Doc& d) { craftEdits::deleteClip(d, i.clipID, d.timeline.rippleEditingEnabled); });
        // Deleting the clip does not clear its pause mark or restart counter, which are held by
        // the store.
        store.forgetClipMarks({i.clipID});
    }
    void operator()(const craftIntent::SlipClip& i)
    {
        edit("Slip Clip", [&](Doc& d) { craftEdits::slipClip(d, i.clipID, i.offset); });
    }
    void operator()(const craftIntent::TrimClipStart& i)
    {
        // Snapping is likewise read from the document inside the edit, here and in TrimClipEnd.
        edit("Trim Clip Start",
             [&](Doc& d) { craftEdits::trimClipStart(d, i.clipID, i.time, d.timeline.snappingEnabled); });
    }
    void operator()(const craftIntent::TrimClipEnd& i)
    {
        edit("Trim Clip End", [&](Doc& d) { craftEdits::trimClipEnd(d, i.clipID, i.time, d.timeline.snappingEnabled); });
    }
    void operator()(const craftIntent::SetClipOpacity& i)
    {
        clip("Set Clip Opacity", i.clipID, [&](CraftClip& c) { c.opacity = i.opacity; });
    }
    void operator()(const craftIntent::SetClipBlendMode& i)
    {
        clip("Set Clip Blend", i.clipID, [&](CraftClip& c) { c.blendMode = i.mode; });
    }
    void operator()(const craftIntent::SetClipCrop& i)
    {
        clip("Crop Clip", i.clipID, [&](CraftClip& c) { c.crop = i.crop; });
    }
    void operator()(const craftIntent::SetClipCornerPin& i)
    {
        clip("Corner Pin Clip", i.clipID, [&](CraftClip& c) { c.cornerPin = i.pin; });
    }
    void operator()(const craftIntent::SetClipPresentation& i)
    {
        clip("Set Media Presentation", i.clipID, [&](CraftClip& c) { c.presentation = i.presentation; });
    }

    // Tracks, clip placement and keyframes.
    template <class Fn> void keyframe(std::string_view name, const Uuid& trackID, const Uuid& keyID, Fn fn)
    {
        // Both the track and the keyframe must be found, or nothing changes. The callback also
        // gets the track and the document, because moving a keyframe needs the list to sort and
        // the snapping settings.
        edit(name, [&](Doc& d) {
            CraftAnimationTrack* t = firstWithID(d.animations, trackID);
            if (!t) return;
            if (CraftKeyframe* k = firstWithID(t->keyframes, keyID)) fn(*t, *k, d);
        });
    }
    void operator()(const craftIntent::AddTrack& i)
    {
        edit("Add Track", [&](Doc& d) {
            std::string name(json::rawValueOf(i.kind));
            // The cast matters: std::toupper is undefined for negative values, which a plain char
            // can hold.
            if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
            // The label is the capitalised kind and the new track's place: a raw value of "video"
            // with two tracks present gives "Video 3". It is only a label; the random id is what
            // identifies the track.
            d.timeline.tracks.push_back(
                {Uuid::random(), name + " " + std::to_string(d.timeline.tracks.size() + 1), i.kind, false, false});
        });
    }
    void operator()(const craftIntent::RemoveTrack& i)
    {
        std::vector<Uuid> clipIDs;
        for (const CraftClip& c : store.document.get().timeline.clips)
            if (c.trackID == i.trackID) clipIDs.push_back(c.id);
        edit("Remove Track", [&](Doc& d) {
            // The last track stays, so a timeline with one track is left unchanged.
            if (d.timeline.tracks.size() < 2) return;
            std::erase_if(d.timeline.tracks, [&](const CraftTimelineTrack& t) { return t.id == i.trackID; });
            std::erase_if(d.timeline.clips, [&](const CraftClip& c) { return c.trackID == i.trackID; });
        });
        store.forgetClipMarks(clipIDs);
    }
    void operator()(const craftIntent::MoveClip& i)
    {
        edit("Move Clip", [&](Doc& d) {
            CraftClip* c = firstWithID(d.timeline.clips, i.clipID);
            if (!c) return;
            double start = i.start.seconds();
            // Snaps the start to the nearest frame. At 30 frames per second, 1.26 s is 37.8
            // frames, which rounds to 38 and gives about 1.267 s. The test on the frame rate keeps
            // the division away from zero; without a usable rate, the time is taken as sent.
            if (d.timeline.snappingEnabled && d.canvas.frameRate > 0) {
                const double step = 1.0 / double(d.canvas.frameRate);
                start = step * std::round(start / step);
            }
            // The clamp follows the snap, so a clip dragged before the start of the timeline lands
            // on 0.
            if (start < 0) start = 0;
            c->timelineStart = CraftTime::fromSeconds(start);
            c->trackID = i.trackID;
        });
    }
    void operator()(const craftIntent::AddKeyframe& i)
    {
        edit("Add Keyframe", [&](Doc& d) {
            const CraftKeyframe k{Uuid::random(), i.time, i.value, CraftInterpolation::easeInOut, {0.33, 0.33},
                                  {0.67, 0.67}};
            // A node and parameter pair shares one animation track here: the first match takes the
            // new keyframe, and a track is created only when none exists.
            const auto t = std::find_if(d.animations.begin(), d.animations.end(), [&](const CraftAnimationTrack& a) {
                return a.nodeID == i.nodeID && a.parameter == i.parameter;
            });
            if (t != d.animations.end()) {
                t->keyframes.push_back(k);
            } else {
                d.animations.push_back({Uuid::random(), i.nodeID, i.parameter, {k}, CraftAnimationLoop::none, true});
            }
        });
    }
    void operator()(const craftIntent::RemoveKeyframe& i)
    {
        edit("Remove Keyframe", [&](Doc& d) {
            if (CraftAnimationTrack* t = firstWithID(d.animations, i.trackID))
                std::erase_if(t->keyframes, [&](const CraftKeyframe& k) { return k.id == i.keyframeID; });
        });
    }
    void operator()(const craftIntent::SetKeyframeTime& i)
    {
        keyframe("Move Keyframe", i.trackID, i.keyframeID, [&](CraftAnimationTrack& t, CraftKeyframe& k, Doc& d) {
            double time = i.time.seconds();
            if (d.timeline.snappingEnabled) {
                // A frame rate below 1 is treated as 1, so snapping falls back to whole seconds
                // instead of dividing by zero. At 24 frames per second, 0.51 s is 12.24 frames and
                // snaps to 12, which is 0.5 s.
                const double step = 1.0 / double(std::max<int64_t>(d.canvas.frameRate, 1));
                time = step * std::round(time / step);
            }
            // Equality is included because rounding a small negative time gives -0.0, which
            // becomes plain 0 here.
            if (time <= 0) time = 0;
            // Clamped after snapping, so a keyframe can sit exactly on the end of the timeline
            // even when the duration is not a whole number of frames.
            if (time > d.timeline.duration.seconds()) time = d.timeline.duration.seconds();
            k.time = CraftTime::fromSeconds(time);
            // This has to be the last step: `k` refers to a slot in this list, and after the sort
            // that slot may hold another keyframe. The stable sort keeps keyframes with equal
            // times in their previous order.
            std::stable_sort(t.keyframes.begin(), t.keyframes.end(),
                             [](const CraftKeyframe& a, const CraftKeyframe& b) { return a.time < b.time; });
        });
    }
    void operator()(const craftIntent::SetKeyframeValue& i)
    {
        keyframe("Edit Keyframe", i.trackID, i.keyframeID, [&](auto&, CraftKeyframe& k, Doc&) { k.value = i.value; });
    }
    void operator()(const craftIntent::SetKeyframeInterpolation& i)
    {
        keyframe("Set Keyframe Interpolation", i.trackID, i.keyframeID,
                 [&](auto&, CraftKeyframe& k, Doc&) { k.interpolation = i.interpolation; });
    }
    void operator()(const craftIntent::SetKeyframeTangents& i)
    {
        keyframe("Edit Keyframe Curve", i.trackID, i.keyframeID, [&](auto&, CraftKeyframe& k, Doc&) {
            k.incomingTangent = i.incoming;
            k.outgoingTangent = i.outgoing;
        });
    }
    void operator()(const craftIntent::SetAnimationLoop& i)
    {
        edit("Set Animation Loop", [&](Doc& d) {
            if (CraftAnimationTrack* t = firstWithID(d.animations, i.trackID)) t->loop = i.loop;
        });
    }

    // Motion paths, macros and states.
    template <class Fn> void path(std::string_view name, const Uuid& id, Fn fn)
    {
        edit(name, [&](Doc& d) {
            if (CraftMotionPath* p = firstWithID(d.motionPaths, id)) fn(*p);
        });
    }
    template <class Fn> void macro(std::string_view name, const Uuid& id, Fn fn)
    {
        edit(name, [&](Doc& d) {
            if (CraftMacro* m = firstWithID(d.macros, id)) fn(*m);
        });
    }
    // Finds the macro first and then the binding inside it, so a binding id is only matched within
    // its own macro. If either is missing, the document stays the same.
    template <class Fn> void binding(std::string_view name, const Uuid& macroID, const Uuid& bindingID, Fn fn)
    {
        macro(name, macroID, [&](CraftMacro& m) {
            if (CraftMacroBinding* b = firstWithID(m.bindings, bindingID)) fn(*b);
        });
    }
    void operator()(const craftIntent::AddMotionPath& i)
    {
        edit("Add Motion Path", [&](Doc& d) {
            // Starts with a diamond around the centre: four points, each 0.3 away from (0.5, 0.5),
            // on a repeating loop.
            d.motionPaths.push_back({Uuid::random(), i.nodeID, {{0.2, 0.5}, {0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}},
                                     CraftTime{240000, CraftTime::standardTimescale}, CraftAnimationLoop::repeatLoop,
                                     false});
        });
    }
    void operator()(const craftIntent::RemoveMotionPath& i)
    {
        edit("Remove Motion Path", [&](Doc& d) {
            std::erase_if(d.motionPaths, [&](const CraftMotionPath& p) { return p.id == i.pathID; });
        });
    }
    void operator()(const craftIntent::SetMotionPathDuration& i)
    {
        path("Set Motion Path Duration", i.pathID, [&](CraftMotionPath& p) { p.duration = i.duration; });
    }
    void operator()(const craftIntent::SetMotionPathLoop& i)
    {
        path("Set Motion Path Loop", i.pathID, [&](CraftMotionPath& p) { p.loop = i.loop; });
    }
    void operator()(const craftIntent::SetMotionPathOrientToPath& i)
    {
        path("Orient to Motion Path", i.pathID, [&](CraftMotionPath& p) { p.orientToPath = i.orient; });
    }
    void operator()(const craftIntent::AddMotionPathPoint& i)
    {
        path("Add Motion Path Point", i.pathID, [&](CraftMotionPath& p) {
            // At 64 points, further additions are ignored.
            if (p.points.size() >= 64) return;
            // The new point lies on top of the last one until it is moved; an empty path gets the
            // centre instead.
            p.points.push_back(p.points.empty() ? CraftNormalizedPoint{0.5, 0.5} : p.points.back());
        });
    }
    void operator()(const craftIntent::RemoveMotionPathPoint& i)
    {
        path("Remove Motion Path Point", i.pathID, [&](CraftMotionPath& p) {
            // At least two points remain: a path of three can lose one, a path of two cannot. The
            // sign is tested before the cast, since a negative index would turn into a huge
            // unsigned number.
            if (p.points.size() < 3 || i.index < 0 || uint64_t(i.index) >= p.points.size()) return;
            p.points.erase(p.points.begin() + ptrdiff_t(i.index));
        });
    }
    void operator()(const craftIntent::SetMotionPathPoint& i)
    {
        path("Move Motion Path Point", i.pathID, [&](CraftMotionPath& p) {
            if (i.index >= 0 && uint64_t(i.index) < p.points.size()) p.points[size_t(i.index)] = i.point;
        });
    }
    void operator()(const craftIntent::AddMacro& i)
    {
        edit("Add Macro", [&](Doc& d) { d.macros.push_back({Uuid::random(), i.name, 0.5, {}}); });
    }
    void operator()(const craftIntent::RemoveMacro& i)
    {
        edit("Remove Macro",
             [&](Doc& d) { std::erase_if(d.macros, [&](const CraftMacro& m) { return m.id == i.macroID; }); });
    }
    void operator()(const craftIntent::SetMacroValue& i)
    {
        macro("Adjust Macro", i.macroID, [&](CraftMacro& m) { m.value = i.value; });
    }
    void operator()(const craftIntent::BindMacro& i)
    {
        macro("Bind Macro", i.macroID,
              [&](CraftMacro& m) { m.bindings.push_back({Uuid::random(), i.nodeID, i.parameter, 0, 1, 0.5}); });
    }
    void operator()(const craftIntent::RemoveMacroBinding& i)
    {
        macro("Remove Macro Binding", i.macroID, [&](CraftMacro& m) {
            std::erase_if(m.bindings, [&](const CraftMacroBinding& b) { return b.id == i.bindingID; });
        });
    }
    void operator()(const craftIntent::SetMacroBindingRange& i)
    {
        binding("Set Macro Range", i.macroID, i.bindingID, [&](CraftMacroBinding& b) {
            // The two ends may arrive in either order; 0.9 and 0.2 are stored as 0.2 to 0.9.
            b.minimum = std::min(i.first, i.second);
            b.maximum = std::max(i.first, i.second);
        });
    }
    void operator()(const craftIntent::SetMacroBindingCurve& i)
    {
        binding("Set Macro Curve", i.macroID, i.bindingID, [&](CraftMacroBinding& b) { b.curve = i.curve; });
    }
    void operator()(const craftIntent::SetStateOverride& i)
    {
        edit("Tune " + craftPerformanceState::displayName(i.state), [&](Doc& d) {
            auto& states = d.choreography.states;
            const auto o = std::find_if(states.begin(), states.end(), [&](const auto& s) { return s.id == i.state; });
            // Only a state already listed in the choreography can be tuned; none is created here.
            // A key that matches none of the four names also changes nothing, so no undo step
            // appears.
            if (o == states.end()) return;
            if (i.key == "intensity") o->intensity = i.value;
            else if (i.key == "motion") o->motion = i.value;
            else if (i.key == "detail") o->detail = i.value;
            else if (i.key == "exposure") o->exposure = i.value;
        });
    }

    // Transport, audition and clip marks.
    void operator()(const craftIntent::Seek& i) { store.seek(i.time); }
    // The intents in this group call the store directly instead of performEdit, so they add no
    // undo step and do not mark the document as modified.
    void operator()(const craftIntent::TogglePlayback&) { store.setPlaying(!store.isPlaying.get()); }
    void operator()(const craftIntent::SetAuditionState& i) { store.applyAuditionState(i.state); }
    void operator()(const craftIntent::TriggerKick&) { store.triggerImpulse(false); }
    void operator()(const craftIntent::TriggerImpact&) { store.triggerImpulse(true); }
    void operator()(const craftIntent::SetAutomationRecording& i) { store.setAutomationRecording(i.recording); }
    void operator()(const craftIntent::RestartClip& i) { store.restartClip(i.clipID); }
    void operator()(const craftIntent::ToggleClipPause& i) { store.toggleClipPause(i.clipID); }
};

void CraftStore::setPlaying(bool playing)
{
    isPlaying.set(playing);
    // The old task is cancelled even when starting, so a second start replaces the timer rather
    // than running two side by side.
    playbackTask_.cancel();
    playbackTask_ = {};
    if (!playing) return;
    // Measuring starts now. With the value left from the previous run, the first step would add
    // the whole length of the pause to the playhead.
    playbackLast_ = executor_.clock().now();
    // The executor re-arms a repeating task 8 ms after the clock, read again
    // once the step has run: the step's own timing, with nothing allocated.
    playbackTask_ = executor_.scheduleRepeating(0.008, whileAlive(lifetime_, [this] { playbackStep(); }), 0);
}

// One step of the transport: the playhead moves by the time measured since
// the last step (so a late step does not drift), from wherever it stands now
// (so a seek in between holds).
void CraftStore::playbackStep()
{
    const double now = executor_.clock().now();
    // With the playhead at 2.0 s and 20 ms since the last step, it moves to 2.02 s, although steps
    // are planned 8 ms apart.
    double next = playhead.get().seconds() + (now - playbackLast_);
    playbackLast_ = now;
    // Passing the end starts over at 0 and drops the overshoot: with a duration of 10 s, 10.004
    // becomes 0. Exactly 10 is still shown for one step.
    if (document.get().timeline.duration.seconds() < next) next = 0;
    playhead.set(CraftTime::fromSeconds(next));
}

void CraftStore::seek(const CraftTime& time)
{
    // Times outside the timeline land on its nearest end. While playing, the next step carries on
    // from this position.
    playhead.set(time.clamped(CraftTime{0, CraftTime::standardTimescale}, document.get().timeline.duration));
}

void CraftStore::triggerImpulse(bool impact)
{
    // A decay still running is stopped first, or its pending step would pull the new peak down.
    impulseTask_.cancel();
    audition.change([&](CraftAuditionSnapshot& a) {
        a.kick = 1;
        a.beat = 1;
        if (impact) a.impact = 1;
    });
    // The first decay step is left to the executor, so the full level of 1 is published before the
    // fall begins.
    impulseTask_ = executor_.schedule(0, whileAlive(lifetime_, [this, impact] { impulseStep(1, impact); }));
}

void CraftStore::impulseStep(int k, bool impact)
{
    // The level is computed from the step number rather than from the previous level, so no
    // rounding builds up. It is about 0.76 at k = 1, 0.25 at k = 5 and 0.006 at k = 18, the last
    // step.
    const float v = float(std::exp(-0.28 * double(k)));
    audition.change([&](CraftAuditionSnapshot& a) {
        a.kick = v;
        a.beat = v;
        if (impact) a.impact = v;
    });
    if (k >= 18) return;
    // Each step schedules the next and keeps its handle in impulseTask_, so cancelling that one
    // handle ends the chain. The 17 gaps of 16 ms make the decay last about 0.27 s.
    impulseTask_ = executor_.schedule(0.016, whileAlive(lifetime_, [this, k, impact] { impulseStep(k + 1, impact); }));
}

void CraftStore::applyAuditionState(CraftPerformanceState state)
{
    const auto& states = document.get().choreography.states;
    const auto o = std::find_if(states.begin(), states.end(), [&](const auto& s) { return s.id == state; });
    // Without an override for this state, the current audition stays as it is.
    if (o == states.end()) return;
    // Built from a fresh snapshot, so levels from an earlier audition do not linger.
    CraftAuditionSnapshot a;
    a.energy = float(o->intensity);
    a.mids = float(o->motion);
    a.highs = float(o->detail);
    a.applyStateOverride(*o);
    // This follows the override because some states replace levels set above: for release, a
    // motion of 0.8 first gives mids 0.8 and then ends at 0.42. With no default case, a compiler
    // that warns about switches can point out a state added later.
    switch (state) {
    case CraftPerformanceState::silence: break;
    case CraftPerformanceState::groove: a.beat = 0.52f, a.bass = 0.48f; break;
    case CraftPerformanceState::build: a.build = 1, a.bass = 0.6f; break;
    case CraftPerformanceState::preDrop: a.preDrop = 1; break;
    case CraftPerformanceState::impact: a.impact = 1, a.kick = 1, a.bass = 1; break;
    case CraftPerformanceState::peak: a.peak = 1, a.bass = 0.82f, a.beat = 0.76f; break;
    case CraftPerformanceState::release: a.release = 1, a.mids = 0.42f; break;
    }
    audition.set(std::move(a));
}

void CraftStore::updateAuditionFromSession(const PerformanceSessionState& session)
{
    // Built in a record the store keeps: once running, its copies reuse what
    // the previous update allocated.
    VisualFrameInput& input = sessionInput_;
    // The record outlives the call, so a field not assigned here keeps its value from the previous
    // update. A newly used field must be filled in or reset in this block.
    input.systemID = session.activeVisualSystemID;
    input.audio = session.audio;
    input.clock = session.clock;
    input.performanceArc = session.performanceArc;
    input.musicalDynamics = session.musicalDynamics;
    assignMapValues(input.midiControlValues, session.midiControlValues);
    assignMapValues(input.oscControlValues, session.oscControlValues);
    // These do not come from the session; they are fixed inputs written anew on each update.
    input.intensity = 0.7f;
    input.sceneMotion = 0.5f;
    input.performanceArcProgress = 0;
    input.motionSurge = 0;
    input.parameters.clear();
    applyLiveAudition(input);
}

void CraftStore::applyLiveAudition(const VisualFrameInput& input)
{
    // While live listening is off, session updates stop here and an audition set by hand stays in
    // place.
    if (!isLiveListening.get()) return;
    // The values the session gives, then written one field at a time, each
    // write telling the observers, in the order the preview expects. Every
    // field written below is set by updateLive; the state levels only when
    // the override they come from exists, which is also when they are
    // written. The control maps are swapped in, so the next update refills
    // the audition's previous ones in place.
    CraftAuditionSnapshot& live = liveAudition_;
    // All live values are worked out before the first one is published, so the writes below come
    // from one and the same update.
    live.updateLive(input, document.get().choreography);
    using F = float CraftAuditionSnapshot::*;
    // The table fixes both which levels reach the audition and in what order, as 22 separate
    // changes. A float level added to the snapshot must be listed here too, or live listening will
    // not pass it on.
    static constexpr F floats[] = {
        &CraftAuditionSnapshot::bass,      &CraftAuditionSnapshot::mids,         &CraftAuditionSnapshot::highs,
        &CraftAuditionSnapshot::energy,    &CraftAuditionSnapshot::kick,         &CraftAuditionSnapshot::onset,
        &CraftAuditionSnapshot::beat,      &CraftAuditionSnapshot::build,        &CraftAuditionSnapshot::preDrop,
        &CraftAuditionSnapshot::impact,    &CraftAuditionSnapshot::peak,         &CraftAuditionSnapshot::release,
        &CraftAuditionSnapshot::sub,       &CraftAuditionSnapshot::lowMid,       &CraftAuditionSnapshot::highMid,
        &CraftAuditionSnapshot::treble,    &CraftAuditionSnapshot::rms,          &CraftAuditionSnapshot::peakLevel,
        &CraftAuditionSnapshot::transient, &CraftAuditionSnapshot::spectralFlux, &CraftAuditionSnapshot::beatPhase,
        &CraftAuditionSnapshot::barPhase,
    };
    for (F field : floats) audition.change([&](CraftAuditionSnapshot& a) { a.*field = live.*field; });
    // After the swap, `live` holds the audition's previous map, so the new values must not be read
    // from it any more.
    audition.change([&](CraftAuditionSnapshot& a) { a.midiValues.swap(live.midiValues); });
    audition.change([&](CraftAuditionSnapshot& a) { a.oscValues.swap(live.oscValues); });
    const CraftPerformanceState state = craftStateForArc(input.performanceArc);
    const auto& states = document.get().choreography.states;
    // With no override for the state, the four state levels in the audition keep their earlier
    // values.
    if (std::find_if(states.begin(), states.end(), [&](const auto& s) { return s.id == state; }) == states.end())
        return;
    static constexpr F levels[] = {&CraftAuditionSnapshot::stateIntensity, &CraftAuditionSnapshot::stateMotion,
                                   &CraftAuditionSnapshot::stateDetail, &CraftAuditionSnapshot::stateExposure};
    for (F field : levels) audition.change([&](CraftAuditionSnapshot& a) { a.*field = live.*field; });
}

void CraftStore::setAutomationRecording(bool recording)
{
    // This only sets a flag. Keyframes are written by SetParameter, and only while the transport
    // is also running.
    isAutomationRecording.set(recording);
    notice.set(localized(recording ? "Automation recording armed" : "Automation recording stopped"));
}

void CraftStore::restartClip(const Uuid& clipID)
{
    const auto& clips = document.get().timeline.clips;
    const auto c = std::find_if(clips.begin(), clips.end(), [&](const CraftClip& x) { return x.id == clipID; });
    // An unknown clip is ignored, so no counter is created for an id that is not in the document.
    if (c == clips.end()) return;
    // The playhead is shared, so this moves the whole timeline to the start of the clip, not just
    // that clip.
    playhead.set(c->timelineStart);
    // The first restart creates the counter at 0 and raises it to 1. It changes even when the
    // playhead already stands at the clip's start, so a repeated restart can still be noticed.
    clipRestartSequences.change([&](auto& counters) { ++counters[clipID]; });  // unsigned: wraps at 2^64
    pausedClipIDs.change([&](auto& ids) { ids.erase(clipID); });
}

void CraftStore::toggleClipPause(const Uuid& clipID)
{
    const auto& clips = document.get().timeline.clips;
    // Keeps marks from being stored for ids that match no clip.
    if (std::none_of(clips.begin(), clips.end(), [&](const CraftClip& x) { return x.id == clipID; })) return;
    pausedClipIDs.change([&](auto& ids) {
        // erase returns how many ids it removed: 0 means the clip was not paused, so it is added.
        // This mark is separate from the clip's own isPaused, which SetClipPaused changes through
        // an undoable edit.
        if (!ids.erase(clipID)) ids.insert(clipID);
    });
}

void CraftStore::send(const CraftIntent& intent)
{
    // Has to come before the dispatch, because the clamping and snapping there do not sort out
    // NaN. A rejected intent is dropped without a notice.
    if (!craftIntentIsFinite(intent)) return;
    // std::visit needs an overload for each kind of intent, so adding a kind without one fails to
    // compile.
    std::visit(CraftIntentDispatch{*this}, intent);
}

} // namespace velorama
