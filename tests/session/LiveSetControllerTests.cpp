/*
 * Checks how the live set is loaded, repaired and saved: the order of the worlds, the ones
 * switched off and the chosen presets. The loading tests seed a JSON document, let a store and a
 * controller live for one inner scope, and compare what was written back. The operation tests keep
 * both objects alive on a small catalogue, so the fixture flushes the pending write before each
 * look at the file. To show that a call was refused, they delete the file and check that it has
 * not come back.
 */
#include "session/LiveSetController.h"

#include "model/catalog/WorldCollection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace velorama;
using velorama::testing::readFile;
using velorama::testing::ScopedXdgHome;
using velorama::testing::writeFile;

namespace {

// Some worlds, such as geometry and electric-veins, have a shorter prefix and are written out in
// full where they occur.
std::string world(const std::string& slug) { return "local.tolvik.velorama.visual." + slug; }

std::vector<std::string> raw(const std::vector<VisualSystemID>& ids)
{
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(id.rawValue());
    return out;
}

const std::vector<std::string>& defaultOrder()
{
    // Built once and kept for the whole run, so the returned reference stays valid.
    static const auto order = raw(WorldCollection::defaultOrder());
    return order;
}

const std::string kUuidA = "0f8e5c2a-3b1d-4c6e-9a7f-112233445566";
const std::string kUuidB = "a1b2c3d4-e5f6-4a7b-8c9d-aabbccddeeff";

// Every test works on a real defaults.json in a private XDG folder and reads
// results back from the file, never from the store's memory.
class LiveSetTest : public ::testing::Test {
protected:
    // A base class member, so it is set up before the store of a derived fixture and outlives it.
    // The store therefore works inside the private folder for its whole life.
    ScopedXdgHome home;

    std::filesystem::path file() const { return DefaultsStore::standardFile(); }
    void seed(const Json& document) { writeFile(file(), document.dump()); }
    // The store writes behind its callers: settle its pending write first.
    DefaultsStore* liveStore = nullptr;
    void settle() const
    {
        // Null in the tests that destroy their store before reading; there the file is already
        // complete.
        if (liveStore) liveStore->flush();
    }
    Json onDisk() const
    {
        settle();
        return Json::parse(readFile(file()));
    }
    std::vector<std::string> storedOrder() const
    {
        // Takes the key from the controller, while other checks spell the stored names out, so
        // that renaming a key on disk is noticed.
        return onDisk()[std::string(LiveSetController::orderKey)].get<std::vector<std::string>>();
    }
};

TEST_F(LiveSetTest, FirstStartWritesTheDefaultOrderAndAllFourKeys)
{
    {
        // The scope ends before the file is read. The controller is declared second, so it is
        // destroyed before the store it was given.
        DefaultsStore store(file());
        LiveSetController set(store, WorldCollection::defaultOrder());
    }
    const Json doc = onDisk();
    const auto order = doc["liveSet.visualSystemOrder.v2"].get<std::vector<std::string>>();
    ASSERT_EQ(order.size(), 40u);
    EXPECT_EQ(order[0], world("glacier-run"));
    EXPECT_EQ(order[1], "local.velorama.visual.geometry");
    EXPECT_EQ(order[2], world("tidal-horizon"));
    EXPECT_EQ(order[3], "local.velorama.visual.electric-veins");
    // Positions 33 to 37, the five collection worlds that the upgrade test below takes out again.
    const std::vector<std::string> collection(order.begin() + 33, order.begin() + 38);
    EXPECT_EQ(collection, (std::vector<std::string>{world("mercury-petals"), world("ember-orbit"),
                                                    world("electric-bloom"), world("stardust-current"),
                                                    world("nocturne-rain")}));
    EXPECT_EQ(order[38], world("roche-run"));
    EXPECT_EQ(order[39], world("summitfall"));

    EXPECT_EQ(doc["liveSet.excludedVisualSystemIDs.v2"], Json::array());
    EXPECT_EQ(doc["liveSet.selectedPresetIDs.v1"], Json::object());
    // This list is in alphabetical order and not in the order of the set, so it is compared with a
    // sorted copy. With nothing excluded it names all 40 worlds.
    auto enabled = doc["liveSet.enabledVisualSystemIDs.v1"].get<std::vector<std::string>>();
    auto sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(enabled, sorted);
    EXPECT_EQ(enabled.front().rfind("local.tolvik.", 0), 0u); // tolvik ids sort before velorama ids
    EXPECT_EQ(enabled.back().rfind("local.velorama.", 0), 0u);
}

TEST_F(LiveSetTest, StoredOrdersAreUpgradedOnlyWhenUntouched)
{
    const auto& d = defaultOrder();
    // The earlier default differs from the current one by a single exchange: tidal-horizon and
    // geometry trade positions 1 and 2.
    std::vector<std::string> e = {world("glacier-run"), world("tidal-horizon"), "local.velorama.visual.geometry",
                                  "local.velorama.visual.electric-veins"};
    e.insert(e.end(), d.begin() + 4, d.end());
    const std::vector<std::string> collection = {world("mercury-petals"), world("ember-orbit"), world("electric-bloom"),
                                                 world("stardust-current"), world("nocturne-rain")};
    // Takes the list by value, so the orders passed in stay as they are for later cases.
    auto without = [](std::vector<std::string> list, const std::vector<std::string>& removed) {
        std::erase_if(list, [&](const auto& id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); });
        return list;
    };
    auto dSwapped = d;
    // One exchange is enough to make an order the user's own. Such an order must come back
    // unchanged and not be replaced by the default.
    std::swap(dSwapped[38], dSwapped[39]);
    auto eSwapped = e;
    std::swap(eSwapped[10], eSwapped[11]);
    // A stored list that names one world keeps it in front, and the others follow in the default
    // order.
    std::vector<std::string> summitfallFirst = {world("summitfall")};
    for (const auto& id : d)
        if (id != world("summitfall")) summitfallFirst.push_back(id);
    // Rewritten worlds land where they were stored; the later copy under the new name goes.
    std::vector<std::string> rewrittenExpected = {world("moonwake"), world("mercury-petals")};
    // The stored halation-garden is read as mercury-petals and holds second place. The unknown
    // identifier is dropped and reactive-attractor adds no entry of its own, so the remaining
    // worlds follow in default order.
    for (const auto& id : d)
        if (id != world("moonwake") && id != world("mercury-petals")) rewrittenExpected.push_back(id);
    // The collection worlds missing from a user's own order are appended in catalogue order.
    auto eSwappedShort = without(eSwapped, collection);
    // Because this order has a change of its own, the missing worlds go to the end. The same gap
    // in an untouched order leads to the full current default instead.
    auto eSwappedShortExpected = eSwappedShort;
    eSwappedShortExpected.insert(eSwappedShortExpected.end(), collection.begin(), collection.end());

    // Each case is one stored value and the order expected on disk after a single load. A value of
    // the wrong type, or one wrong element in the list, discards the whole list: summitfall beside
    // a number gives the plain default and not summitfall first.
    struct Case {
        const char* name;
        Json stored;
        std::vector<std::string> expected;
    } cases[] = {
        {"earlier default", e, d},
        {"earlier default without the collection worlds", without(e, collection), d},
        {"earlier default without the collection worlds and three journeys",
         without(e, [&] {
             // Five collection worlds and three more are missing here, and the list still counts
             // as untouched.
             auto r = collection;
             r.insert(r.end(), {world("mycelium-chorus"), world("amber-dunes"), world("resonant-atrium")});
             return r;
         }()),
         d},
        {"earlier default stored twice over", [&] { auto r = e; r.insert(r.end(), e.begin(), e.end()); return r; }(), d},
        {"current default with the last two swapped", dSwapped, dSwapped},
        {"earlier default with one swap", eSwapped, eSwapped},
        {"own order without the collection worlds", eSwappedShort, eSwappedShortExpected},
        {"one world", Json::array({world("summitfall")}), summitfallFirst},
        {"rewritten identifiers",
         Json::array({world("moonwake"), world("halation-garden"), "local.velorama.visual.unknown",
                      world("reactive-attractor"), world("mercury-petals")}),
         rewrittenExpected},
        {"not an array of strings", Json::array({world("summitfall"), 3}), d},
        {"not an array", "summitfall", d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The older key is filled with a different order on purpose. If the loader fell back to
        // it, the malformed cases would put summitfall first instead of giving the default.
        seed({{"liveSet.visualSystemOrder.v2", c.stored},
              {"liveSet.visualSystemOrder.v1", Json::array({world("summitfall")})}});
        {
            DefaultsStore store(file());
            LiveSetController set(store, WorldCollection::defaultOrder());
        }
        EXPECT_EQ(storedOrder(), c.expected);
    }
}

TEST_F(LiveSetTest, EnabledSetPrefersTheExcludedKeyThenTheEarliestVersionsKeys)
{
    // Three positions a world can have in the earliest data: listed but not enabled, listed and
    // enabled, or not listed. Only the first counts as switched off. With glacier-run enabled and
    // moonwake also listed, moonwake ends up excluded while summitfall, which that list does not
    // name, stays on.
    const std::string inV1Order = world("moonwake");
    const std::string enabledInV1 = world("glacier-run");
    const std::string notInV1Order = world("summitfall");
    // An enabled list without its order cannot show which worlds were switched off, so nothing is
    // excluded. An empty excluded list is a valid answer and stops the fallback, whereas a
    // malformed one counts as absent.
    struct Case {
        const char* name;
        Json document;
        std::vector<std::string> expectedExcluded; // in catalogue order
    } cases[] = {
        {"earliest version: listed but not enabled starts disabled",
         {{"liveSet.enabledVisualSystemIDs.v1", {enabledInV1}},
          {"liveSet.visualSystemOrder.v1", {enabledInV1, inV1Order, "local.velorama.visual.unknown"}}},
         {inV1Order}},
        {"earliest version without its order enables all",
         {{"liveSet.enabledVisualSystemIDs.v1", {enabledInV1}}},
         {}},
        {"empty excluded list wins over the earliest version",
         {{"liveSet.excludedVisualSystemIDs.v2", Json::array()},
          {"liveSet.enabledVisualSystemIDs.v1", {enabledInV1}},
          {"liveSet.visualSystemOrder.v1", {enabledInV1, inV1Order}}},
         {}},
        {"excluded identifiers are rewritten",
         {{"liveSet.excludedVisualSystemIDs.v2", {world("halation-garden"), notInV1Order, "x"}}},
         {world("mercury-petals"), notInV1Order}},
        {"malformed excluded key falls back to the earliest version",
         {{"liveSet.excludedVisualSystemIDs.v2", {1}},
          {"liveSet.enabledVisualSystemIDs.v1", {enabledInV1}},
          {"liveSet.visualSystemOrder.v1", {enabledInV1, inV1Order}}},
         {inV1Order}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed(c.document);
        {
            DefaultsStore store(file());
            LiveSetController set(store, WorldCollection::defaultOrder());
            // The controller's own answer is checked while it is alive, and the saved list after
            // it is gone.
            for (const auto& id : c.expectedExcluded) EXPECT_FALSE(set.isActive(VisualSystemID(id))) << id;
        }
        EXPECT_EQ(onDisk()["liveSet.excludedVisualSystemIDs.v2"].get<std::vector<std::string>>(), c.expectedExcluded);
    }
}

TEST_F(LiveSetTest, PresetsAreReadInKeyOrderAndWrittenLowerCase)
{
    // The second identifier contains letters, so upper case really changes it and the test can see
    // it written back in lower case.
    std::string upper = kUuidB;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // In the first case both keys stand for mercury-petals. halation-garden sorts first, so the
    // value under mercury-petals is read later and replaces it. A value that is not a string
    // discards the whole dictionary, while a malformed identifier or an unknown world costs only
    // its own entry.
    struct Case {
        const char* name;
        Json stored;
        Json expected;
    } cases[] = {
        {"the later key wins",
         {{world("halation-garden"), kUuidA}, {world("mercury-petals"), kUuidB}},
         {{world("mercury-petals"), kUuidB}}},
        {"a retired key moves to its successor, lower-cased",
         {{world("halation-garden"), upper}},
         {{world("mercury-petals"), kUuidB}}},
        {"a non-string value drops every preset",
         {{world("moonwake"), kUuidA}, {world("summitfall"), 5}},
         Json::object()},
        {"bad entries alone are dropped",
         {{world("moonwake"), kUuidA}, {world("summitfall"), "not-a-uuid"}, {"local.velorama.visual.unknown", kUuidB}},
         {{world("moonwake"), kUuidA}}},
        {"not a dictionary", Json::array({kUuidA}), Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed({{"liveSet.selectedPresetIDs.v1", c.stored}});
        {
            DefaultsStore store(file());
            LiveSetController set(store, WorldCollection::defaultOrder());
        }
        EXPECT_EQ(onDisk()["liveSet.selectedPresetIDs.v1"], c.expected);
    }
}

// Operations on a four-world catalogue, A B C D.
class LiveSetOperationsTest : public LiveSetTest {
protected:
    const VisualSystemID a{world("glacier-run")}, b{world("moonwake")}, c{world("summitfall")}, d{world("roche-run")};
    // Declared before the controller that is built on it, so it is destroyed after it.
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<LiveSetController> set;

    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(file());
        // From here on, reads of the file flush this store first.
        liveStore = store.get();
        // The first world is passed twice; the catalogue must keep one copy, in its first place.
        set = std::make_unique<LiveSetController>(*store, std::vector<VisualSystemID>{a, b, c, d, a});
    }
    // Removes the file so that a write can be seen: a refused operation leaves it gone.
    void forgetFile()
    {
        // Without this, a write still pending from an earlier call could bring the file back and
        // look like the work of the call under test.
        settle();
        std::filesystem::remove(file());
    }
    bool written() const
    {
        // A write that is still pending counts as written, so it is flushed before looking.
        settle();
        return std::filesystem::exists(file());
    }
};

TEST_F(LiveSetOperationsTest, MovesWorkOnTheFullOrder)
{
    EXPECT_EQ(set->catalogOrder(), (std::vector<VisualSystemID>{a, b, c, d}));
    // The first world lands directly before the second: a before c turns a b c d into b a c d.
    set->move(a, c);
    EXPECT_EQ(storedOrder(), raw({b, a, c, d}));
    set->reset();
    // The same rule in the other direction: d before b gives a d b c.
    set->move(d, b);
    EXPECT_EQ(storedOrder(), raw({a, d, b, c}));
    set->moveUp(d);
    EXPECT_EQ(storedOrder(), raw({d, a, b, c}));
    set->moveDown(b);
    EXPECT_EQ(storedOrder(), raw({d, a, c, b}));

    // None of the following may write: a move onto itself, an unknown world, a step past either
    // end, no rows, a row outside 0 to 3, or a target outside 0 to 4.
    forgetFile();
    set->move(a, a);
    set->move(a, VisualSystemID(world("unknown")));
    set->moveUp(d);
    set->moveDown(b);
    set->moveRows({}, 0);
    set->moveRows({4}, 0);
    set->moveRows({-1}, 0);
    set->moveRows({0}, 5);
    set->moveRows({0}, -1);
    set->setEnabled(true, VisualSystemID(world("unknown")));
    set->selectPreset(Uuid::fromString(kUuidA), VisualSystemID(world("unknown")));
    EXPECT_FALSE(written());
    // The order in memory must be untouched as well, not just the file.
    EXPECT_EQ(set->orderedVisualSystemIDs.get(), (std::vector<VisualSystemID>{d, a, c, b}));
}

TEST_F(LiveSetOperationsTest, MoveRowsReordersTheRotationAroundDisabledWorlds)
{
    set->setEnabled(false, b);
    ASSERT_EQ(set->rotation(), (std::vector<VisualSystemID>{a, c, d}));
    // Rows count positions in the rotation a c d, without the disabled b. The target is counted
    // before the row is taken out, so 3 means after the last row, and a moves to the end.
    set->moveRows({0}, 3);
    EXPECT_EQ(set->rotation(), (std::vector<VisualSystemID>{c, d, a}));
    // b keeps its second place in the full order, and the enabled worlds fill the places around
    // it.
    EXPECT_EQ(storedOrder(), raw({c, b, d, a}));
    // Rows 1 and 2 of c d a are d and a. They move to the front together and keep their order,
    // which gives d a c, with b again second.
    set->moveRows({1, 2}, 0);
    EXPECT_EQ(storedOrder(), raw({d, b, a, c}));
}

TEST_F(LiveSetOperationsTest, DisablingKeepsAtLeastOneWorldAndEveryAcceptedCallPersists)
{
    set->setEnabled(false, a);
    set->setEnabled(false, b);
    ASSERT_EQ(set->rotation(), (std::vector<VisualSystemID>{c, d}));
    // Going from two worlds to one is still allowed; only the last one is protected.
    set->setEnabled(false, c);
    EXPECT_EQ(set->rotation(), (std::vector<VisualSystemID>{d}));
    EXPECT_EQ(onDisk()["liveSet.excludedVisualSystemIDs.v2"].get<std::vector<std::string>>(), raw({a, b, c}));

    forgetFile();
    set->setEnabled(false, d); // the last world
    set->setEnabled(false, a); // already off, rotation of one
    EXPECT_FALSE(written());
    EXPECT_EQ(set->rotation(), (std::vector<VisualSystemID>{d}));

    // Shows the difference between a refused call and an accepted one without effect: the accepted
    // call saves.
    set->setEnabled(true, d); // no change, still written
    EXPECT_TRUE(written());
}

TEST_F(LiveSetOperationsTest, NeighboursWrapAndDisabledWorldsFindTheNearestRotationWorld)
{
    // The rotation is now a c d. A world in it steps to its neighbour and wraps at the ends. The
    // disabled b searches from its own place in the full order, so it finds c ahead and a behind.
    // An unknown world has no place and gets the first or the last world of the rotation.
    set->setEnabled(false, b);
    struct Case {
        VisualSystemID from;
        int offset;
        std::optional<VisualSystemID> expected;
    } cases[] = {
        {d, +1, a}, {a, -1, d}, {a, +1, c},
        {b, +1, c}, {b, -1, a},
        {VisualSystemID(world("unknown")), +1, a}, {VisualSystemID(world("unknown")), -1, d},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.from.rawValue() + " " + std::to_string(k.offset));
        EXPECT_EQ(set->adjacentVisualSystemID(k.from, k.offset), k.expected);
    }
    set->setEnabled(false, a);
    set->setEnabled(false, c);
    // When a world is the only one in the rotation, it has no neighbour and is not returned as its
    // own.
    EXPECT_EQ(set->adjacentVisualSystemID(d, +1), std::nullopt);
    EXPECT_EQ(set->adjacentVisualSystemID(c, +1), d); // wraps past the end of the full order
    // a stands at the front of the full order, so going back wraps to d at the end.
    EXPECT_EQ(set->adjacentVisualSystemID(a, -1), d);
}

TEST_F(LiveSetOperationsTest, PresetsAndDirectAssignment)
{
    const Uuid first = *Uuid::fromString(kUuidA);
    const Uuid second = *Uuid::fromString(kUuidB);
    set->selectPreset(first, a);
    set->selectPreset(second, b);
    EXPECT_EQ(onDisk()["liveSet.selectedPresetIDs.v1"], (Json{{a.rawValue(), kUuidA}, {b.rawValue(), kUuidB}}));
    // Keeps the listed presets only. The first one is not listed, so the entry for a goes and b
    // keeps its own.
    set->retainPresets({second});
    EXPECT_EQ(onDisk()["liveSet.selectedPresetIDs.v1"], (Json{{b.rawValue(), kUuidB}}));
    // Passing no preset removes the entry itself; the stored object is empty and holds no null
    // value.
    set->selectPreset(std::nullopt, b);
    EXPECT_EQ(onDisk()["liveSet.selectedPresetIDs.v1"], Json::object());

    // Assigning an observed field notifies on a real change and writes nothing.
    int notified = 0;
    auto subscription = set->orderedVisualSystemIDs.observe([&](const auto&) { ++notified; });
    forgetFile();
    set->orderedVisualSystemIDs.set({d, c, b, a});
    // Assigns the value it already has, so the count stays at 1.
    set->orderedVisualSystemIDs.set({d, c, b, a});
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(written());
    // Direct assignment changes memory only, so the new order reaches the file through this
    // explicit call.
    set->persist();
    EXPECT_EQ(storedOrder(), raw({d, c, b, a}));
}

} // namespace
