/*
 * Gathers the identifiers into fresh vectors, so a caller owns its copy and may change it. The
 * constants are listed by hand: a new VisualSystemID constant is covered only once it is added
 * here. The generated worlds are read from the catalogue tables and grow with them, apart from the
 * two runs, which are appended by name. Joining both lists puts the constants first and removes no
 * repeats.
 */
#pragma once

// Every world identifier the system names, for invariant tests that must hold
// over all of them.

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemID.h"

#include <vector>

namespace velorama::testing {

// The 58 named constants of VisualSystemID, in declaration order.
inline std::vector<VisualSystemID> namedWorlds()
{
    using V = VisualSystemID;
    return {V::particleUniverse(), V::stellarConduit(), V::neonTunnel(), V::liquidSpectrum(), V::geometry(),
            V::hyperdrive(), V::auroraField(), V::bassReactor(), V::feedbackBloom(), V::laserCathedral(),
            V::oscilloscopeSculpture(), V::topographicBody(), V::microbialRave(), V::theWatcher(),
            V::impossibleMachine(), V::livingMonolith(), V::swarmDeity(), V::particleWeatherGod(),
            V::electricalStorm(), V::analogNightmare(), V::chromeAscendant(), V::neonStampede(),
            V::vectorOdyssey(), V::triangularFlight(), V::rainCityOverdrive(), V::ghostMetro(),
            V::dataCathedral(), V::neonOracle(), V::eventHorizon(), V::genesisEngine(), V::billowingSmoke(),
            V::galaxyCore(), V::fractalPulse(), V::glassWaves(), V::electricVeins(), V::prismBurst(),
            V::singularityBloom(), V::abyssalCrown(), V::ridovevGarden(), V::heliosDynamo(), V::blackMercury(),
            V::moltenOverhang(), V::prismFault(), V::gravityLoom(), V::photonMurmuration(), V::tidalHorizon(),
            V::chromaticSalute(), V::emberCelebration(), V::luminousSilk(), V::winterWonderland(),
            V::auroraLoom(), V::worldheart(), V::obsidianDunes(), V::eclipseReservoir(), V::mirrorMonsoon(),
            V::basaltPilgrimage(), V::umbraMembrane(), V::dataAscension()};
}

// Wider than the catalogue's own list, since the tables also hold worlds without a descriptor,
// such as clockworkSky.
inline std::vector<VisualSystemID> generatedWorlds()
{
    std::vector<VisualSystemID> ids;
    for (const auto& w : NewJourneyCatalog::allWorlds()) ids.push_back(w.id);
    for (const auto& w : ProceduralWorldCatalog::worlds()) ids.push_back(w.id);
    for (const auto& w : ProceduralWorldCatalog::pointWorlds()) ids.push_back(w.id);
    ids.push_back(ProceduralWorldCatalog::rocheRun());
    ids.push_back(ProceduralWorldCatalog::summitfall());
    return ids;
}

inline std::vector<VisualSystemID> everyWorld()
{
    auto ids = namedWorlds();
    // The temporary vector lives until the loop ends, so references to its elements stay valid
    // throughout.
    for (auto& id : generatedWorlds()) ids.push_back(id);
    return ids;
}

} // namespace velorama::testing
