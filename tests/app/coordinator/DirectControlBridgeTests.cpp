// The control bridge on the real coordinator and session, with the real OSC
// receiver on loopback and MIDI from probe clients through a private
// JACK server: what MIDI and OSC do to the show.

#include "app/coordinator/AppCoordinatorControlPort.h"
#include "app/coordinator/CoordinatorRig.h"
#include "control/DirectControlBridge.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "support/JackMidiProbe.h"
#include "support/JackTestServer.h"
#include "support/OSCDatagram.h"
#include "support/SanitizerSlowdown.h"


#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace velorama {
namespace {

using testing::OSCDatagram;

// A coordinator with the bridge as the workspace builds it, over preferences
// in the rig's temporary data folder. The main loop is pumped by hand; its
// clock only moves when a test moves it.
struct BridgeRig : testing::CoordinatorRig {
    explicit BridgeRig(MIDIBackend backend = MIDIBackend::jack)
    {
        preferences = std::make_unique<DirectPreferences>();
        port = std::make_unique<AppCoordinatorControlPort>(*coordinator);
        bridge = std::make_unique<DirectControlBridge>(*port, *preferences, backend);
    }
    ~BridgeRig()
    {
        bridge.reset();
        settle();
    }

    PerformanceSession& session() { return *rig.session; }

    // Pumps the main loop until the condition holds, at most `seconds` of real
    // time, stretched under a sanitizer.
    bool pumpUntil(const std::function<bool()>& condition,
                   double seconds = 5.0 * testing::kSanitizerSlowdown)
    {
        const double end = monotonicNow() + seconds;
        for (;;) {
            rig.executor.pump();
            if (condition()) return true;
            if (monotonicNow() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Pumps for a while of real time, for what must not happen.
    void pumpFor(double seconds)
    {
        pumpUntil([] { return false; }, seconds);
    }

    void startOSC()
    {
        preferences->updateValue([&](DirectPreferenceDocument& d) {
            d.oscPort = testing::freeUdpPort();
            d.oscLAN = false;
        });
        bridge->startOSC();
        ASSERT_TRUE(pumpUntil([&] { return bridge->oscState.get() == OSCListenerState::ready(); }))
            << describe(bridge->oscState.get());
    }

    // Sends one datagram to the bridge's port and waits until it is counted.
    void send(const OSCDatagram& datagram)
    {
        const int64_t before = bridge->receivedOSCCount.get();
        ASSERT_TRUE(sender.send(datagram.bytes, preferences->value().oscPort));
        ASSERT_TRUE(pumpUntil([&] { return bridge->receivedOSCCount.get() == before + 1; }));
    }

    VisualSystemID active() { return session().interface().activeVisualSystemID.get(); }

    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<AppCoordinatorControlPort> port;
    std::unique_ptr<DirectControlBridge> bridge;
    testing::UdpSender sender;
};

// The first installed world that has parameters, and its first parameter.
struct WorldParameter {
    VisualSystemID world;
    std::string id;
};

std::optional<WorldParameter> firstWorldParameter()
{
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
        const auto& parameters = VisualSystemCatalog::parameterDescriptors(descriptor.id);
        if (!parameters.empty()) return WorldParameter{descriptor.id, parameters.front().id};
    }
    return std::nullopt;
}

double parameterValue(PerformanceSession& session, const std::string& id)
{
    const auto& values = session.manualVisualParameters();
    const auto found = values.find(id);
    return found == values.end() ? std::nan("") : found->second;
}

// ---- OSC over UDP

TEST(DirectControlBridgeOSC, CommandsOverUdpActOnTheSessionAndTheClock)
{
    BridgeRig rig;
    rig.startOSC();

    const auto before = rig.active();
    rig.send(OSCDatagram::bare("/velorama/next"));
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), 1);
    EXPECT_NE(rig.active(), before) << "the rotation moved on";

    // Intensity drives Energy, clamped, and leaves an armed takeover armed.
    MIDIControlMapping energy;
    energy.id = Uuid::random();
    energy.message = {MIDIMessageKind::controlChange, 0, 7};
    energy.destination = ControlDestination::intensity();
    rig.bridge->mappings().setMappings({energy});
    rig.bridge->setIntensity(0.5, true);
    rig.bridge->handleMIDIEnvelope({"knobs", MIDIInputEvent::controlChange(0, 7, 64 << 9)});
    ASSERT_EQ(rig.bridge->mappings().takeoverArmed(), std::set<Uuid>{energy.id}) << "the knob met the value";
    rig.send(OSCDatagram::withFloat("/velorama/intensity", 1.7f));
    EXPECT_EQ(rig.session().interface().sceneMotion.get(), 1.0f);
    EXPECT_EQ(rig.bridge->mappings().takeoverArmed(), std::set<Uuid>{energy.id});

    // The OSC clock.
    auto& clock = rig.session().clockController();
    rig.send(OSCDatagram::withFloat("/velorama/clock/bpm", 120.0f));
    EXPECT_EQ(clock.oscTempo(), 120.0);
    rig.send(OSCDatagram::bare("/velorama/clock/start"));
    EXPECT_TRUE(clock.oscRunning());
    const double beforeStop = clock.clockSeconds(monotonicNow());
    rig.send(OSCDatagram::bare("/velorama/clock/stop"));
    EXPECT_FALSE(clock.oscRunning());
    EXPECT_EQ(clock.oscTempo(), 120.0);
    EXPECT_GE(clock.oscLastUpdate(), beforeStop) << "last updated at the stop";
    EXPECT_LE(clock.oscLastUpdate(), clock.clockSeconds(monotonicNow()));

    // A parameter of the active world; an unknown one is counted and changes nothing.
    const auto parameter = firstWorldParameter();
    ASSERT_TRUE(parameter);
    rig.session().selectVisualSystem(parameter->world);
    ASSERT_EQ(rig.active(), parameter->world);
    rig.send(OSCDatagram::withFloat("/velorama/parameter/" + parameter->id, 0.4f));
    EXPECT_NEAR(parameterValue(rig.session(), parameter->id), 0.4, 1e-6);
    const auto parameters = rig.session().manualVisualParameters();
    const int64_t counted = rig.bridge->receivedOSCCount.get();
    rig.send(OSCDatagram::withFloat("/velorama/parameter/nope", 0.9f));
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), counted + 1);
    EXPECT_EQ(rig.session().manualVisualParameters(), parameters);
}

TEST(DirectControlBridgeOSC, ACommandLeftInAnEarlierStartsStreamIsNeitherCountedNorApplied)
{
    BridgeRig rig;
    rig.startOSC();
    // A second subscriber tells when the receiver has taken the datagram.
    auto witness = rig.bridge->osc().commands();
    const auto before = rig.active();
    ASSERT_TRUE(rig.sender.send(OSCDatagram::bare("/velorama/next").bytes, rig.preferences->value().oscPort));
    ASSERT_TRUE(witness.next(5.0).has_value());

    // Restart before the main loop ran: the first start's command is stale.
    rig.bridge->startOSC();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));
    rig.pumpFor(0.2);
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), 0);
    EXPECT_EQ(rig.active(), before);
    EXPECT_EQ(rig.bridge->oscGeneration(), 4u) << "two starts and their two stops";

    // The new start's commands count.
    rig.send(OSCDatagram::bare("/velorama/next"));
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), 1);
}

TEST(DirectControlBridgeOSC, AFailedStartIsReportedAsAFailedListener)
{
    BridgeRig rig;
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.oscPort = 0; });
    rig.bridge->startOSC();
    EXPECT_EQ(rig.bridge->oscState.get().kind, OSCListenerState::Kind::failed);
    EXPECT_FALSE(rig.bridge->oscState.get().message.empty());
    rig.bridge->stopOSC();
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped());
}

// ---- Bank selection

struct BankCase {
    std::string description;
    std::vector<VisualBank> banks;
    std::string name;
    std::optional<size_t> selectedBank;                // index into banks
    std::optional<std::vector<VisualSystemID>> worlds;  // none: the live set is untouched
};

TEST(DirectControlBridgeOSC, BankSelectionFollowsTheLibraryTable)
{
    const auto& order = VisualSystemCatalog::orderedDescriptors();
    ASSERT_GE(order.size(), 4u);
    const VisualSystemID a = order[2].id;
    const VisualSystemID b = order[0].id;
    const VisualDocument lookA = testing::makeLook("A", a);
    const VisualDocument lookB = testing::makeLook("B", b);
    VisualDocument empty = VisualDocument::makeGenerated(a, "Empty");
    empty.layers.clear();

    auto bank = [](std::string name, std::vector<Uuid> visuals) {
        VisualBank result;
        result.id = Uuid::random();
        result.name = std::move(name);
        result.visualIDs = std::move(visuals);
        return result;
    };
    // A missing document in the middle is skipped.
    const VisualBank both = bank("Both", {lookA.id, Uuid::random(), lookB.id});
    const VisualBank twinFirst = bank("Twin", {lookB.id});
    const VisualBank twinSecond = bank("Twin", {lookA.id});
    const VisualBank noWorlds = bank("Bare", {empty.id});
    std::string lowerCaseID = both.id.toString();
    for (auto& c : lowerCaseID) c = char(std::tolower(static_cast<unsigned char>(c)));

    const std::vector<BankCase> cases = {
        {"exact name", {noWorlds, both}, "Both", 1, std::vector{a, b}},
        {"upper-case id", {noWorlds, both}, both.id.toString(), 1, std::vector{a, b}},
        {"lower-case id does not match", {both}, lowerCaseID, std::nullopt, std::nullopt},
        {"the first of two banks of one name", {twinFirst, twinSecond}, "Twin", 0, std::vector{b}},
        {"a bank without worlds", {both, noWorlds}, "Bare", 1, std::nullopt},
        {"no such bank", {both}, "both", std::nullopt, std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        BridgeRig rig;
        rig.library->stored = {lookA, lookB, empty};
        rig.library->banks = c.banks;
        rig.load();
        ASSERT_EQ(rig.coordinator->libraryBanks.get().size(), c.banks.size());
        // Every world on, then the bank's own off, so each change the bank makes shows.
        auto& liveSet = *rig.rig.liveSet;
        for (const auto& d : order) liveSet.setEnabled(true, d.id);
        if (c.worlds)
            for (const auto& w : *c.worlds) liveSet.setEnabled(false, w);

        std::vector<std::string> expected;
        auto enabled = liveSet.enabledVisualSystemIDs.get();
        if (c.worlds) {
            for (const auto& w : *c.worlds) expected.push_back("+" + w.rawValue());
            for (const auto& d : order)
                if (enabled.count(d.id)) expected.push_back("-" + d.id.rawValue());
        }
        std::vector<std::string> changes;
        auto watch = liveSet.enabledVisualSystemIDs.observe([&](const auto& now) {
            for (const auto& w : now)
                if (!enabled.count(w)) changes.push_back("+" + w.rawValue());
            for (const auto& w : enabled)
                if (!now.count(w)) changes.push_back("-" + w.rawValue());
            enabled = now;
        });
        const auto rotationBefore = liveSet.rotation();
        const auto selectedBefore = rig.coordinator->selectedBankID.get();

        rig.bridge->handleOSCCommand(OSCCommand{OSCCommand::SelectBank{c.name}});

        if (c.selectedBank) EXPECT_EQ(rig.coordinator->selectedBankID.get(), c.banks[*c.selectedBank].id);
        else EXPECT_EQ(rig.coordinator->selectedBankID.get(), selectedBefore);
        if (c.worlds) {
            EXPECT_EQ(changes, expected);
            const auto rotation = liveSet.rotation();
            EXPECT_EQ(std::set<VisualSystemID>(rotation.begin(), rotation.end()),
                      std::set<VisualSystemID>(c.worlds->begin(), c.worlds->end()));
        } else {
            EXPECT_EQ(liveSet.rotation(), rotationBefore);
        }
    }
}

// ---- Self-test

TEST(DirectControlBridgeOSC, TheSelfTestReachesTheListenerOnlyWhenReady)
{
    BridgeRig rig;
    // Not ready: nothing is sent, nothing is made to cancel.
    rig.bridge->sendOSCTestMessage();
    EXPECT_FALSE(rig.bridge->testConnection);
    rig.bridge->setOSCState(OSCListenerState::failed("Address already in use"));
    rig.bridge->sendOSCTestMessage();
    EXPECT_FALSE(rig.bridge->testConnection);
    rig.bridge->setOSCState(OSCListenerState::starting());
    rig.bridge->sendOSCTestMessage();
    EXPECT_FALSE(rig.bridge->testConnection);

    rig.startOSC();
    const auto before = rig.active();
    rig.bridge->sendOSCTestMessage();
    ASSERT_TRUE(rig.bridge->testConnection);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->receivedOSCCount.get() == 1; }));
    EXPECT_NE(rig.active(), before);

    // A second press cancels the first before it sends again.
    bool cancelled = false;
    rig.bridge->testConnection = [&] { cancelled = true; };
    rig.bridge->sendOSCTestMessage();
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->receivedOSCCount.get() == 2; }));
}

// ---- Live parameter edits and Energy

TEST(DirectControlBridge, ParameterChangesCloseTogetherBecomeOneAdjustVisualStep)
{
    BridgeRig rig;
    const auto parameter = firstWorldParameter();
    ASSERT_TRUE(parameter);
    rig.session().selectVisualSystem(parameter->world);
    const std::string id = parameter->id;
    auto& composition = rig.session().compositionController();

    // Refused values open nothing.
    rig.bridge->applyVisualParameter(id, std::nanf(""));
    rig.bridge->applyVisualParameter("nope", 0.5f);
    EXPECT_FALSE(rig.bridge->isParameterTransactionOpen());
    EXPECT_FALSE(composition.hasOpenEditTransaction());

    const size_t undoBefore = composition.undoCount();
    for (float value : {0.2f, 0.5f, 0.7f}) {
        rig.bridge->applyVisualParameter(id, value);
        rig.rig.clock.advance(0.1);
        rig.settle();
    }
    EXPECT_TRUE(rig.bridge->isParameterTransactionOpen());
    EXPECT_EQ(composition.undoCount(), undoBefore);
    rig.rig.clock.advance(0.09);
    rig.settle();
    EXPECT_TRUE(rig.bridge->isParameterTransactionOpen()) << "0.19 s after the third change";
    rig.rig.clock.advance(0.02);
    rig.settle();
    EXPECT_FALSE(rig.bridge->isParameterTransactionOpen());
    EXPECT_EQ(composition.undoCount(), undoBefore + 1);
    EXPECT_EQ(composition.undoNames().back(), "Adjust Visual");
    EXPECT_NEAR(parameterValue(rig.session(), id), 0.7, 1e-6);

    // Shutdown commits an edit still open.
    rig.bridge->applyVisualParameter(id, 0.1f);
    rig.bridge->finishParameterEdit();
    EXPECT_EQ(composition.undoCount(), undoBefore + 2);
}

TEST(DirectControlBridge, SetIntensityClampsIgnoresNaNAndRearmsTakeoverUnlessFromMIDI)
{
    BridgeRig rig;
    MIDIControlMapping energy;
    energy.id = Uuid::random();
    energy.message = {MIDIMessageKind::controlChange, 0, 7};
    energy.destination = ControlDestination::intensity();
    rig.bridge->mappings().setMappings({energy});
    auto& motion = rig.session().interface().sceneMotion;

    rig.bridge->setIntensity(0.5, true);
    rig.bridge->handleMIDIEnvelope({"knobs", MIDIInputEvent::controlChange(0, 7, 64 << 9)});
    const std::set<Uuid> armed{energy.id};
    ASSERT_EQ(rig.bridge->mappings().takeoverArmed(), armed) << "the knob met the value";

    rig.bridge->setIntensity(1.7, true);
    EXPECT_EQ(motion.get(), 1.0f);
    EXPECT_EQ(rig.bridge->mappings().takeoverArmed(), armed) << "a value from MIDI keeps the knob";
    rig.bridge->setIntensity(std::nan(""), false);
    EXPECT_EQ(motion.get(), 1.0f);
    EXPECT_EQ(rig.bridge->mappings().takeoverArmed(), armed) << "NaN changes nothing at all";
    rig.bridge->setIntensity(-0.3, false);
    EXPECT_EQ(motion.get(), 0.0f);
    EXPECT_TRUE(rig.bridge->mappings().takeoverArmed().empty()) << "the knob has to meet the new value";
}

// ---- MIDI dispatch without a MIDI system

TEST(DirectControlBridge, LabelsAreThrottledNamedAndFilteredBySource)
{
    BridgeRig rig;
    rig.bridge->setSources({{"111", "Knobs", 1}});
    auto cc = [](uint8_t value) { return MIDIInputEvent::controlChange(0, 7, uint16_t(value << 9)); };

    rig.bridge->handleMIDIEnvelope({"111", cc(127)});
    EXPECT_EQ(rig.bridge->lastInput.get(), "Knobs · CC 7 · channel 1 · value 127");
    rig.rig.clock.advance(0.05);
    rig.settle();
    rig.bridge->handleMIDIEnvelope({"111", cc(3)});
    EXPECT_EQ(rig.bridge->lastInput.get(), "Knobs · CC 7 · channel 1 · value 127") << "50 ms later";
    // Past the interval: two steps of 0.05 can sum to a hair under 0.1.
    rig.rig.clock.advance(0.051);

    const std::vector<std::pair<MIDIInputEvent, std::string>> table = {
        {MIDIInputEvent::noteOn(0, 60, 100 << 9), "Knobs · Note 60 · channel 1"},
        {MIDIInputEvent::noteOff(15, 61), "Knobs · Note off 61 · channel 16"},
        {MIDIInputEvent::pitchBend(2, 300), "Knobs · Pitch bend · channel 3"},
    };
    for (const auto& [event, label] : table) {
        rig.bridge->handleMIDIEnvelope({"111", event});
        EXPECT_EQ(rig.bridge->lastInput.get(), label);
        rig.rig.clock.advance(0.101);
        rig.settle();
    }
    // Real-time messages are never labelled.
    rig.bridge->handleMIDIEnvelope({"111", MIDIInputEvent::clock()});
    EXPECT_EQ(rig.bridge->lastInput.get(), "Knobs · Pitch bend · channel 3");

    // An unlisted source is named by its id.
    rig.bridge->handleMIDIEnvelope({"-42", MIDIInputEvent::noteOn(1, 10, 1 << 9)});
    EXPECT_EQ(rig.bridge->lastInput.get(), "-42 · Note 10 · channel 2");

    // With a preferred source, another source changes nothing, the clock included.
    rig.bridge->selectMIDISource("111");
    EXPECT_EQ(rig.bridge->lastInput.get(), std::nullopt);
    EXPECT_EQ(rig.preferences->value().midiSourceID, "111");
    const size_t pulses = rig.session().clockController().midiPulseCount();
    rig.bridge->handleMIDIEnvelope({"222", MIDIInputEvent::clock()});
    rig.bridge->handleMIDIEnvelope({"222", cc(50)});
    EXPECT_EQ(rig.session().clockController().midiPulseCount(), pulses);
    EXPECT_EQ(rig.bridge->lastInput.get(), std::nullopt);
    // The first message after the change is labelled at once.
    rig.bridge->handleMIDIEnvelope({"111", cc(50)});
    EXPECT_EQ(rig.bridge->lastInput.get(), "Knobs · CC 7 · channel 1 · value 50");
}

// The main loop may take many pulses in one turn; each is timed by when it
// arrived, so the tempo holds however late the loop runs.
TEST(DirectControlBridge, MIDIClockPulsesTakenTogetherSetTheTempoAndNeverTheLabel)
{
    BridgeRig rig;
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.midiClock = true; });
    auto& clock = rig.session().clockController();
    const double base = monotonicNow();
    rig.bridge->handleMIDIEnvelope({"111", MIDIInputEvent::start(), base});
    EXPECT_TRUE(clock.midiRunning());
    for (int pulse = 0; pulse < 96; ++pulse)
        rig.bridge->handleMIDIEnvelope({"111", MIDIInputEvent::clock(), base + 0.01 + pulse / 48.0});
    EXPECT_EQ(clock.midiPulseCount(), 96u);
    ASSERT_TRUE(clock.midiTempo().has_value());
    EXPECT_NEAR(*clock.midiTempo(), 120.0, 0.01);
    EXPECT_EQ(rig.bridge->lastInput.get(), std::nullopt);

    rig.bridge->handleMIDIEnvelope({"111", MIDIInputEvent::stop(), base + 2.1});
    EXPECT_FALSE(clock.midiRunning());
    rig.bridge->handleMIDIEnvelope({"111", MIDIInputEvent::start(), base + 2.2});
    EXPECT_TRUE(clock.midiRunning());
    EXPECT_EQ(clock.midiPulseCount(), 0u) << "start resets the clock";
}

TEST(DirectControlBridge, LearnCommitsAMappingFromTheLearnedSource)
{
    BridgeRig rig;
    auto& engine = rig.bridge->mappings();
    rig.bridge->commitLearnedMapping();
    EXPECT_TRUE(engine.mappings.get().empty()) << "nothing to commit while inactive";

    engine.setLearnState(MIDILearnState::waiting(ControlDestination::performance(PerformanceEvent::flash)));
    rig.bridge->commitLearnedMapping();
    EXPECT_TRUE(engine.mappings.get().empty()) << "nothing to commit while waiting";

    rig.bridge->handleMIDIEnvelope({"pads", MIDIInputEvent::noteOn(9, 36, 100 << 9)});
    EXPECT_EQ(rig.bridge->learnedSourceID.get(), "pads");
    rig.bridge->handleMIDIEnvelope({"other", MIDIInputEvent::noteOn(9, 37, 100 << 9)});
    EXPECT_EQ(rig.bridge->learnedSourceID.get(), "pads") << "a second message while a candidate waits";

    rig.bridge->commitLearnedMapping();
    ASSERT_EQ(engine.mappings.get().size(), 1u);
    const auto& mapping = engine.mappings.get()[0];
    EXPECT_EQ(mapping.devicePersistentID, "pads");
    EXPECT_EQ(mapping.behavior, MIDIControlBehavior::momentary);
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Inactive>(engine.learnState.get().value));
}

// ---- MIDI through JACK

// 49152 Hz with 64-frame periods: a MIDI clock pulse at 120 BPM (1/48 s) is
// exactly 16 periods, so JACK's delivery at period boundaries keeps its spacing.
struct JackBridge : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(jack.isRunning()) << jack.error(); }

    // Starts MIDI for the probe and waits until its messages get through.
    void startMIDI(BridgeRig& rig, testing::JackMidiProbe& probe)
    {
        rig.bridge->startMIDI();
        EXPECT_TRUE(rig.bridge->midiStarting.get());
        ASSERT_TRUE(rig.pumpUntil([&] {
            return !rig.bridge->midiStarting.get() && rig.bridge->midi().connectedSourceIDs().count(probeID) == 1;
        })) << rig.bridge->midiIssue.get().value_or("");
        // JACK applies a new connection some periods later, and later still on
        // a loaded machine: Continue is sent until the service hands one on. The
        // bridge takes it as a real-time message that changes no label, and
        // the tests turn the MIDI clock on only after this.
        auto seen = rig.bridge->midi().envelopes(StreamBufferPolicy::newest(8));
        ASSERT_TRUE(rig.pumpUntil(
            [&] {
                probe.send({0xFB});
                return seen.next(0.05).has_value();
            },
            10.0 * testing::kSanitizerSlowdown));
        rig.pumpFor(0.05);
    }

    testing::JackTestServer jack{49152, 64};
    const std::string probeID = MIDIService::sourceIdentifier("Probe:Knobs");
};

TEST_F(JackBridge, MIDIClockPulsesSetTheTempoAndNeverTheLabel)
{
    BridgeRig rig;
    testing::JackMidiProbe probe("Probe", "Knobs");
    startMIDI(rig, probe);
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.midiClock = true; });
    auto& clock = rig.session().clockController();

    probe.send({0xFA});
    ASSERT_TRUE(rig.pumpUntil([&] { return clock.midiRunning(); }));
    // A thread of its own keeps the pulses' spacing while the main loop runs.
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto interval = std::chrono::duration<double>(1.0 / 48.0);
        for (int pulse = 0; pulse < 96; ++pulse) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval * pulse));
            probe.send({0xF8});
        }
        sent = true;
    });
    const bool allSent = rig.pumpUntil([&] { return sent.load(); }, 30.0);
    sender.join();
    ASSERT_TRUE(allSent);
    // The probe's sender can lose a message when a loaded machine holds it back
    // past JACK's buffer: Stop is sent until it is seen, and once it is, every
    // pulse that got through was handled.
    ASSERT_TRUE(rig.pumpUntil([&] {
        if (clock.midiRunning()) probe.send({0xFC});
        return !clock.midiRunning();
    }));
    EXPECT_GE(clock.midiPulseCount(), 48u);
    ASSERT_TRUE(clock.midiTempo().has_value());
    // The sender's sleeps and JACK's process thread share the machine with the
    // rest of the suite: a pulse held back a period moves the median a little.
    // A wrong reading of the pulses (a tempo from arrival in the main loop, a
    // pulse counted twice) is off by far more than one beat per minute.
    EXPECT_NEAR(*clock.midiTempo(), 120.0, 1.0);
    EXPECT_EQ(rig.bridge->lastInput.get(), std::nullopt);

    ASSERT_TRUE(rig.pumpUntil([&] {
        if (!clock.midiRunning()) probe.send({0xFA});
        return clock.midiRunning();
    }));
    EXPECT_EQ(clock.midiPulseCount(), 0u) << "start resets the clock";
}

TEST_F(JackBridge, ASoftTakeoverMappingPicksTheEnergyUpOnlyWhereItMeetsIt)
{
    BridgeRig rig;
    testing::JackMidiProbe probe("Probe", "Knobs");
    MIDIControlMapping energy;
    energy.id = Uuid::random();
    energy.message = {MIDIMessageKind::controlChange, 0, 7};
    energy.destination = ControlDestination::intensity();
    energy.behavior = MIDIControlBehavior::absolute;
    rig.bridge->mappings().setMappings({energy});
    rig.bridge->setIntensity(0.8, false);
    startMIDI(rig, probe);

    auto& motion = rig.session().interface().sceneMotion;
    const std::vector<std::pair<uint8_t, float>> steps = {{38, 0.8f}, {89, 0.8f}, {99, 0.7795f}, {13, 0.1024f}};
    for (const auto& [value, expected] : steps) {
        const auto before = rig.bridge->lastInput.get();
        probe.send({0xB0, 7, value});
        double lastSent = monotonicNow();
        // Each message is labelled: the main loop's clock stands still, so
        // move it past the label interval first.
        rig.rig.clock.advance(0.101);
        // A loaded machine can hold JACK's delivery back or drop a message:
        // the same value is sent again until one arrives, as a player would
        // nudge the knob. A repeated value leaves the pick-up where it was.
        ASSERT_TRUE(rig.pumpUntil(
            [&] {
                if (rig.bridge->lastInput.get() != before) return true;
                if (monotonicNow() - lastSent > 0.25) {
                    probe.send({0xB0, 7, value});
                    lastSent = monotonicNow();
                }
                return false;
            },
            10.0 * testing::kSanitizerSlowdown))
            << int(value);
        EXPECT_NEAR(motion.get(), expected, 1e-4) << int(value);
    }
}

TEST_F(JackBridge, TwoControlChangesCloseTogetherChangeTheLabelAtMostOnce)
{
    BridgeRig rig;
    testing::JackMidiProbe probe("Probe", "Knobs");
    startMIDI(rig, probe);
    int labelChanges = 0;
    auto watch = rig.bridge->lastInput.observe([&](const auto&) { ++labelChanges; });
    // On a loaded machine JACK can hold the first message back, or the port may
    // not be connected yet: it is sent again until one arrives. Repeats of it
    // at the same moment of the bridge's clock never change the label again.
    double lastSent = -1.0;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            if (labelChanges > 0) return true;
            if (monotonicNow() - lastSent > 0.25) {
                probe.send({0xB0, 1, 10});
                lastSent = monotonicNow();
            }
            return false;
        },
        10.0 * testing::kSanitizerSlowdown));
    rig.pumpFor(0.1);
    EXPECT_EQ(labelChanges, 1);
    EXPECT_EQ(rig.bridge->lastInput.get(), "Probe:Knobs · CC 1 · channel 1 · value 10");
    rig.rig.clock.advance(0.05);
    probe.send({0xB0, 1, 20});
    rig.pumpFor(0.3);
    EXPECT_EQ(labelChanges, 1);

    // Learn through JACK keeps the source on the mapping and in the profile.
    rig.bridge->mappings().setLearnState(MIDILearnState::waiting(ControlDestination::intensity()));
    // A loaded machine can hold JACK's delivery back for seconds: the same
    // control is sent again until one arrives, as a player would move it again.
    lastSent = -1.0;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            if (rig.bridge->learnedSourceID.get().has_value()) return true;
            if (monotonicNow() - lastSent > 0.25) {
                probe.send({0xB0, 2, 64});
                lastSent = monotonicNow();
            }
            return false;
        },
        10.0 * testing::kSanitizerSlowdown));
    EXPECT_EQ(rig.bridge->learnedSourceID.get(), probeID);
    rig.bridge->commitLearnedMapping();
    ASSERT_EQ(rig.bridge->mappings().mappings.get().size(), 1u);
    EXPECT_EQ(rig.bridge->mappings().mappings.get()[0].devicePersistentID, probeID);
    EXPECT_EQ(rig.bridge->mappings().mappings.get()[0].behavior, MIDIControlBehavior::absolute);

    rig.bridge->stopMIDI();
    EXPECT_EQ(rig.bridge->lastInput.get(), std::nullopt);
    EXPECT_EQ(rig.bridge->learnedSourceID.get(), std::nullopt);
    EXPECT_FALSE(rig.bridge->midi().isRunning());
}

TEST(DirectControlBridge, AMIDIStartWithoutAMIDISystemIsReported)
{
    testing::ScopedEnv noServer("JACK_DEFAULT_SERVER", "velorama-no-such-server");
    BridgeRig rig;
    rig.bridge->startMIDI();
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.bridge->midiStarting.get(); }));
    ASSERT_TRUE(rig.bridge->midiIssue.get().has_value());
    EXPECT_EQ(rig.bridge->midiIssue.get()->rfind("MIDI input is unavailable: ", 0), 0u);
}

} // namespace
} // namespace velorama
