/*
 * Picks the backend kind for a world from a fixed table and builds it through the maker installed
 * for that kind. A request enters at make, kindOf finds the first row naming the world, and
 * makeKind runs that row's maker, turning a missing maker or a null result into an exception.
 * Augmented worlds take two steps: a particle or fragment base is built first, then handed to the
 * augmentation maker. Makers and asset steps sit in arrays indexed by kind, so the enum, the table
 * and the arrays must keep one order.
 */
#include "output/VisualBackendFactory.h"

#include "output/StandardWorldBackends.h"

#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"
#include "visuals/worlds/Scene2DVisualBackend.h"

#include <algorithm>
#include <initializer_list>

namespace velorama {

namespace {

// Both prefixes end in a dot because ids appends the slug directly.
constexpr std::string_view newer = "local.tolvik.velorama.visual.";
constexpr std::string_view older = "local.velorama.visual.";

// Slugs under the newer prefix; a leading '~' marks an older identifier.
std::vector<VisualSystemID> ids(std::initializer_list<std::string_view> slugs)
{
    std::vector<VisualSystemID> out;
    out.reserve(slugs.size());
    for (std::string_view slug : slugs) {
        // front() needs a non-empty slug. "~geometry" becomes "local.velorama.visual.geometry",
        // while "roche-run" becomes "local.tolvik.velorama.visual.roche-run".
        if (slug.front() == '~')
            out.emplace_back(std::string(older) + std::string(slug.substr(1)));
        else
            out.emplace_back(std::string(newer) + std::string(slug));
    }
    return out;
}

// Rows are matched to VisualBackendKind by position alone, so adding or moving a kind means
// changing the enum, this table and visualBackendKindCount together. Worlds in the sceneAugmented
// row appear again in the particle or fragment row, which is how make finds their base. The last
// row is empty because scene2D is the fallback. The table is built once, on first use, and its
// storage stays put, so worldsOf can hand out spans into it.
const std::array<std::vector<VisualSystemID>, visualBackendKindCount>& worldTable()
{
    static const std::array<std::vector<VisualSystemID>, visualBackendKindCount> table = {
        ids({"roche-run"}),
        ids({"summitfall"}),
        ids({"depth-point-cloud", "fiber-nebula"}),
        ids({"glass-tide", "aurora-veil", "prism-rain", "velvet-nebula", "solar-filaments", "opal-loom",
             "diffraction-bloom", "mercury-petals", "bioluminescent-wake", "ember-orbit", "gravity-wells",
             "silk-current", "pearl-resonance", "chromatic-mist", "luminous-ink", "electric-bloom", "tidal-glass",
             "stardust-current", "ion-horizon", "nocturne-rain", "phosphor-delta", "halation-garden",
             "magnetic-ribbons", "sonic-pearls", "supernova-choir"}),
        ids({"glacier-run", "luminous-reef", "ribbon-tempest", "midnight-express", "lantern-river",
             "rainlight-passage", "tidal-observatory", "silk-migration", "listening-archive", "moonwake",
             "mycelium-chorus", "clockwork-sky", "amber-dunes", "resonant-atrium"}),
        ids({"ruviraz-oviviz"}),
        ids({"aurora-loom", "worldheart", "obsidian-dunes", "eclipse-reservoir", "mirror-monsoon",
             "basalt-pilgrimage", "umbra-membrane"}),
        ids({"~geometry", "~feedback-bloom", "~laser-cathedral", "~particle-weather-god", "~vector-odyssey",
             "~electric-veins", "~event-horizon", "electrical-storm", "singularity-bloom", "abyssal-crown",
             "helios-dynamo", "tidal-horizon", "chromatic-salute", "molten-overhang", "ember-celebration",
             "luminous-silk", "winter-wonderland"}),
        ids({"~particle-universe", "~hyperdrive", "~particle-weather-god", "photon-murmuration", "chromatic-salute",
             "ember-celebration", "molten-overhang", "genesis-engine"}),
        ids({"~neon-tunnel", "~liquid-spectrum", "~geometry", "~bass-reactor", "~feedback-bloom",
             "~laser-cathedral", "~topographic-body", "~analog-nightmare", "~impossible-machine", "~vector-odyssey",
             "~fractal-pulse", "~glass-waves", "~electric-veins", "singularity-bloom", "abyssal-crown",
             "electrical-storm", "helios-dynamo", "black-mercury", "prism-fault", "gravity-loom", "tidal-horizon",
             "data-ascension", "~event-horizon", "triangular-flight", "billowing-smoke", "luminous-silk",
             "winter-wonderland"}),
        {},
    };
    return table;
}

// Compares full identifiers, so the same slug under the older and the newer prefix names two
// different worlds.
bool rowHolds(VisualBackendKind kind, const VisualSystemID& world)
{
    const auto& worlds = worldTable()[size_t(kind)];
    return std::find(worlds.begin(), worlds.end(), world) != worlds.end();
}

} // namespace

// These names go into makeKind's error messages. The return after the switch only serves a value
// outside the enum.
const char* rawValue(VisualBackendKind kind)
{
    switch (kind) {
    case VisualBackendKind::rocheRun: return "rocheRun";
    case VisualBackendKind::summitfall: return "summitfall";
    case VisualBackendKind::musicalPoint: return "musicalPoint";
    case VisualBackendKind::procedural: return "procedural";
    case VisualBackendKind::journey: return "journey";
    case VisualBackendKind::tree: return "tree";
    case VisualBackendKind::highFidelity: return "highFidelity";
    case VisualBackendKind::sceneAugmented: return "sceneAugmented";
    case VisualBackendKind::particle: return "particle";
    case VisualBackendKind::fragment: return "fragment";
    case VisualBackendKind::scene2D: return "scene2D";
    }
    return "scene2D";
}

// Installs the two makers that need no world library, so a fresh factory can already build any
// world through makeScene. The other rows throw from makeKind until something is installed for
// them.
VisualBackendFactory::VisualBackendFactory()
{
    install(VisualBackendKind::scene2D, [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
        return std::make_unique<Scene2DVisualBackend>(r.device, r.world, r.tier, double(r.internalWidth),
                                                      double(r.internalHeight), r.clock);
    });
    installAugmentation([](const VisualBackendRequest& r, std::unique_ptr<GeneratedVisualBackend> base)
                            -> std::unique_ptr<GeneratedVisualBackend> {
        // The base moves into the augmented backend, which then owns it.
        return std::make_unique<HighFidelitySceneAugmentedBackend>(r.device, std::move(base), r.world, r.tier, r.settings,
                                                                   r.clock);
    });
}

VisualBackendFactory& VisualBackendFactory::standard()
{
    // The language runs this initialiser once even if several threads arrive together. Later
    // install calls on the returned reference take no lock, so they belong before other threads
    // read the factory.
    static VisualBackendFactory factory = [] {
        VisualBackendFactory made;
        installStandardWorldBackends(made);
        return made;
    }();
    return factory;
}

// Maker and asset step are replaced as a pair: installing a kind again without a step clears the
// earlier one, so a new maker is never handed assets prepared for the old one.
void VisualBackendFactory::install(VisualBackendKind kind, Maker maker, AssetStep assets)
{
    makers_[size_t(kind)] = std::move(maker);
    assetSteps_[size_t(kind)] = std::move(assets);
}

void VisualBackendFactory::installAugmentation(AugmentationMaker maker) { augmentation_ = std::move(maker); }

bool VisualBackendFactory::isInstalled(VisualBackendKind kind) const
{
    // The augmented row is built from augmentation_, not from its slot in makers_, so that is what
    // decides. It says nothing about whether the particle and fragment bases are installed.
    if (kind == VisualBackendKind::sceneAugmented) return bool(augmentation_);
    return bool(makers_[size_t(kind)]);
}

// Row order decides between rows that share a world: "electrical-storm" is in both the
// sceneAugmented and fragment rows and resolves to sceneAugmented, which comes first. The loop
// stops before the last row, since scene2D names no worlds and is returned when nothing matches.
VisualBackendKind VisualBackendFactory::kindOf(const VisualSystemID& world)
{
    for (size_t row = 0; row + 1 < visualBackendKindCount; ++row)
        if (rowHolds(VisualBackendKind(row), world)) return VisualBackendKind(row);
    return VisualBackendKind::scene2D;
}

std::span<const VisualSystemID> VisualBackendFactory::worldsOf(VisualBackendKind kind)
{
    return worldTable()[size_t(kind)];
}

// An empty maker and a maker that returns null raise the same error, so callers get either a
// backend or an exception. Exceptions thrown by the maker itself pass through unchanged.
std::unique_ptr<GeneratedVisualBackend> VisualBackendFactory::makeKind(VisualBackendKind kind,
                                                                       const VisualBackendRequest& request) const
{
    const Maker& maker = makers_[size_t(kind)];
    if (!maker) throw GeneratedVisualBackendError::resourceAllocation(std::string("the ") + rawValue(kind) + " world backend");
    auto backend = maker(request);
    if (!backend) throw GeneratedVisualBackendError::resourceAllocation(std::string("the ") + rawValue(kind) + " world backend");
    return backend;
}

std::unique_ptr<GeneratedVisualBackend> VisualBackendFactory::make(const VisualBackendRequest& request) const
{
    const VisualBackendKind kind = kindOf(request.world);
    if (kind != VisualBackendKind::sceneAugmented) return makeKind(kind, request);

    std::unique_ptr<GeneratedVisualBackend> base;
    // The row is asked directly because kindOf would answer sceneAugmented again.
    // "chromatic-salute" gets a particle base and "luminous-silk" a fragment base. Every augmented
    // world is now in one of these two rows; a new one added to neither reaches the throw below.
    if (rowHolds(VisualBackendKind::particle, request.world))
        base = makeKind(VisualBackendKind::particle, request);
    else if (rowHolds(VisualBackendKind::fragment, request.world))
        base = makeKind(VisualBackendKind::fragment, request);
    else
        throw GeneratedVisualBackendError::resourceAllocation(
            "missing authored backend for a high-fidelity scene augmentation");
    if (!augmentation_) throw GeneratedVisualBackendError::resourceAllocation("the sceneAugmented world backend");
    return augmentation_(request, std::move(base));
}

// Skips kindOf, so a world whose own backend could not be built can still be shown.
std::unique_ptr<GeneratedVisualBackend> VisualBackendFactory::makeScene(const VisualBackendRequest& request) const
{
    return makeKind(VisualBackendKind::scene2D, request);
}

const VisualBackendFactory::AssetStep* VisualBackendFactory::assetStep(const VisualSystemID& world) const
{
    // An augmented world uses the step of the sceneAugmented row, not that of its particle or
    // fragment base. The pointer refers to this factory's own slot, so a later install for the
    // same kind changes what it points to.
    const AssetStep& step = assetSteps_[size_t(kindOf(world))];
    return step ? &step : nullptr;
}

} // namespace velorama
