// The workspace object over the real session (on a manual clock, fake capture
// sources) and the real preferences file: its observed fields, the coordinator's
// lazy workspace, the titles, start and shutdown.

#include "app/coordinator/WorkspaceRig.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using Panel = DirectWorkspace::Panel;
using PerformTab = DirectWorkspace::PerformTab;

TEST(DirectWorkspace, EnumerationsKeepTheirRawValuesAndRefuseOthers)
{
    for (const auto panel : {Panel::music, Panel::look, Panel::perform, Panel::screen})
        EXPECT_EQ(DirectWorkspace::panelFromRawValue(DirectWorkspace::rawValue(panel)), panel);
    EXPECT_EQ(DirectWorkspace::rawValue(Panel::screen), "screen");
    for (const char* other : {"", "Music", "settings", "music "})
        EXPECT_EQ(DirectWorkspace::panelFromRawValue(other), std::nullopt) << other;

    std::vector<std::string> titles;
    for (const auto tab : DirectWorkspace::allPerformTabs) {
        EXPECT_EQ(DirectWorkspace::performTabFromRawValue(DirectWorkspace::rawValue(tab)), tab);
        titles.push_back(DirectWorkspace::title(tab));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Controls", "MIDI", "OSC"}));
    EXPECT_EQ(DirectWorkspace::performTabFromRawValue("MIDI"), std::nullopt);
}

TEST(DirectWorkspace, FieldsStartAsDocumentedAndNotifyOnlyOnARealChange)
{
    WorkspaceRig rig;
    auto& ws = *rig.workspace;
    EXPECT_EQ(ws.panel.get(), std::nullopt);
    EXPECT_EQ(ws.performTab.get(), PerformTab::controls);
    EXPECT_EQ(ws.settingsTab.get(), DirectWorkspace::SettingsTab::general);
    EXPECT_FALSE(ws.showsCustomization.get() || ws.showsRotation.get() || ws.isCleanPreview.get());
    EXPECT_EQ(ws.issue.get(), std::nullopt);
    EXPECT_FALSE(ws.prepared());
    EXPECT_EQ(ws.performance(), nullptr);

    int panelChanges = 0, issueChanges = 0;
    auto a = ws.panel.observe([&](const auto&) { ++panelChanges; });
    auto b = ws.issue.observe([&](const auto&) { ++issueChanges; });
    ws.setPanel(std::nullopt);
    ws.setPanel(Panel::look);
    ws.setPanel(Panel::look);
    ws.setIssue(std::nullopt);
    ws.setIssue("Disk full");
    ws.setIssue("Disk full");
    EXPECT_EQ(panelChanges, 1);
    EXPECT_EQ(issueChanges, 1);
}

TEST(DirectWorkspace, TheCoordinatorBuildsOneWorkspaceOnTheFirstReadOverTheDefaultPreferencesFile)
{
    CoordinatorRig rig;
    const auto file = DirectPreferences::defaultFolder() / DirectPreferences::fileName;
    EXPECT_FALSE(std::filesystem::exists(file));
    DirectWorkspace& first = rig.coordinator->directWorkspace();
    EXPECT_EQ(&first, &rig.coordinator->directWorkspace());
    EXPECT_EQ(first.preferences().fileURL(), file);
    EXPECT_EQ(&first.coordinator(), rig.coordinator.get());
    EXPECT_EQ(first.radioCatalog().baseURL().absoluteString(), DirectWorkspace::defaultRadioServiceURL);
}

TEST(DirectWorkspace, OnlyACredentialFreeHTTPSAddressReplacesTheStationDirectory)
{
    const std::string fallback = DirectWorkspace::defaultRadioServiceURL;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://radio.example/api/", "https://radio.example/api/"},
        {"HTTPS://radio.example", "HTTPS://radio.example"},
        {"", fallback},
        {"42", fallback},
        {"http://radio.example/", fallback},
        {"https://user:secret@radio.example/", fallback},
        {"radio.example/api", fallback},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(DirectWorkspace::radioServiceBaseURL(text), expected) << text;
}

TEST(DirectWorkspace, TitlesFollowTheActiveWorldAndThePreferredSource)
{
    DirectPreferenceDocument document;
    document.sourceID = std::nullopt;
    WorkspaceRig rig(document);
    auto& ws = *rig.workspace;
    auto& interface = rig.rig.session->interface();

    const auto& world = VisualSystemCatalog::orderedDescriptors().front();
    interface.activeVisualSystemID.set(world.id);
    EXPECT_EQ(ws.activeVisualTitle(), world.displayName);
    interface.activeVisualSystemID.set(VisualSystemID("local.velorama.visual.not-a-world"));
    EXPECT_EQ(ws.activeVisualTitle(), "Velorama");

    EXPECT_EQ(ws.musicSourceTitle(), "Choose music");
    rig.rig.session->audioSourceManager().refreshSources();
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = usbInterface().id; });
    EXPECT_EQ(ws.musicSourceTitle(), "USB Interface");
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = "pulse-source:gone"; });
    EXPECT_EQ(ws.musicSourceTitle(), "Choose music");
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = "direct-radio"; });
    EXPECT_EQ(ws.musicSourceTitle(), "Radio");
    ws.radio().selectStation(station("Night Shift"));
    EXPECT_EQ(ws.musicSourceTitle(), "Night Shift");

    // The radio stays the stored choice while a capture source is what is heard: that is named.
    auto& audio = rig.rig.session->audioSourceManager();
    audio.selectSource(usbInterface(), [](std::exception_ptr) {});
    rig.settleSources();
    ASSERT_EQ(audio.selectedSourceID(), usbInterface().id);
    EXPECT_NE(ws.radio().state.get(), DirectRadioController::State::playing);
    EXPECT_EQ(ws.musicSourceTitle(), "USB Interface");
}

TEST(DirectWorkspace, StartRunsOnceUntilShutdownAndSendsTheUsageSignals)
{
    WorkspaceRig rig;
    rig.preferences->setIssue("The preferences could not be restored.");
    int preparedChanges = 0;
    auto watch = rig.workspace->observePrepared([&](const bool&) { ++preparedChanges; });

    bool first = false, second = false;
    rig.workspace->start([&] { first = true; });
    EXPECT_TRUE(rig.workspace->prepared());
    // Overlapping: the first start is still waiting for the session.
    rig.workspace->start([&] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    ASSERT_TRUE(rig.settleUntil([&] { return first; }));
    EXPECT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::performing));
    EXPECT_EQ(rig.library->visualLoads, 1);
    EXPECT_EQ(rig.workspace->issue.get(), "The preferences could not be restored.");
    const auto active = rig.rig.session->interface().activeVisualSystemID.get();
    ASSERT_EQ(rig.delivery.signals.size(), 2u);
    EXPECT_EQ(rig.delivery.signals[0], "VeloramaPro.workspaceReady");
    EXPECT_EQ(rig.delivery.signals[1].rfind("VeloramaPro.visualizationSelected ", 0), 0u) << rig.delivery.signals[1];

    rig.start();   // already prepared
    EXPECT_EQ(rig.library->visualLoads, 1);
    EXPECT_EQ(rig.delivery.signals.size(), 2u);

    rig.shutdown();
    EXPECT_FALSE(rig.workspace->prepared());
    EXPECT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::idle));
    EXPECT_EQ(preparedChanges, 2);

    // After a shutdown the whole sequence runs again.
    rig.start();
    EXPECT_EQ(rig.library->visualLoads, 2);
    EXPECT_EQ(rig.rig.session->interface().activeVisualSystemID.get(), active);
}

TEST(DirectWorkspace, ShutdownWithoutStartStillStoresTheLastSession)
{
    WorkspaceRig rig;
    bool cancelled = false;
    rig.workspace->controls().testConnection = [&] { cancelled = true; };
    rig.shutdown();
    EXPECT_FALSE(rig.workspace->prepared());
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(rig.workspace->controls().testConnection);
    const auto stored = rig.stored();
    ASSERT_TRUE(stored.lastSetup);
    EXPECT_EQ(stored.lastSetup->name, "Last session");
    EXPECT_EQ(stored.lastSetup->visualID, rig.rig.session->interface().activeVisualSystemID.get().rawValue());
}

TEST(DirectWorkspace, StartAppliesTheLastSetupButKeepsThePreferredSourceAndStation)
{
    const auto& order = WorldCollection::defaultOrder();
    ASSERT_GE(order.size(), 3u);
    DirectPreferenceDocument document;
    document.sourceID = "pulse-source:gone";
    document.station = station("Kept");
    DirectSetup last;
    last.name = "Last session";
    last.sourceID = usbInterface().id;
    last.station = station("Replaced");
    last.visualID = order[2].rawValue();
    last.rotation = {order[2].rawValue()};
    last.interval = 120;
    last.automatic = false;
    document.lastSetup = last;
    WorkspaceRig rig(document);

    rig.start();
    EXPECT_EQ(rig.rig.session->autoChangeIntervalSeconds(), 120);
    EXPECT_EQ(rig.rig.session->liveSet().orderedVisualSystemIDs.get().front(), order[2]);
    EXPECT_EQ(rig.rig.session->interface().activeVisualSystemID.get(), order[2]);
    const auto stored = rig.stored();
    EXPECT_EQ(stored.sourceID, "pulse-source:gone");
    EXPECT_EQ(stored.station, station("Kept"));
    EXPECT_EQ(rig.workspace->radio().station.get(), station("Kept"));
    // The source is not connected: nothing is selected and nothing is said.
    EXPECT_NE(rig.rig.session->audioSourceManager().selectedSourceID(), "pulse-source:gone");
    EXPECT_EQ(rig.workspace->musicSourceTitle(), "Choose music");
    EXPECT_EQ(rig.workspace->issue.get(), std::nullopt);
}

TEST(DirectWorkspace, StartSelectsAConnectedCaptureSource)
{
    DirectPreferenceDocument document;
    document.sourceID = usbInterface().id;
    WorkspaceRig rig(document);
    rig.start();
    EXPECT_EQ(rig.rig.session->audioSourceManager().selectedSourceID(), usbInterface().id);
    EXPECT_EQ(rig.workspace->musicSourceTitle(), "USB Interface");
}

} // namespace
} // namespace velorama::testing
