/*
 * Drives AudioSourceManager with fake sources whose starts and stops the test completes by hand,
 * so that selections, stops, suspends and resumes can overlap in a chosen order. The table of
 * scenarios shares one body, which runs the steps, pumps the executor and compares the outcome of
 * each call and the final state. The fixture tests after it look at single rules such as
 * restoring, the radio factory, analyser resets and shutdown. The rule behind most of them is that
 * a late completion of an older operation must not change what a newer one has set.
 */
#include "audio/AudioSourceManagerTestSupport.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using testing::CallRecord;
using testing::ManagerHarness;
using testing::Outcome;

const AudioSourceDescriptor& systemAudio() { return AudioSourceDescriptor::systemAudio(); }
const AudioSourceDescriptor& microphone() { return AudioSourceDescriptor::defaultMicrophone(); }

// One scenario: what the test does, then what the manager must show.
struct Scenario {
    const char* name;
    // When false, stopping a fake leaves its pending start open, so the scenario can still release
    // it after another operation has taken over.
    bool stopCancelsStart;
    // Returns the records in the order the calls were made, not the order they finished, as
    // outcomes is matched by index.
    std::function<std::vector<std::shared_ptr<CallRecord>>(ManagerHarness&)> act;
    std::vector<Outcome> outcomes;             // of the recorded calls, in order
    std::optional<std::string> selected;
    AudioSourceState::Case state;
    // The id kept in the defaults. It is written once a source runs, so cancelled and failed
    // selections leave it empty, and a later stop does not clear it.
    std::optional<std::string> storedLast;
    // When true, selected must hold a value, because the check dereferences it.
    bool activeIsLatestOfSelected;
};

// GoogleTest finds this overload through the argument's namespace and prints the name of the
// scenario instead of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class SelectionScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(SelectionScenarios, OnlyTheNewestOperationWritesTheOutcome)
{
    const Scenario& s = GetParam();
    ManualClock clock;
    ManagerHarness h(clock);
    h.stopCancelsStart = s.stopCancelsStart;
    h.make();
    auto calls = s.act(h);
    // Runs whatever is still queued, so that a late completion has had its chance to change the
    // state before the checks.
    h.executor.pump();

    // This has to be an ASSERT: the loop below indexes outcomes by the number of calls.
    ASSERT_EQ(calls.size(), s.outcomes.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]->outcome, s.outcomes[i]) << "call " << i << " ended " << testing::name(calls[i]->outcome);
    }
    auto& m = *h.manager;
    EXPECT_EQ(m.selectedSourceID(), s.selected);
    EXPECT_EQ(m.sourceState().kind(), s.state) << describe(m.sourceState());
    EXPECT_EQ(h.storedLastSource(), s.storedLast);
    EXPECT_EQ(m.pendingSource(), nullptr);
    if (s.activeIsLatestOfSelected) {
        // Comparing with the newest source of that id also catches a resume that left the earlier
        // instance active.
        EXPECT_EQ(m.activeSource(), h.latest(*s.selected));
    } else {
        EXPECT_EQ(m.activeSource(), nullptr);
    }
    // Every source made and not active has been stopped, and nothing stopped is
    // still starting.
    for (const auto& source : h.made) {
        // A source whose start failed has released what it held by itself.
        if (source == m.activeSource() || source->state().is(AudioSourceState::Case::failed)) continue;
        EXPECT_GE(source->stopCount, 1) << source->descriptor().id << " was never stopped";
    }
}

const Scenario kScenarios[] = {
    {"selectThenRelease", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         // Selecting only begins the start: until the fake is released the source is pending and
         // the state is preparing.
         EXPECT_EQ(h.manager->sourceState(), AudioSourceState::preparing());
         EXPECT_EQ(h.manager->pendingSource(), h.latest("system-audio"));
         h.latest("system-audio")->release();
         return std::vector{a};
     },
     {Outcome::succeeded}, "system-audio", AudioSourceState::Case::running, "system-audio", true},
    {"selectAThenBBeforeAStarts", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         auto b = h.select(microphone());
         // A is never released. Its call still has to end, as cancelled, because B took its place.
         h.latest("default-microphone")->release();
         return std::vector{a, b};
     },
     {Outcome::cancelled, Outcome::succeeded}, "default-microphone", AudioSourceState::Case::running,
     "default-microphone", true},
    {"aStartsLateAfterBTookOver", false,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         auto b = h.select(microphone());
         h.latest("default-microphone")->release();
         h.latest("system-audio")->release();  // too late: stopped again, nothing shown
         return std::vector{a, b};
     },
     {Outcome::cancelled, Outcome::succeeded}, "default-microphone", AudioSourceState::Case::running,
     "default-microphone", true},
    {"stopDuringASelection", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         // The stop itself succeeds while the selection it interrupts is reported as cancelled,
         // not failed.
         auto stop = h.track([&](auto done) { h.manager->stop(done); });
         return std::vector{a, stop};
     },
     {Outcome::cancelled, Outcome::succeeded}, std::nullopt, AudioSourceState::Case::stopped, std::nullopt, false},
    {"stopAfterARunningSelection", true,
     [](ManagerHarness& h) {
         auto a = h.select(testing::usbInterface());
         h.latest("pulse-source:usb")->release();
         // Stopping clears the selection but leaves the stored id, so a later prepare can still
         // restore the interface.
         auto stop = h.track([&](auto done) { h.manager->stop(done); });
         return std::vector{a, stop};
     },
     {Outcome::succeeded, Outcome::succeeded}, std::nullopt, AudioSourceState::Case::stopped, "pulse-source:usb",
     false},
    {"startFailsWithTheSourcesOwnState", true,
     [](ManagerHarness& h) {
         auto a = h.select(microphone());
         // The failed state stays visible afterwards, although nothing is selected or stored.
         h.latest("default-microphone")->fail(AudioSourceFailure::permissionDenied());
         return std::vector{a};
     },
     {Outcome::failed}, std::nullopt, AudioSourceState::Case::failed, std::nullopt, false},
    {"radioWithoutAStationFailsAndSaysWhy", true,
     [](ManagerHarness& h) { return std::vector{h.select(testing::radioDescriptor())}; },
     {Outcome::failed}, std::nullopt, AudioSourceState::Case::failed, std::nullopt, false},
    {"suspendDuringASelection", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         // Nothing was running yet, so the suspend has no selection to keep, unlike in the next
         // scenario.
         auto suspend = h.track([&](auto done) { h.manager->suspend(done); });
         return std::vector{a, suspend};
     },
     {Outcome::cancelled, Outcome::succeeded}, std::nullopt, AudioSourceState::Case::stopped, std::nullopt, false},
    {"suspendKeepsTheSelectionAndResumeStartsItAgain", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         h.latest("system-audio")->release();
         // Held separately because latest returns the replacement once the resume has made one.
         auto first = h.latest("system-audio");
         auto suspend = h.track([&](auto done) { h.manager->suspend(done); });
         EXPECT_EQ(h.manager->selectedSourceID(), "system-audio");
         EXPECT_EQ(h.manager->activeSource(), nullptr);
         EXPECT_EQ(h.manager->sourceState(), AudioSourceState::stopped());
         EXPECT_EQ(h.manager->suspendedSourceID(), "system-audio");
         EXPECT_EQ(first->stopCount, 1);
         auto resume = h.track([&](auto done) { h.manager->resume(done); });
         // Resuming builds a second source instead of starting the stopped one again.
         EXPECT_EQ(h.madeCount("system-audio"), 2);
         h.latest("system-audio")->release();
         EXPECT_EQ(h.manager->suspendedSourceID(), std::nullopt);
         return std::vector{a, suspend, resume};
     },
     {Outcome::succeeded, Outcome::succeeded, Outcome::succeeded}, "system-audio", AudioSourceState::Case::running,
     "system-audio", true},
    {"aStopThatCompletesAfterTheResumeLeavesTheResumedSourceAlone", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         h.latest("system-audio")->release();
         auto first = h.latest("system-audio");
         // Must be set before the suspend: it keeps the stop open until releaseStop, so the resume
         // arrives while the old source is still stopping.
         first->holdsStop = true;
         auto suspend = h.track([&](auto done) { h.manager->suspend(done); });
         auto resume = h.track([&](auto done) { h.manager->resume(done); });
         // The resumed source waits for the old one to let go of the ingress.
         EXPECT_EQ(h.madeCount("system-audio"), 1);
         first->releaseStop();
         // The new source appears as soon as the stop completes, before the executor is pumped.
         EXPECT_EQ(h.madeCount("system-audio"), 2);
         h.latest("system-audio")->release();
         return std::vector{a, suspend, resume};
     },
     {Outcome::succeeded, Outcome::succeeded, Outcome::succeeded}, "system-audio", AudioSourceState::Case::running,
     "system-audio", true},
    {"aResumeSupersededByANewerSelectionShowsNoError", true,
     [](ManagerHarness& h) {
         auto a = h.select(systemAudio());
         h.latest("system-audio")->release();
         auto suspend = h.track([&](auto done) { h.manager->suspend(done); });
         auto resume = h.track([&](auto done) { h.manager->resume(done); });
         // Replaces the resumed source before it has started. The resume call still counts as
         // succeeded, whereas a selection overtaken in this way ends as cancelled.
         auto b = h.select(microphone());
         h.latest("default-microphone")->release();
         EXPECT_EQ(h.manager->restorationError(), std::nullopt);
         return std::vector{a, suspend, resume, b};
     },
     {Outcome::succeeded, Outcome::succeeded, Outcome::succeeded, Outcome::succeeded}, "default-microphone",
     AudioSourceState::Case::running, "default-microphone", true},
};

// The scenario names become parts of test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, SelectionScenarios, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

class AudioSourceManagerSelection : public ::testing::Test {
protected:
    // The clock comes before the harness, which is built from it and is destroyed first.
    ManualClock clock;
    ManagerHarness h{clock};
};

TEST_F(AudioSourceManagerSelection, RadioWithoutAFactoryNamesTheMissingStation)
{
    auto& m = h.make();
    auto call = h.select(testing::radioDescriptor());
    // The reason must reach both the caller and the source state, with the same text.
    EXPECT_EQ(call->message, "Choose a radio station first.");
    EXPECT_EQ(m.sourceState(),
              AudioSourceState::failed(AudioSourceFailure::unavailable("Choose a radio station first.")));
}

TEST_F(AudioSourceManagerSelection, TheRadioFactoryIsAskedFirstAndItsSourceAppearsInTheList)
{
    auto& m = h.make();
    m.setAdditionalSources({testing::radioDescriptor()});
    std::shared_ptr<testing::FakeSource> radio;
    m.setSourceFactory([&](const AudioSourceDescriptor& d, const std::shared_ptr<AudioPCMIngress>& ingress)
        -> std::shared_ptr<AudioSource> {
        EXPECT_EQ(ingress, m.ingress());
        // Returning null hands the descriptor on to the built-in sources, which the last lines of
        // this test rely on.
        if (d.id != "direct-radio") return nullptr;
        radio = std::make_shared<testing::FakeSource>(d, true);
        return radio;
    });
    // The additional descriptor shows up in the list after a refresh, placed behind the two fixed
    // sources and the input device.
    m.refreshSources();
    ASSERT_EQ(m.sources().size(), 4u);
    EXPECT_EQ(m.sources()[0], AudioSourceDescriptor::systemAudio());
    EXPECT_EQ(m.sources()[1], AudioSourceDescriptor::defaultMicrophone());
    EXPECT_EQ(m.sources()[2], testing::usbInterface());
    EXPECT_EQ(m.sources()[3], testing::radioDescriptor());

    auto call = h.select(testing::radioDescriptor());
    ASSERT_TRUE(radio);
    radio->release({48000.0, 2, false});
    EXPECT_EQ(call->outcome, Outcome::succeeded);
    EXPECT_EQ(m.selectedSourceID(), "direct-radio");
    EXPECT_EQ(m.selectedSourceDisplayName(), "Radio");
    // A capture descriptor still gets the built-in source.
    h.select(systemAudio());
    EXPECT_EQ(h.madeCount("system-audio"), 1);
    // The radio is stopped even though the system audio source has not been released yet: the old
    // source goes first.
    EXPECT_EQ(radio->stopCount, 1);
}

TEST_F(AudioSourceManagerSelection, ARunningSourceReconfiguresAndResetsTheAnalyser)
{
    auto& m = h.make();
    const auto before = m.analyzer().runtimeConfiguration().resetSequence;
    h.select(microphone());
    h.latest("default-microphone")->release({44100.0, 1, true});
    auto config = m.analyzer().runtimeConfiguration();
    EXPECT_EQ(config.sampleRate, 44100.0);
    EXPECT_EQ(config.inputProfile, AudioInputAnalysisProfile::microphone);
    EXPECT_GE(config.resetSequence, before + 2);  // the reset at step 5 and the one with the format

    // The USB interface is an input device too, yet it is analysed with the direct profile; the
    // microphone profile above came with the default microphone.
    h.select(testing::usbInterface());
    h.latest("pulse-source:usb")->release({96000.0, 2, true});
    EXPECT_EQ(m.analyzer().runtimeConfiguration().inputProfile, AudioInputAnalysisProfile::direct);
    EXPECT_EQ(m.analyzer().runtimeConfiguration().sampleRate, 96000.0);
}

TEST_F(AudioSourceManagerSelection, PrepareRestoresTheLastSourceOrSaysItIsMissing)
{
    // Restored.
    h.defaults.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, "pulse-source:usb");
    auto& m = h.make();
    auto prepare = h.track([&](auto done) { m.prepare(done); });
    // The analyser already runs while the restored source is still waiting to start.
    EXPECT_TRUE(m.analyzer().isRunning());
    h.latest("pulse-source:usb")->release();
    EXPECT_EQ(prepare->outcome, Outcome::succeeded);
    EXPECT_EQ(m.selectedSourceID(), "pulse-source:usb");
    EXPECT_EQ(m.restorationError(), std::nullopt);
    EXPECT_EQ(m.calibrationInstruction(),
              "Set your interface or mixer to its normal level. Avoid clipping on its hardware meter.");

    // A restore that fails names the source.
    h.manager.reset();
    // The defaults outlive the manager, so the new one finds the interface stored by the previous
    // run and tries it again.
    auto& again = h.make();
    h.track([&](auto done) { again.prepare(done); });
    h.latest("pulse-source:usb")->fail(AudioSourceFailure::startFailed("Device busy."));
    EXPECT_EQ(again.restorationError(), "Couldn’t reconnect USB Interface: Device busy.");

    // A source that is no longer there.
    h.manager.reset();
    h.defaults.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, "pulse-source:gone");
    auto& missing = h.make();
    // No listed source has the stored id, so nothing is started, and the same text appears as
    // state and as restoration error.
    h.track([&](auto done) { missing.prepare(done); });
    const std::string text = "The last audio source is not currently available.";
    EXPECT_EQ(missing.sourceState(), AudioSourceState::unavailable(text));
    EXPECT_EQ(missing.restorationError(), text);
    EXPECT_EQ(missing.selectedSourceDisplayName(), "No audio source");

    // The radio restores on its own.
    h.manager.reset();
    auto& radioManaged = h.make();
    // The stored id still names the missing source. With restoring turned off it is not looked up:
    // the old error is cleared, the state is stopped, and the list is filled all the same.
    radioManaged.setRestoresSourceOnPrepare(false);
    radioManaged.setRestorationError("old");
    h.track([&](auto done) { radioManaged.prepare(done); });
    EXPECT_EQ(radioManaged.restorationError(), std::nullopt);
    EXPECT_EQ(radioManaged.sourceState(), AudioSourceState::stopped());
    EXPECT_EQ(radioManaged.sources().size(), 3u);
}

TEST_F(AudioSourceManagerSelection, AResumeThatFailsSaysSoAndStillRestartsDelivery)
{
    auto& m = h.make();
    h.select(systemAudio());
    h.latest("system-audio")->release();
    int delivered = 0;
    // Delivery is started before the suspend, so the resume has something to bring back.
    m.delivery().start([&](const AudioFeaturesSnapshot&) { ++delivered; });
    h.track([&](auto done) { m.suspend(done); });
    EXPECT_FALSE(m.delivery().isDelivering());
    EXPECT_FALSE(m.analyzer().isRunning());

    h.track([&](auto done) { m.resume(done); });
    h.latest("system-audio")->fail(AudioSourceFailure::startFailed("Connection refused."));
    EXPECT_EQ(m.restorationError(), "Couldn’t resume System Audio: Connection refused.");
    // A failed resume uses up the suspended id as well.
    EXPECT_EQ(m.suspendedSourceID(), std::nullopt);
    EXPECT_TRUE(m.delivery().isDelivering());
    // Counting starts afresh here, so the single snapshot must come from delivery after the
    // resume.
    delivered = 0;
    h.executor.pump();
    EXPECT_EQ(delivered, 1);
}

// A suspend's stop that completes late, after a resume that found its device gone,
// must not stop the analyser the resume started nor show the show as stopped.
TEST_F(AudioSourceManagerSelection, ALateStopOfASuspendedSourceLeavesTheResumedAnalyserRunning)
{
    auto& m = h.make();
    h.select(testing::usbInterface());
    h.latest("pulse-source:usb")->release();
    auto usb = h.latest("pulse-source:usb");
    usb->holdsStop = true;

    auto suspended = h.track([&](auto done) { m.suspend(done); });
    // The suspend cannot finish while the fake holds its stop.
    EXPECT_EQ(suspended->outcome, Outcome::pending);
    h.inputDevices.clear();   // unplugged while suspended
    auto resumed = h.track([&](auto done) { m.resume(done); });
    // Finding the device gone is not an error of the call: the resume succeeds without a source,
    // and the analyser runs.
    EXPECT_EQ(resumed->outcome, Outcome::succeeded);
    ASSERT_TRUE(m.analyzer().isRunning());
    // A state of its own, so the check at the end can tell if the late stop wrote stopped over it.
    m.setSourceState(AudioSourceState::unavailable("gone"));

    usb->releaseStop();
    h.executor.pump();
    EXPECT_EQ(suspended->outcome, Outcome::succeeded);
    EXPECT_TRUE(m.analyzer().isRunning());
    EXPECT_EQ(m.sourceState(), AudioSourceState::unavailable("gone"));
}

TEST_F(AudioSourceManagerSelection, ASourceThatStartsAfterTheManagerIsGoneIsStoppedAndTheCallCancelled)
{
    // Lets the pending start outlive the manager, so that it can be released after the reset
    // below.
    h.stopCancelsStart = false;
    auto& m = h.make();
    m.delivery().start([](const AudioFeaturesSnapshot&) {});
    auto call = h.select(AudioSourceDescriptor::systemAudio());
    auto source = h.latest("system-audio");
    h.manager.reset();
    // The start completes with no manager left to take the source, so the completion itself must
    // stop it and end the call as cancelled.
    source->release();
    h.executor.pump();
    EXPECT_EQ(call->outcome, Outcome::cancelled);
    EXPECT_EQ(source->stopCount, 1);
}

TEST_F(AudioSourceManagerSelection, EqualWritesNotifyNobody)
{
    auto& m = h.make();
    int stateChanges = 0, listChanges = 0;
    auto s1 = m.observeSourceState([&](const AudioSourceState&) { ++stateChanges; });
    auto s2 = m.observeSources([&](const auto&) { ++listChanges; });
    // Stopped is already the state, so this write must not notify.
    m.setSourceState(AudioSourceState::stopped());
    m.refreshSources();
    m.refreshSources();
    EXPECT_EQ(stateChanges, 0);
    // The first refresh changes the list; the second finds the same sources and stays quiet.
    EXPECT_EQ(listChanges, 1);
}

TEST_F(AudioSourceManagerSelection, ShutDownStopsEverythingAndForgetsTheHandler)
{
    auto& m = h.make();
    h.track([&](auto done) { m.prepare(done); });
    h.select(systemAudio());
    h.latest("system-audio")->release();
    m.delivery().start([](const AudioFeaturesSnapshot&) {});
    auto shutDown = h.track([&](auto done) { m.shutDown(done); });
    EXPECT_EQ(shutDown->outcome, Outcome::succeeded);
    EXPECT_EQ(m.sourceState(), AudioSourceState::stopped());
    EXPECT_FALSE(m.delivery().isDelivering());
    // This goes beyond a suspend, after which a resume can restart delivery: here the handler
    // itself is dropped.
    EXPECT_FALSE(m.delivery().hasHandler());
    EXPECT_FALSE(m.analyzer().isRunning());
    EXPECT_EQ(h.latest("system-audio")->stopCount, 1);
}

} // namespace
} // namespace velorama
