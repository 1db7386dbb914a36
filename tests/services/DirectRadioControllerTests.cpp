/*
 * Drives DirectRadioController through starting, failover, live updates, options and the station
 * directory. Most tests use a rig whose factory hands the controller scripted sources, and whose
 * executor runs posted work only when the test pumps it. A test calls the controller, lets
 * settle() run what was posted, and then acts as the stream by calling finish() or update() on the
 * source just made. The outcome is read from the controller's observable values, the preferences
 * and the manager. The last test swaps the scripted parts for the real radio source, an HTTPS
 * server and a private sound server.
 */
#include "services/DirectRadioController.h"

#include "audio/AudioSourceManagerTestSupport.h"
#include "platform/Clock.h"
#include "radio/RadioAudioSource.h"
#include "support/HttpsTestServer.h"
#include "support/PulseTestServer.h"
#include "support/RadioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace velorama;
using namespace velorama::testing;

namespace {

using State = DirectRadioController::State;

// The id is overwritten with the short name because the failure table, starts() and the favourites
// tests tell stations apart by it. The .invalid domain is reserved and never resolves, so such a
// station cannot reach a real host.
RadioStation stationNamed(const std::string& id)
{
    RadioStation s = RadioStation::customStation("https://radio.invalid/" + id);
    s.id = id;
    s.name = id;
    return s;
}

// A radio source that plays by script: its start succeeds, fails with a
// message, or waits for the test; the test sends its updates.
class ScriptedRadio final : public RadioPlaybackSource {
public:
    // With holds set, start() stays open until the test calls finish(). A failure without a value
    // means that the start succeeds.
    ScriptedRadio(MainExecutor& executor, RadioStation station, DirectRadioController::UpdateReceiver update,
                  std::optional<std::string> failure, bool holds)
        : executor_(executor), station(std::move(station)), update(std::move(update)), failure_(std::move(failure)),
          holds_(holds)
    {
    }
    const AudioSourceDescriptor& descriptor() const override { return AudioSourceDescriptor::directRadio(); }
    AudioSourceState state() const override { return state_; }
    void start(StartCompletion completion) override
    {
        state_ = AudioSourceState::preparing();
        // A completion kept here means that a start is still unanswered; finish() and stop() both
        // take it out.
        pending_ = std::move(completion);
        // Posting instead of answering at once lets play() return first, so a test can still see
        // the connecting state before it pumps.
        if (!holds_) executor_.post([this] { finish(); });
    }
    void finish()
    {
        // Reached with nothing pending when stop() has already answered the start, for example
        // when a posted finish() runs after it. The late call must not change the state.
        if (!pending_) return;
        // The completion is taken out before it is called, so a callback that leads back into this
        // source cannot trigger it a second time.
        auto completion = std::exchange(pending_, nullptr);
        if (failure_) {
            const auto f = AudioSourceFailure::startFailed(*failure_);
            // The state is set before the completion runs, so a callback that reads state()
            // already sees the outcome.
            state_ = AudioSourceState::failed(f);
            completion(std::make_exception_ptr(AudioSourceError(f)));
        } else {
            state_ = AudioSourceState::running({44100, 2, false});
            completion(nullptr);
        }
    }
    void stop(StopCompletion completion) override
    {
        // A start still open at this point is answered with a cancellation before the stop
        // completes; otherwise its caller would wait for ever.
        if (auto start = std::exchange(pending_, nullptr)) start(std::make_exception_ptr(TaskCancelledError()));
        state_ = AudioSourceState::stopped();
        completion();
    }
    void applyOptions(const RadioPlaybackOptions& options, OptionsCompletion completion) override
    {
        applied.push_back(options);
        completion(nullptr);
    }

    MainExecutor& executor_;
    RadioStation station;
    // Public so that a test can send updates at any moment, even after the controller has replaced
    // this source.
    DirectRadioController::UpdateReceiver update;
    std::vector<RadioPlaybackOptions> applied;

private:
    std::optional<std::string> failure_;
    bool holds_;
    AudioSourceState state_;
    StartCompletion pending_;
};

// The order of the members matters. The harness refers to the clock, the manager comes from the
// harness, and the controller, declared last, refers to the manager, the preferences and the
// catalogue. They are built in that order and destroyed in reverse.
struct ControllerRig {
    ManualClock clock;
    ManagerHarness harness{clock};
    TempDir dir;
    std::unique_ptr<DirectPreferences> preferences = std::make_unique<DirectPreferences>(dir.path() / "preferences");
    // A loopback address keeps a directory request on this machine. A test that needs a directory
    // passes its own catalogue to the constructor.
    RadioCatalog catalog{*Url::parse("https://127.0.0.1:9/")};
    std::map<std::string, std::string> failures;   // station id → start error
    // Read when a source is made, so a change affects the next source and not those that already
    // exist.
    bool holdStarts = false;
    // In the order of creation, so back() is the newest. Holding them here keeps a source alive
    // after the controller has let go of it, which the tests of late updates need.
    std::vector<std::shared_ptr<ScriptedRadio>> made;
    AudioSourceManager& manager = harness.make();
    std::unique_ptr<DirectRadioController> radio;

    explicit ControllerRig(RadioCatalog* useCatalog = nullptr)
    {
        // The device list is emptied and read again before the controller exists, so the manager
        // has no input devices left over from the harness defaults.
        harness.inputDevices = {};
        manager.refreshSources();
        radio = std::make_unique<DirectRadioController>(
            manager, *preferences, useCatalog ? *useCatalog : catalog, harness.executor,
            [this](const RadioStation& station, const std::shared_ptr<AudioPCMIngress>&, const RadioPlaybackOptions&,
                   DirectRadioController::UpdateReceiver update) {
                // Looked up by station id each time a source is made, so a test can change the
                // table between two plays. A station that isn't listed starts successfully.
                std::optional<std::string> failure;
                if (auto it = failures.find(station.id); it != failures.end()) failure = it->second;
                made.push_back(
                    std::make_shared<ScriptedRadio>(harness.executor, station, std::move(update), failure, holdStarts));
                return made.back();
            });
    }
    // The controller goes first because it holds sources and refers to the manager and the
    // preferences. The scripted sources follow, while the executor they refer to still exists. A
    // test may already have reset the controller; resetting it again does nothing.
    ~ControllerRig()
    {
        radio.reset();
        made.clear();
    }
    // One task often posts the next, as a failed start does with the following station, so one
    // pump isn't enough. The loop ends when a pump reports no work; the limit of 50 rounds stops
    // it if tasks keep posting new ones.
    void settle()
    {
        for (int i = 0; i < 50 && harness.executor.pump() > 0; ++i) {
        }
    }
    // One entry for each source made, so a station that is tried twice is listed twice.
    std::vector<std::string> starts() const
    {
        std::vector<std::string> ids;
        for (const auto& s : made) ids.push_back(s->station.id);
        return ids;
    }
};

} // namespace

// Nine stations that all fail: the given one and the eight of the list. Exactly
// eight starts; the ninth becomes current untried; the state is failed with
// the last start error.
TEST(DirectRadioController, FailoverTriesAtMostEightStations)
{
    ControllerRig rig;
    std::vector<RadioStation> list;
    for (int i = 1; i <= 8; ++i) list.push_back(stationNamed("s" + std::to_string(i)));
    rig.radio->stations.set(list);
    // The table also covers s0, which isn't in the list, and s8. If s8 were tried after all, its
    // own message would replace that of s7 and the checks below would show it.
    for (int i = 0; i <= 8; ++i) rig.failures["s" + std::to_string(i)] = "Station s" + std::to_string(i) + " failed.";

    rig.radio->play(stationNamed("s0"));
    // Nothing has been pumped yet, so this is the state that play() sets by itself.
    EXPECT_EQ(rig.radio->state.get(), State::connecting);
    rig.settle();
    // s0 isn't in the list, so failover begins at its first entry: s0 plus s1 to s7 makes eight
    // starts.
    EXPECT_EQ(rig.starts(), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"}));
    // After the eighth failure the controller still moves on to the next station but doesn't start
    // it, so station and playbackIssue speak of different stations here.
    EXPECT_EQ(rig.radio->station.get()->id, "s8");
    EXPECT_EQ(rig.radio->state.get(), State::failed);
    EXPECT_EQ(rig.radio->playbackIssue.get(), "Station s7 failed.");
    EXPECT_EQ(rig.radio->statusLabel(), "Connection failed");
    EXPECT_EQ(rig.preferences->value().station->id, "s7");   // the last one tried
    EXPECT_EQ(rig.preferences->value().sourceID, "direct-radio");
}

// A start that fails at the output ends failover at once: the same output
// would fail every station.
TEST(DirectRadioController, OutputFailureDoesNotFailOver)
{
    ControllerRig rig;
    // Station b has no entry in the failure table and would start, so its absence from starts()
    // shows that failover was not attempted.
    rig.radio->stations.set({stationNamed("a"), stationNamed("b")});
    // The scripted source wraps each failure in the same startFailed kind, so the message text is
    // what sets an output failure apart from a station failure. Rewording it here or in the player
    // would change how the controller reacts.
    rig.failures["a"] = "The selected radio output isn’t connected.";
    rig.radio->play(stationNamed("a"));
    rig.settle();
    EXPECT_EQ(rig.starts(), std::vector<std::string>{"a"});
    EXPECT_EQ(rig.radio->state.get(), State::failed);
    EXPECT_EQ(rig.radio->station.get()->id, "a");
    EXPECT_EQ(rig.radio->playbackIssue.get(), "The selected radio output isn’t connected.");

    rig.failures["a"] = "Couldn’t use the selected radio output (17).";
    // Without an argument the current station is tried again, which is why a appears twice.
    rig.radio->play();
    rig.settle();
    EXPECT_EQ(rig.starts(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(rig.radio->state.get(), State::failed);
}

// Updates: running before the start returns shows buffering; after the commit
// playing; a title is shown; updates of a replaced source or an older command
// change nothing; a failure of the committed source reports to the manager,
// resets the analyser and fails over.
TEST(DirectRadioController, UpdatesFollowGenerationsAndFailOverWhenPlaying)
{
    ControllerRig rig;
    rig.radio->stations.set({stationNamed("a"), stationNamed("b")});
    // Has to be set before play(), because the factory reads it when it makes the source.
    rig.holdStarts = true;
    rig.radio->play(stationNamed("a"));
    rig.settle();
    ASSERT_EQ(rig.made.size(), 1u);
    auto first = rig.made.back();
    first->update(RadioPlaybackUpdate::running({44100, 2, false}));
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::buffering);
    // This answers the start, and the source becomes the committed one. Until then a running
    // update only counts as buffering.
    first->finish();
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::playing);
    EXPECT_EQ(rig.radio->statusLabel(), "Playing live");
    first->update(RadioPlaybackUpdate::title("Night Drive"));
    // A committed source can fall back to buffering and return to playing. The title set just
    // before survives this.
    first->update(RadioPlaybackUpdate::buffering());
    rig.settle();
    EXPECT_EQ(rig.radio->title.get(), "Night Drive");
    EXPECT_EQ(rig.radio->state.get(), State::buffering);
    first->update(RadioPlaybackUpdate::running({44100, 2, false}));
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::playing);

    // Read before the failure, so the comparison below counts only resets that follow it.
    const uint64_t resets = rig.manager.analyzer().runtimeConfiguration().resetSequence;
    first->update(RadioPlaybackUpdate::failed("The station stopped sending audio."));
    rig.settle();
    EXPECT_EQ(rig.radio->playbackIssue.get(), "The station stopped sending audio.");
    // The start of b is still held, which keeps the controller in recovering long enough to be
    // observed. The issue of station a stays visible meanwhile.
    EXPECT_EQ(rig.radio->state.get(), State::recovering);
    EXPECT_EQ(rig.radio->station.get()->id, "b");
    // At least one, since the change to the next station may reset the analyser as well. The case
    // without failover further down expects exactly one.
    EXPECT_GE(rig.manager.analyzer().runtimeConfiguration().resetSequence, resets + 1);
    ASSERT_EQ(rig.made.size(), 2u);
    auto second = rig.made.back();

    // The replaced source speaks no more.
    first->update(RadioPlaybackUpdate::title("Old"));
    first->update(RadioPlaybackUpdate::failed("Late"));
    rig.settle();
    // Failover has cleared "Night Drive", and the late "Old" from the replaced source has not
    // taken its place.
    EXPECT_EQ(rig.radio->title.get(), std::nullopt);
    EXPECT_EQ(rig.radio->state.get(), State::recovering);

    // A failed update while the source still starts changes nothing.
    second->update(RadioPlaybackUpdate::failed("During start"));
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::recovering);
    // No running update was sent for b: a successful start is enough to reach playing, and it also
    // clears the issue left by a.
    second->finish();
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::playing);
    EXPECT_EQ(rig.radio->playbackIssue.get(), std::nullopt);

    // After stop, nothing of that source counts.
    bool stopped = false;
    rig.radio->stop([&] { stopped = true; });
    rig.settle();
    EXPECT_TRUE(stopped);
    second->update(RadioPlaybackUpdate::running({44100, 2, false}));
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::stopped);
    // The radio was the manager's source, so stopping it leaves none selected. A capture source is
    // treated differently, as the next test shows.
    EXPECT_EQ(rig.manager.selectedSourceID(), std::nullopt);

    // Without automatic recovery a playing failure ends in failed, reported
    // to the manager with one analyser reset.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.automaticRecovery = false; });
    // Starts now finish on their own during settle(), so the station is playing without a call to
    // finish().
    rig.holdStarts = false;
    rig.radio->play(stationNamed("a"));
    rig.settle();
    ASSERT_EQ(rig.radio->state.get(), State::playing);
    const uint64_t before = rig.manager.analyzer().runtimeConfiguration().resetSequence;
    rig.made.back()->update(RadioPlaybackUpdate::failed("The station ended its live connection."));
    rig.settle();
    EXPECT_EQ(rig.radio->state.get(), State::failed);
    EXPECT_EQ(rig.manager.analyzer().runtimeConfiguration().resetSequence, before + 1);
    EXPECT_EQ(rig.manager.sourceState(), AudioSourceState::failed(AudioSourceFailure::startFailed(
                                             "The station ended its live connection.")));
}

// A capture source chosen through the controller keeps running through a stop
// of the radio when no radio source is held; options go to a held source.
TEST(DirectRadioController, StopLeavesCaptureSourceAndOptionsReachTheSource)
{
    ControllerRig rig;
    bool selected = false;
    rig.radio->selectAudioSource(AudioSourceDescriptor::systemAudio(), [&] { selected = true; });
    rig.settle();
    // The capture source from the harness has to be released before its selection can be expected
    // to complete.
    rig.harness.latest("system-audio")->release();
    rig.settle();
    ASSERT_TRUE(selected);
    EXPECT_EQ(rig.preferences->value().sourceID, "system-audio");
    bool stopped = false;
    // The completion is called even though there is no radio source to stop.
    rig.radio->stop([&] { stopped = true; });
    rig.settle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rig.manager.selectedSourceID(), "system-audio");
    // The selected ID alone would not reveal a stop followed by a restart; the count shows that
    // the source was left alone.
    EXPECT_EQ(rig.harness.latest("system-audio")->stopCount, 0);

    // An old issue is put in place so that its clearing can be seen.
    rig.radio->playbackIssue.set("old");
    rig.radio->applyPlaybackOptions();
    EXPECT_EQ(rig.radio->playbackIssue.get(), std::nullopt);   // no source: nothing to fail

    rig.preferences->updateValue([](DirectPreferenceDocument& d) {
        d.volume = 0.5f;
        d.muted = true;
        d.radioDelayMilliseconds = 120;
        d.radioOutputUID = "radioB";
    });
    rig.radio->play(stationNamed("a"));
    rig.settle();
    ASSERT_EQ(rig.radio->state.get(), State::playing);
    rig.radio->applyPlaybackOptions();
    rig.settle();
    // The factory already received the options when the source was made, so just the explicit
    // applyPlaybackOptions() call is recorded here.
    ASSERT_EQ(rig.made.back()->applied.size(), 1u);
    // Muting reaches the source as volume 0, although the stored volume is 0.5. The delay and the
    // output pass through unchanged.
    EXPECT_EQ(rig.made.back()->applied.front(), (RadioPlaybackOptions{0.0f, 120, "radioB"}));
}

TEST(DirectRadioController, FavouritesToggleByID)
{
    ControllerRig rig;
    // Same id but another name, so a comparison of whole stations would miss it.
    RadioStation renamed = stationNamed("a");
    renamed.name = "A, renamed";
    rig.preferences->updateValue([&](DirectPreferenceDocument& d) {
        d.favorites = {stationNamed("a"), stationNamed("b"), renamed};
    });
    // The favourites are a, b and the renamed a. One toggle removes both entries with id a, which
    // leaves only b.
    rig.radio->toggleFavorite(stationNamed("a"));
    ASSERT_EQ(rig.preferences->value().favorites.size(), 1u);
    EXPECT_EQ(rig.preferences->value().favorites[0].id, "b");
    // An id that isn't among the favourites is appended at the end.
    rig.radio->toggleFavorite(stationNamed("c"));
    EXPECT_EQ(rig.preferences->value().favorites.back().id, "c");
}

// The directory: a result for a genre no longer chosen is dropped and leaves
// isLoading on; a failure empties the list, sets the issue and keeps the
// cached flag; a play without a station when the directory fails shows its message.
TEST(DirectRadioController, DirectoryResultsFollowTheCurrentGenre)
{
    // The answer for house is slow, which gives the test time to change the genre while the
    // request is under way. Other paths, such as that of techno, fail with status 500.
    HttpsTestServer server([](const HttpsTestServer::Request& request) {
        HttpsTestServer::Response r;
        if (request.path.find("/house") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r.headers = {"Content-Type: application/json"};
            // The list holds a station, so an empty stations value later on means that the result
            // was dropped and not that there was nothing to show.
            r.body = R"({"apiVersion":1,"stations":[{"id":"h1","name":"House One","streamUrl":"https://127.0.0.1/h1",)"
                     R"("streamType":"progressive","codec":"MP3","bitrateKbps":128}]})";
            return r;
        }
        r.status = 500;
        r.body = "down";
        return r;
    });
    TempDir cache;
    // Created outside the rig so that the test can choose when it ends relative to the controller
    // and the executor.
    auto catalog = std::make_unique<RadioCatalog>(*Url::parse(server.url("/")),
                                                  RadioCatalogSession{server.caFile().string()}, cache.path());
    ControllerRig rig(catalog.get());
    // Directory results come back through the rig's executor, so waiting has to pump it. The
    // condition is evaluated once more at the end, so the return value reflects the final state
    // even when the time is up.
    auto waitFor = [&](const std::function<bool()>& done) {
        const double end = monotonicNow() + 15;
        while (!done() && monotonicNow() < end) {
            rig.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };

    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.genre = RadioGenre::house; });
    bool loaded = false;
    // The completion is called although the result is dropped, which is what lets the test wait
    // for that moment.
    rig.radio->loadStations([&] { loaded = true; });
    EXPECT_TRUE(rig.radio->isLoading.get());
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.genre = RadioGenre::techno; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    EXPECT_TRUE(rig.radio->stations.get().empty());
    EXPECT_TRUE(rig.radio->isLoading.get());

    // Set by hand so that the failing load below can be seen to leave it alone.
    rig.radio->usingCachedDirectory.set(true);
    loaded = false;
    rig.radio->loadStations([&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    EXPECT_FALSE(rig.radio->isLoading.get());
    EXPECT_TRUE(rig.radio->directoryIssue.get().has_value());
    EXPECT_TRUE(rig.radio->usingCachedDirectory.get());

    // With no station chosen and an empty list, play() has to ask the directory first. Its failure
    // becomes the playback issue, and no source is made.
    rig.radio->selectStation(std::nullopt);
    rig.radio->play();
    ASSERT_TRUE(waitFor([&] { return rig.radio->state.get() == State::failed; }));
    EXPECT_EQ(rig.radio->playbackIssue.get(), rig.radio->directoryIssue.get());
    EXPECT_TRUE(rig.made.empty());
    // The catalogue's queue posts to the rig's executor: it ends first.
    rig.radio.reset();
    catalog.reset();
}

// End to end, on a private sound server: a directory of three stations (one
// missing, one a web page, one a good MP3) plays the third, live; the
// preferences file holds that station with the radio as the source.
TEST(DirectRadioController, PlaysTheFirstWorkingStationOfTheDirectory)
{
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error();
    static const RadioFixture tone{"controller-tone", 44100, 2, "-c:a libmp3lame -b:a 128k -f mp3", 6, 880};
    const auto& bytes = radioFixtureBytes(tone);
    // The base address contains the server's port and so is filled in after the server has
    // started, while the handler reads it on the server's side. The lock covers both uses.
    std::mutex baseMutex;
    std::string base;
    HttpsTestServer server([&](const HttpsTestServer::Request& request) {
        HttpsTestServer::Response r;
        if (request.path.rfind("/v1/stations/", 0) == 0) {
            std::lock_guard lock(baseMutex);
            std::string list;
            // The order of this list is the order in which the controller tries the stations: the
            // first answers 404, the second sends HTML instead of audio, and the third plays.
            for (const std::string id : {"missing", "page", "good"})
                list += std::string(list.empty() ? "" : ",") + R"({"id":")" + id + R"(","name":")" + id +
                        R"(","streamUrl":")" + base + "/" + id + R"(.mp3","streamType":"progressive","codec":"MP3",)" +
                        R"("bitrateKbps":128})";
            r.headers = {"Content-Type: application/json"};
            r.body = R"({"apiVersion":1,"stations":[)" + list + "]}";
        } else if (request.path == "/missing.mp3") {
            r.status = 404;
            r.body = "gone";
        } else if (request.path == "/page.mp3") {
            r.headers = {"Content-Type: text/html"};
            r.body = "<html></html>";
        } else {
            // The tone is encoded at 128 kbit/s, or 16,000 bytes a second, so a piece of 8,000
            // bytes holds about half a second of sound. Sent every 0.1 s, the data arrives faster
            // than it is played.
            r.streamed = true;
            r.headers = {"Content-Type: audio/mpeg"};
            for (size_t at = 0; at < bytes.size(); at += 8000)
                r.pieces.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 8000)));
            r.pieceIntervalSeconds = 0.1;
            // The connection stays open after the last piece; closing it would look like a station
            // that has ended its broadcast.
            r.stallAfterPieces = true;
        }
        return r;
    });
    {
        std::lock_guard lock(baseMutex);
        base = server.url("");
    }
    TempDir cache;
    ManagerHarness harness(systemClock());
    AudioSourceManager& manager = harness.make();
    RadioCatalog catalog(*Url::parse(server.url("/")), RadioCatalogSession{server.caFile().string()}, cache.path());
    TempDir dir;
    DirectPreferences preferences(dir.path() / "preferences");
    // Starts from no station and another source, so the values read from the file at the end must
    // come from this playback.
    preferences.updateValue([](DirectPreferenceDocument& d) {
        d.station = std::nullopt;
        d.sourceID = "system-audio";
    });
    RadioHTTPStreamSettings streams;
    streams.caFile = server.caFile().string();
    MainExecutor& executor = harness.executor;
    DirectRadioController radio(manager, preferences, catalog, executor,
                                [&](const RadioStation& station, const std::shared_ptr<AudioPCMIngress>& ingress,
                                    const RadioPlaybackOptions& options, DirectRadioController::UpdateReceiver update) {
                                    return RadioAudioSource::make(executor, station, options, ingress, streams,
                                                                  std::move(update));
                                });
    radio.play();
    const double end = monotonicNow() + 30;
    // The loop also ends on failed, so a broken start reports its issue at once instead of waiting
    // out the 30 seconds.
    while (radio.state.get() != State::playing && radio.state.get() != State::failed && monotonicNow() < end) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(radio.state.get(), State::playing) << radio.playbackIssue.get().value_or("");
    EXPECT_EQ(radio.statusLabel(), "Playing live");
    EXPECT_EQ(radio.station.get()->id, "good");
    // A single stream shows that the two stations that failed left none behind on the sound
    // server.
    EXPECT_EQ(pulse.streamsOfApplication("sink-inputs"), 1);
    // The file is read directly below, so pending changes have to be written first.
    ASSERT_TRUE(preferences.flush());
    const auto stored = decodePreferenceDocument(readFile(preferences.fileURL()));
    EXPECT_EQ(preferences.fileURL().filename(), "Preferences-v1.json");
    ASSERT_TRUE(stored.station.has_value());
    EXPECT_EQ(stored.station->id, "good");
    EXPECT_EQ(stored.sourceID, "direct-radio");

    bool stopped = false;
    radio.stop([&] { stopped = true; });
    // The completion needs the executor to be pumped. The loop shares the earlier deadline,
    // extended by ten seconds.
    while (!stopped && monotonicNow() < end + 10) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(pulse.streamsOfApplication("sink-inputs"), 0);
}
