#pragma once

// The editing store of the Craft workspace: the open document, always
// normalised, with the program compiled from it, the selection, the save
// state, the playhead and preview flags, the audition the preview's mappings
// read, and the undo and redo history. Every edit arrives through `send` and
// runs as one transaction: snapshot, change, normalise, compare, and only
// when something changed record an undo step, recompile and tell the change
// callback.
//
// Main thread only, except `deactivate`. Properties notify their observers
// when a write changes them; the document, the whole audition and the clip
// marks have their own rules, noted where they are declared.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftAuditionSnapshot.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftNormalizedGeometry.h"
#include "craft/store/CraftDocumentSnapshot.h"
#include "craft/store/CraftIntent.h"
#include "craft/store/CraftSaveState.h"
#include "model/performance/PerformanceSessionState.h"
#include "model/performance/VisualFrameInput.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velorama {

// Where a node added to a document of `existingNodes` nodes lands: four
// columns from x 0.3 and five rows from y 0.25, repeating.
CraftNormalizedPoint craftNewNodePosition(size_t existingNodes);
// A duplicate's coordinate: 0.05 further, wrapped by dropping the whole part
// (truncated toward zero, so a negative coordinate stays negative).
double craftDuplicateCoordinate(double coordinate);

class CraftStore {
public:
    static constexpr size_t historyLimit = 120;

    using DateSource = std::function<CraftDate()>;
    using ChangeCallback = std::function<void(const CraftDocument&)>;

    // Migrates and normalises `document`, selects its first node and compiles.
    // `dateSource` stamps each edit's modifiedAt.
    CraftStore(CraftDocument document, MainExecutor& executor, DateSource dateSource = craftDate::now);
    CraftStore(const CraftStore&) = delete;
    CraftStore& operator=(const CraftStore&) = delete;

    // `set` notifies when the documents differ; an edit transaction notifies
    // after its change, its normalisation and its time stamp (`change`).
    Observable<CraftDocument> document;
    Observable<std::optional<CompiledCraftProgram>> compiledProgram;
    Observable<std::optional<std::string>> compileError;
    Observable<uint64_t> revision{0};
    Observable<CraftSaveState> saveState{CraftSaveState::clean()};
    Observable<bool> isActive{false};
    Observable<bool> isPlaying{false};
    Observable<bool> isAutomationRecording{false};
    Observable<bool> isLiveListening{false};
    Observable<CraftTime> playhead{CraftTime{0, CraftTime::standardTimescale}};
    // A whole snapshot (`set`) notifies when any field differs; a single-field
    // write (`change`) always notifies.
    Observable<CraftAuditionSnapshot> audition;
    Observable<std::map<Uuid, std::string>> mediaURLs;
    // Changed in place; every change notifies, even one that removes nothing.
    Observable<std::set<Uuid>> pausedClipIDs;
    Observable<std::map<Uuid, uint64_t>> clipRestartSequences;
    Observable<std::optional<Uuid>> selectedNodeID;
    Observable<bool> showsStarterChooser{true};
    Observable<std::optional<std::string>> notice;
    // Every assignment notifies (a function has no equality).
    Observable<ChangeCallback> onDocumentChange;

    // The history's documents, oldest first, copied out of the steps.
    std::vector<CraftDocument> undoStack() const;
    std::vector<CraftDocument> redoStack() const;
    // The steps themselves: each shares the records it has in common with
    // its neighbours.
    const std::vector<CraftDocumentSnapshot>& undoSteps() const { return undoStack_; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }

    // The first node whose id is `selectedNodeID`, if any.
    const CraftNode* selectedNode() const;

    // Puts `document` (migrated and normalised) in place of the open one and
    // resets history, selection, playhead and clip marks; playback, media
    // locations, the notice and the audition stay. No change callback.
    void replaceDocument(CraftDocument document, CraftSaveState state);
    // replaceDocument with `clean`, then the chooser flag and "Opened <name>".
    void openDocument(CraftDocument document, bool showsStarterChooser);
    // Compiles the open document under the next revision; a failure keeps
    // the document and holds the error's text in `compileError`.
    void recompile();

    void setSaving();
    void setSaved();
    void setSaveFailed(std::string message);

    // From any thread: on the main loop, stops playback and impulses, clears
    // the preview flags, returns the audition to neutral and leaves inactive.
    void deactivate();

    // Starts or stops the preview transport. Always drops the running task;
    // a new one advances the playhead by the measured time every 8 ms and
    // wraps to 0 past the end of the timeline.
    void setPlaying(bool playing);
    // The playhead within 0...duration; a time inside keeps its timescale.
    void seek(const CraftTime& time);
    // kick and beat (and impact) to 1, then eighteen decaying steps 16 ms apart.
    void triggerImpulse(bool impact);
    // The neutral audition with one performance state's levels and cues.
    void applyAuditionState(CraftPerformanceState state);
    // The audition from a state of the live session, while live listening.
    void updateAuditionFromSession(const PerformanceSessionState& session);
    // Field by field from a frame input, each write notifying; only while
    // `isLiveListening` is set.
    void applyLiveAudition(const VisualFrameInput& input);
    void setAutomationRecording(bool recording);

    bool hasPlaybackTask() const { return playbackTask_.isActive(); }
    bool hasImpulseTask() const { return impulseTask_.isActive(); }

    // Carries out one intent. An intent carrying a NaN or an infinity is
    // ignored: normalisation keeps such a number in places, and the document
    // would then never equal itself again.
    void send(const CraftIntent& intent);

private:
    friend struct CraftIntentDispatch;

    void performEdit(std::string_view name, const std::function<void(CraftDocument&)>& mutation);
    void undo();
    void redo();
    void restoreFrom(std::vector<CraftDocumentSnapshot>& from, std::vector<CraftDocumentSnapshot>& to);
    void selectFirstNode();
    void forgetClipMarks(const std::vector<Uuid>& clipIDs);
    void playbackStep();
    void impulseStep(int k, bool impact);
    void restartClip(const Uuid& clipID);
    void toggleClipPause(const Uuid& clipID);

    MainExecutor& executor_;
    DateSource dateSource_;
    std::vector<CraftDocumentSnapshot> undoStack_;
    std::vector<CraftDocumentSnapshot> redoStack_;
    // `document` as a history step, kept alongside it (only the store writes
    // `document`), so an edit records only the records it changed.
    CraftDocumentSnapshot current_;
    TaskHandle playbackTask_;
    double playbackLast_ = 0;   // when the last playback step read the clock
    VisualFrameInput sessionInput_;
    CraftAuditionSnapshot liveAudition_;
    TaskHandle impulseTask_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
