// The rotation sheet's rules on the real session and live set over a
// temporary defaults file: moves that always drop the planned change, drags
// across disabled worlds, the last world that cannot be switched off, the
// interval picker and "Restore default rotation".

#include "app/workspace/DirectRotationViewModel.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "session/AutomationDirector.h"
#include "session/SessionRig.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

class Rotation : public ::testing::Test {
protected:
    LiveSetController& liveSet() { return *rig.liveSet; }
    PerformanceSession& session() { return *rig.session; }
    std::vector<VisualSystemID> order() { return liveSet().orderedVisualSystemIDs.get(); }

    // A planned automatic change, as the director keeps it before a drop.
    void planChange()
    {
        AutomationDirectorState state = session().automationDirector().state();
        state.pendingVisualID = order()[3];
        state.pendingCueBeat = 64;
        session().automationDirector().setState(state);
    }
    bool changePlanned() { return session().automationDirector().state().pendingCueBeat.has_value(); }

    SessionRig rig;
    ui::DirectRotationViewModel model{*rig.session};
};

TEST_F(Rotation, MovesAtTheEndsChangeNothingButStillDropThePlannedChange)
{
    const auto before = order();
    planChange();
    model.moveEarlier(before.front());
    EXPECT_EQ(order(), before);
    EXPECT_FALSE(changePlanned());

    planChange();
    model.moveLater(before.back());
    EXPECT_EQ(order(), before);
    EXPECT_FALSE(changePlanned());

    planChange();
    model.moveLater(before.front());
    EXPECT_EQ(order()[0], before[1]);
    EXPECT_EQ(order()[1], before[0]);
    EXPECT_FALSE(changePlanned());
    // The new order is stored.
    LiveSetController reread(*rig.defaults, liveSet().catalogOrder());
    EXPECT_EQ(reread.orderedVisualSystemIDs.get(), order());
}

TEST_F(Rotation, DragsPlaceTheWorldInTheFullOrderAcrossDisabledWorlds)
{
    const auto start = order();
    ASSERT_GE(start.size(), 6u);
    // Worlds 1 to 3 sit out; a drag counts every row, taking part or not.
    for (size_t i = 1; i <= 3; ++i) model.setEnabled(start[i], false);

    struct Case {
        size_t from, to;
        std::vector<size_t> expected;   // the first six positions, as indices of `start`
    };
    for (const Case& c : {Case{0, 4, {1, 2, 3, 0, 4, 5}}, Case{5, 1, {0, 5, 1, 2, 3, 4}},
                          Case{2, 2, {0, 1, 2, 3, 4, 5}}, Case{2, 3, {0, 1, 2, 3, 4, 5}},
                          Case{4, 0, {4, 0, 1, 2, 3, 5}}}) {
        liveSet().orderedVisualSystemIDs.set(start);
        planChange();
        model.drag(start[c.from], c.to);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(order()[i], start[c.expected[i]]) << c.from << "→" << c.to << " at " << i;
        EXPECT_FALSE(changePlanned()) << c.from << "→" << c.to;
    }
    // To the end of the list, and the last row onto the end (no move).
    liveSet().orderedVisualSystemIDs.set(start);
    model.drag(start[1], start.size());
    EXPECT_EQ(order().back(), start[1]);
    EXPECT_EQ(order().size(), start.size());
    const auto now = order();
    model.drag(now.back(), now.size());
    EXPECT_EQ(order(), now);
    // Disabled worlds stay disabled after moving.
    EXPECT_FALSE(liveSet().isActive(start[1]));
}

TEST_F(Rotation, TheLastWorldTakingPartStaysOnAndTheFooterCountsTheRotation)
{
    const auto worlds = order();
    for (size_t i = 1; i < worlds.size(); ++i) model.setEnabled(worlds[i], false);
    EXPECT_EQ(model.enabledCount(), 1u);
    model.setEnabled(worlds[0], false);
    EXPECT_TRUE(liveSet().isActive(worlds[0])) << "the last world cannot be switched off";
    EXPECT_EQ(model.enabledCountText(), "1 worlds enabled");
    const auto rows = model.rows();
    ASSERT_EQ(rows.size(), worlds.size());
    EXPECT_TRUE(rows[0].enabled);
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[0].title, VisualSystemCatalog::descriptor(worlds[0])->displayName);
}

TEST_F(Rotation, IntervalAndDirectionPickersShowTheSessionsValues)
{
    EXPECT_EQ(model.selectedInterval(), 90) << "the session's default is a choice";
    model.chooseInterval(240);
    EXPECT_EQ(session().autoChangeIntervalSeconds(), 240);
    EXPECT_EQ(model.selectedInterval(), 240);
    session().applyAutoChangeInterval(45);
    EXPECT_EQ(session().autoChangeIntervalSeconds(), 45);
    EXPECT_EQ(model.selectedInterval(), std::nullopt) << "45 selects no choice";

    EXPECT_EQ(ui::DirectRotationViewModel::intervalTitle(30), "30 seconds");
    std::vector<std::string> titles;
    for (int64_t s : ui::DirectRotationViewModel::intervalChoices) titles.push_back(ui::DirectRotationViewModel::intervalTitle(s));
    EXPECT_EQ(titles.back(), "300 seconds");

    model.setAutoStyle(AutoStyle::fixedOrder);
    EXPECT_EQ(model.autoStyle(), AutoStyle::fixedOrder);
    EXPECT_EQ(session().interface().autoStyle.get(), AutoStyle::fixedOrder);
}

TEST(RotationText, CountFormatsRefuseTranslationsWithOtherConversions)
{
    EXPECT_EQ(ui::DirectRotationViewModel::countText("%lld worlds enabled", 12), "12 worlds enabled");
    EXPECT_EQ(ui::DirectRotationViewModel::countText("%lld%% done", -3), "-3% done");
    // Not one "%lld" (or a stray conversion): the English stands.
    EXPECT_EQ(ui::DirectRotationViewModel::countText("%s seconds", 5), "%s seconds");
}

TEST(RotationRestore, ReturnsToTheCatalogueOrderWithEveryWorldOnAndTheRetirementForgotten)
{
    SessionRig rig;
    ui::DirectRotationViewModel model(*rig.session);
    PerformanceSession& session = *rig.session;
    LiveSetController& liveSet = *rig.liveSet;
    rig.startAndPerform();
    session.setAutoModeEnabled(true);
    ASSERT_TRUE(session.interface().autoModeEnabled.get());

    // Reordered, and the active world taken out: its retirement is planned.
    const VisualSystemID active = session.interface().activeVisualSystemID.get();
    model.drag(liveSet.orderedVisualSystemIDs.get()[0], 4);
    model.setEnabled(liveSet.orderedVisualSystemIDs.get()[5], false);
    model.setEnabled(active, false);
    ASSERT_TRUE(session.pendingLiveSetRetirement());
    AutomationDirectorState planned = session.automationDirector().state();
    planned.pendingCueBeat = 64;
    session.automationDirector().setState(planned);

    model.restoreDefault();
    EXPECT_EQ(liveSet.orderedVisualSystemIDs.get(), liveSet.catalogOrder());
    for (const auto& row : model.rows()) EXPECT_TRUE(row.enabled) << row.title;
    EXPECT_EQ(model.enabledCount(), liveSet.catalogOrder().size());
    EXPECT_EQ(model.enabledCountText(), std::to_string(liveSet.catalogOrder().size()) + " worlds enabled");
    EXPECT_FALSE(session.pendingLiveSetRetirement());
    EXPECT_FALSE(session.automationDirector().state().pendingCueBeat);
    // And stored: a new live set reads the default order back.
    LiveSetController reread(*rig.defaults, liveSet.catalogOrder());
    EXPECT_EQ(reread.rotation().size(), liveSet.catalogOrder().size());
}

} // namespace
} // namespace velorama::testing
