// The music pane's play button over a real stream: the whole workspace window,
// the workspace's radio controller playing an MP3 served over HTTPS by the
// streaming test server into a private sound server.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectMusicSignalView.h"
#include "app/workspace/DirectMusicView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "radio/RadioAudioSource.h"
#include "services/DirectRadioController.h"
#include "support/HttpsTestServer.h"
#include "support/PulseTestServer.h"
#include "support/RadioFixtures.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velorama::testing {
namespace {

TEST(MusicPanePlayback, ThePlayButtonPlaysTheStationLive)
{
    PulseTestServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error();
    static const RadioFixture tone{"pane-tone", 44100, 2, "-c:a libmp3lame -b:a 128k -f mp3", 30, 660};
    const auto& bytes = radioFixtureBytes(tone);
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        HttpsTestServer::Response r;
        r.streamed = true;
        r.headers = {"Content-Type: audio/mpeg"};
        for (size_t at = 0; at < bytes.size(); at += 8000)
            r.pieces.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 8000)));
        r.pieceIntervalSeconds = 0.1;
        r.stallAfterPieces = true;
        return r;
    });

    ImGuiTestWindow window{960, 680};
    window.wrapsInWindow = false;
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    DirectPreferences preferences;
    preferences.updateValue([](DirectPreferenceDocument& d) { d.sourceID = "direct-radio"; });
    RadioHTTPStreamSettings streams;
    streams.caFile = server.caFile().string();
    MainExecutor& executor = rig.rig.executor;
    DirectWorkspaceServices services;
    services.radioSourceMaker = [&](const RadioStation& station, const std::shared_ptr<AudioPCMIngress>& ingress,
                                    const RadioPlaybackOptions& options, DirectRadioController::UpdateReceiver update) {
        return RadioAudioSource::make(executor, station, options, ingress, streams, std::move(update));
    };
    // Running, as in the application, so the analysis reaches the session.
    rig.rig.startAndPerform();
    auto workspace = std::make_unique<DirectWorkspace>(*rig.coordinator, preferences, services);
    auto& radio = workspace->radio();
    radio.selectStation(RadioStation::customStation(server.url("/tone.mp3")));

    auto view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, *workspace,
                                                          ui::DirectWorkspaceViewServices{.clock = &rig.rig.clock});
    const std::function<void()> widgets = [&] { view->draw(); };
    workspace->setPanel(DirectWorkspace::Panel::music);
    window.frame(widgets);
    rig.rig.clock.advance(0.5);
    window.frame(widgets);
    ASSERT_NE(view->musicView(), nullptr);
    EXPECT_EQ(view->musicView()->model().statusLabel(), "Stopped");
    const auto play = probe.rect("direct.radioPlayback");
    ASSERT_TRUE(play);
    window.click(play->center(), widgets);
    EXPECT_TRUE(view->musicView()->model().isActive());

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (radio.state.get() != DirectRadioController::State::playing &&
           radio.state.get() != DirectRadioController::State::failed && std::chrono::steady_clock::now() < end) {
        // The session's clock is a manual one: it follows real time here.
        rig.rig.clock.advance(0.005);
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(radio.state.get(), DirectRadioController::State::playing) << radio.playbackIssue.get().value_or("");
    window.frame(widgets);
    EXPECT_EQ(view->musicView()->model().statusLabel(), "Playing live");
    EXPECT_EQ(view->musicView()->model().stationTitle(), "127.0.0.1");

    // The tone reaches the analysis: the signal card hears it.
    const ui::DirectMusicSignalView signal(*workspace);
    const auto heardEnd = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (signal.reading().statusText != "Music detected" && std::chrono::steady_clock::now() < heardEnd) {
        rig.rig.clock.advance(0.005);
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(signal.reading().statusText, "Music detected") << rig.rig.session->interface().audioLevel.get();
    window.frame(widgets);

    // The same button stops it, in a task of its own.
    window.click(probe.rect("direct.radioPlayback")->center(), widgets);
    const auto stopEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (view->musicView()->model().isActive() && std::chrono::steady_clock::now() < stopEnd) {
        rig.rig.clock.advance(0.005);
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(view->musicView()->model().statusLabel(), "Stopped");
    view.reset();
    workspace.reset();
    // The radio's worker hands its stop back through this main loop: it is kept
    // running until the source has stopped, as the application's is.
    auto& sources = rig.rig.session->audioSourceManager();
    const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sources.sourceState().is(AudioSourceState::Case::stopped) &&
           std::chrono::steady_clock::now() < settleEnd) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sources.sourceState().is(AudioSourceState::Case::stopped)) << describe(sources.sourceState());
    rig.settle();
}

} // namespace
} // namespace velorama::testing
