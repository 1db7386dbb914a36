/*
 * Sends intents to a fresh store and checks the document together with what surrounds an edit:
 * history, notice, save state, revision, compiled program, selection and notifications. Harness
 * owns the executor and the store and counts calls of the change callback. Nodes and the mapping
 * are found by their position in the starting document, because their ids are random. A table
 * covers single intents, and separate tests cover sequences in which the order of edits, undos and
 * openings matters.
 */
#include "CraftStoreTestSupport.h"

#include "craft/model/CraftError.h"
#include "craft/store/CraftStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace velorama {
namespace {

using namespace craftstoretest;
namespace I = craftIntent;

// The store gets this fixed time in place of a real clock, so `modifiedAt` can be compared for
// equality.
const CraftDate stamp{std::chrono::seconds{1800000000}};

// A text node (unlocked), a locked text node, a bloom and a colour grade.
CraftDocument startDocument()
{
    // Later code relies on this order: index 0 is the free text node, 1 the locked one, 2 the
    // bloom and 3 the colour grade.
    CraftDocument d = CraftDocument::make();
    d.name = "Start";
    d.nodes.push_back(CraftNode::make(CraftNodeKind::text));
    CraftNode locked = CraftNode::make(CraftNodeKind::text);
    locked.locked = true;
    d.nodes.push_back(locked);
    d.nodes.push_back(CraftNode::make(CraftNodeKind::bloom));
    d.nodes.push_back(CraftNode::make(CraftNodeKind::colorGrade));
    // Occupies the bloom's image port from the start. The tests that patch the colour grade into
    // the bloom depend on it, since the new connection has to push this one out.
    d.connections.push_back({Uuid::random(), {d.nodes[0].id, "image"}, {d.nodes[2].id, "image"}});
    d.choreography.mappings.push_back(
        CraftMusicalMapping::make(CraftMusicalSource::bass, d.nodes[2].id, "intensity", 0.5, 0.3));
    return d;
}

// The store is built on the executor, so the executor is declared first and, as members are
// destroyed in reverse order, goes last.
struct Harness {
    MainExecutor executor;
    std::unique_ptr<CraftStore> store;
    int callbacks = 0;

    explicit Harness(CraftDocument document = startDocument())
        : store(std::make_unique<CraftStore>(std::move(document), executor, [] { return stamp; }))
    {
        // The callback captures `this`, so a Harness has to stay at the address where it was
        // built.
        store->onDocumentChange.set([this](const CraftDocument&) { ++callbacks; });
    }
    const CraftDocument& doc() const { return store->document.get(); }
    const CraftNode& node(size_t i) const { return doc().nodes[i]; }
    const CraftMusicalMapping& mapping() const { return doc().choreography.mappings.front(); }
};

TEST(CraftStore, IntentScenarios)
{
    // The intent is a function and not a value because the ids it needs exist only once the row's
    // own Harness has been built.
    struct Scenario {
        const char* name;
        std::function<CraftIntent(const Harness&)> intent;
        std::optional<std::string> notice;  // nothing: the intent records no step
        std::function<void(const Harness&)> check = [](const Harness&) {};
    };
    // 300 characters in all, the slash and 299 letters, so 44 are cut off at the limit of 256.
    const std::string longPath = "/" + std::string(299, 'p');
    const Scenario scenarios[] = {
        {"setText on an unknown id", [](const Harness&) { return I::SetText{Uuid::random(), "x"}; }, std::nullopt},
        {"setText on a locked node", [](const Harness& h) { return I::SetText{h.node(1).id, "x"}; }, std::nullopt},
        {"setText", [](const Harness& h) { return I::SetText{h.node(0).id, "Hello"}; }, "Edit Text",
         [](const Harness& h) { EXPECT_EQ(h.node(0).text, "Hello"); }},
        {"setParameter on a locked node",
         [](const Harness& h) { return I::SetParameter{h.node(1).id, "opacity", 0.2}; }, std::nullopt},
        {"setParameter with a key the node lacks",
         [](const Harness& h) { return I::SetParameter{h.node(0).id, "nonsense", 0.2}; }, std::nullopt},
        {"setParameter with NaN", [](const Harness& h) { return I::SetParameter{h.node(0).id, "opacity", std::nan("")}; },
         std::nullopt},
        {"setParameter", [](const Harness& h) { return I::SetParameter{h.node(0).id, "opacity", 0.25}; },
         "Adjust Opacity", [](const Harness& h) { EXPECT_EQ(h.node(0).parameters.at("opacity"), 0.25); }},
        {"setCanvasWidth 100000", [](const Harness&) { return I::SetCanvasWidth{100000}; }, "Set Canvas Width",
         [](const Harness& h) { EXPECT_EQ(h.doc().canvas.width, 7680); }},
        {"unlocking records Lock Node", [](const Harness& h) { return I::SetNodeLocked{h.node(1).id, false}; },
         "Lock Node", [](const Harness& h) { EXPECT_EQ(h.node(1).locked, false); }},
        {"a locked node can still be switched off",
         [](const Harness& h) { return I::SetNodeEnabled{h.node(1).id, false}; }, "Toggle Node"},
        {"setQualityTier lowers the capacity",
         [](const Harness&) { return I::SetQualityTier{CraftQualityTier::economy}; }, "Set Quality",
         [](const Harness& h) { EXPECT_EQ(h.doc().quality.particleCapacity, 2048); }},
        {"a new connection replaces the old one into the port",
         [](const Harness& h) {
             return I::AddConnection{{Uuid::random(), {h.node(3).id, "image"}, {h.node(2).id, "image"}}};
         },
         "Patch Nodes",
         [](const Harness& h) {
             // The size is asserted first because `back()` on an empty vector is undefined. It
             // stays at 1: text to bloom goes out as colour grade to bloom comes in.
             ASSERT_EQ(h.doc().connections.size(), 1u);
             EXPECT_EQ(h.doc().connections.back().source.nodeID, h.node(3).id);
         }},
        {"setMappingRange orders and bounds",
         [](const Harness& h) { return I::SetMappingRange{h.mapping().id, 3, -5}; }, "Set Mapping Range",
         [](const Harness& h) {
             // The arguments 3 and -5 arrive in the wrong order. They are swapped to -5 and 3, and
             // then only the lower one is moved, to the bound of -4.
             EXPECT_EQ(h.mapping().minimum, -4);
             EXPECT_EQ(h.mapping().maximum, 3);
         }},
        {"setMappingLFO bounds both", [](const Harness& h) { return I::SetMappingLFO{h.mapping().id, 0, 1.2}; },
         "Set LFO Source",
         [](const Harness& h) {
             // A rate of 0 is raised to 0.01. The phase of 1.2 is cut to 1 and not wrapped round
             // to 0.2.
             EXPECT_EQ(h.mapping().lfoRate, 0.01);
             EXPECT_EQ(h.mapping().lfoPhase, 1);
         }},
        {"setMappingOSCPath keeps 256 characters",
         [&](const Harness& h) { return I::SetMappingOSCPath{h.mapping().id, longPath}; }, "Set OSC Source",
         [&](const Harness& h) { EXPECT_EQ(h.mapping().oscPath, longPath.substr(0, 256)); }},
        {"setMappingMIDI may clear the channel",
         [](const Harness& h) { return I::SetMappingMIDI{h.mapping().id, std::nullopt, 74}; }, "Set MIDI Source",
         [](const Harness& h) {
             EXPECT_FALSE(h.mapping().midiChannel);
             EXPECT_EQ(h.mapping().midiController, 74);
         }},
        {"setMappingOffset with infinity",
         [](const Harness& h) { return I::SetMappingOffset{h.mapping().id, std::numeric_limits<double>::infinity()}; },
         std::nullopt},
        {"setMappingAmount on an unknown mapping", [](const Harness&) { return I::SetMappingAmount{Uuid::random(), 0.1}; },
         std::nullopt},
        {"setVisualParameter on a node without a world",
         [](const Harness& h) { return I::SetVisualParameter{h.node(0).id, "speed", 0.5}; }, std::nullopt},
        {"moveNodes to the end", [](const Harness&) { return I::MoveNodes{{0, 2}, 4}; }, "Reorder Recipe",
         [](const Harness& h) {
             // The target 4 counts positions before the move. Taking out 0 and 2 leaves the locked
             // text and the grade, and the moved text and bloom follow in their old order.
             EXPECT_EQ(h.node(0).kind, CraftNodeKind::text);
             EXPECT_EQ(h.node(1).kind, CraftNodeKind::colorGrade);
             EXPECT_EQ(h.node(3).kind, CraftNodeKind::bloom);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new Harness for each row lets the counts below start from zero and keeps one row's
        // edit from reaching the next.
        Harness h;
        // This must be a copy: `doc()` returns a reference to the live document, which would
        // change along with the edit and make the comparison meaningless.
        const CraftDocument before = h.doc();
        const auto program = h.store->compiledProgram.get();
        const uint64_t revision = h.store->revision.get();
        h.store->send(s.intent(h));
        const bool recorded = s.notice.has_value();
        EXPECT_EQ(h.doc() == before, !recorded);
        // For a row without a notice this requires the notice to be still empty, so a refused
        // intent leaves no message behind either.
        EXPECT_EQ(h.store->notice.get(), s.notice);
        EXPECT_EQ(h.store->undoStack().size(), recorded ? 1u : 0u);
        EXPECT_TRUE(h.store->redoStack().empty());
        EXPECT_EQ(h.store->saveState.get(), recorded ? CraftSaveState::modified() : CraftSaveState::clean());
        EXPECT_EQ(h.store->revision.get(), revision + (recorded ? 1 : 0));
        EXPECT_EQ(h.callbacks, recorded ? 1 : 0);
        if (recorded) {
            EXPECT_EQ(h.doc().modifiedAt, stamp);
            // An undo step is the whole document as it stood before the edit, including its
            // earlier `modifiedAt`.
            EXPECT_EQ(h.store->undoStack().back(), before);
        } else {
            // A refused intent must leave the compiled program as it was.
            EXPECT_EQ(h.store->compiledProgram.get(), program);
        }
        s.check(h);
    }

    // Sent again, a clamped value records nothing.
    Harness h;
    // The first send stores 7680 and records a step. The second is clamped to the same 7680, so
    // the document doesn't change and the stack stays at one.
    h.store->send(I::SetCanvasWidth{100000});
    h.store->send(I::SetCanvasWidth{100000});
    EXPECT_EQ(h.store->undoStack().size(), 1u);
}

TEST(CraftStore, NodePlacementSelectionAndRemoval)
{
    Harness h(CraftDocument::make());
    // From the fifth node to the sixth, x grows from 0.3 to 0.44 while y falls from 0.69 to 0.25,
    // so the two coordinates don't start over at the same node.
    for (int i = 0; i < 6; ++i) h.store->send(I::AddNode{CraftNodeKind::bloom});
    EXPECT_NEAR(h.node(4).x, 0.3, 1e-12);
    EXPECT_NEAR(h.node(4).y, 0.69, 1e-12);
    EXPECT_NEAR(h.node(5).x, 0.44, 1e-12);
    EXPECT_NEAR(h.node(5).y, 0.25, 1e-12);
    EXPECT_EQ(h.store->selectedNodeID.get(), h.node(5).id);
    EXPECT_EQ(h.store->notice.get(), "Add HDR Bloom");

    // A copy is shifted by 0.05. 0.97 becomes 1.02 and wraps to 0.02, whereas -0.5 becomes -0.45
    // and stays negative: only the upper end wraps.
    EXPECT_NEAR(craftDuplicateCoordinate(0.97), 0.02, 1e-12);
    EXPECT_NEAR(craftDuplicateCoordinate(-0.5), -0.45, 1e-12);
    Harness dup;
    // The lock is set before duplicating, which shows that a locked node can be duplicated and
    // that its copy is locked too.
    dup.store->send(I::SetNodeLocked{dup.node(0).id, true});
    dup.store->send(I::SelectNode{dup.node(0).id});
    CraftDocument moved = dup.doc();
    moved.nodes[0].x = 0.97;
    // Opening the altered copy puts the node at 0.97, so the duplicate has to cross the upper
    // edge. It also resets the selection to the first node, which is the one duplicated next.
    dup.store->send(I::Open{moved});
    dup.store->send(I::DuplicateSelectedNode{});
    const CraftNode& copy = dup.doc().nodes.back();
    EXPECT_NEAR(copy.x, 0.02, 1e-12);
    EXPECT_EQ(copy.name, dup.node(0).name + " Copy");
    EXPECT_EQ(copy.locked, true);
    EXPECT_EQ(dup.store->selectedNodeID.get(), copy.id);

    // A full document records nothing but still selects the new, absent id.
    CraftDocument full = CraftDocument::make();
    // 64 nodes is the limit, so the camera sent next finds no room.
    for (int i = 0; i < 64; ++i) full.nodes.push_back(CraftNode::make(CraftNodeKind::bloom));
    Harness f(full);
    f.store->send(I::AddNode{CraftNodeKind::camera});
    EXPECT_TRUE(f.store->undoStack().empty());
    // A selected id doesn't prove that the node exists. Code that needs the node has to check the
    // pointer from `selectedNode()` for null.
    ASSERT_TRUE(f.store->selectedNodeID.get());
    EXPECT_EQ(f.store->selectedNode(), nullptr);

    // Removal takes the node's connections, mappings and clips, and their marks.
    Harness r;
    CraftDocument withClip = r.doc();
    const CraftMediaAsset media = asset(5);
    withClip.media = {media};
    CraftClip c = clip(withClip.nodes[0].id, media.id, 0, 1);
    withClip.timeline.clips = {c};
    r.store->send(I::Open{withClip});
    // Pause marks and restart counters are kept in the store beside the document, so dropping the
    // clip from the timeline would not by itself remove them.
    r.store->pausedClipIDs.change([&](auto& ids) { ids.insert(c.id); });
    r.store->clipRestartSequences.change([&](auto& counters) { counters[c.id] = 3; });
    r.store->send(I::SelectNode{r.node(0).id});
    r.store->send(I::RemoveSelectedNode{});
    EXPECT_EQ(r.store->notice.get(), "Delete Node");
    EXPECT_EQ(r.doc().nodes.size(), 3u);
    // The text node was the source of the only connection, so nothing is left. A connection goes
    // when either of its ends would be missing.
    EXPECT_TRUE(r.doc().connections.empty());
    EXPECT_EQ(r.doc().choreography.mappings.size(), 1u);  // the mapping was on the bloom
    EXPECT_TRUE(r.doc().timeline.clips.empty());
    EXPECT_TRUE(r.store->pausedClipIDs.get().empty());
    EXPECT_TRUE(r.store->clipRestartSequences.get().empty());
    // `node(0)` is read after the removal and is now the locked text node that used to be at index
    // 1. The selection moves there instead of keeping the deleted id.
    EXPECT_EQ(r.store->selectedNodeID.get(), r.node(0).id);
}

TEST(CraftStore, HistoryKeepsTheLast120StepsAndRestoresExactly)
{
    Harness h;
    // `states[i]` is the document after i renames, with the untouched start at index 0.
    std::vector<CraftDocument> states{h.doc()};
    // 121 edits are one more than the history holds. The oldest step, `states[0]`, is dropped, so
    // the front is `states[1]` and 120 undos can't get back to the start.
    for (int i = 1; i <= 121; ++i) {
        h.store->send(I::Rename{"Name " + std::to_string(i)});
        states.push_back(h.doc());
    }
    ASSERT_EQ(h.store->undoStack().size(), 120u);
    EXPECT_EQ(h.store->undoStack().front(), states[1]);
    for (int i = 0; i < 120; ++i) h.store->send(I::Undo{});
    EXPECT_EQ(h.doc(), states[1]);
    const uint64_t revision = h.store->revision.get();
    // With the undo stack empty, another undo changes neither the document nor the revision, and
    // it adds nothing to redo.
    h.store->send(I::Undo{});
    EXPECT_EQ(h.doc(), states[1]);
    EXPECT_EQ(h.store->revision.get(), revision);
    EXPECT_EQ(h.store->redoStack().size(), 120u);

    // A new edit after an undo empties redo.
    h.store->send(I::Rename{"Fork"});
    EXPECT_TRUE(h.store->redoStack().empty());
    h.store->send(I::Redo{});
    EXPECT_EQ(h.doc().name, "Fork");

    // Edit, undo, redo: the callback hears all three; each leaves `modified`.
    Harness c;
    c.store->send(I::Rename{"Once"});
    c.store->send(I::Undo{});
    EXPECT_EQ(c.doc().name, "Start");
    // Marks the store as saved before the redo, so the final `modified` can only come from the
    // redo itself.
    c.store->setSaved();
    c.store->send(I::Redo{});
    EXPECT_EQ(c.doc().name, "Once");
    EXPECT_EQ(c.callbacks, 3);
    EXPECT_EQ(c.store->saveState.get(), CraftSaveState::modified());

    // Undo right after addNode selects the first node of the restored document.
    Harness a;
    a.store->send(I::AddNode{CraftNodeKind::camera});
    // The undo removes the camera that was selected. The selection must not keep its id, so it
    // falls back to the first node, or to nothing if the restored document has none.
    a.store->send(I::Undo{});
    EXPECT_EQ(a.store->selectedNodeID.get(), a.node(0).id);
    Harness empty(CraftDocument::make());
    empty.store->send(I::AddNode{CraftNodeKind::camera});
    empty.store->send(I::Undo{});
    EXPECT_FALSE(empty.store->selectedNodeID.get());
}

TEST(CraftStore, NotificationsFollowTheirRules)
{
    Harness h;
    int documents = 0, playheads = 0, saves = 0, auditions = 0, revisions = 0, others = 0;
    auto s1 = h.store->document.observe([&](const auto&) { ++documents; });
    auto s2 = h.store->playhead.observe([&](const auto&) { ++playheads; });
    auto s3 = h.store->saveState.observe([&](const auto&) { ++saves; });
    auto s4 = h.store->audition.observe([&](const auto&) { ++auditions; });
    auto s5 = h.store->revision.observe([&](const auto&) { ++revisions; });
    auto s6 = h.store->isActive.observe([&](const auto&) { ++others; });
    auto s7 = h.store->isPlaying.observe([&](const auto&) { ++others; });

    // Deactivating an idle store notifies nothing.
    h.store->deactivate();
    // `deactivate()` does its work on the executor, so without this pump the zero below would
    // prove nothing. The zero also shows that observing alone doesn't trigger a call.
    h.executor.pump();
    EXPECT_EQ(auditions + others, 0);

    // Reopening an equal document: `document` stays silent, the rest resets.
    h.store->send(I::Rename{"Changed"});
    const CraftDocument current = h.doc();
    // Clears the selection so that the later check of the first node depends on the reopening.
    h.store->send(I::SelectNode{std::nullopt});
    documents = 0;
    revisions = 0;
    // This zero is counted in 600ths of a second and the reset writes a zero in 60000ths. Both
    // mean the same instant, yet each write notifies.
    h.store->playhead.set({0, 600});
    EXPECT_EQ(playheads, 1);
    h.store->send(I::Open{current});
    EXPECT_EQ(documents, 0);
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(playheads, 2);
    EXPECT_EQ(h.store->playhead.get(), (CraftTime{0, 60000}));
    EXPECT_TRUE(h.store->undoStack().empty());
    EXPECT_EQ(h.store->selectedNodeID.get(), h.node(0).id);
    EXPECT_EQ(h.store->notice.get(), "Opened Changed");
    EXPECT_FALSE(h.store->showsStarterChooser.get());

    // An edit notifies `document` after its change, normalisation and stamp.
    h.store->send(I::Rename{"Again"});
    // The counter was zeroed before the reopening, which added nothing, so all three belong to
    // this edit. An observer of `document` can thus see states in between, while
    // `onDocumentChange` runs once for a recorded edit.
    EXPECT_EQ(documents, 3);
    // A no-op edit still notifies twice.
    h.store->send(I::Rename{"Again"});
    EXPECT_EQ(documents, 5);

    saves = 0;
    h.store->setSaving();
    h.store->setSaving();
    EXPECT_EQ(saves, 1);
    h.store->setSaveFailed("disk full");
    h.store->setSaveFailed("disk full");
    h.store->setSaveFailed("other");
    // One for saving, one for "disk full" and one for "other". The message is part of the state,
    // so a new text notifies and a repeated one doesn't.
    EXPECT_EQ(saves, 3);

    h.store->isPlaying.set(true);
    h.store->isActive.set(true);
    h.store->audition.change([](auto& a) { a.kick = 1; });
    // The counters are cleared after the store has been made busy, so the checks below count only
    // what `deactivate()` causes: one change each for playing, active and the audition.
    auditions = others = 0;
    h.store->deactivate();
    EXPECT_EQ(others, 0);  // nothing before the main loop runs it
    h.executor.pump();
    EXPECT_EQ(others, 2);
    EXPECT_EQ(auditions, 1);
    EXPECT_EQ(h.store->audition.get(), CraftAuditionSnapshot{});
}

TEST(CraftStore, CompileFailureKeepsTheEdit)
{
    // bloom → grade, then grade → bloom: a cycle without a Feedback node.
    Harness h;
    ASSERT_TRUE(h.store->compiledProgram.get());
    // This alone gives the chain text, bloom, grade, which has no cycle and still compiles.
    h.store->send(I::AddConnection{{Uuid::random(), {h.node(2).id, "image"}, {h.node(3).id, "image"}}});
    ASSERT_TRUE(h.store->compiledProgram.get()) << h.store->compileError.get().value_or("");
    const uint64_t revision = h.store->revision.get();
    const CraftDocument before = h.doc();
    h.store->send(I::AddConnection{{Uuid::random(), {h.node(3).id, "image"}, {h.node(2).id, "image"}}});
    // The earlier program isn't kept as a fallback, so code that reads `compiledProgram` has to
    // cope with an empty one.
    EXPECT_FALSE(h.store->compiledProgram.get());
    EXPECT_EQ(h.store->revision.get(), revision + 1);
    EXPECT_EQ(h.store->compileError.get(),
              CraftError::invalidGraph("a recipe cycle requires an explicit Feedback node").errorDescription());
    // It replaced text → bloom, which led into the same port.
    ASSERT_EQ(h.doc().connections.size(), 2u);
    EXPECT_EQ(h.doc().connections.back().source.nodeID, h.node(3).id);
    EXPECT_EQ(h.store->undoStack().back(), before);

    // Undoing compiles again and clears the error.
    h.store->send(I::Undo{});
    EXPECT_TRUE(h.store->compiledProgram.get());
    EXPECT_FALSE(h.store->compileError.get());
}

TEST(CraftStore, AutomationRecordsKeyframesWhilePlaying)
{
    CraftDocument d = startDocument();
    d.canvas.frameRate = 30;
    Harness h(d);
    const Uuid node = h.node(0).id;
    // Arming is only half the condition. A keyframe is recorded when the store is playing as well,
    // so the next edit changes just the parameter.
    h.store->isAutomationRecording.set(true);
    h.store->send(I::SetParameter{node, "opacity", 0.5});
    EXPECT_TRUE(h.doc().animations.empty());  // not playing

    h.store->isPlaying.set(true);
    // At 30 fps, 1.02 s is frame 30.6, which rounds to 31. 31/30 s is 62000/60000, the time
    // expected below.
    h.store->playhead.set(seconds(1.02));
    h.store->send(I::SetParameter{node, "opacity", 0.6});
    ASSERT_EQ(h.doc().animations.size(), 1u);
    const auto& track = h.doc().animations.front();
    ASSERT_EQ(track.keyframes.size(), 1u);
    EXPECT_EQ(track.keyframes[0].time, (CraftTime{62000, 60000}));
    EXPECT_EQ(track.keyframes[0].interpolation, CraftInterpolation::linear);
    // One step for the edit made while stopped and one for the edit while playing: the new value
    // and its keyframe are undone together.
    EXPECT_EQ(h.store->undoStack().size(), 2u);

    // 1.04 s is frame 31.2 and rounds to 31 again, so the keyframe already there takes the new
    // value instead of gaining a neighbour.
    h.store->playhead.set(seconds(1.04));
    h.store->send(I::SetParameter{node, "opacity", 0.7});
    ASSERT_EQ(h.doc().animations.front().keyframes.size(), 1u);
    EXPECT_EQ(h.doc().animations.front().keyframes[0].value, 0.7);

    // A full document gets the new track but no keyframe.
    CraftDocument fullDoc = h.doc();
    fullDoc.animations.front().keyframes.clear();
    // 4096 keyframes, 1 ms apart. The limit covers the whole document, since the other track,
    // though empty, can't take one more.
    for (int i = 0; i < 4096; ++i)
        fullDoc.animations.front().keyframes.push_back(keyframe(double(i) / 1000, 0.5));
    fullDoc.canvas.frameRate = 30;
    h.store->send(I::Open{fullDoc});
    // Armed again after the opening, so the test doesn't depend on what opening does to the flag.
    h.store->isAutomationRecording.set(true);
    h.store->send(I::SetParameter{h.node(2).id, "intensity", 0.9});
    ASSERT_EQ(h.doc().animations.size(), 2u);
    // A track without keyframes is therefore a valid state that readers of `animations` have to
    // handle.
    EXPECT_TRUE(h.doc().animations.back().keyframes.empty());
}

} // namespace
} // namespace velorama
