// The settings window's model over a real workspace, session and preferences
// file: the output list's refresh on the executor's (manual) clock, the radio
// output picker's rows and what picking stores, the preferences' write-behind
// failure reaching the page, the gain's number and the analytics consent.

#include "SettingsRig.h"

#include "audio/AudioSourceManager.h"
#include "platform/JsonCoding.h"
#include "services/DirectRadioController.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace velorama::testing {
namespace {

using Tab = DirectWorkspace::SettingsTab;
using Row = ui::DirectSettingsViewModel::OutputRow;

std::vector<std::string> titles(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.title);
    return out;
}

TEST(DirectSettingsRefresh, ReadsAtOnceOnAudioThenEveryTwoSecondsAndNeverElsewhere)
{
    SettingsRig rig;
    rig.reader->set({device(3, "alsa.usb", "USB Interface")});
    rig.workspace->setSettingsTab(Tab::audio);
    auto& model = rig.open();
    ASSERT_TRUE(rig.pumpUntil([&] { return model.outputs().size() == 1; })) << "no read before time moved";
    EXPECT_EQ(rig.reader->count(), 1);
    rig.advance(1.9);
    EXPECT_EQ(rig.reader->count(), 1);
    rig.advance(0.1);
    EXPECT_EQ(rig.reader->count(), 2);

    // Elsewhere nothing is read and the list keeps its value.
    model.selectTab(Tab::general);
    rig.advance(10);
    EXPECT_EQ(rig.reader->count(), 2);
    EXPECT_EQ(model.outputs().size(), 1u);

    // Quick switches in one frame leave one refresh running.
    model.selectTab(Tab::audio);
    model.selectTab(Tab::general);
    model.selectTab(Tab::audio);
    rig.drain();
    EXPECT_EQ(rig.reader->count(), 3);
    for (int period = 1; period <= 3; ++period) {
        rig.advance(2.0);
        EXPECT_EQ(rig.reader->count(), 3 + period);
    }

    // Closing the window stops it.
    rig.model.reset();
    rig.advance(10);
    EXPECT_EQ(rig.reader->count(), 6);
}

TEST(DirectSettingsRefresh, AReadFinishingAfterATabSwitchLeavesTheListAlone)
{
    SettingsRig rig;
    rig.reader->set({device(1, "a", "A")});
    auto& model = rig.open();
    rig.reader->held = true;
    model.selectTab(Tab::audio);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.reader->count() == 1; }));
    model.selectTab(Tab::display);
    rig.reader->release();
    rig.drain();
    EXPECT_TRUE(model.outputs().empty());

    // The same read without a switch arrives.
    model.selectTab(Tab::audio);
    ASSERT_TRUE(rig.pumpUntil([&] { return model.outputs().size() == 1; }));
}

TEST(DirectSettingsOutputs, RowsFollowTheListAndTheStoredChoice)
{
    SettingsRig rig;
    rig.reader->set({device(1, "alsa.one", "Speakers"), device(2, "alsa.two", "Speakers")});
    auto& model = rig.open();
    const std::string defaultTitle = ui::DirectSettingsViewModel::defaultOutputTitle();
    const std::string disconnected = ui::DirectSettingsViewModel::disconnectedOutputTitle();
    EXPECT_EQ(defaultTitle, "This computer’s default output");

    // A stored choice with the list still empty shows as disconnected, and stays selected.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.radioOutputUID = "alsa.two"; });
    EXPECT_EQ(titles(model.outputRows()), (std::vector<std::string>{defaultTitle, disconnected}));
    EXPECT_EQ(model.outputRows().back().value, "alsa.two");
    EXPECT_EQ(model.selectedOutput(), "alsa.two");

    // Equal names are both listed; the choice matches by identifier alone.
    model.selectTab(Tab::audio);
    ASSERT_TRUE(rig.pumpUntil([&] { return model.outputs().size() == 2; }));
    EXPECT_EQ(titles(model.outputRows()), (std::vector<std::string>{defaultTitle, "Speakers", "Speakers"}));
    EXPECT_EQ(model.outputRows()[2].value, "alsa.two");
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.radioOutputUID = "ALSA.TWO"; });
    EXPECT_EQ(model.outputRows().back().title, disconnected) << "identifiers compare exactly";

    // Picking tells the radio after the save, without waiting; the default row removes the key.
    rig.workspace->radio().playbackIssue.set("The output went away.");
    model.chooseOutput("alsa.one");
    EXPECT_EQ(rig.preferences->value().radioOutputUID, "alsa.one");
    EXPECT_TRUE(rig.workspace->radio().playbackIssue.get().has_value()) << "applied on the executor, not inline";
    rig.drain();
    EXPECT_EQ(rig.workspace->radio().playbackIssue.get(), std::nullopt);
    model.chooseOutput("");
    ASSERT_TRUE(rig.preferences->flush());
    const Json stored = Json::parse(readFile(rig.preferences->fileURL()));
    EXPECT_FALSE(stored.contains("radioOutputUID")) << stored.dump();
    EXPECT_EQ(model.selectedOutput(), "");
}

TEST(DirectSettingsGeneral, AFailedSaveKeepsTheSwitchAndShowsTheIssueOnceTheWriteReturns)
{
    SettingsRig rig;
    auto& model = rig.open();
    ASSERT_TRUE(rig.preferences->flush());
    rig.drain();
    // The folder goes away and a file takes its name: the next write fails.
    const auto folder = rig.preferences->fileURL().parent_path();
    std::filesystem::remove_all(folder);
    writeFile(folder, "in the way");

    model.setAutoplay(true);
    EXPECT_TRUE(model.autoplay());
    ASSERT_TRUE(rig.pumpUntil([&] { return model.preferencesIssue().has_value(); }));
    EXPECT_TRUE(model.autoplay());
    EXPECT_TRUE(rig.preferences->value().autoplay);
}

TEST(DirectSettingsGeneral, ReduceMotionAndUsageSharingAreStoredAtEveryChange)
{
    SettingsRig rig;
    auto& model = rig.open();
    EXPECT_FALSE(model.reduceMotion()) << "off when nothing is stored";
    model.setReduceMotion(true);
    EXPECT_EQ(rig.standardDefaults.boolValue("reduceMotionPreference"), true);
    model.setReduceMotion(false);
    EXPECT_EQ(rig.standardDefaults.boolValue("reduceMotionPreference"), false);

    // A fresh consent store: sharing is off until asked for.
    DefaultsStore fresh(rig.xdg.root() / "fresh-analytics.json");
    DirectAnalytics analytics(fresh, rig.delivery, true);
    auto services = rig.services();
    services.analytics = &analytics;
    ui::DirectSettingsViewModel other(*rig.workspace, services);
    EXPECT_FALSE(other.sharesUsage());
    for (const bool on : {true, false, true}) {
        other.setSharesUsage(on);
        EXPECT_EQ(other.sharesUsage(), on);
        EXPECT_EQ(fresh.boolValue(DirectAnalytics::consentKey), on);
    }
}

TEST(DirectSettingsAudio, GainIsWrittenThroughAndShownAsAWholeNumberOfTheLocale)
{
    SettingsRig rig;
    auto& model = rig.open();
    UErrorCode status = U_ZERO_ERROR;
    const std::string previous = uloc_getDefault();
    uloc_setDefault("en_US", &status);
    const struct {
        double set;
        const char* shown;
    } cases[] = {{-3.4, "-3"}, {23.6, "24"}, {0.2, "0"}, {40.0, "24"}, {-50.0, "-12"}};
    for (const auto& c : cases) {
        model.setGain(c.set);
        EXPECT_EQ(model.gainText(), c.shown) << c.set;
    }
    EXPECT_EQ(rig.rig.audioDefaults.doubleValue("analysisGainDecibels"), -12.0);
    uloc_setDefault("de_DE", &status);
    model.setGain(12.0);
    EXPECT_EQ(model.gainText(), "12");
    uloc_setDefault(previous.c_str(), &status);

    model.setAutoLevel(false);
    EXPECT_FALSE(model.autoLevel());
    model.useRecommendedAnalysis();
    EXPECT_TRUE(model.autoLevel());
}

} // namespace
} // namespace velorama::testing
