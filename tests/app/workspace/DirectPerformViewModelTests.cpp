// The performance controls panel's rules over a recording port: each control
// sends its call from the interface, the switches only mirror the session,
// and deleting a setup goes through the real preferences file.

#include "RecordingPerformPort.h"

#include "app/workspace/DirectPerformViewModel.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using ui::DirectPerformViewModel;
using Tab = DirectWorkspace::PerformTab;
using Calls = std::vector<std::string>;

// Checks the panel's rules without drawing, over a port that writes down each call as text and
// keeps setups in a preferences store. Controls turn into calls on the port, while switch texts,
// the tab and the setup list are read back from it, so the model has no second copy to keep in
// step. Saving is the exception: it goes to the callback given at construction. The deletion tests
// also read the stored file, because order and timing of the write are part of the rule.
TEST(PerformControls, EachControlSendsItsCallFromTheInterface)
{
    RecordingPerformPort port;
    int saveRequests = 0;
    DirectPerformViewModel model(port, [&] { ++saveRequests; });
    model.next();
    model.toggleFreeze();
    model.toggleBlackout();
    model.selectTab(Tab::midi);
    model.saveSetup();
    // Comparing the whole list fixes the order too, and shows that saving a setup makes no call on
    // the port.
    EXPECT_EQ(port.calls, (Calls{"nextVisual from interface", "freeze from interface", "blackout from interface",
                                 "tab midi"}));
    EXPECT_EQ(saveRequests, 1);
    EXPECT_EQ(model.tab(), Tab::midi);
}

// The flags are set on the port by hand, and the model is expected to report them and to send
// plain toggle calls whatever their value.
TEST(PerformControls, SwitchesFollowTheSessionAndNeverWriteIt)
{
    RecordingPerformPort port;
    DirectPerformViewModel model(port, {});
    port.frozen = true;
    port.blackout = true;
    // Clicking Freeze while frozen sends freeze again: the session toggles, not the view.
    model.toggleFreeze();
    model.toggleBlackout();
    EXPECT_EQ(port.calls, (Calls{"freeze from interface", "blackout from interface"}));
    EXPECT_TRUE(model.freezeSwitch().on);
    EXPECT_TRUE(model.blackoutSwitch().on);

    struct Row {
        DirectPerformViewModel::Switch state;
        bool on;
        const char* text;
        const char* symbol;
    };
    // The static forms take the flag as an argument, so both states of each switch are checked
    // without a session. The text names what a click will do: a frozen show offers "Resume".
    const Row table[] = {
        {DirectPerformViewModel::freezeSwitch(false), false, "Freeze", "pause.fill"},
        {DirectPerformViewModel::freezeSwitch(true), true, "Resume", "play.fill"},
        {DirectPerformViewModel::blackoutSwitch(false), false, "Blackout", "circle.fill"},
        {DirectPerformViewModel::blackoutSwitch(true), true, "Show visual", "sun.max.fill"},
    };
    for (const Row& row : table) {
        EXPECT_EQ(row.state.on, row.on);
        EXPECT_EQ(row.state.text, row.text);
        EXPECT_EQ(row.state.symbol, row.symbol);
    }
}

// Loading passes the setup itself to the port, so the identifier is compared as well as the name
// in the call.
TEST(PerformControls, LoadingHandsTheSetupOverAndReturns)
{
    RecordingPerformPort port;
    DirectPerformViewModel model(port, {});
    const DirectSetup club = port.addSetup("Club");
    model.loadSetup(club);
    ASSERT_EQ(port.loaded.size(), 1u);
    EXPECT_EQ(port.loaded[0].id, club.id);
    EXPECT_EQ(port.calls, (Calls{"load Club"}));
}

TEST(PerformControls, HintOnlyWithoutSetups)
{
    RecordingPerformPort port;
    DirectPerformViewModel model(port, {});
    EXPECT_TRUE(model.showsSetupHint());
    // The setup goes in through the port after the model exists, so the hint has to be worked out
    // from the current list.
    port.addSetup("Warehouse");
    EXPECT_FALSE(model.showsSetupHint());
    EXPECT_EQ(model.setups().size(), 1u);
}

TEST(PerformControls, TrashRemovesThatSetupOnlyAndSavesBeforeObserversHear)
{
    RecordingPerformPort port;
    DirectPerformViewModel model(port, {});
    const DirectSetup first = port.addSetup("Club");
    // Shares its name with the first setup but not its identifier, so a deletion that matched
    // names would remove both.
    const DirectSetup second = port.addSetup("Club");
    const DirectSetup third = port.addSetup("Festival");

    std::vector<std::string> idsInFileWhenTold;
    // The observer reads the file at the moment it is told, which catches a store that notifies
    // first and writes afterwards. The returned handle is held for the whole test to keep the
    // observation going.
    auto watch = port.store->observeValue([&] {
        const Json stored = Json::parse(readFile(port.store->fileURL()));
        for (const auto& s : stored.at("setups")) idsInFileWhenTold.push_back(s.at("id").get<std::string>());
    });
    model.deleteSetup(first.id);

    const auto ids = [](const std::vector<DirectSetup>& setups) {
        std::vector<std::string> out;
        for (const auto& s : setups) out.push_back(s.id.toString());
        return out;
    };
    const Calls expected{second.id.toString(), third.id.toString()};
    EXPECT_EQ(ids(model.setups()), expected);          // the others keep their order
    EXPECT_EQ(idsInFileWhenTold, expected);              // saved before the observer ran
    // A later start reads the same from the file.
    DirectPreferences reread(port.dir / "preferences");
    EXPECT_EQ(ids(reread.value().setups), expected);
    EXPECT_EQ(reread.value().setups[0].name, "Club");
}

TEST(PerformControls, TrashRemovesEverySetupSharingTheIdentifierInOneChange)
{
    RecordingPerformPort port;
    DirectPerformViewModel model(port, {});
    DirectSetup twin = port.addSetup("Twin");
    // Pushes the same setup again, identifier included, so the list is Twin, Twin, Other once the
    // next one is added.
    port.store->updateValue([&](DirectPreferenceDocument& d) { d.setups.push_back(twin); });
    const DirectSetup other = port.addSetup("Other");
    int changes = 0;
    // Registered after the list is filled, so that only the deletion is counted.
    auto watch = port.store->observeValue([&] { ++changes; });
    model.deleteSetup(twin.id);
    // Both twins go in one update; removing them one by one would report two changes and show
    // observers a half-finished list.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(model.setups().size(), 1u);
    EXPECT_EQ(model.setups()[0].id, other.id);
    EXPECT_FALSE(model.showsSetupHint());
}

TEST(PerformControls, Texts)
{
    EXPECT_EQ(DirectPerformViewModel::deleteLabel("Club night"), "Delete Club night");
    // A name is data: a placeholder inside it stays as typed.
    EXPECT_EQ(DirectPerformViewModel::deleteLabel("50%@home"), "Delete 50%@home");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : DirectPerformViewModel::shortcuts()) rows.emplace_back(s.title, s.key);
    // The list is compared in order, so moving a shortcut counts as a change as much as renaming
    // one.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Next world", "N"}, {"Freeze", "F"}, {"Blackout", "K"}, {"Close panel / exit preview", "Esc"}}));
}

} // namespace
} // namespace velorama::testing
