// The music pane's rules over the real audio source manager (fake capture
// sources, devices listed by hand), the real radio controller with a station
// directory served over HTTPS, and a preferences file that counts its writes.

#include "app/workspace/DirectMusicViewModel.h"

#include "audio/AudioSourceManagerTestSupport.h"
#include "platform/FoldedText.h"
#include "preferences/DirectPreferences.h"
#include "radio/RadioCatalog.h"
#include "services/DirectRadioController.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velorama::testing {
namespace {

using ui::DirectMusicContext;
using ui::DirectMusicViewModel;
using Choice = DirectMusicViewModel::Choice;

// Starts and never finishes, as a stream still connecting.
class HeldRadio final : public RadioPlaybackSource {
public:
    const AudioSourceDescriptor& descriptor() const override { return AudioSourceDescriptor::directRadio(); }
    AudioSourceState state() const override { return state_; }
    void start(StartCompletion completion) override
    {
        state_ = AudioSourceState::preparing();
        pending_ = std::move(completion);
    }
    void stop(StopCompletion completion) override
    {
        if (auto start = std::exchange(pending_, nullptr)) start(std::make_exception_ptr(TaskCancelledError()));
        state_ = AudioSourceState::stopped();
        completion();
    }
    void applyOptions(const RadioPlaybackOptions&, OptionsCompletion completion) override { completion(nullptr); }

private:
    AudioSourceState state_;
    StartCompletion pending_;
};

RadioStation station(const std::string& name, std::optional<std::string> country = std::nullopt,
                     std::optional<std::string> code = std::nullopt)
{
    std::string host = name;
    std::replace(host.begin(), host.end(), ' ', '-');
    RadioStation s = RadioStation::customStation("https://" + std::to_string(std::hash<std::string>{}(host)) +
                                                 ".example/stream");
    s.name = name;
    s.country = std::move(country);
    s.countryCode = std::move(code);
    return s;
}

struct MusicRig {
    explicit MusicRig(std::optional<std::string> sourceID = std::string("system-audio"))
    {
        preferences->updateValue([&](DirectPreferenceDocument& d) { d.sourceID = sourceID; });
        harness.inputDevices = {};
        radio = std::make_unique<DirectRadioController>(
            manager, *preferences, catalog, harness.executor,
            [this](const RadioStation& s, const std::shared_ptr<AudioPCMIngress>&, const RadioPlaybackOptions&,
                   DirectRadioController::UpdateReceiver) {
                plays.push_back(s.id);
                return std::make_shared<HeldRadio>();
            });
        manager.refreshSources();
    }
    ~MusicRig()
    {
        model.reset();
        radio.reset();
    }

    void open()
    {
        model = std::make_unique<DirectMusicViewModel>(DirectMusicContext{
            *preferences, *radio, manager, harness.executor, owner, [this] { ++checkpoints; },
            [this](AudioSourceKind kind) { opened.push_back(kind); }});
    }

    void settle()
    {
        for (int i = 0; i < 100 && harness.executor.pump() > 0; ++i) {
        }
    }
    // Pumps, with real time for the workers, until the condition holds (at most 15 s).
    bool settleUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (settle(); !condition(); settle()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The pane's listing of the devices runs on its worker: waits for the poll due now to land.
    void pollNow(const std::function<bool()>& landed = {})
    {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settle();
        if (landed) {
            ASSERT_TRUE(settleUntil(landed));
        }
    }

    std::atomic<int> directoryRequests{0};
    HttpsTestServer server{[this](const HttpsTestServer::Request& request) {
        HttpsTestServer::Response r;
        ++directoryRequests;
        const std::string genre = request.path.find("jazz") != std::string::npos ? "Jazz" : "House";
        r.headers = {"Content-Type: application/json"};
        r.body = R"({"apiVersion":1,"stations":[{"id":")" + genre + R"(1","name":")" + genre +
                 R"( One","streamUrl":"https://127.0.0.1/s1","streamType":"progressive","codec":"MP3","bitrateKbps":128}]})";
        return r;
    }};
    TempDir cache;
    ManualClock clock;
    ManagerHarness harness{clock};
    // Its worker posts to the harness's executor: it goes first.
    RadioCatalog catalog{*Url::parse(server.url("/")), RadioCatalogSession{server.caFile().string()}, cache.path()};
    TempDir dir;
    std::unique_ptr<DirectPreferences> preferences = std::make_unique<DirectPreferences>(dir.path() / "preferences");
    AudioSourceManager& manager = harness.make();
    std::unique_ptr<DirectRadioController> radio;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::vector<std::string> plays;
    int checkpoints = 0;
    std::vector<AudioSourceKind> opened;
    std::unique_ptr<DirectMusicViewModel> model;
};

AudioSourceDescriptor builtInMicrophone()
{
    return {"pulse-source:builtin", "Built-in Microphone", AudioSourceKind::microphone, 2, std::nullopt, "builtin"};
}

// With no source stored, Input is the choice shown; clicking any selected
// choice again, or choosing the stored id, writes nothing and starts nothing.
TEST(DirectMusicPane, SelectedChoicesStayAsTheyAre)
{
    for (const auto& [stored, choice] : std::vector<std::pair<std::optional<std::string>, Choice>>{
             {std::nullopt, Choice::input}, {"direct-radio", Choice::radio}, {"system-audio", Choice::apps},
             {"default-microphone", Choice::input}}) {
        MusicRig rig(stored);
        rig.open();
        rig.settle();
        EXPECT_EQ(rig.model->selectedChoice(), choice);
        const int writes = rig.preferences->writeCount();
        const size_t made = rig.harness.made.size();
        rig.model->choose(choice);
        if (stored) rig.model->chooseSource(*stored);
        rig.settle();
        EXPECT_EQ(rig.preferences->writeCount(), writes);
        EXPECT_EQ(rig.preferences->value().sourceID, stored);
        EXPECT_EQ(rig.harness.made.size(), made);
        EXPECT_EQ(rig.checkpoints, 0);
    }
    MusicRig rig(std::nullopt);
    rig.open();
    EXPECT_EQ(rig.model->pickerSelection(), "direct-radio");
    for (const auto& entry : rig.model->pickerEntries()) EXPECT_NE(entry.id, "direct-radio");
}

// Input takes the first device that is not built in, else the default input.
TEST(DirectMusicPane, InputChoosesTheFirstExternalDevice)
{
    using Devices = std::vector<AudioSourceDescriptor>;
    for (const auto& [devices, expected] : std::vector<std::pair<Devices, std::string>>{
             {{}, "default-microphone"},
             {{builtInMicrophone()}, "default-microphone"},
             {{builtInMicrophone(), usbInterface()}, usbInterface().id}}) {
        MusicRig rig;
        rig.harness.inputDevices = devices;
        rig.open();
        rig.model->choose(Choice::input);
        rig.settle();
        EXPECT_EQ(rig.preferences->value().sourceID, expected);
        EXPECT_EQ(rig.harness.madeCount(expected), 1) << expected;
    }
}

// A device that vanished before the click is stored and starts nothing; the
// picker then names it "Selected input disconnected".
TEST(DirectMusicPane, AVanishedDeviceIsStoredAndStartsNothing)
{
    MusicRig rig;
    rig.open();
    rig.model->chooseSource("pulse-source:gone");
    rig.settle();
    EXPECT_EQ(rig.preferences->value().sourceID, "pulse-source:gone");
    EXPECT_TRUE(rig.harness.made.empty());
    EXPECT_EQ(rig.checkpoints, 0);
    const auto entries = rig.model->pickerEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().title, "Selected input disconnected");
    EXPECT_EQ(entries.back().id, "pulse-source:gone");
    rig.model->reconnectInput();
    rig.model->openAudioPermissions();
    rig.settle();
    EXPECT_TRUE(rig.harness.made.empty());
    EXPECT_TRUE(rig.opened.empty());
}

// Apps to Radio loads the directory of the stored genre once; a change of
// genre loads the new one and clears the search; going back loads nothing.
TEST(DirectMusicPane, TheDirectoryLoadsOncePerKey)
{
    MusicRig rig;
    rig.open();
    rig.settle();
    EXPECT_EQ(rig.model->taskKey(), "capture");
    rig.model->choose(Choice::radio);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.radio->stations.get().empty() && !rig.radio->isLoading.get(); }));
    EXPECT_EQ(rig.directoryRequests.load(), 1);
    EXPECT_EQ(rig.model->taskKey(), "house");
    for (int i = 0; i < 5; ++i) rig.model->updateKeyedTask();
    rig.settle();
    EXPECT_EQ(rig.directoryRequests.load(), 1);
    EXPECT_EQ(rig.checkpoints, 1);

    rig.model->search = "one";
    rig.model->favoritesOnly = true;
    rig.model->chooseGenre(RadioGenre::jazz);
    EXPECT_EQ(rig.model->search, "");
    EXPECT_TRUE(rig.model->favoritesOnly);
    ASSERT_TRUE(rig.settleUntil([&] {
        return !rig.radio->stations.get().empty() && rig.radio->stations.get()[0].name == "Jazz One";
    }));
    EXPECT_EQ(rig.directoryRequests.load(), 2);

    rig.model->choose(Choice::apps);
    rig.settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.settle();
    EXPECT_EQ(rig.directoryRequests.load(), 2);
    EXPECT_EQ(rig.preferences->value().sourceID, "system-audio");
}

// The keyed task goes with the pane: one closed before it ran loads nothing.
TEST(DirectMusicPane, TasksEndWithThePane)
{
    MusicRig rig("direct-radio");
    rig.open();
    rig.model.reset();
    rig.settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.clock.advance(10);
    rig.settle();
    EXPECT_EQ(rig.directoryRequests.load(), 0);
}

// The polling lists the devices every 2 s from the first frame; an unchanged
// list notifies nobody, a new device reaches the picker.
TEST(DirectMusicPane, PollingNotifiesOnlyOnChange)
{
    MusicRig rig;
    int notified = 0;
    auto subscription = rig.manager.observeSources([&](const auto&) { ++notified; });
    rig.open();
    rig.pollNow();
    rig.clock.advance(DirectMusicViewModel::pollSeconds);
    rig.pollNow();
    EXPECT_EQ(notified, 0);
    rig.harness.inputDevices = {usbInterface()};
    rig.clock.advance(DirectMusicViewModel::pollSeconds);
    rig.pollNow([&] { return notified == 1; });
    const auto entries = rig.model->pickerEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].title, "USB Interface");
}

// Search: folded containment in the name or the country, as typed.
TEST(DirectMusicPane, SearchFindsNamesAndCountries)
{
    MusicRig rig;
    rig.open();
    rig.radio->stations.set({station("Jazz Caf\u00e9", "Brazil", "BR"), station("Night Drive", "Germany", "DE"),
                             station("Kitchen")});
    auto names = [&](const std::string& query) {
        rig.model->search = query;
        std::vector<std::string> found;
        for (const auto& s : rig.model->filteredStations()) found.push_back(s.name);
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(""), (Names{"Jazz Caf\u00e9", "Night Drive", "Kitchen"}));
    EXPECT_EQ(names("JAZZ"), Names{"Jazz Caf\u00e9"});
    EXPECT_EQ(names("cafe"), Names{"Jazz Caf\u00e9"});
    EXPECT_EQ(names("brazil"), Names{"Jazz Caf\u00e9"});
    EXPECT_EQ(names("DE"), Names{});
    EXPECT_EQ(names(" "), (Names{"Jazz Caf\u00e9", "Night Drive"}));
    // A new directory is listed at once.
    rig.radio->stations.set({station("Kitchen Jazz")});
    EXPECT_EQ(names("jazz"), Names{"Kitchen Jazz"});
}

// The empty texts show only while no load runs; the progress only while a
// load runs over an empty directory; the issue hides behind the favourites.
TEST(DirectMusicPane, EmptyTextsProgressAndIssue)
{
    MusicRig rig;
    rig.open();
    rig.model->favoritesOnly = true;
    EXPECT_EQ(rig.model->emptyText(), "No favorite stations yet. Use the star beside a station to save it.");
    rig.radio->isLoading.set(true);
    EXPECT_EQ(rig.model->emptyText(), std::nullopt);
    EXPECT_TRUE(rig.model->showsProgress());
    rig.model->favoritesOnly = false;
    EXPECT_EQ(rig.model->emptyText(), std::nullopt);
    rig.radio->stations.set({station("A")});
    EXPECT_FALSE(rig.model->showsProgress());
    rig.radio->isLoading.set(false);
    rig.radio->stations.set({});
    rig.radio->directoryIssue.set("The station directory is unavailable.");
    EXPECT_EQ(rig.model->emptyText(), "No stations match your search.");
    EXPECT_EQ(rig.model->shownDirectoryIssue(), "The station directory is unavailable.");
    rig.model->favoritesOnly = true;
    EXPECT_EQ(rig.model->shownDirectoryIssue(), std::nullopt);
    rig.radio->toggleFavorite(station("B"));
    rig.model->search = "zzz";
    EXPECT_EQ(rig.model->emptyText(), "No stations match your search.");
}

// A starred station is listed last among the favourites; starring it again removes it.
TEST(DirectMusicPane, StarringAddsLastAndRemoves)
{
    MusicRig rig;
    rig.open();
    const auto a = station("A"), b = station("B");
    rig.radio->stations.set({a, b});
    rig.model->toggleFavorite(b);
    rig.model->toggleFavorite(a);
    rig.model->favoritesOnly = true;
    ASSERT_EQ(rig.model->filteredStations().size(), 2u);
    EXPECT_EQ(rig.model->filteredStations().back().name, "A");
    EXPECT_TRUE(rig.model->isFavorite(a));
    rig.model->toggleFavorite(a);
    ASSERT_EQ(rig.model->filteredStations().size(), 1u);
    EXPECT_EQ(rig.model->filteredStations()[0].name, "B");
    EXPECT_FALSE(rig.model->isFavorite(a));
}

TEST(DirectMusicPane, StationDetails)
{
    RadioStation s = station("A", "Germany", "DE");
    s.codec = "MP3";
    s.bitrateKbps = 128;
    EXPECT_EQ(DirectMusicViewModel::stationDetails(s), "DE \u00b7 MP3 \u00b7 128 kbps");
    s.countryCode.reset();
    s.codec.clear();
    EXPECT_EQ(DirectMusicViewModel::stationDetails(s), "Germany \u00b7 128 kbps");
    EXPECT_EQ(DirectMusicViewModel::stationDetails(station("B")), "");
    RadioStation cd = station("C");
    cd.bitrateKbps = 1411.2;
    UErrorCode status = U_ZERO_ERROR;
    const std::string previous = uloc_getDefault();
    uloc_setDefault("de_DE", &status);
    const std::string german = DirectMusicViewModel::stationDetails(cd);
    uloc_setDefault(previous.c_str(), &status);
    EXPECT_EQ(german, "1.411 kbps");
}

// Refused addresses keep the text, show the message and touch nothing.
TEST(DirectMusicPane, CustomStreamsAreCheckedBeforeTheyPlay)
{
    const std::string message = "Enter a direct HTTPS MP3 or AAC stream URL. Playlists and HLS aren\u2019t supported.";
    for (const std::string text : {"http://radio.example/live", "https://user:secret@radio.example/live",
                                   "https://radio.example/live.M3U8", "https:///live", ""}) {
        MusicRig rig;
        rig.open();
        rig.model->customURL = text;
        rig.model->addCustomStream();
        rig.settle();
        EXPECT_EQ(rig.model->customIssue, message) << text;
        EXPECT_EQ(rig.model->customURL, text);
        EXPECT_TRUE(rig.preferences->value().favorites.empty());
        EXPECT_TRUE(rig.plays.empty());
    }
    MusicRig rig;
    rig.open();
    EXPECT_FALSE(rig.model->canAddCustomStream());
    rig.model->customURL = "   ";
    EXPECT_TRUE(rig.model->canAddCustomStream());
    rig.model->favoritesOnly = true;
    for (const std::string text : {"  https://radio.example/live \n", "HTTPS://other.example/a.mp3",
                                   "https://radio.example/live"}) {
        rig.model->customIssue = "left over";
        rig.model->customURL = text;
        rig.model->addCustomStream();
        rig.settle();
        EXPECT_EQ(rig.model->customURL, "");
        EXPECT_EQ(rig.model->customIssue, std::nullopt);
        ASSERT_TRUE(rig.radio->station.get());
        EXPECT_EQ(rig.model->filteredStations().back().id, rig.preferences->value().favorites.back().id);
    }
    // The same address twice plays twice and is one favourite.
    EXPECT_EQ(rig.preferences->value().favorites.size(), 2u);
    const auto& favorites = rig.preferences->value().favorites;
    EXPECT_EQ(rig.plays, (std::vector<std::string>{favorites[0].id, favorites[1].id, favorites[0].id}));
    EXPECT_EQ(favorites[0].id, "https://radio.example/live");
    EXPECT_EQ(rig.checkpoints, 0);
}

// Volume and mute write and save at every step; muting keeps the volume.
// Play when stopped, stop (in a posted task) when active.
TEST(DirectMusicPane, PlaybackArea)
{
    MusicRig rig("direct-radio");
    rig.open();
    rig.settle();
    EXPECT_EQ(rig.model->stationTitle(), "Choose a station");
    const int writes = rig.preferences->writeCount();
    for (const float v : {0.2f, 0.25f, 0.3f}) rig.model->setVolume(v);
    rig.model->setMuted(true);
    EXPECT_EQ(rig.preferences->writeCount(), writes + 4);
    EXPECT_TRUE(rig.model->muted());
    EXPECT_FLOAT_EQ(rig.model->volume(), 0.3f);
    rig.settle();

    rig.radio->stations.set({station("Deep")});
    rig.model->playStation(rig.radio->stations.get()[0]);
    EXPECT_EQ(rig.checkpoints, 1);
    EXPECT_TRUE(rig.model->isActive());
    EXPECT_TRUE(rig.model->isCurrent(station("Deep")));
    EXPECT_EQ(rig.model->stationTitle(), "Deep");
    rig.model->togglePlayback();
    EXPECT_TRUE(rig.model->isActive());   // the stop waits for the main loop
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.model->isActive(); }));
    EXPECT_EQ(rig.model->statusLabel(), "Stopped");
    EXPECT_TRUE(rig.model->isCurrent(station("Deep")));
    rig.model->togglePlayback();
    EXPECT_TRUE(rig.model->isActive());
    rig.radio->title.set("");
    EXPECT_EQ(rig.model->streamTitle(), std::nullopt);
    rig.radio->title.set("Artist \u2013 %s %n Song");
    EXPECT_EQ(rig.model->streamTitle(), "Artist \u2013 %s %n Song");
}

} // namespace
} // namespace velorama::testing
