/*
 * Drives HelpGuideModel through scripted event sequences and compares selection, path, world query
 * and search focus after each one. The sequences cover both layouts: selectTopic replaces the
 * whole path, while pushTopic and popTopic grow and shrink it, and in each row the selection
 * equals the last entry of the path. Further tests count searches to show that results are kept
 * between reads, and pin the width at which two columns begin. The last test checks numbering of
 * steps under translated formats, the size of the help sheet and the identifiers of help links.
 */
#include "ui/help/HelpGuideLink.h"
#include "ui/help/HelpGuideModel.h"
#include "ui/help/HelpGuideView.h"
#include "ui/help/HelpStrings.h"

#include "platform/JsonCoding.h"
#include "platform/Localization.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace velorama;
using namespace velorama::ui;

namespace {

using T = HelpTopic;

// State compared after a sequence has run. An empty selection goes with an empty path, which is
// the bare topic list.
struct Expected {
    std::optional<HelpTopic> selection;
    std::vector<HelpTopic> path;
    std::string worldQuery;
    bool focus;
};

// One row of the table. The initial topic is handed to the constructor, and the events call
// applyInitialTopic themselves where the row is about it.
struct Sequence {
    const char* name;
    std::optional<HelpTopic> initialTopic;
    std::function<void(HelpGuideModel&)> events;
    Expected expected;
};

} // namespace

TEST(HelpGuideModel, NavigationKeepsSelectionPathAndWorldQueryInStep)
{
    const Sequence sequences[] = {
        {"nothing happens", {}, [](HelpGuideModel& m) { m.applyInitialTopic(); }, {{}, {}, "", false}},
        {"initial topic fills an empty path", T::audio, [](HelpGuideModel& m) { m.applyInitialTopic(); },
         {T::audio, {T::audio}, "", false}},
        {"initial topic replaces another page as the selection does", T::audio,
         [](HelpGuideModel& m) {
             // The path is {cues} before the initial topic is applied. The expected {audio}, not
             // {cues, audio}, shows that applying it replaces the page as a selection would.
             m.pushTopic(T::cues);
             m.applyInitialTopic();
         },
         {T::audio, {T::audio}, "", false}},
        {"two columns: select A then B", {},
         [](HelpGuideModel& m) {
             m.applyInitialTopic();
             m.selectTopic(T::controls);
             m.selectTopic(T::layers);
         },
         {T::layers, {T::layers}, "", false}},
        {"stack: push A, push B, back", {},
         [](HelpGuideModel& m) {
             // The path grows to {controls, layers}, and the pop removes layers, so the selection
             // falls back to controls.
             m.pushTopic(T::controls);
             m.pushTopic(T::layers);
             m.popTopic();
         },
         {T::controls, {T::controls}, "", false}},
        {"stack: back to the list", {},
         [](HelpGuideModel& m) {
             m.pushTopic(T::controls);
             m.popTopic();
         },
         {{}, {}, "", false}},
        {"stack keeps every pushed page", {},
         [](HelpGuideModel& m) {
             m.pushTopic(T::controls);
             m.pushTopic(T::cues);
             m.pushTopic(T::safety);
         },
         {T::safety, {T::controls, T::cues, T::safety}, "", false}},
        {"choosing worlds copies the query and drops the focus", {},
         [](HelpGuideModel& m) {
             // Both fields are set before the selection, so one call has to copy "storm" into
             // worldQuery and also turn the focus off.
             m.query = "storm";
             m.searchIsFocused = true;
             m.selectTopic(T::worlds);
         },
         {T::worlds, {T::worlds}, "storm", false}},
        {"pushing worlds copies the query too", {},
         [](HelpGuideModel& m) {
             m.query = "glacier";
             m.pushTopic(T::worlds);
         },
         {T::worlds, {T::worlds}, "glacier", false}},
        {"another topic leaves the world query alone", {},
         [](HelpGuideModel& m) {
             // The first selection copies "storm". The world query is then changed by hand to
             // "mercury" and the main query to "cues", so a wrong copy on selecting cues would
             // show up as "cues" instead of "mercury".
             m.query = "storm";
             m.selectTopic(T::worlds);
             m.query = "cues";
             m.worldQuery = "mercury";
             m.selectTopic(T::cues);
         },
         {T::cues, {T::cues}, "mercury", false}},
        {"selecting the selected topic changes nothing", {},
         [](HelpGuideModel& m) {
             // The focus is set after the first selection, because a real selection drops it. It
             // survives the second call only if selecting the same topic returns without touching
             // state.
             m.selectTopic(T::audio);
             m.searchIsFocused = true;
             m.selectTopic(T::audio);
         },
         {T::audio, {T::audio}, "", true}},
        {"a selection in two columns replaces a pushed stack", {},
         [](HelpGuideModel& m) {
             // Selecting does not append to a stack: {controls, cues} becomes {layers}, not a path
             // of three.
             m.pushTopic(T::controls);
             m.pushTopic(T::cues);
             m.selectTopic(T::layers);
         },
         {T::layers, {T::layers}, "", false}},
    };
    for (const Sequence& sequence : sequences) {
        // A new model for each row keeps queries, focus and path from leaking into the next. The
        // row's name is printed with a failure, since all rows share the same four checks.
        HelpGuideModel model(sequence.initialTopic, nullptr, false);
        sequence.events(model);
        EXPECT_EQ(model.selectedTopic(), sequence.expected.selection) << sequence.name;
        EXPECT_EQ(model.path(), sequence.expected.path) << sequence.name;
        EXPECT_EQ(model.worldQuery, sequence.expected.worldQuery) << sequence.name;
        EXPECT_EQ(model.searchIsFocused, sequence.expected.focus) << sequence.name;
    }
}

TEST(HelpGuideModel, ResultsAreKeptUntilTheQueryChanges)
{
    HelpGuideModel model({}, nullptr, false);
    // With no query there are 16 results but 12 listed topics, because the four quick links are
    // left out of the list.
    EXPECT_EQ(model.results().size(), 16u);
    EXPECT_EQ(model.listedTopics().size(), 12u);
    // Read after the first calls, so the search they needed is already counted and the five
    // repeats below must add nothing.
    const int searches = model.searchesRun();
    for (int i = 0; i < 5; ++i) model.results();
    EXPECT_EQ(model.searchesRun(), searches);
    // The query is a plain field, so no setter announces the change. The next read has to notice
    // it, and the count must rise by exactly one.
    model.query = "   ";
    // Spaces are a search: no quick links are taken out.
    EXPECT_EQ(model.listedTopics().size(), 16u);
    EXPECT_EQ(model.searchesRun(), searches + 1);
    model.clearQuery();
    EXPECT_TRUE(model.query.empty());
    // The limit is inclusive: 700 points already gives two columns, half a point less does not.
    EXPECT_FALSE(HelpGuideModel::usesTwoColumns(699.5f));
    EXPECT_TRUE(HelpGuideModel::usesTwoColumns(700.0f));
}

TEST(HelpGuideModel, StepNumbersAndSheetSizes)
{
    EXPECT_EQ(helpStepNumber(1), "1.");
    EXPECT_EQ(helpStepNumber(4), "4.");
    // A translated format is used only when it holds the one placeholder.
    velorama::testing::TempDir dir;
    // The step is 3 throughout. "%lld)" has one placeholder and gives "3)". An added "%s", a
    // second "%lld" or no placeholder falls back to "3.". "%%" is an escaped percent sign and not
    // a placeholder, so "%% %lld" is accepted and gives "% 3".
    for (const auto& [translation, expected] : std::vector<std::pair<std::string, std::string>>{
             {"%lld)", "3)"}, {"%s%lld.", "3."}, {"%lld %lld", "3."}, {"no number", "3."}, {"%% %lld", "% 3"}}) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before loadStringTable reads it.
        std::ofstream(dir / "strings.json") << Json{{"%lld.", translation}}.dump();
        loadStringTable(dir / "strings.json");
        EXPECT_EQ(helpStepNumber(3), expected) << translation;
    }
    // helpStepNumber reads the loaded table without being passed it, so the table is cleared here
    // or the last translation would stay in force. The checks above do not return on failure, so
    // this line is still reached after one.
    clearStringTable();

    // Each side is the smaller of the window's and the sheet's own 940 by 720: a 1280 by 900
    // window gives the full sheet, while 850 by 650 and 700 by 500 are filled to the edge.
    EXPECT_EQ(HelpGuideLink::sheetSize({1280, 900}).x, 940.0f);
    EXPECT_EQ(HelpGuideLink::sheetSize({1280, 900}).y, 720.0f);
    EXPECT_EQ(HelpGuideLink::sheetSize({850, 650}).x, 850.0f);
    EXPECT_EQ(HelpGuideLink::sheetSize({850, 650}).y, 650.0f);
    EXPECT_EQ(HelpGuideLink::sheetSize({700, 500}).x, 700.0f);
    EXPECT_EQ(HelpGuideLink::sheetSize({700, 500}).y, 500.0f);
    EXPECT_EQ(HelpGuideLink(HelpTopic::customization).identifier(), "help.open.customization");
    EXPECT_EQ(HelpGuideLink(std::nullopt).identifier(), "help.open.home");
}
