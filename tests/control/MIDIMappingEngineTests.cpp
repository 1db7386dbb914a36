// The mapping engine: each regime with the sequences a performer plays,
// soft takeover, learn, and what reaches the profile store.

#include "control/MIDIMappingEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using E = MIDIInputEvent;
using A = MIDIControlAction;
using D = ControlDestination;
using B = MIDIControlBehavior;

// Gives each mapping a fresh random id, so two calls with equal arguments still make two separate
// mappings. Tests that ask the engine about one mapping must keep the returned object for its id.
MIDIControlMapping make(D destination, MIDIMessageMatch match, B behavior, MIDIValueTransform t = {})
{
    MIDIControlMapping m;
    m.id = Uuid::random();
    m.message = match;
    m.destination = std::move(destination);
    m.behavior = behavior;
    m.valueTransform = t;
    return m;
}

const MIDIMessageMatch cc7{MIDIMessageKind::controlChange, 0, 7};
// Shifts the 7-bit value to the top of the 16-bit scale: 64 becomes 32768 and 127 becomes 65024,
// not 65535. The scaling tests depend on that gap.
E cc(int value7) { return E::controlChange(0, 7, uint16_t(value7 << 9)); }

// One float from a list holding a single level action.
float level(const std::vector<A>& actions)
{
    // The failure codes lie below 0, outside the range of a level, so a wrong list can't pass for
    // an expected value: -1 means not exactly one action, -2 an action of another kind.
    if (actions.size() != 1) return -1.0f;
    if (auto* i = std::get_if<A::Intensity>(&actions[0].value)) return i->value;
    if (auto* p = std::get_if<A::Parameter>(&actions[0].value)) return p->value;
    return -2.0f;
}

TEST(MIDIMappingEngine, ButtonEdgesFireOncePerPressOfAnyMessageKind)
{
    MIDIMappingEngine engine;
    // With edges on, the engine remembers which mappings are held and answers only the change from
    // released to pressed.
    engine.setUsesButtonEdges(true);
    auto momentary = make(D::performance(PerformanceEvent::flash), cc7, B::momentary);
    auto toggle = make(D::visualParameter("glow"), cc7, B::toggle);
    engine.setMappings({momentary, toggle});
    // The rows run in order on one engine. The first 127 fires both mappings, the repeats are
    // swallowed because the button is still held, and 0 releases without an action. The next 127
    // is a new press, so the toggle goes from 1 to 0 while the momentary mapping fires as before.
    // Actions come in the order of the mappings.
    const std::vector<std::pair<int, std::vector<A>>> sequence = {
        {127, {A::performance(PerformanceEvent::flash), A::parameter("glow", 1)}},
        {127, {}},
        {127, {}},
        {0, {}},
        {127, {A::performance(PerformanceEvent::flash), A::parameter("glow", 0)}},
    };
    for (const auto& [value, expected] : sequence) EXPECT_EQ(engine.handleEvent(cc(value), std::nullopt, 0.5f), expected);

    // A pitch-bend button presses above 4096 and releases at 4096 or below.
    MIDIMappingEngine bend;
    bend.setUsesButtonEdges(true);
    bend.setMappings({make(D::autoMode(), {MIDIMessageKind::pitchBend, 0, std::nullopt}, B::momentary)});
    // 4096 is the last value that still counts as released, so 4097 on the next line is the first
    // press.
    EXPECT_TRUE(bend.handleEvent(E::pitchBend(0, 4096), std::nullopt, 0).empty());
    EXPECT_EQ(bend.handleEvent(E::pitchBend(0, 4097), std::nullopt, 0), std::vector<A>{A::autoMode(true)});
    EXPECT_TRUE(bend.handleEvent(E::pitchBend(0, 8000), std::nullopt, 0).empty());
    // This release is needed before the last step: while the bend is held, 5000 would be swallowed
    // just as 8000 was.
    EXPECT_TRUE(bend.handleEvent(E::pitchBend(0, -100), std::nullopt, 0).empty());
    EXPECT_EQ(bend.handleEvent(E::pitchBend(0, 5000), std::nullopt, 0), std::vector<A>{A::autoMode(true)});
}

TEST(MIDIMappingEngine, WithoutEdgesButtonsAnswerNoteOnsOnly)
{
    MIDIMappingEngine engine;
    // A match without a channel accepts every channel, which is why the hits on channel 3 below
    // fire it.
    const MIDIMessageMatch pad{MIDIMessageKind::note, std::nullopt, 36};
    engine.setMappings({make(D::intensity(), pad, B::momentary), make(D::performance(PerformanceEvent::drop), pad, B::toggle),
                        make(D::autoMode(), cc7, B::momentary)});
    // Without edges a control change can't press a button, even at full value.
    EXPECT_TRUE(engine.handleEvent(cc(127), std::nullopt, 0).empty());
    EXPECT_TRUE(engine.handleEvent(E::noteOff(0, 36), std::nullopt, 0).empty());
    // Three note-ons arrive with no note-off between them and each one fires, since no held state
    // is kept. The velocity of 100 doesn't scale the result: a momentary Energy mapping gives 1.
    for (int hit = 0; hit < 3; ++hit) {
        EXPECT_EQ(engine.handleEvent(E::noteOn(3, 36, 100 << 9), std::nullopt, 0),
                  (std::vector<A>{A::intensity(1), A::performance(PerformanceEvent::drop)}));
    }
    EXPECT_TRUE(engine.pressedMappings().empty());
}

TEST(MIDIMappingEngine, RelativeEncodersStepFromTheCurrentValue)
{
    MIDIMappingEngine engine;
    auto twos = make(D::intensity(), cc7, B::relativeTwosComplement);
    engine.setMappings({twos});
    // The 7-bit value is read as a signed step of 1/127: 1 is +1, 127 is -1, 64 is -64 and 120 is
    // -8. The last two rows leave the range and are clamped: 0.99 + 3/127 is about 1.014 and gives
    // 1, while 0.01 - 8/127 is about -0.053 and gives 0.
    const std::vector<std::tuple<float, int, float>> table = {
        {0.5f, 1, 0.5f + 1.0f / 127}, {0.5f, 127, 0.5f - 1.0f / 127}, {0.9f, 64, 0.9f - 64.0f / 127},
        {0.99f, 3, 1.0f},             {0.01f, 120, 0.0f},
    };
    for (const auto& [reference, value, expected] : table) {
        EXPECT_NEAR(level(engine.handleEvent(cc(value), std::nullopt, reference)), expected, 1e-6f) << value;
    }
    // In binary offset 64 stands for no movement, so 65 is +1 and 0 is -64. The message for 64
    // still yields an action with the unchanged value; an empty list would read as -1 here.
    engine.setMappings({make(D::intensity(), cc7, B::relativeBinaryOffset)});
    EXPECT_NEAR(level(engine.handleEvent(cc(64), std::nullopt, 0.3f)), 0.3f, 1e-6f);
    EXPECT_NEAR(level(engine.handleEvent(cc(65), std::nullopt, 0.3f)), 0.3f + 1.0f / 127, 1e-6f);
    EXPECT_NEAR(level(engine.handleEvent(cc(0), std::nullopt, 0.3f)), 0.0f, 1e-6f);

    // A parameter steps from its own value, not from the Energy.
    engine.setMappings({make(D::visualParameter("speed"), cc7, B::relativeTwosComplement)});
    // Supplies the current value by parameter id. With 0.2 here and an Energy of 0.8, a step that
    // started from the wrong one would land near 0.808 instead of 0.208.
    auto lookup = [](std::string_view id) -> std::optional<double> {
        return id == "speed" ? std::optional(0.2) : std::nullopt;
    };
    EXPECT_NEAR(level(engine.handleEvent(cc(1), std::nullopt, 0.8f, lookup)), 0.2f + 1.0f / 127, 1e-6f);
    // A performance event has no current value to step from, so a relative control on it yields
    // nothing.
    engine.setMappings({make(D::performance(PerformanceEvent::flash), cc7, B::relativeTwosComplement)});
    EXPECT_TRUE(engine.handleEvent(cc(1), std::nullopt, 0.5f).empty());
}

TEST(MIDIMappingEngine, AbsoluteValuesAreShapedByTheTransform)
{
    MIDIMappingEngine engine;
    engine.setUsesButtonEdges(true);
    // With takeover off no output can be held back, so one message per row is enough.
    engine.setSoftTakeoverEnabled(false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        MIDIValueTransform transform;
        int value;
        float expected;
    };
    // With edges on, a control change is divided by 65024, so 127 reaches exactly 1 and 64 gives
    // about 0.504. The transform holds minimum, maximum, inversion and curve exponent: exponent 2
    // turns 0.504 into 0.25395, and a minimum above the maximum reverses the range. An exponent of
    // 0 is raised to 0.05, a NaN exponent acts as 1, and NaN limits act as 0 and 1.
    const Row rows[] = {
        {{0, 1, false, 2}, 64, 0.25395f},
        {{1, 0, false, 1}, 127, 0.0f},
        {{0, 1, true, 1}, 127, 0.0f},
        {{0.2f, 0.4f, false, 1}, 127, 0.4f},
        {{0, 1, false, 0}, 64, std::pow(32768.0f / 65024.0f, 0.05f)},
        {{0, 1, false, nan}, 64, 32768.0f / 65024.0f},
        {{nan, nan, false, 1}, 127, 1.0f},
    };
    for (const auto& row : rows) {
        engine.setMappings({make(D::visualParameter("p"), cc7, B::absolute, row.transform)});
        EXPECT_NEAR(level(engine.handleEvent(cc(row.value), std::nullopt, 0)), row.expected, 1e-4f);
    }
    // Without edges the divisor is 65535 instead, so a full control change stops at about 0.992.
    engine.setUsesButtonEdges(false);
    engine.setMappings({make(D::visualParameter("p"), cc7, B::absolute)});
    EXPECT_NEAR(level(engine.handleEvent(cc(127), std::nullopt, 0)), 65024.0f / 65535.0f, 1e-6f);
    engine.setMappings({make(D::autoMode(), {MIDIMessageKind::pitchBend, std::nullopt, std::nullopt}, B::absolute)});
    // For a switch destination the absolute value becomes on or off: a centred bend is already on,
    // the lowest one is off.
    EXPECT_EQ(engine.handleEvent(E::pitchBend(2, 0), std::nullopt, 0), std::vector<A>{A::autoMode(true)});
    EXPECT_EQ(engine.handleEvent(E::pitchBend(2, -8192), std::nullopt, 0), std::vector<A>{A::autoMode(false)});
}

TEST(MIDIMappingEngine, SoftTakeoverWaitsForTheKnobToMeetTheEnergy)
{
    MIDIMappingEngine engine;
    engine.setUsesButtonEdges(true);
    auto energy = make(D::intensity(), cc7, B::absolute);
    engine.setMappings({energy});
    // Values given as exact fractions of the 16-bit scale.
    auto at = [](float v) { return E::controlChange(0, 7, uint16_t(std::lround(v * 65024.0f))); };
    // The Energy stays at 0.8 throughout. 0.30 and 0.70 are both below it and too far away, so
    // they are withheld. 0.78 is close enough to arm the mapping, and once armed it passes even a
    // jump to 0.10.
    const std::vector<std::pair<float, bool>> sequence = {{0.30f, false}, {0.70f, false}, {0.78f, true}, {0.10f, true}};
    for (const auto& [v, passes] : sequence) {
        EXPECT_EQ(engine.handleEvent(at(v), std::nullopt, 0.8f).size(), passes ? 1u : 0u) << v;
    }
    engine.resetTakeover();
    EXPECT_TRUE(engine.handleEvent(at(0.60f), std::nullopt, 0.8f).empty());
    // The withheld 0.60 has to be remembered, because the next step detects a crossing by
    // comparing it with 0.95: the two lie on either side of 0.8, though 0.95 itself isn't near it.
    EXPECT_NEAR(engine.previousAbsoluteValue(energy.id).value_or(-1), 0.60f, 1e-4f) << "withheld outputs are kept";
    EXPECT_EQ(engine.handleEvent(at(0.95f), std::nullopt, 0.8f).size(), 1u) << "crossing the Energy arms it";
    EXPECT_EQ(engine.takeoverArmed(), std::set<Uuid>{energy.id});

    engine.resetTakeover();
    // The knob stands exactly where the Energy was before, yet nothing can be met or crossed when
    // the reference is NaN, so the mapping stays unarmed.
    EXPECT_TRUE(engine.handleEvent(at(0.8f), std::nullopt, std::numeric_limits<float>::quiet_NaN()).empty())
        << "an unknown Energy withholds";
    engine.setSoftTakeoverEnabled(false);
    EXPECT_EQ(engine.handleEvent(at(0.1f), std::nullopt, 0.8f).size(), 1u);
}

TEST(MIDIMappingEngine, LearnCapturesAControlAndCommitsAMapping)
{
    for (bool edges : {true, false}) {
        SCOPED_TRACE(edges);
        MIDIMappingEngine engine;
        engine.setUsesButtonEdges(edges);
        auto existing = make(D::intensity(), {MIDIMessageKind::note, 0, 40}, B::momentary);
        engine.setMappings({existing});
        engine.setLearnState(MIDILearnState::waiting(D::performance(PerformanceEvent::freeze)));
        // Clock messages carry no control to learn, so this one leaves the wait as it is in both
        // regimes.
        engine.handleEvent(E::clock(), std::nullopt, 0);
        engine.handleEvent(E::noteOff(2, 41), std::nullopt, 0);
        // The note-off for 41 is captured only without edges. With edges it is passed over and the
        // note-on for 40 sent below becomes the candidate.
        const MIDIMessageMatch expected{MIDIMessageKind::note, 2, edges ? uint8_t(40) : uint8_t(41)};
        if (edges) {
            EXPECT_TRUE(std::holds_alternative<MIDILearnState::Waiting>(engine.learnState.get().value))
                << "a key release is never captured";
            engine.handleEvent(E::noteOn(2, 40, 1000), std::nullopt, 0);
        }
        EXPECT_EQ(engine.learnState.get(), MIDILearnState::candidate(D::performance(PerformanceEvent::freeze), expected));
        // While the candidate waits, mapped controls fire only without edges.
        const auto fired = engine.handleEvent(E::noteOn(0, 40, 1000), std::nullopt, 0);
        EXPECT_EQ(fired.size(), edges ? 0u : 1u);
        auto added = engine.commitLearnCandidate();
        ASSERT_TRUE(added.has_value());
        // The behavior follows from the captured message: a note becomes momentary, while the
        // pitch bend further down becomes absolute.
        EXPECT_EQ(added->behavior, B::momentary);
        EXPECT_EQ(added->message, expected);
        EXPECT_EQ(engine.mappings.get().size(), 2u);
        EXPECT_EQ(engine.learnState.get(), MIDILearnState::inactive());
        // Committing used up the candidate and set learning back to inactive, so a second call
        // adds nothing.
        EXPECT_FALSE(engine.commitLearnCandidate().has_value());
    }
    MIDIMappingEngine engine;
    engine.setLearnState(MIDILearnState::waiting(D::intensity()));
    engine.handleEvent(E::pitchBend(5, 100), std::nullopt, 0);
    auto bend = engine.commitLearnCandidate();
    ASSERT_TRUE(bend.has_value());
    EXPECT_EQ(bend->behavior, B::absolute);
    // A pitch bend has no controller number, so its match keeps the channel and leaves the number
    // empty.
    EXPECT_EQ(bend->message, (MIDIMessageMatch{MIDIMessageKind::pitchBend, 5, std::nullopt}));
}

TEST(MIDIMappingEngine, AMappingLearnedFromOneSourceIgnoresTheOthers)
{
    MIDIMappingEngine engine;
    auto m = make(D::visualParameter("p"), cc7, B::absolute);
    m.devicePersistentID = "111";
    engine.setMappings({m});
    EXPECT_EQ(engine.handleEvent(cc(127), "111", 0).size(), 1u);
    EXPECT_TRUE(engine.handleEvent(cc(127), "222", 0).empty());
    // An event that names no source is accepted even by a mapping tied to one; only a different
    // source id is refused.
    EXPECT_EQ(engine.handleEvent(cc(127), std::nullopt, 0).size(), 1u);
    // A match without a number never matches; a channel must agree.
    engine.setMappings({make(D::visualParameter("p"), {MIDIMessageKind::controlChange, 0, std::nullopt}, B::absolute),
                        make(D::visualParameter("q"), {MIDIMessageKind::controlChange, 1, 7}, B::absolute)});
    // The event is channel 0, controller 7: the first mapping lacks the number and the second
    // wants channel 1, so each fails for its own reason.
    EXPECT_TRUE(engine.handleEvent(cc(127), std::nullopt, 0).empty());
}

TEST(MIDIMappingEngine, ChangesReachTheStoreInOrderAndRestoringSavesNothing)
{
    testing::TempDir dir;
    MainExecutor executor;
    auto store = std::make_shared<MIDIControllerProfileStore>(dir.path());
    MIDIControllerProfile saved;
    saved.id = Uuid::random();
    saved.softTakeoverEnabled = false;
    saved.mappings = {make(D::intensity(), cc7, B::absolute)};
    store->save(saved);
    // Saving has to be finished before the write time is read; a late write would change the time
    // and look like a save made by restoring.
    store->flush();
    const auto before = std::filesystem::last_write_time(store->file());

    MIDIMappingEngine engine;
    int mappingNotices = 0;
    auto watch = engine.mappings.observe([&](auto&) { ++mappingNotices; });
    bool restored = false;
    engine.attachProfileStore(store, executor, [&] { restored = true; });
    // The restored profile arrives through the executor, so this thread must pump it. The loop
    // gives up after 500 rounds of 2 ms, about a second.
    for (int i = 0; i < 500 && !restored; ++i) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(restored);
    EXPECT_EQ(engine.profileID, saved.id);
    EXPECT_EQ(engine.mappings.get(), saved.mappings);
    EXPECT_FALSE(engine.softTakeoverEnabled.get());
    // The whole list arrives as one change, so observers hear about it once.
    EXPECT_EQ(mappingNotices, 1);
    // Flushing first brings any queued save to disk, where the comparison of write times would
    // show it.
    store->flush();
    EXPECT_EQ(std::filesystem::last_write_time(store->file()), before) << "restoring saves nothing";

    engine.setLearnState(MIDILearnState::waiting(D::autoMode()));
    engine.handleEvent(E::noteOn(0, 50, 1000), std::nullopt, 0);
    auto learned = engine.commitLearnCandidate();
    ASSERT_TRUE(learned.has_value());
    // The committed mapping was appended, so it is the last in this copy. The commit and the call
    // below each lead to a save, and the later one must be what ends up on disk.
    auto withSource = engine.mappings.get();
    withSource.back().devicePersistentID = "999";
    engine.setMappings(withSource);   // the bridge's second save
    store->flush();
    auto onDisk = store->load();
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->mappings.back().devicePersistentID, "999");
    EXPECT_EQ(onDisk->id, saved.id);

    engine.removeMapping(learned->id);
    store->flush();
    // The mapping restored at the start is the one that remains.
    EXPECT_EQ(store->load()->mappings.size(), 1u);
}

} // namespace
} // namespace velorama
