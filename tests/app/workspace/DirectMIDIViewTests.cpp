// The MIDI pane over the real control bridge: its texts, the hand-made
// mappings, the parameter choice across worlds, the input picker, the pane
// clicked in a real offscreen window, and MIDI learn from a virtual port of
// a private JACK server through to the controller profile on disk.

#include "ControlPaneRig.h"

#include "app/workspace/DirectMIDIView.h"
#include "control/MIDIControllerProfileStore.h"
#include "control/MIDIService.h"
#include "platform/Paths.h"
#include "support/JackMidiProbe.h"
#include "support/JackTestServer.h"
#include "support/TempDir.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"


#include <gtest/gtest.h>

#include <set>

namespace velorama::testing {
namespace {

using ui::DirectMIDIView;

// Exercises the MIDI pane on three levels: calls on a view without a window, clicks in a drawn
// pane, and a learn fed by real MIDI messages. Results are read from where the pane writes: the
// preferences for the chosen input and switches, the mapping engine for mappings and learn state,
// and the view's own public fields for the form. A learn goes from Inactive to Waiting to
// Candidate, and a mapping is added when the candidate is used. With JACK, startMIDI must finish
// before a test sends a note.
VisualParameterDescriptor parameter(const std::string& id, const std::string& title = {})
{
    VisualParameterDescriptor p;
    p.id = id;
    p.title = title.empty() ? "Title of " + id : title;
    return p;
}

MIDIControlMapping mappingTo(ControlDestination destination, MIDIMessageMatch message = {})
{
    MIDIControlMapping m;
    m.id = Uuid::random();
    m.message = message;
    m.destination = std::move(destination);
    return m;
}

struct PaneRig : ControlPaneRig {
    // Built after the base class, so bridge and executor() are ready here, and destroyed before
    // them.
    DirectMIDIView view{*bridge, {parameter("speed", "Speed"), parameter("glow", "Glow")}, executor()};
    MIDIMappingEngine& engine() { return bridge->mappings(); }
};

TEST(DirectMIDIView, SummariesAndTitlesOfTheRows)
{
    struct Summary {
        MIDIMessageMatch message;
        const char* text;
    };
    // Channels are stored from 0 and shown from 1, so 9 reads "Ch 10"; an absent channel reads
    // "Any". Pitch bend has no number, which leaves two spaces before the dot.
    const Summary summaries[] = {
        {{MIDIMessageKind::controlChange, 0, 7}, "CC 7 \u00b7 Ch 1"},
        {{MIDIMessageKind::note, 9, 60}, "Note 60 \u00b7 Ch 10"},
        {{MIDIMessageKind::pitchBend, 2, std::nullopt}, "Pitch bend  \u00b7 Ch 3"},
        {{MIDIMessageKind::controlChange, std::nullopt, 1}, "CC 1 \u00b7 Ch Any"},
        {{MIDIMessageKind::note, 15, 127}, "Note 127 \u00b7 Ch 16"},
    };
    for (const auto& s : summaries) EXPECT_EQ(DirectMIDIView::messageSummary(s.message), s.text);

    PaneRig rig;
    struct Title {
        ControlDestination destination;
        const char* text;
    };
    // A parameter that the pane's current list does not hold is shown by its raw id, here
    // swirlDepth, and flash, which has no title of its own, falls back to performance(flash).
    const Title titles[] = {
        {ControlDestination::visualParameter("glow"), "Glow"},
        {ControlDestination::visualParameter("swirlDepth"), "swirlDepth"},   // another world's
        {ControlDestination::intensity(), "Energy"},
        {ControlDestination::autoMode(), "Automatic rotation"},
        {ControlDestination::performance(PerformanceEvent::nextVisual), "Next world"},
        {ControlDestination::performance(PerformanceEvent::breakdown), "Breakdown"},
        {ControlDestination::performance(PerformanceEvent::flash), "performance(flash)"},
    };
    for (const auto& t : titles) {
        const auto mapping = mappingTo(t.destination);
        EXPECT_EQ(rig.view.mappingTitle(mapping), t.text);
        EXPECT_EQ(rig.view.removeLabel(mapping), std::string("Remove ") + t.text + " mapping");
    }
}

TEST(DirectMIDIView, HandMadeMappingsFollowTheFormAndTheStoredInput)
{
    struct Case {
        const char* name;
        DirectMappingAction action;
        MIDIMessageKind kind;
        int channel, number;
        std::optional<std::string> storedSource;
        MIDIControlMapping expected;   // id left out of the comparison
    };
    // Leaves the id at its default; the comparison below overwrites the made mapping's id with
    // this one.
    const auto expect = [](ControlDestination d, MIDIMessageMatch m, MIDIControlBehavior b,
                           std::optional<std::string> device = std::nullopt) {
        MIDIControlMapping mapping;
        mapping.devicePersistentID = std::move(device);
        mapping.message = m;
        mapping.destination = std::move(d);
        mapping.behavior = b;
        return mapping;
    };
    // The form's energy behaviour applies to energy on a control change; energy on a note or pitch
    // bend comes out absolute, although the form still says relativeBinaryOffset. The other
    // actions here take fixed behaviours: toggle for automatic, momentary for freeze and next,
    // absolute for a look control. Pitch bend discards the number 99.
    const Case cases[] = {
        {"Energy CC, relative binary offset", DirectMappingAction::energy, MIDIMessageKind::controlChange, 15, 10,
         std::nullopt,
         expect(ControlDestination::intensity(), {MIDIMessageKind::controlChange, 15, 10},
                MIDIControlBehavior::relativeBinaryOffset)},
        {"Energy note is absolute", DirectMappingAction::energy, MIDIMessageKind::note, 3, 40, std::nullopt,
         expect(ControlDestination::intensity(), {MIDIMessageKind::note, 3, 40}, MIDIControlBehavior::absolute)},
        {"pitch bend has no number", DirectMappingAction::energy, MIDIMessageKind::pitchBend, 2, 99, std::nullopt,
         expect(ControlDestination::intensity(), {MIDIMessageKind::pitchBend, 2, std::nullopt},
                MIDIControlBehavior::absolute)},
        {"automatic toggles", DirectMappingAction::automatic, MIDIMessageKind::note, 0, 36, std::nullopt,
         expect(ControlDestination::autoMode(), {MIDIMessageKind::note, 0, 36}, MIDIControlBehavior::toggle)},
        {"freeze is momentary", DirectMappingAction::freeze, MIDIMessageKind::controlChange, 0, 64, std::nullopt,
         expect(ControlDestination::performance(PerformanceEvent::freeze), {MIDIMessageKind::controlChange, 0, 64},
                MIDIControlBehavior::momentary)},
        {"look control", DirectMappingAction::parameter, MIDIMessageKind::controlChange, 1, 21, std::nullopt,
         expect(ControlDestination::visualParameter("glow"), {MIDIMessageKind::controlChange, 1, 21},
                MIDIControlBehavior::absolute)},
        {"a disconnected input keeps its id", DirectMappingAction::next, MIDIMessageKind::note, 9, 37,
         std::string("gone-device"),
         expect(ControlDestination::performance(PerformanceEvent::nextVisual), {MIDIMessageKind::note, 9, 37},
                MIDIControlBehavior::momentary, "gone-device")},
    };
    PaneRig rig;
    rig.view.energyBehavior = MIDIControlBehavior::relativeBinaryOffset;
    rig.view.parameterID = "glow";
    for (const auto& c : cases) {
        // One rig serves all cases, so mappings pile up and the newest is read from the back.
        // Writing storedSource each time, even as nullopt, keeps one case's input from reaching
        // the next.
        rig.preferences->updateValue([&](DirectPreferenceDocument& d) { d.midiSourceID = c.storedSource; });
        rig.view.action = c.action;
        rig.view.kind = c.kind;
        rig.view.channel = c.channel;
        rig.view.number = c.number;
        rig.view.addManualMapping();
        auto made = rig.engine().mappings.get().back();
        made.id = c.expected.id;
        EXPECT_EQ(made, c.expected) << c.name;
        EXPECT_EQ(rig.view.energyBehavior, MIDIControlBehavior::relativeBinaryOffset) << "the form keeps its values";
        EXPECT_EQ(rig.view.channel, c.channel);
    }

    // The same entry twice: two rows with their own identifiers, in order.
    const size_t before = rig.engine().mappings.get().size();
    rig.view.addManualMapping();
    rig.view.addManualMapping();
    const auto& all = rig.engine().mappings.get();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_NE(all[before].id, all[before + 1].id);
    EXPECT_EQ(all[before].message, all[before + 1].message);
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));

    // A row's trash removes exactly that mapping.
    const Uuid gone = all[before].id;
    rig.view.removeMapping(all[before]);
    EXPECT_EQ(rig.engine().mappings.get().size(), before + 1);
    for (const auto& m : rig.engine().mappings.get()) EXPECT_NE(m.id, gone);
}

TEST(DirectMIDIView, TheLookControlFollowsTheWorld)
{
    PaneRig rig;
    EXPECT_EQ(rig.view.parameterID, "speed") << "the first parameter as soon as the pane appears";
    rig.view.parameterID = "glow";
    rig.view.setParameters({parameter("glow"), parameter("trails")});
    EXPECT_EQ(rig.view.parameterID, "glow") << "a shared parameter is kept";
    rig.view.setParameters({parameter("depth"), parameter("trails")});
    EXPECT_EQ(rig.view.parameterID, "depth") << "else the first is taken";
    rig.view.parameterID = "trails";
    // trails stands second, so keeping it is clearly different from taking the first entry. The id
    // alone decides this: both titles are new, and parameters() returns the new ones.
    rig.view.setParameters({parameter("depth", "Other title"), parameter("trails", "Renamed")});
    EXPECT_EQ(rig.view.parameterID, "trails");
    EXPECT_EQ(rig.view.parameters()[1].title, "Renamed");
    // The empty id blocks the parameter action, while drop, which needs no parameter, can still be
    // assigned.
    rig.view.setParameters({});
    EXPECT_EQ(rig.view.parameterID, "");
    rig.view.action = DirectMappingAction::parameter;
    EXPECT_FALSE(rig.view.canAssign()) << "no look control to assign";
    rig.view.action = DirectMappingAction::drop;
    EXPECT_TRUE(rig.view.canAssign());
}

TEST(DirectMIDIView, TheInputPickerKeepsADisconnectedChoice)
{
    PaneRig rig;
    using Choice = DirectMIDIView::InputChoice;
    rig.bridge->setSources({{"a", "Pads", 1}, {"b", std::string(100, 'x'), 2}});
    EXPECT_EQ(rig.view.inputChoices(),
              (std::vector<Choice>{{"All MIDI inputs", ""}, {"Pads", "a"}, {std::string(100, 'x'), "b"}}));
    EXPECT_EQ(rig.view.selectedInputTag(), "");

    // "gone" matches neither source. The picker appends an entry for it, making 4: all inputs, two
    // sources and the disconnected choice. Without that entry the stored id would have nothing to
    // select.
    rig.view.chooseInput("gone");
    EXPECT_EQ(rig.preferences->value().midiSourceID, "gone");
    const auto choices = rig.view.inputChoices();
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices.back(), (Choice{"Selected device disconnected", "gone"}));
    EXPECT_EQ(rig.view.selectedInputTag(), "gone");

    // The empty tag stands for all inputs and is stored as no value, so the disconnected entry
    // goes and 3 choices remain.
    rig.view.chooseInput("");
    EXPECT_EQ(rig.preferences->value().midiSourceID, std::nullopt) << "absent, not an empty text";
    EXPECT_FALSE(readFile(rig.preferences->fileURL()).find("\"midiSourceID\":\"\"") != std::string::npos);
    EXPECT_EQ(rig.view.inputChoices().size(), 3u);

    // The no-controller text depends only on the sources; the card never beside "Connecting MIDI…".
    rig.bridge->setSources({});
    EXPECT_TRUE(rig.view.showsNoControllerText());
    rig.bridge->setSources({{"a", "Pads", 1}});
    EXPECT_FALSE(rig.view.showsNoControllerText());
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.midiEnabled = true; });
    EXPECT_TRUE(rig.view.showsActivity());
    rig.bridge->setMIDIStarting(true);
    EXPECT_FALSE(rig.view.showsActivity());
}

// ---- In a window

class MIDIPaneWindow : public ::testing::Test {
protected:
    // The window member is constructed before this body runs, so ImGui's context exists, and the
    // fonts are in place before the first frame.
    MIDIPaneWindow()
    {
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
    }

    // Draws first because the position must come from the current layout: an earlier click may
    // have moved, added or removed widgets. A missing item ends this helper but not the calling
    // test.
    void click(const char* identifier)
    {
        window.frame(widgets);
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
    }
    bool drawn(const char* identifier)
    {
        window.frame(widgets);
        return probe.rect(identifier).has_value();
    }

    ImGuiTestWindow window{360, 1400};
    ui::WidgetProbe probe;
    PaneRig rig;
    std::function<void()> widgets = [this] { rig.view.draw(); };
};

TEST_F(MIDIPaneWindow, TheGridAndTheActionAgreeAndLockWhileLearning)
{
    EXPECT_EQ(rig.view.action, DirectMappingAction::energy);
    click("direct.map.energy");
    EXPECT_EQ(rig.view.action, DirectMappingAction::energy) << "a tap on the tile that is on keeps it on";
    click("direct.map.parameter");
    EXPECT_EQ(rig.view.action, DirectMappingAction::parameter);
    click("direct.map.freeze");
    EXPECT_EQ(rig.view.action, DirectMappingAction::freeze);
    EXPECT_EQ(rig.view.assignButtonLabel(), "Assign a button");
    EXPECT_EQ(rig.view.waitingPrompt(), "Press the button you want to use");

    // MIDI off: the assign button stays off; on with a source it starts a learn.
    click("direct.midiLearn");
    // The button was drawn and clicked, so the Inactive state shows that the click was refused and
    // not that it missed.
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.midiEnabled = true; });
    rig.bridge->setSources({{"pads", "Pads", 1}});
    click("direct.midiLearn");
    EXPECT_EQ(rig.engine().learnState.get(),
              MIDILearnState::waiting(ControlDestination::performance(PerformanceEvent::freeze)));
    // The drop tile is still drawn, otherwise click would fail, but it takes no input during a
    // learn: a change of action now would no longer agree with the waiting destination.
    click("direct.map.drop");
    EXPECT_EQ(rig.view.action, DirectMappingAction::freeze) << "the grid is locked while waiting";
    EXPECT_FALSE(drawn("direct.midiLearn"));
    click("direct.cancelLearn");
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));

    // A candidate shows the received line only with Advanced open.
    rig.engine().setLearnState(
        MIDILearnState::candidate(ControlDestination::intensity(), {MIDIMessageKind::controlChange, 0, 7}));
    EXPECT_EQ(rig.view.receivedLine(), std::nullopt);
    click("direct.midiAdvanced");
    EXPECT_TRUE(rig.view.advanced);
    // Channel 0 is shown as 1, as in the mapping rows, but the number 7 is left out of this line.
    EXPECT_EQ(rig.view.receivedLine(), "Received CC \u00b7 channel 1");
    click("direct.cancelCandidate");
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));
}

TEST_F(MIDIPaneWindow, TheAdvancedOptionsWriteWhereTheyBelong)
{
    rig.view.advanced = true;
    // Only the increase is checked, so saves made before this point do not matter. Two clicks must
    // give writes + 1 and then writes + 2, and bring the clock back to its first value.
    const int writes = rig.preferences->writeCount();
    const bool clock = rig.preferences->value().midiClock;
    click("direct.midiClock");
    EXPECT_EQ(rig.preferences->value().midiClock, !clock);
    EXPECT_EQ(rig.preferences->writeCount(), writes + 1) << "one save per change";
    EXPECT_FALSE(rig.bridge->midiStarting.get()) << "MIDI input is not restarted";
    click("direct.midiClock");
    EXPECT_EQ(rig.preferences->value().midiClock, clock);
    EXPECT_EQ(rig.preferences->writeCount(), writes + 2);

    EXPECT_TRUE(rig.engine().softTakeoverEnabled.get());
    click("direct.softTakeover");
    EXPECT_FALSE(rig.engine().softTakeoverEnabled.get());

    // The last input shows only with Advanced open.
    rig.bridge->setLastInput("Pads \u00b7 CC 1 \u00b7 channel 1 \u00b7 value 10");
    EXPECT_EQ(rig.view.shownLastInput(), rig.bridge->lastInput.get());
    rig.view.advanced = false;
    // The bridge still holds the text; closing Advanced only hides it.
    EXPECT_EQ(rig.view.shownLastInput(), std::nullopt);

    // The hand-entry form: the number stepper goes with pitch bend; Add mapping appends.
    rig.view.advanced = true;
    rig.view.manual = true;
    EXPECT_TRUE(drawn("direct.knobType"));
    click("direct.midiNumberUp");
    EXPECT_EQ(rig.view.number, 2);
    rig.view.kind = MIDIMessageKind::pitchBend;
    EXPECT_FALSE(drawn("direct.midiNumberUp"));
    EXPECT_FALSE(drawn("direct.knobType"));
    click("direct.addMapping");
    ASSERT_EQ(rig.engine().mappings.get().size(), 1u);
    // The form still holds number 2 from the stepper, and it must not get into a pitch bend
    // mapping.
    EXPECT_EQ(rig.engine().mappings.get()[0].message.number, std::nullopt);
    EXPECT_TRUE(drawn("direct.removeMapping"));
    click("direct.removeMapping");
    EXPECT_TRUE(rig.engine().mappings.get().empty());
}

// ---- Learn through JACK

class MIDIPaneOverJack : public MIDIPaneWindow {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing waits for a server
    // that never started.
    void SetUp() override { ASSERT_TRUE(jack.isRunning()) << jack.error(); }
    // The rig outlives this fixture's server: its MIDI closes while the server runs.
    void TearDown() override { rig.bridge->stopMIDI(); }

    // Loads the profile store, switches MIDI on from the pane and waits until
    // the probe's messages get through (JACK connects some periods later).
    void startMIDI()
    {
        bool started = false;
        rig.bridge->start([&] { started = true; });
        ASSERT_TRUE(rig.pumpUntil([&] { return started; }));
        click("direct.midiEnabled");
        ASSERT_TRUE(rig.preferences->value().midiEnabled);
        ASSERT_TRUE(rig.pumpUntil([&] {
            return !rig.bridge->midiStarting.get() && rig.bridge->midi().connectedSourceIDs().count(probeID) == 1;
        })) << rig.bridge->midiIssue.get().value_or("");
        // The subscription is opened before anything is sent, so the first message to arrive is
        // not missed.
        auto seen = rig.bridge->midi().envelopes(StreamBufferPolicy::newest(8));
        ASSERT_TRUE(rig.pumpUntil(
            [&] {
                // A message sent before the connection is made can be lost, so a new one goes out
                // in each poll until one is received, with up to 0.05 s of waiting each time.
                probe.send({0xFB});   // Continue: never learned, never labelled
                return seen.next(0.05).has_value();
            },
            10.0 * kSanitizerSlowdown));
        // Gives repeats still on their way time to pass before a test begins its learn.
        rig.pumpFor(0.05);
    }

    // The server is declared first so that it runs before the probe joins it and stops after the
    // probe has gone.
    JackTestServer jack{49152, 64};
    JackMidiProbe probe{"Probe", "Pads"};
    // Built from the client and port names given to the probe, joined by a colon.
    const std::string probeID = MIDIService::sourceIdentifier("Probe:Pads");
};

TEST_F(MIDIPaneOverJack, ALearnedPadBecomesAMappingInTheProfile)
{
    startMIDI();
    // startMIDI checked the MIDI service's connections; the list that the bridge publishes to the
    // pane is a separate value and may follow later.
    ASSERT_TRUE(rig.pumpUntil([&] {
        const auto& sources = rig.bridge->sources.get();
        return std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id == probeID; });
    }));
    click("direct.map.freeze");
    click("direct.midiLearn");
    ASSERT_TRUE(std::holds_alternative<MIDILearnState::Waiting>(rig.engine().learnState.get().value));
    EXPECT_FALSE(drawn("direct.midiLearn"));
    EXPECT_TRUE(drawn("direct.cancelLearn"));
    click("direct.map.energy");
    EXPECT_EQ(rig.view.action, DirectMappingAction::freeze) << "locked while waiting";

    // 0x99 has 9 (note on) in its upper half and channel index 9 in its lower half; the velocity
    // must not be 0, as that would count as a note off.
    probe.send({0x99, 36, 100});   // note on, channel index 9
    ASSERT_TRUE(rig.pumpUntil(
        [&] { return std::holds_alternative<MIDILearnState::Candidate>(rig.engine().learnState.get().value); }));
    EXPECT_TRUE(drawn("direct.useLearnedControl"));
    click("direct.useLearnedControl");
    ASSERT_EQ(rig.engine().mappings.get().size(), 1u);
    const auto mapping = rig.engine().mappings.get()[0];
    EXPECT_EQ(mapping.message, (MIDIMessageMatch{MIDIMessageKind::note, 9, 36}));
    EXPECT_EQ(mapping.destination, ControlDestination::performance(PerformanceEvent::freeze));
    EXPECT_EQ(mapping.behavior, MIDIControlBehavior::momentary);
    // The device id is that of the port that sent the note; no input was picked in this test up to
    // here.
    EXPECT_EQ(mapping.devicePersistentID, probeID);
    EXPECT_TRUE(drawn("direct.midiLearn"));

    // The profile on disk holds the mapping with the port's identifier: the
    // engine saves the new mapping, then the bridge saves it with its source.
    const auto file = paths::applicationSupport() / "Velorama" / "Controllers" / MIDIControllerProfileStore::fileName;
    // Polls through the states in between: no file yet, text that does not parse (with exceptions
    // off, parse returns a discarded value), and a first save whose mapping has no device id.
    // Stopping at size 1 alone could read that first save.
    ASSERT_TRUE(rig.pumpUntil([&] {
        if (!std::filesystem::exists(file)) return false;
        const auto stored = Json::parse(readFile(file), nullptr, false);
        return !stored.is_discarded() && stored.contains("mappings") && stored["mappings"].size() == 1 &&
               stored["mappings"][0].value("devicePersistentID", "") == probeID;
    })) << readFile(file);
    const auto stored = Json::parse(readFile(file))["mappings"][0];
    EXPECT_EQ(stored["behavior"], "momentary");
    EXPECT_EQ(stored["message"]["channel"], 9);
    EXPECT_EQ(stored["message"]["number"], 36);

    // Choosing another input while waiting ends the learn without a mapping.
    click("direct.midiLearn");
    ASSERT_TRUE(std::holds_alternative<MIDILearnState::Waiting>(rig.engine().learnState.get().value));
    rig.view.chooseInput(probeID);
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));
    probe.send({0x99, 38, 100});
    // There is no event to wait for when nothing should happen, so the test pumps for a fixed 0.3
    // s, in which a wrongly accepted note 38 would show itself.
    rig.pumpFor(0.3);
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(rig.engine().learnState.get().value));
    EXPECT_EQ(rig.engine().mappings.get().size(), 1u);
}

} // namespace
} // namespace velorama::testing
