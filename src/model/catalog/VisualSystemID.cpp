/*
 * Turns raw strings into world identifiers, provides shared instances for the named worlds, and
 * converts identifiers to and from JSON. The named worlds and the decoder both reach the
 * std::string constructor, where the retired identifier is swapped for its successor, so later
 * comparisons and saved output see the successor. Writing uses the bare string alone while reading
 * takes two forms, so loading and saving an identifier brings it to the current form.
 */
#include "model/catalog/VisualSystemID.h"

#include <utility>

namespace velorama {

// The string_view and const char* constructors delegate here, so no overload bypasses the
// replacement. The comparison finishes before either branch runs, so rawValue is intact when
// compared and is moved from only when it is kept. Only an exact match is replaced: the full
// retired value becomes the one ending in depth-point-cloud, while other strings, the empty one
// included, are stored unchanged. It is a single step; the successor is not checked again.
VisualSystemID::VisualSystemID(std::string rawValue)
    : rawValue_(rawValue == retiredRawValue ? std::string(successorRawValue) : std::move(rawValue))
{
}

// A function-local static is built on the first call, so static initialisers in other source files
// can use a named world without depending on initialisation order. The string literal selects the
// const char* constructor; with only the std::string and string_view overloads the call would be
// ambiguous. The returned reference stays usable after the call because the object has static
// storage.
#define VELORAMA_NAMED_WORLD(name, raw)                  \
    const VisualSystemID& VisualSystemID::name()         \
    {                                                    \
        static const VisualSystemID id{raw};             \
        return id;                                       \
    }

// Each name must also be declared in the class. The raw string is the identity that documents
// store, so after changing one, saved ids no longer equal the named world. It cannot be derived
// from the function name: two prefixes are in use, and ridovevGarden has the slug ruviraz-oviviz.
VELORAMA_NAMED_WORLD(particleUniverse, "local.velorama.visual.particle-universe")
VELORAMA_NAMED_WORLD(stellarConduit, "local.velorama.visual.stellar-conduit")
VELORAMA_NAMED_WORLD(neonTunnel, "local.velorama.visual.neon-tunnel")
VELORAMA_NAMED_WORLD(liquidSpectrum, "local.velorama.visual.liquid-spectrum")
VELORAMA_NAMED_WORLD(geometry, "local.velorama.visual.geometry")
VELORAMA_NAMED_WORLD(hyperdrive, "local.velorama.visual.hyperdrive")
VELORAMA_NAMED_WORLD(auroraField, "local.velorama.visual.aurora-field")
VELORAMA_NAMED_WORLD(bassReactor, "local.velorama.visual.bass-reactor")
VELORAMA_NAMED_WORLD(feedbackBloom, "local.velorama.visual.feedback-bloom")
VELORAMA_NAMED_WORLD(laserCathedral, "local.velorama.visual.laser-cathedral")
VELORAMA_NAMED_WORLD(oscilloscopeSculpture, "local.velorama.visual.oscilloscope-sculpture")
VELORAMA_NAMED_WORLD(topographicBody, "local.velorama.visual.topographic-body")
VELORAMA_NAMED_WORLD(microbialRave, "local.velorama.visual.microbial-rave")
VELORAMA_NAMED_WORLD(theWatcher, "local.velorama.visual.the-watcher")
VELORAMA_NAMED_WORLD(impossibleMachine, "local.velorama.visual.impossible-machine")
VELORAMA_NAMED_WORLD(livingMonolith, "local.velorama.visual.living-monolith")
VELORAMA_NAMED_WORLD(swarmDeity, "local.velorama.visual.swarm-deity")
VELORAMA_NAMED_WORLD(particleWeatherGod, "local.velorama.visual.particle-weather-god")
VELORAMA_NAMED_WORLD(electricalStorm, "local.tolvik.velorama.visual.electrical-storm")
VELORAMA_NAMED_WORLD(analogNightmare, "local.velorama.visual.analog-nightmare")
VELORAMA_NAMED_WORLD(chromeAscendant, "local.velorama.visual.chrome-ascendant")
VELORAMA_NAMED_WORLD(neonStampede, "local.velorama.visual.neon-stampede")
VELORAMA_NAMED_WORLD(vectorOdyssey, "local.velorama.visual.vector-odyssey")
VELORAMA_NAMED_WORLD(triangularFlight, "local.tolvik.velorama.visual.triangular-flight")
VELORAMA_NAMED_WORLD(rainCityOverdrive, "local.velorama.visual.rain-city-overdrive")
VELORAMA_NAMED_WORLD(ghostMetro, "local.velorama.visual.ghost-metro")
VELORAMA_NAMED_WORLD(dataCathedral, "local.velorama.visual.data-cathedral")
VELORAMA_NAMED_WORLD(neonOracle, "local.velorama.visual.neon-oracle")
VELORAMA_NAMED_WORLD(eventHorizon, "local.velorama.visual.event-horizon")
VELORAMA_NAMED_WORLD(genesisEngine, "local.tolvik.velorama.visual.genesis-engine")
VELORAMA_NAMED_WORLD(billowingSmoke, "local.tolvik.velorama.visual.billowing-smoke")
VELORAMA_NAMED_WORLD(galaxyCore, "local.velorama.visual.galaxy-core")
VELORAMA_NAMED_WORLD(fractalPulse, "local.velorama.visual.fractal-pulse")
VELORAMA_NAMED_WORLD(glassWaves, "local.velorama.visual.glass-waves")
VELORAMA_NAMED_WORLD(electricVeins, "local.velorama.visual.electric-veins")
VELORAMA_NAMED_WORLD(prismBurst, "local.velorama.visual.prism-burst")
VELORAMA_NAMED_WORLD(singularityBloom, "local.tolvik.velorama.visual.singularity-bloom")
VELORAMA_NAMED_WORLD(abyssalCrown, "local.tolvik.velorama.visual.abyssal-crown")
VELORAMA_NAMED_WORLD(ridovevGarden, "local.tolvik.velorama.visual.ruviraz-oviviz")
VELORAMA_NAMED_WORLD(heliosDynamo, "local.tolvik.velorama.visual.helios-dynamo")
VELORAMA_NAMED_WORLD(blackMercury, "local.tolvik.velorama.visual.black-mercury")
VELORAMA_NAMED_WORLD(moltenOverhang, "local.tolvik.velorama.visual.molten-overhang")
VELORAMA_NAMED_WORLD(prismFault, "local.tolvik.velorama.visual.prism-fault")
VELORAMA_NAMED_WORLD(gravityLoom, "local.tolvik.velorama.visual.gravity-loom")
VELORAMA_NAMED_WORLD(photonMurmuration, "local.tolvik.velorama.visual.photon-murmuration")
VELORAMA_NAMED_WORLD(tidalHorizon, "local.tolvik.velorama.visual.tidal-horizon")
VELORAMA_NAMED_WORLD(chromaticSalute, "local.tolvik.velorama.visual.chromatic-salute")
VELORAMA_NAMED_WORLD(emberCelebration, "local.tolvik.velorama.visual.ember-celebration")
VELORAMA_NAMED_WORLD(luminousSilk, "local.tolvik.velorama.visual.luminous-silk")
VELORAMA_NAMED_WORLD(winterWonderland, "local.tolvik.velorama.visual.winter-wonderland")
VELORAMA_NAMED_WORLD(auroraLoom, "local.tolvik.velorama.visual.aurora-loom")
VELORAMA_NAMED_WORLD(worldheart, "local.tolvik.velorama.visual.worldheart")
VELORAMA_NAMED_WORLD(obsidianDunes, "local.tolvik.velorama.visual.obsidian-dunes")
VELORAMA_NAMED_WORLD(eclipseReservoir, "local.tolvik.velorama.visual.eclipse-reservoir")
VELORAMA_NAMED_WORLD(mirrorMonsoon, "local.tolvik.velorama.visual.mirror-monsoon")
VELORAMA_NAMED_WORLD(basaltPilgrimage, "local.tolvik.velorama.visual.basalt-pilgrimage")
VELORAMA_NAMED_WORLD(umbraMembrane, "local.tolvik.velorama.visual.umbra-membrane")
VELORAMA_NAMED_WORLD(dataAscension, "local.tolvik.velorama.visual.data-ascension")

#undef VELORAMA_NAMED_WORLD

void to_json(Json& json, const VisualSystemID& id)
{
    // The keyed form is not written. A keyed object holding the retired value is read as the
    // successor and written back as the successor's bare string.
    json = id.rawValue();
}

// The JSON type picks the form, so no failed first attempt has to be caught. An empty or unknown
// string is accepted, because identifiers are not checked against a catalogue here.
VisualSystemID decodeVisualSystemID(const Json& json)
{
    // The bare string is what we write; the keyed object is what older
    // documents hold. Only the keyed attempt's error is worth reporting.
    if (json.is_string()) return VisualSystemID(json.get<std::string>());
    // Null, numbers, arrays and objects lacking a string under the key end here, and the resulting
    // DecodingError passes through to the caller.
    return VisualSystemID(json::requireString(json, VisualSystemID::rawValueKey));
}

void from_json(const Json& json, VisualSystemID& id)
{
    // The assignment happens after decoding has returned, so id keeps its former value when
    // decoding throws.
    id = decodeVisualSystemID(json);
}

} // namespace velorama
