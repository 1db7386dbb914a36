/*
 * Builds a world's motion settings by matching its id against three constant tables. The first
 * table picks the rule set, and a switch on that rule set overrides the topology, speed, cooldown
 * or threshold defaults. The other two tables set the camera and are matched on the id alone, so a
 * world can have camera settings without having rules. Whatever no table or case touches keeps the
 * default from the struct.
 */
#include "visuals/framework/VisualMotionWorld.h"

#include <array>

namespace velorama {

namespace {

using WorldID = const VisualSystemID& (*)();
using V = VisualSystemID;

struct RuleWorld {
    // Holds the function that returns the id, not the id itself, so building the table calls none
    // of them; they run during resolve.
    WorldID id;
    VisualMotionWorld::Rules rules;
};

// The size must equal the number of rows: a spare row would hold a null function, which the lookup
// calls without a check.
const std::array<RuleWorld, 15> ruleWorlds{{
    {&V::particleUniverse, VisualMotionWorld::Rules::particleUniverse},
    {&V::stellarConduit, VisualMotionWorld::Rules::stellarConduit},
    {&V::geometry, VisualMotionWorld::Rules::geometry},
    {&V::particleWeatherGod, VisualMotionWorld::Rules::particleWeatherGod},
    {&V::ridovevGarden, VisualMotionWorld::Rules::ruvirazOviviz},
    {&V::winterWonderland, VisualMotionWorld::Rules::winterWonderland},
    {&V::photonMurmuration, VisualMotionWorld::Rules::photonMurmuration},
    {&V::tidalHorizon, VisualMotionWorld::Rules::tidalHorizon},
    {&V::chromaticSalute, VisualMotionWorld::Rules::chromaticSalute},
    {&V::vectorOdyssey, VisualMotionWorld::Rules::vectorOdyssey},
    {&V::laserCathedral, VisualMotionWorld::Rules::laserCathedral},
    {&V::electricVeins, VisualMotionWorld::Rules::electricVeins},
    {&V::eventHorizon, VisualMotionWorld::Rules::eventHorizon},
    {&V::moltenOverhang, VisualMotionWorld::Rules::moltenOverhang},
    {&V::heliosDynamo, VisualMotionWorld::Rules::heliosDynamo},
}};

struct Responsiveness {
    float value;
    std::array<WorldID, 7> worlds;   // unused entries are null
};

// The first row fills all seven places, so an eighth world there needs a larger array. Worlds in
// no row keep 0.46.
const std::array<Responsiveness, 4> cameraTable{{
    {1.0f, {&V::neonTunnel, &V::laserCathedral, &V::hyperdrive, &V::particleWeatherGod, &V::electricalStorm,
            &V::neonStampede, &V::rainCityOverdrive}},
    {0.72f, {&V::particleUniverse, &V::stellarConduit, &V::oscilloscopeSculpture, &V::swarmDeity, &V::impossibleMachine}},
    {0.62f, {&V::ghostMetro, &V::dataCathedral}},
    {0.24f, {&V::theWatcher, &V::topographicBody, &V::livingMonolith, &V::chromeAscendant, &V::neonOracle}},
}};

// Independent of the responsiveness table: laserCathedral appears in both and gets 1.0 as well as
// a neutral camera.
const std::array<WorldID, 5> neutralCameraWorlds{&V::vectorOdyssey, &V::laserCathedral, &V::photonMurmuration,
                                                 &V::luminousSilk, &V::winterWonderland};

} // namespace

VisualMotionWorld VisualMotionWorld::resolve(const VisualSystemID& id)
{
    VisualMotionWorld world;
    for (const auto& entry : ruleWorlds)
        if (entry.id() == id) world.rules = entry.rules;

    // Rule sets without a case keep the defaults; electricVeins, for example, counts as a travel
    // world but starts at a travel velocity of 0.
    switch (world.rules) {
    case Rules::particleUniverse:
        world.topologyLow = 0.06f;
        world.topologyHigh = 0.28f;
        world.topologyStartsAtTarget = true;
        break;
    case Rules::stellarConduit:
        world.topologyLow = 0.76f;
        world.topologyHigh = 0.96f;
        world.topologyStartsAtTarget = true;
        break;
    case Rules::vectorOdyssey: world.startingTravelVelocity = 0.48f; break;
    case Rules::laserCathedral: world.startingTravelVelocity = 0.46f; break;
    case Rules::moltenOverhang: world.startingTravelVelocity = 0.64f; break;
    case Rules::eventHorizon: world.cueCooldown = 5.5f; break;
    case Rules::heliosDynamo: world.aftermathThreshold = 0.64f; break;
    default: break;
    }

    // Short rows are padded with nulls, so each entry is tested before it is called. The loops run
    // to the end, so a world listed in two rows would take the later value.
    for (const auto& row : cameraTable)
        for (WorldID w : row.worlds)
            if (w && w() == id) world.cameraResponsiveness = row.value;
    for (WorldID w : neutralCameraWorlds)
        if (w() == id) world.neutralCamera = true;
    return world;
}

} // namespace velorama
