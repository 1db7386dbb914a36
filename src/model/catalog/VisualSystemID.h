#pragma once

// The identifier of a world: a reverse-DNS prefix followed by a lower-case,
// hyphenated slug. Any string is a valid identifier; the catalogues decide what
// an unknown one means. One retired identifier is replaced by its successor
// whenever an identifier is made (in code, from a stored string, while
// decoding), so stored live sets and documents keep pointing at a real world.
//
// Coded as a bare string; decoding also accepts {"rawValue": "..."}, the keyed
// form older documents were written with.

#include "platform/JsonCoding.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velorama {

class VisualSystemID {
public:
    static constexpr std::string_view retiredRawValue = "local.tolvik.velorama.visual.reactive-attractor";
    static constexpr std::string_view successorRawValue = "local.tolvik.velorama.visual.depth-point-cloud";
    // The key of the keyed coding form.
    static constexpr std::string_view rawValueKey = "rawValue";

    // The empty identifier; a valid value that names no world.
    VisualSystemID() = default;
    explicit VisualSystemID(std::string rawValue);
    explicit VisualSystemID(std::string_view rawValue) : VisualSystemID(std::string(rawValue)) {}
    explicit VisualSystemID(const char* rawValue) : VisualSystemID(std::string(rawValue)) {}

    const std::string& rawValue() const { return rawValue_; }

    friend bool operator==(const VisualSystemID&, const VisualSystemID&) = default;
    friend std::strong_ordering operator<=>(const VisualSystemID&, const VisualSystemID&) = default;

    // Named worlds. Each is made once, on first use, and is safe to read from
    // any thread afterwards.
    static const VisualSystemID& particleUniverse();
    static const VisualSystemID& stellarConduit();
    static const VisualSystemID& neonTunnel();
    static const VisualSystemID& liquidSpectrum();
    static const VisualSystemID& geometry();
    static const VisualSystemID& hyperdrive();
    static const VisualSystemID& auroraField();
    static const VisualSystemID& bassReactor();
    static const VisualSystemID& feedbackBloom();
    static const VisualSystemID& laserCathedral();
    static const VisualSystemID& oscilloscopeSculpture();
    static const VisualSystemID& topographicBody();
    static const VisualSystemID& microbialRave();
    static const VisualSystemID& theWatcher();
    static const VisualSystemID& impossibleMachine();
    static const VisualSystemID& livingMonolith();
    static const VisualSystemID& swarmDeity();
    static const VisualSystemID& particleWeatherGod();
    static const VisualSystemID& electricalStorm();
    static const VisualSystemID& analogNightmare();
    static const VisualSystemID& chromeAscendant();
    static const VisualSystemID& neonStampede();
    static const VisualSystemID& vectorOdyssey();
    static const VisualSystemID& triangularFlight();
    static const VisualSystemID& rainCityOverdrive();
    static const VisualSystemID& ghostMetro();
    static const VisualSystemID& dataCathedral();
    static const VisualSystemID& neonOracle();
    static const VisualSystemID& eventHorizon();
    static const VisualSystemID& genesisEngine();
    static const VisualSystemID& billowingSmoke();
    static const VisualSystemID& galaxyCore();
    static const VisualSystemID& fractalPulse();
    static const VisualSystemID& glassWaves();
    static const VisualSystemID& electricVeins();
    static const VisualSystemID& prismBurst();
    static const VisualSystemID& singularityBloom();
    static const VisualSystemID& abyssalCrown();
    static const VisualSystemID& ridovevGarden();
    static const VisualSystemID& heliosDynamo();
    static const VisualSystemID& blackMercury();
    static const VisualSystemID& moltenOverhang();
    static const VisualSystemID& prismFault();
    static const VisualSystemID& gravityLoom();
    static const VisualSystemID& photonMurmuration();
    static const VisualSystemID& tidalHorizon();
    static const VisualSystemID& chromaticSalute();
    static const VisualSystemID& emberCelebration();
    static const VisualSystemID& luminousSilk();
    static const VisualSystemID& winterWonderland();
    static const VisualSystemID& auroraLoom();
    static const VisualSystemID& worldheart();
    static const VisualSystemID& obsidianDunes();
    static const VisualSystemID& eclipseReservoir();
    static const VisualSystemID& mirrorMonsoon();
    static const VisualSystemID& basaltPilgrimage();
    static const VisualSystemID& umbraMembrane();
    static const VisualSystemID& dataAscension();

private:
    std::string rawValue_;
};

// Writes the bare raw value string.
void to_json(Json& json, const VisualSystemID& id);
// Reads a bare string, else an object with a string under "rawValue". Throws
// DecodingError (the keyed attempt's error) when neither form fits.
void from_json(const Json& json, VisualSystemID& id);
VisualSystemID decodeVisualSystemID(const Json& json);

} // namespace velorama

template <> struct std::hash<velorama::VisualSystemID> {
    size_t operator()(const velorama::VisualSystemID& id) const noexcept
    {
        return std::hash<std::string>{}(id.rawValue());
    }
};
