/*
 * Builds the default order of worlds and brings stored live-set orders up to date with it. The
 * default is the lead worlds followed by the main ones, and the main list takes in the published
 * procedural worlds. A stored order is stripped of repeats and compared with reconstructed earlier
 * defaults; a match yields the current default. The lists are static and built on first use, so
 * catalogue contents are read once, and the builders must not call each other in a circle.
 */
#include "model/catalog/WorldCollection.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"

#include <unordered_set>

namespace velorama {

namespace {

// Keeps the first occurrence of each id, since insert reports true only for a new element: A, B, A
// becomes A, B. A stored list naming both the retired world and its successor also shrinks,
// because both strings construct the same id.
std::vector<VisualSystemID> withoutRepeats(const std::vector<VisualSystemID>& ids)
{
    std::vector<VisualSystemID> result;
    std::unordered_set<VisualSystemID> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) result.push_back(id);
    return result;
}

// Keeps the remaining ids in their order, which the whole-list comparison in upgradedLiveSetOrder
// depends on. Removed ids that do not occur in the list have no effect.
std::vector<VisualSystemID> without(const std::vector<VisualSystemID>& ids,
                                    const std::unordered_set<VisualSystemID>& removed)
{
    std::vector<VisualSystemID> result;
    for (const auto& id : ids)
        if (!removed.contains(id)) result.push_back(id);
    return result;
}

// The result serves membership tests only; the table's order is lost.
std::unordered_set<VisualSystemID> idsOf(const std::vector<ProceduralWorldCatalog::World>& worlds)
{
    std::unordered_set<VisualSystemID> ids;
    for (const auto& w : worlds) ids.insert(w.id);
    return ids;
}

} // namespace

const std::vector<VisualSystemID>& WorldCollection::leadOrder()
{
    static const std::vector<VisualSystemID> order{
        VisualSystemID("local.tolvik.velorama.visual.glacier-run"),
        VisualSystemID("local.velorama.visual.geometry"),
    };
    return order;
}

// The first two entries have a fixed role: upgradedLiveSetOrder skips them by position and writes
// them out itself, so moving them means changing that code too.
const std::vector<VisualSystemID>& WorldCollection::mainOrder()
{
    static const std::vector<VisualSystemID> order = [] {
        const char* const before[] = {
            "local.tolvik.velorama.visual.tidal-horizon",
            "local.velorama.visual.electric-veins",
            "local.tolvik.velorama.visual.midnight-express",
            "local.velorama.visual.vector-odyssey",
            "local.velorama.visual.event-horizon",
            "local.tolvik.velorama.visual.black-mercury",
            "local.tolvik.velorama.visual.obsidian-dunes",
            "local.tolvik.velorama.visual.basalt-pilgrimage",
            "local.tolvik.velorama.visual.tidal-observatory",
            "local.tolvik.velorama.visual.helios-dynamo",
            "local.tolvik.velorama.visual.molten-overhang",
            "local.tolvik.velorama.visual.electrical-storm",
            "local.tolvik.velorama.visual.rainlight-passage",
            "local.velorama.visual.laser-cathedral",
            "local.tolvik.velorama.visual.eclipse-reservoir",
            "local.tolvik.velorama.visual.ruviraz-oviviz",
            "local.tolvik.velorama.visual.worldheart",
            "local.tolvik.velorama.visual.moonwake",
            "local.tolvik.velorama.visual.luminous-reef",
            "local.tolvik.velorama.visual.abyssal-crown",
            "local.tolvik.velorama.visual.singularity-bloom",
            "local.tolvik.velorama.visual.lantern-river",
            "local.tolvik.velorama.visual.silk-migration",
            "local.tolvik.velorama.visual.ribbon-tempest",
            "local.tolvik.velorama.visual.listening-archive",
            "local.velorama.visual.particle-weather-god",
            "local.tolvik.velorama.visual.mirror-monsoon",
            "local.tolvik.velorama.visual.chromatic-salute",
            "local.tolvik.velorama.visual.mycelium-chorus",
            "local.tolvik.velorama.visual.amber-dunes",
            "local.tolvik.velorama.visual.resonant-atrium",
        };
        std::vector<VisualSystemID> result;
        // emplace_back is needed because the const char* constructor is explicit.
        for (const char* raw : before) result.emplace_back(raw);
        // The procedural worlds the catalogue offers, in the procedural table's order.
        const auto& published = ProceduralWorldCatalog::publishedIDs();
        // Walks the table and uses the published set only as a filter, so a published id without a
        // table entry is not added.
        for (const auto& world : ProceduralWorldCatalog::worlds())
            if (published.contains(world.id)) result.push_back(world.id);
        result.emplace_back("local.tolvik.velorama.visual.roche-run");
        result.emplace_back("local.tolvik.velorama.visual.summitfall");
        return result;
    }();
    return order;
}

const std::vector<VisualSystemID>& WorldCollection::defaultOrder()
{
    static const std::vector<VisualSystemID> order = [] {
        // Copies the lead list, so appending leaves the shared static untouched. The result starts
        // glacier-run, geometry, tidal-horizon, electric-veins.
        std::vector<VisualSystemID> result = leadOrder();
        result.insert(result.end(), mainOrder().begin(), mainOrder().end());
        return result;
    }();
    return order;
}

std::vector<VisualSystemID> WorldCollection::upgradedLiveSetOrder(const std::vector<VisualSystemID>& stored)
{
    // The untouched default orders that earlier versions stored. Comparing with
    // them whole means a user's own order, even one swap away, always survives.
    static const std::vector<std::vector<VisualSystemID>> earlierDefaults = [] {
        const auto& main = mainOrder();
        // The earlier layout had tidal-horizon ahead of geometry. These four ids stand for both
        // lead worlds and the first two of mainOrder.
        std::vector<VisualSystemID> e{
            VisualSystemID("local.tolvik.velorama.visual.glacier-run"),
            VisualSystemID("local.tolvik.velorama.visual.tidal-horizon"),
            VisualSystemID("local.velorama.visual.geometry"),
            VisualSystemID("local.velorama.visual.electric-veins"),
        };
        // Starts at the third main entry, midnight-express, because the first two are already
        // placed above. Since the tail comes from the current mainOrder, editing that list also
        // changes which stored orders are recognised.
        e.insert(e.end(), main.begin() + 2, main.end());

        std::unordered_set<VisualSystemID> lastFourJourneys;
        const auto& journeys = NewJourneyCatalog::allWorlds();
        // Guards the unsigned subtraction: with six journeys i runs from 2 to 5, while with three
        // it starts at 0 instead of wrapping round. Appending a journey shifts which four are
        // taken.
        for (size_t i = journeys.size() >= 4 ? journeys.size() - 4 : 0; i < journeys.size(); ++i)
            lastFourJourneys.insert(journeys[i].id);
        const auto procedural = idsOf(ProceduralWorldCatalog::worlds());
        const auto additional = idsOf(ProceduralWorldCatalog::pointWorlds());

        std::unordered_set<VisualSystemID> proceduralAndAdditional = procedural;
        proceduralAndAdditional.insert(additional.begin(), additional.end());
        std::unordered_set<VisualSystemID> journeysProceduralAndAdditional = proceduralAndAdditional;
        journeysProceduralAndAdditional.insert(lastFourJourneys.begin(), lastFourJourneys.end());

        // Only the first list uses the current opening; the other four use the earlier one with
        // different groups of worlds taken out. The current default needs no entry, as it would
        // only map to itself.
        return std::vector<std::vector<VisualSystemID>>{
            without(defaultOrder(), additional),
            without(e, additional),
            e,
            without(e, journeysProceduralAndAdditional),
            without(e, proceduralAndAdditional),
        };
    }();

    // Repeats go first, so an earlier default with a duplicated entry still matches.
    std::vector<VisualSystemID> s = withoutRepeats(stored);
    // Equality covers length, ids and order. A stored list equal to e, for instance, comes back
    // with geometry moved up to second place.
    for (const auto& list : earlierDefaults)
        if (s == list) return defaultOrder();
    // A customised order is returned without its repeats; unknown ids stay in it, and newer worlds
    // are not added.
    return s;
}

} // namespace velorama
