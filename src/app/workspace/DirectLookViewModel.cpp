/*
 * Turns the catalogue or the saved documents into the rows the panel shows, and forwards the
 * panel's commands to the coordinator, the session and the workspace. Changes to the search, the
 * mode or the library only set a stale flag; the next read of the rows or of the empty state
 * rebuilds once, however many changes came before. The active world and automatic rotation are not
 * cached but read from the session on each call, so they stay current without a rebuild. A row
 * that holds a document is a saved look, and that test decides how it is played and whether it can
 * be active.
 */
#include "app/workspace/DirectLookViewModel.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/FoldedText.h"
#include "session/PerformanceSession.h"

#include <array>
#include <utility>

namespace velorama::ui {

namespace {

// Several worlds use a picture named after a collection of their own.
constexpr std::array<std::pair<const char*, const char*>, 40> assetTable{{
    {"local.tolvik.velorama.visual.glacier-run", "collection-glacier"},
    {"local.tolvik.velorama.visual.ruviraz-oviviz", "collection-forest-vibes"},
    {"local.tolvik.velorama.visual.moonwake", "collection-moonwake"},
    {"local.tolvik.velorama.visual.worldheart", "collection-worldheart"},
    {"local.tolvik.velorama.visual.helios-dynamo", "collection-helios"},
    {"local.tolvik.velorama.visual.tidal-horizon", "collection-tidal-horizon"},
    {"local.tolvik.velorama.visual.eclipse-reservoir", "collection-eclipse"},
    {"local.velorama.visual.electric-veins", "collection-plasma"},
    {"local.tolvik.velorama.visual.luminous-reef", "collection-reef"},
    {"local.velorama.visual.vector-odyssey", "collection-vector"},
    {"local.velorama.visual.event-horizon", "collection-black-hole-disco"},
    {"local.tolvik.velorama.visual.black-mercury", "collection-mercury"},
    {"local.tolvik.velorama.visual.obsidian-dunes", "collection-obsidian"},
    {"local.velorama.visual.laser-cathedral", "collection-laser-palace"},
    {"local.tolvik.velorama.visual.electrical-storm", "collection-electrical-storm"},
    {"local.tolvik.velorama.visual.silk-migration", "collection-silk-migration"},
    {"local.tolvik.velorama.visual.lantern-river", "collection-lantern-river"},
    {"local.tolvik.velorama.visual.midnight-express", "collection-midnight-express"},
    {"local.tolvik.velorama.visual.basalt-pilgrimage", "collection-basalt-pilgrimage"},
    {"local.tolvik.velorama.visual.molten-overhang", "collection-primordial-caldera"},
    {"local.tolvik.velorama.visual.tidal-observatory", "collection-stormwatch"},
    {"local.tolvik.velorama.visual.abyssal-crown", "collection-squid-journey"},
    {"local.tolvik.velorama.visual.singularity-bloom", "collection-the-singularity"},
    {"local.tolvik.velorama.visual.ribbon-tempest", "collection-ribbon-tempest"},
    {"local.tolvik.velorama.visual.listening-archive", "collection-the-listening-archive"},
    {"local.velorama.visual.particle-weather-god", "collection-sunshine-storm"},
    {"local.tolvik.velorama.visual.mirror-monsoon", "collection-mirror-monsoon"},
    {"local.tolvik.velorama.visual.rainlight-passage", "collection-rainlight-passage"},
    {"local.tolvik.velorama.visual.chromatic-salute", "collection-fireworks-jubilee"},
    {"local.velorama.visual.geometry", "collection-geometry-flux"},
    {"local.tolvik.velorama.visual.mycelium-chorus", "collection-mycelium-chorus"},
    {"local.tolvik.velorama.visual.amber-dunes", "collection-amber-dunes"},
    {"local.tolvik.velorama.visual.resonant-atrium", "collection-resonant-atrium"},
    {"local.tolvik.velorama.visual.mercury-petals", "collection-mercury-garden"},
    {"local.tolvik.velorama.visual.ember-orbit", "collection-ember-orbit"},
    {"local.tolvik.velorama.visual.electric-bloom", "collection-electric-bloom"},
    {"local.tolvik.velorama.visual.stardust-current", "collection-stardust-current"},
    {"local.tolvik.velorama.visual.nocturne-rain", "collection-nocturne-rain"},
    {"local.tolvik.velorama.visual.roche-run", "collection-roche-run"},
    {"local.tolvik.velorama.visual.summitfall", "collection-summitfall"},
}};

} // namespace

const std::unordered_map<VisualSystemID, std::string>& DirectLookViewModel::thumbnailAssetNames()
{
    static const std::unordered_map<VisualSystemID, std::string> table = [] {
        std::unordered_map<VisualSystemID, std::string> result;
        // Each slot of the array must be filled: its size is written out, and a slot left over
        // would hold null pointers from which strings are built here. Should a world appear twice,
        // emplace keeps the first entry.
        for (const auto& [world, asset] : assetTable) result.emplace(VisualSystemID(world), asset);
        return result;
    }();
    return table;
}

std::optional<std::string> DirectLookViewModel::thumbnailAsset(const VisualSystemID& world)
{
    const auto& table = thumbnailAssetNames();
    const auto found = table.find(world);
    // A world without an entry is a normal case: its row is drawn without a picture and the name
    // starts at the left edge.
    return found == table.end() ? std::nullopt : std::optional<std::string>(found->second);
}

DirectLookViewModel::DirectLookViewModel(DirectWorkspace& workspace)
    : workspace_(workspace), coordinator_(workspace.coordinator())
{
    // The callback captures this, so the model has to stay at one address, which the deleted
    // copies ensure. It only marks the rows stale, so a library change during drawing does not
    // replace rows still in use.
    libraryChanges_ = coordinator_.libraryDocuments.observe([this](const auto&) { stale_ = true; });
}

void DirectLookViewModel::setSearch(std::string search)
{
    // The text field may hand back the same text; returning early keeps the built rows.
    if (search == search_) return;
    search_ = std::move(search);
    stale_ = true;
}

void DirectLookViewModel::setSavedOnly(bool savedOnly)
{
    if (savedOnly == savedOnly_) return;
    savedOnly_ = savedOnly;
    stale_ = true;
}

const std::vector<DirectLookRow>& DirectLookViewModel::rows()
{
    // The vector returned is the model's own. References to single rows end with the next rebuild,
    // which clears it.
    if (stale_) rebuild();
    return rows_;
}

bool DirectLookViewModel::showsEmptyState()
{
    // hasSavedLooks_ is worked out by the rebuild, so right after a switch to saved looks it would
    // still hold the value of the old mode.
    if (stale_) rebuild();
    return savedOnly_ && !hasSavedLooks_;
}

void DirectLookViewModel::rebuild()
{
    // Cleared before the sources are read, so a change reported during the rebuild marks the rows
    // stale again instead of being lost.
    stale_ = false;
    rows_.clear();
    hasSavedLooks_ = false;
    if (savedOnly_) {
        const std::vector<VisualDocument> looks = coordinator_.savedLooks();
        // Taken before the search is applied. With three saved looks and a search that matches
        // none, the list is blank but the empty-state text stays away, as it speaks of having no
        // saved looks.
        hasSavedLooks_ = !looks.empty();
        for (const auto& look : looks) {
            if (!foldedContains(look.name, search_)) continue;
            DirectLookRow row;
            // The fallback id only fills the field for a look without a primary world;
            // rowIdentifier, isActive and activate test the document first and do not use the
            // world of a saved row.
            row.world = AppCoordinator::primaryVisualSystemID(look).value_or(VisualSystemID(std::string()));
            row.name = look.name;
            row.subtitle = AppCoordinator::primaryWorldTitle(look);
            // A copy, since looks ends with this function while the row must still be able to play
            // its document later.
            row.document = look;
            rows_.push_back(std::move(row));
        }
        return;
    }
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
        if (!foldedContains(descriptor.displayName, search_)) continue;
        // Filled by position: world, document, name, subtitle, thumbnailAsset. Reordering the
        // fields of DirectLookRow means changing this line too.
        rows_.push_back(DirectLookRow{descriptor.id, std::nullopt, descriptor.displayName, {},
                                      thumbnailAsset(descriptor.id)});
    }
}

bool DirectLookViewModel::isActive(const DirectLookRow& row) const
{
    // A saved look is not marked even when its primary world is the one playing; the checkmark
    // belongs to the built-in row of that world.
    return !row.document && row.world == coordinator_.session().interface().activeVisualSystemID.get();
}

void DirectLookViewModel::activate(const DirectLookRow& row)
{
    // There is no check for the active look, so clicking it sends the request again.
    if (row.document) coordinator_.playDocument(*row.document);
    else coordinator_.selectWorld(row.world);
}

bool DirectLookViewModel::autoModeEnabled() const
{
    return coordinator_.session().interface().autoModeEnabled.get();
}

// Nothing is stored here; the panel reads the outcome back through autoModeEnabled().
void DirectLookViewModel::setAutoModeEnabled(bool enabled) { coordinator_.session().setAutoModeEnabled(enabled); }

// This and editRotation() only raise a flag on the workspace; opening the sheet is not done here.
void DirectLookViewModel::customize() { workspace_.setShowsCustomization(true); }

void DirectLookViewModel::editRotation() { workspace_.setShowsRotation(true); }

} // namespace velorama::ui
