/*
 * Tests the help texts, the search over them and the list of keyboard shortcuts. The shipped table
 * is compared in both directions with the keys the program looks up. The lookup and search tests
 * write small tables of their own into a temporary folder and load those, so their results do not
 * hang on the shipped wording. The loaded tables are shared state, which the fixture resets after
 * each test.
 */
#include "ui/help/HelpStrings.h"
#include "ui/help/HelpTopic.h"
#include "ui/help/KeyboardShortcutReference.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/FoldedText.h"
#include "platform/JsonCoding.h"
#include "platform/ResourceLocator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <unordered_set>

using namespace velorama;
using namespace velorama::ui;

namespace {

// Every key the guide, the introduction and the menus look up.
std::vector<std::string> everyHelpKey()
{
    // Keys that belong to no topic are listed by hand. A new one has to be added here, or the
    // shipped table will seem to hold a text nobody looks up.
    std::vector<std::string> keys = {"title",    "search", "clearSearch", "quickLinks", "topics", "results",
                                     "noResults", "done",   "location",    "tips",       "steps",  "related",
                                     "open",     "learnMore", "menuTitle", "shortcuts.performance",
                                     "shortcuts.navigation", "shortcuts.editing", "onboarding.tip1",
                                     "onboarding.tip2", "onboarding.tip3", "onboarding.helpLocation"};
    for (const HelpTopic topic : allHelpTopics()) {
        const std::string raw(rawValue(topic));
        for (const char* field : {".title", ".overview", ".mac.location", ".tip", ".keywords"})
            keys.push_back(raw + field);
        // Steps are numbered from 1 up to the topic's own count, so raising that count makes the
        // shipped table need another text.
        for (int n = 1; n <= stepCount(topic); ++n) keys.push_back(raw + ".step" + std::to_string(n));
    }
    return keys;
}

Json shippedTable()
{
    const auto file = resources::locate("help/en.json");
    // Throws because the gtest ASSERT macros work only in functions returning void. The exception
    // makes the calling test fail.
    if (!file) throw std::runtime_error("help/en.json is not shipped");
    std::ifstream in(*file);
    return Json::parse(in);
}

// A table of every key, each text "<key> text", less the keys `leaveOut` rejects.
std::filesystem::path writeTable(const velorama::testing::TempDir& dir, const std::string& name,
                                 const std::function<bool(const std::string&)>& leaveOut,
                                 const std::map<std::string, std::string>& overrides = {})
{
    Json table = Json::object();
    for (const std::string& key : everyHelpKey()) {
        if (leaveOut(key)) continue;
        table[helpResourceKey(key)] = key + " text";
    }
    // Applied last, so an override replaces the generated text and can also bring back a key that
    // leaveOut rejected.
    for (const auto& [key, text] : overrides) table[helpResourceKey(key)] = text;
    const auto path = dir / name;
    std::ofstream(path) << table.dump();
    return path;
}

class HelpContent : public ::testing::Test {
protected:
    void SetUp() override { setFoldingLocale(""); }
    // Without this, a table loaded by one test would still answer the lookups of the next.
    void TearDown() override { resetHelpTables(); }
    velorama::testing::TempDir dir;
};

} // namespace

TEST_F(HelpContent, ShippedTextsCoverEveryKeyAndNothingElse)
{
    resetHelpTables();
    const Json table = shippedTable();
    std::set<std::string> lookedUp;
    for (const std::string& key : everyHelpKey()) {
        const std::string text = localizedHelpString(key);
        // A lookup that finds nothing returns the resource key itself, so getting the key back
        // means the text is missing.
        EXPECT_NE(text, helpResourceKey(key)) << key << " has no text";
        EXPECT_FALSE(text.empty()) << key;
        lookedUp.insert(helpResourceKey(key));
    }
    for (auto it = table.begin(); it != table.end(); ++it) {
        // The opposite direction: a text in the file that no key reaches is probably left over or
        // misspelt.
        EXPECT_TRUE(lookedUp.contains(it.key())) << it.key() << " is never looked up";
        const std::string text = it.value().get<std::string>();
        // Only the texts are searched, so resource keys containing ".mac.location" do not count.
        // The search is by case-sensitive substring, so a word such as "Options" would fail as
        // well.
        for (const char* foreign : {"\xE2\x8C\x98", "Mac", "macOS", "Finder", "System Settings", "Option", "Cmd"})
            EXPECT_EQ(text.find(foreign), std::string::npos) << it.key() << " names " << foreign;
    }
    EXPECT_EQ(localizedHelpString("menuTitle"), "Velorama Help");
    EXPECT_EQ(helpMotionKeys().size(), 11u);
}

TEST_F(HelpContent, LookupFormsTheResourceKeyAndFallsBackToEnglishThenTheKey)
{
    const auto english = writeTable(dir, "en.json", [](const std::string& key) { return key == "audio.tip"; },
                                    {{"controls.step2", "English step two"}, {"cues.tip", "English cue tip"}});
    // For a key that takes the ".motion" ending only the full form may match, so the entry without
    // it must be ignored.
    Json german = {{"help.cues.tip.motion", "Deutscher Tipp"}, {"help.cues.tip", "wrong key"}};
    std::ofstream(dir / "de.json") << german.dump();
    loadHelpTables(dir / "de.json", english);

    EXPECT_EQ(helpResourceKey("cues.tip"), "help.cues.tip.motion");
    EXPECT_EQ(helpResourceKey("controls.step2"), "help.controls.step2");
    EXPECT_EQ(helpResourceKey("controls.step3"), "help.controls.step3.motion");
    EXPECT_EQ(helpResourceKey("safety.title"), "help.safety.title");
    // The three steps of the lookup in turn: both tables hold cues.tip and the German one wins,
    // controls.step2 exists only in English, and audio.tip was left out of both, so its resource
    // key comes back.
    EXPECT_EQ(localizedHelpString("cues.tip"), "Deutscher Tipp");
    EXPECT_EQ(localizedHelpString("controls.step2"), "English step two");
    EXPECT_EQ(localizedHelpString("audio.tip"), "help.audio.tip");
    EXPECT_EQ(localizedHelpString("no.such.key"), "help.no.such.key");

    // An unreadable table is no table: every text reads as its key.
    std::ofstream(dir / "broken.json") << "{\"help.title\": ";
    loadHelpTables({}, dir / "broken.json");
    EXPECT_EQ(localizedHelpString("title"), "help.title");
}

TEST_F(HelpContent, TopicAndWorldSearch)
{
    // With no layers texts in the table, that topic's lookups return their keys, such as
    // "help.layers.tip". This is why the query "help." below finds the layers topic alone: the
    // generated texts do not begin with "help.".
    const auto table = writeTable(
        dir, "en.json", [](const std::string& key) { return key.starts_with("layers."); },
        {{"gettingStarted.overview", "Café crème for the first set"},
         {"controls.tip", "PLAIN CAPITALS"},
         {"audio.keywords", "microphone"},
         {"response.step2", "Séance with the microphone"}});
    loadHelpTables({}, table);
    const std::vector<HelpTopic> all(allHelpTopics().begin(), allHelpTopics().end());
    const auto worldCount = VisualSystemCatalog::orderedDescriptors().size();
    using T = HelpTopic;
    struct Case {
        const char* query;
        std::vector<HelpTopic> topics;
    };
    // A query is split at white space, including newlines and no-break spaces, and a topic must
    // contain every word: "microphone" finds two topics, while adding "seance" leaves one. Case
    // and accents are ignored on both sides, and a query with no words gives all topics. One
    // literal is written in two pieces because the "c" of "creme" would otherwise be read as part
    // of the hex escape before it.
    const Case cases[] = {
        {"", all},
        {"   ", all},
        {"\n\xC2\xA0", all},
        {"cafe CRÈME", {T::gettingStarted}},
        {"café\ncreme", {T::gettingStarted}},
        {"cafe\xC2\xA0" "creme", {T::gettingStarted}},
        {"café nowhere", {}},
        {"plain capitals", {T::controls}},
        {"plâin", {T::controls}},
        {"microphone", {T::audio, T::response}},
        {"microphone seance", {T::response}},
        {"help.", {T::layers}},
    };
    for (const auto& c : cases) EXPECT_EQ(matchingTopics(c.query), c.topics) << '"' << c.query << '"';

    EXPECT_EQ(matchingWorlds("").size(), worldCount);
    EXPECT_EQ(matchingWorlds("   ").size(), worldCount);
    // A world's name that no topic text holds still finds the worlds topic.
    EXPECT_EQ(matchingTopics("MERCURY"), std::vector<HelpTopic>{T::worlds});
    const auto mercury = matchingWorlds("black mércury");
    // Asserted before front(), which must not be called on an empty result.
    ASSERT_EQ(mercury.size(), 1u);
    EXPECT_EQ(mercury.front()->displayName, "Black Mercury");
    // Worlds are found by their parameters' titles too, in catalogue order.
    const auto& first = VisualSystemCatalog::orderedDescriptors().front();
    // Other worlds may have a parameter of the same title, so only the first match is checked. It
    // must be the catalogue's first world, since matches keep that order.
    const std::string parameter = VisualSystemCatalog::parameterDescriptors(first.id).front().title;
    const auto byParameter = matchingWorlds(parameter);
    ASSERT_FALSE(byParameter.empty());
    EXPECT_EQ(byParameter.front()->id, first.id);
}

TEST_F(HelpContent, ShortcutReferenceRowsAreDistinctAndGrouped)
{
    resetHelpTables();
    const auto rows = KeyboardShortcutReference::all();
    ASSERT_EQ(rows.size(), 13u);
    std::set<std::string> ids;
    // The set relies on the type's hash and equality, so this tests both along with the
    // distinctness of the rows.
    std::unordered_set<KeyboardShortcutReference> hashed(rows.begin(), rows.end());
    int counts[3] = {};
    for (const auto& row : rows) {
        ids.insert(row.id());
        // The group's numeric value is the index, so the enum must keep to the values 0 to 2 that
        // the array has room for.
        ++counts[int(row.group)];
    }
    EXPECT_EQ(ids.size(), 13u);
    EXPECT_EQ(hashed.size(), 13u);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 6);
    EXPECT_EQ(counts[2], 4);
    // An id joins the group's name and the action with a hyphen, so the same action may appear in
    // two groups.
    EXPECT_EQ(rows[11].id(), "Editing-Undo");
    EXPECT_EQ(rows[8].action, "Velorama Help");
    EXPECT_EQ(rows[8].shortcut, "Ctrl+Shift+/");
    // The panels the menus give Ctrl+1 and Ctrl+4.
    EXPECT_EQ(rows[5].action, "Music");
    EXPECT_EQ(rows[6].action, "Screen");
    EXPECT_EQ(title(KeyboardShortcutReference::Group::navigationAndOutput), "Navigation & Output");
    // Only the group differs in this copy, which shows that equality takes the group into account
    // and not just the action and keys.
    KeyboardShortcutReference other = rows[0];
    other.group = KeyboardShortcutReference::Group::editing;
    EXPECT_NE(other, rows[0]);
}
