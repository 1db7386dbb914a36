// The Look panel's rules over the real coordinator, session and catalogue:
// the search in two locales, the saved-looks mode, the checkmark and what a
// click plays.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectLookViewModel.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/FoldedText.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorama::testing {
namespace {

// Fills a library with hand-made looks, builds the panel's model on the workspace of a real
// coordinator and compares its rows, checkmark and empty state with the expected ones. Saved looks
// go into the rig's stored list and reach the model through rig.load(). The search test runs on a
// fixture that sets the folding locale from its parameter, while the other tests build their own
// rig. Where a row is played, rig.settle() has to run before the session's active world is read.
const VisualSystemID storm{"local.tolvik.velorama.visual.electrical-storm"};

std::vector<std::string> names(const std::vector<ui::DirectLookRow>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.name);
    return result;
}

class LookList : public ::testing::TestWithParam<const char*> {
protected:
    LookList() { setFoldingLocale(GetParam()); }
    // The locale is set by a free function and so outlives the fixture; en_US is put back for
    // tests that run later in the same process.
    ~LookList() override { setFoldingLocale("en_US"); }

    void load(std::vector<VisualDocument> looks)
    {
        for (auto& look : looks) rig.library->stored.push_back(std::move(look));
        rig.load();
    }
    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }

    CoordinatorRig rig;
};

TEST_P(LookList, SearchIgnoresCaseAndAccentsOnTheNameAsTyped)
{
    // The names carry the two cases: an accent in the first, three spaces in the second. The
    // higher third argument (200 against 100) puts "Café Nights" ahead in the saved list.
    load({makeLook("Café Nights", storm, 200), makeLook("Deep   Space", VisualSystemID::geometry(), 100)});
    ui::DirectLookViewModel model(workspace());
    EXPECT_EQ(model.rows().size(), VisualSystemCatalog::orderedDescriptors().size()) << "an empty search shows all";

    // The last query crosses the space inside "Electrical Storm", so it matches only if the search
    // accepts a piece from the middle of the name and not just word starts.
    for (const char* query : {"storm", "STORM", "Storm", "ctrical st"}) {
        model.setSearch(query);
        const auto found = names(model.rows());
        EXPECT_NE(std::find(found.begin(), found.end(), "Electrical Storm"), found.end()) << query;
        for (const auto& name : found) EXPECT_TRUE(foldedContains(name, query)) << name;
    }
    // The world's identifier and subtitle are not searched.
    model.setSearch("tolvik");
    // The identifier of storm contains "tolvik", so a search over identifiers would leave at least
    // one row.
    EXPECT_TRUE(model.rows().empty());

    // Only names holding the spaces as typed.
    model.setSearch(" ");
    ASSERT_FALSE(model.rows().empty());
    for (const auto& row : model.rows()) EXPECT_NE(row.name.find(' '), std::string::npos) << row.name;
    model.setSearch("   ");
    // Trimming or collapsing the spaces would turn this query into an empty or one-space search,
    // and both of those find rows.
    EXPECT_TRUE(model.rows().empty()) << "no built-in name holds three spaces";

    // The saved looks: accents ignored, spaces as typed, primary world titles not searched.
    model.setSavedOnly(true);
    // The query is still the three spaces from the built-in mode; "Café Nights" has only one and
    // drops out.
    EXPECT_EQ(names(model.rows()), std::vector<std::string>{"Deep   Space"}) << "switching modes keeps the search";
    model.setSearch("cafe");
    EXPECT_EQ(names(model.rows()), std::vector<std::string>{"Café Nights"});
    model.setSearch("CAFÉ");
    EXPECT_EQ(names(model.rows()), std::vector<std::string>{"Café Nights"});
    // "Café Nights" runs on Electrical Storm, as its subtitle shows below, so a row here would
    // mean that the subtitle was searched.
    model.setSearch("Electrical");
    EXPECT_TRUE(model.rows().empty());
    EXPECT_FALSE(model.showsEmptyState()) << "looks that do not match show no text";
    model.setSearch("");
    EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"Café Nights", "Deep   Space"})) << "newest first";
    EXPECT_EQ(model.rows().front().subtitle, "Electrical Storm");
}

INSTANTIATE_TEST_SUITE_P(Locales, LookList, ::testing::Values("en_US", "de_DE"));

TEST(LookListSaved, NoSavedLooksShowTheEmptyStateOnlyInSavedMode)
{
    CoordinatorRig rig;
    rig.load();
    ui::DirectLookViewModel model(rig.coordinator->directWorkspace());
    EXPECT_FALSE(model.showsEmptyState());
    model.setSavedOnly(true);
    EXPECT_TRUE(model.rows().empty());
    EXPECT_TRUE(model.showsEmptyState());
    model.setSearch("anything");
    EXPECT_TRUE(model.showsEmptyState());

    // A saved look arriving in the library refreshes the list.
    rig.library->stored.push_back(makeLook("Later", storm));
    rig.load();
    // The query "anything" is still set and does not occur in "Later", so the new row would stay
    // hidden.
    model.setSearch("");
    EXPECT_EQ(names(model.rows()), std::vector<std::string>{"Later"});
    EXPECT_FALSE(model.showsEmptyState());
}

TEST(LookListSaved, TheCheckmarkFollowsTheActiveWorldAndAClickAlwaysPlays)
{
    CoordinatorRig rig;
    rig.library->stored.push_back(makeLook("Mine", storm));
    rig.load();
    DirectWorkspace& workspace = rig.coordinator->directWorkspace();
    ui::DirectLookViewModel model(workspace);
    PerformanceSession& session = *rig.rig.session;
    auto& active = session.interface().activeVisualSystemID;

    // Collects the marked worlds from the rows now shown, so a row filtered out by the search
    // cannot count.
    const auto checked = [&] {
        std::vector<VisualSystemID> worlds;
        for (const auto& row : model.rows())
            if (model.isActive(row)) worlds.push_back(row.world);
        return worlds;
    };
    model.setSearch("Storm");
    const auto row = std::find_if(model.rows().begin(), model.rows().end(),
                                  [](const auto& r) { return r.world == storm; });
    ASSERT_NE(row, model.rows().end());
    model.activate(*row);
    rig.settle();
    EXPECT_EQ(active.get(), storm);
    EXPECT_EQ(checked(), std::vector<VisualSystemID>{storm});

    // A search that hides the active row leaves no checkmark.
    model.setSearch("Geometry");
    EXPECT_TRUE(checked().empty());

    // Clicking the active row plays it again; another row moves the checkmark.
    int changes = 0;
    // Counting starts after storm was played, so the single change expected below is the move from
    // storm to geometry.
    const auto watch = active.observe([&](const VisualSystemID&) { ++changes; });
    model.setSearch("");
    const auto geometry = std::find_if(model.rows().begin(), model.rows().end(),
                                       [](const auto& r) { return r.world == VisualSystemID::geometry(); });
    ASSERT_NE(geometry, model.rows().end());
    model.activate(*geometry);
    rig.settle();
    EXPECT_EQ(checked(), std::vector<VisualSystemID>{VisualSystemID::geometry()});
    EXPECT_EQ(changes, 1);

    // A saved look plays its document; saved rows never carry the checkmark.
    model.setSavedOnly(true);
    ASSERT_EQ(model.rows().size(), 1u);
    model.activate(model.rows().front());
    rig.settle();
    // Geometry was active, so storm can come only from "Mine", whose row stays unmarked although
    // its world is now the active one.
    EXPECT_EQ(active.get(), storm);
    EXPECT_FALSE(model.isActive(model.rows().front()));

    // The toggle reads the session; the buttons open the sheets.
    session.setAutoModeEnabled(true);
    EXPECT_EQ(model.autoModeEnabled(), session.interface().autoModeEnabled.get());
    model.setAutoModeEnabled(false);
    EXPECT_FALSE(model.autoModeEnabled());
    model.customize();
    model.editRotation();
    EXPECT_TRUE(workspace.showsCustomization.get());
    EXPECT_TRUE(workspace.showsRotation.get());
}

} // namespace
} // namespace velorama::testing
