/*
 * Builds the parameter list and default values of each world and serves them by identifier. Rows
 * of a static table give a world's own parameters, makeList wraps them in the common ones, and
 * ParameterSet pairs the finished list with its defaults. parameterSet keeps all sets in function
 * statics and decides which one an identifier gets; worlds from the two other catalogues bring
 * lists of their own instead of a table row. The three public methods are thin reads of that
 * choice, so list, defaults and resolved values of a world come from the same set.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/Localization.h"

#include <unordered_map>

namespace velorama {

namespace {

using WorldConstant = const VisualSystemID& (*)();
using S = VisualParameterSection;

// One row entry in raw form. The strings are plain pointers to literals, so building the table
// copies no text; makeList turns each entry into a descriptor. Entries are filled by position, so
// the field order here must match the order used in the tables.
struct OwnParameter {
    // Passed on as it is, never localized, so it stays the same in every language. Worlds may
    // reuse an id with another title and default: depth is "Form Depth" at 0.58 for geometry and
    // "Depth" at 0.78 for laserCathedral.
    const char* id;
    // The text handed to localized() when the list is built; the descriptor receives the result,
    // not this literal.
    const char* title;
    // The table values run from 0.0 (dynamicSweep of vectorOdyssey) to 0.86 (moonlight of
    // blackMercury).
    double defaultValue;
    // A tag for the descriptor that does not affect the order. In electricalStorm the entries go
    // visual, visual, reactivity, reactivity, visual, effects, and the finished list keeps that
    // sequence.
    VisualParameterSection section;
    // Either 1.0 or 2.0 in the tables. It travels beside the default and is not multiplied into it
    // here: rotationSpeed of geometry goes on as 0.42 with multiplier 2.0, not as 0.84.
    double displayMultiplier;
};

// A world's own parameters, which sit between `scale` and `glow`, and its
// defaults of `glow` and `trails`.
struct ParameterTable {
    // Address of the identifier's accessor, called when parameterSet builds its map and uses the
    // result as the key.
    WorldConstant world;
    // Takes the place of the common 0.68. There is no marker for "use the common value", so a row
    // that wants it writes the number out, as laserCathedral does with 0.68 and 0.64.
    double glowDefault;
    // Takes the place of the common 0.64. The table ranges from 0.1 for billowingSmoke to 0.82 for
    // feedbackBloom.
    double trailsDefault;
    // The order here is the order in the finished list; makeList neither sorts nor groups the
    // entries.
    std::vector<OwnParameter> own;
};

// The rows hold vectors, so they are built at run time, inside a function static on the first
// call, instead of during program start-up. parameterSet reads them while filling its map; after
// that, lookups use the map and do not come back here. Adding a row gives a world its own list
// only if none of the earlier checks in parameterSet claims that world.
const std::vector<ParameterTable>& parameterTables()
{
    // Each row reads world, glow default, trails default, own parameters. The two numbers have the
    // same type, so swapping them still compiles: abyssalCrown with 0.38, 0.12 means glow 0.38 and
    // trails 0.12. The entries of particleUniverse and hyperdrive are written out separately, so a
    // change meant for both must be made in both rows.
    static const std::vector<ParameterTable> tables = {
        // The authored worlds of the catalogue.
        {&VisualSystemID::geometry, 0.68, 0.64, {
            {"depth", "Form Depth", 0.58, S::visual, 1.0},
            {"complexity", "Complexity", 0.54, S::visual, 1.0},
            {"audioWarp", "Audio Warp", 0.46, S::visual, 1.0},
            {"rotationSpeed", "Form Rotation", 0.42, S::visual, 2.0},
        }},
        {&VisualSystemID::laserCathedral, 0.68, 0.64, {
            {"depth", "Depth", 0.78, S::visual, 1.0},
            {"travelSpeed", "Travel Speed", 0.52, S::visual, 2.0},
            {"beamDensity", "Beam Density", 0.6, S::visual, 1.0},
            {"architecture", "Architecture", 0.58, S::visual, 1.0},
            {"centerDrift", "Center Drift", 0.24, S::effects, 1.0},
        }},
        {&VisualSystemID::particleWeatherGod, 0.56, 0.52, {
            {"stormDensity", "Storm Density", 0.62, S::visual, 1.0},
            {"wind", "Wind", 0.52, S::visual, 1.0},
            {"precipitation", "Precipitation", 0.58, S::visual, 1.0},
            {"lightning", "Lightning", 0.64, S::reactivity, 1.0},
            {"cloudDepth", "Cloud Depth", 0.6, S::effects, 1.0},
        }},
        {&VisualSystemID::electricalStorm, 0.68, 0.48, {
            {"stormDensity", "Storm Mass", 0.68, S::visual, 1.0},
            {"windShear", "Wind Shear", 0.58, S::visual, 1.0},
            {"charge", "Charge", 0.74, S::reactivity, 1.0},
            {"lightning", "Lightning", 0.68, S::reactivity, 1.0},
            {"cloudDepth", "Cloud Depth", 0.66, S::visual, 1.0},
            {"rainDensity", "Rain Curtain", 0.54, S::effects, 1.0},
        }},
        {&VisualSystemID::vectorOdyssey, 0.62, 0.46, {
            {"roadDepth", "Road Depth", 0.74, S::visual, 1.0},
            {"laneDensity", "Lane Density", 0.72, S::visual, 1.0},
            {"cruiseSpeed", "Cruise Speed", 0.52, S::reactivity, 1.0},
            {"dynamicSweep", "Dynamic Sweep", 0.0, S::reactivity, 1.0},
            {"bend", "Road Sweep", 0.62, S::visual, 1.0},
            {"hdrLight", "HDR Light", 0.84, S::effects, 1.0},
            {"trafficFlow", "Traffic Flow", 0.7, S::effects, 1.0},
            {"cameraBank", "Camera Bank", 0.34, S::visual, 1.0},
        }},
        {&VisualSystemID::eventHorizon, 0.74, 0.56, {
            {"vortexScale", "Vortex Scale", 0.68, S::visual, 1.0},
            {"ribDensity", "Matter Ribs", 0.74, S::visual, 1.0},
            {"matterFlow", "Matter Flow", 0.72, S::visual, 1.0},
            {"orbitalSpeed", "Orbital Speed", 0.42, S::reactivity, 2.0},
            {"cloudMass", "Dark Cloud Mass", 0.66, S::effects, 1.0},
            {"rimIntensity", "HDR Event Rim", 0.78, S::effects, 1.0},
        }},
        {&VisualSystemID::electricVeins, 0.72, 0.5, {
            {"branchDensity", "Branch Density", 0.58, S::visual, 1.0},
            {"propagationSpeed", "Propagation", 0.64, S::reactivity, 2.0},
            {"forkProbability", "Forking", 0.46, S::visual, 1.0},
            {"charge", "Charge", 0.76, S::reactivity, 1.0},
            {"afterglow", "Afterglow", 0.48, S::effects, 1.0},
            {"fieldWarp", "Field Warp", 0.52, S::visual, 1.0},
        }},
        {&VisualSystemID::singularityBloom, 0.74, 0.44, {
            {"gravityScale", "Gravity Scale", 0.64, S::visual, 1.0},
            {"lensing", "Lensing", 0.76, S::visual, 1.0},
            {"accretionDensity", "Accretion", 0.7, S::visual, 1.0},
            {"orbitalFlow", "Orbital Flow", 0.48, S::reactivity, 2.0},
            {"jetPower", "Polar Energy", 0.58, S::effects, 1.0},
            {"dustWarp", "Gravity Dust", 0.62, S::effects, 1.0},
        }},
        {&VisualSystemID::abyssalCrown, 0.38, 0.12, {
            {"crownScale", "Bell Scale", 0.68, S::visual, 1.0},
            {"tendrilDensity", "Tentacle Presence", 0.66, S::visual, 1.0},
            {"articulation", "Articulation", 0.58, S::visual, 1.0},
            {"bioluminescence", "Bioluminescence", 0.72, S::effects, 1.0},
            {"sporeDensity", "Marine Snow", 0.52, S::effects, 1.0},
            {"descent", "Swim Depth", 0.46, S::reactivity, 1.0},
        }},
        {&VisualSystemID::ridovevGarden, 0.6, 0.52, {
            {"growthDensity", "Canopy Density", 0.72, S::visual, 1.0},
            {"branchComplexity", "Branch Articulation", 0.64, S::visual, 1.0},
            {"bloomResponse", "Solar Bloom", 0.68, S::reactivity, 1.0},
            {"fieldSway", "Forest Flex", 0.46, S::visual, 1.0},
            {"pollen", "Forest Atmosphere", 0.48, S::effects, 1.0},
            {"chromaticLife", "Seasonal Color", 0.58, S::effects, 1.0},
        }},
        {&VisualSystemID::heliosDynamo, 0.76, 0.42, {
            {"stellarMass", "Stellar Mass", 0.68, S::visual, 1.0},
            {"plasmaInstability", "Instability", 0.58, S::reactivity, 1.0},
            {"magneticArcs", "Comet Activity", 0.72, S::visual, 1.0},
            {"cameraOrbit", "Camera Orbit", 0.46, S::visual, 1.0},
            {"corona", "HDR Corona", 0.76, S::effects, 1.0},
        }},
        {&VisualSystemID::blackMercury, 0.52, 0.6, {
            {"waveMass", "Wave Mass", 0.76, S::visual, 1.0},
            {"currentSpeed", "Current Speed", 0.62, S::reactivity, 2.0},
            {"ferroSpikes", "Ferro Spikes", 0.54, S::visual, 1.0},
            {"cameraGlide", "Camera Glide", 0.46, S::visual, 1.0},
            {"reflectivity", "Reflectivity", 0.82, S::effects, 1.0},
            {"moonScale", "Moon Scale", 0.84, S::visual, 1.0},
            {"moonlight", "Moonlight", 0.86, S::effects, 1.0},
        }},
        {&VisualSystemID::moltenOverhang, 0.58, 0.38, {
            {"flowVolume", "Lava Volume", 0.72, S::visual, 1.0},
            {"viscosity", "Viscosity", 0.74, S::visual, 1.0},
            {"cooling", "Cooling", 0.56, S::reactivity, 1.0},
            {"streamWidth", "Convection Scale", 0.58, S::visual, 1.0},
            {"dripDensity", "Crust Rafts", 0.62, S::visual, 1.0},
            {"turbulence", "Turbulence", 0.54, S::reactivity, 1.0},
            {"sparkDensity", "Sparks", 0.58, S::effects, 1.0},
            {"crustDepth", "Cooling Crust", 0.64, S::effects, 1.0},
        }},
        {&VisualSystemID::tidalHorizon, 0.68, 0.64, {
            {"swellMass", "Swell Mass", 0.68, S::visual, 1.0},
            {"surfaceDetail", "Surface Detail", 0.66, S::visual, 1.0},
            {"currentSpeed", "Current Speed", 0.46, S::reactivity, 2.0},
            {"dayNightDrift", "Day / Night Speed", 0.58, S::visual, 1.0},
            {"sunGlitter", "Sun Glitter", 0.76, S::effects, 1.0},
            {"cloudCover", "Cloud Cover", 0.52, S::effects, 1.0},
        }},
        {&VisualSystemID::chromaticSalute, 0.68, 0.64, {
            {"burstScale", "Burst Scale", 0.64, S::visual, 1.0},
            {"burstDensity", "Burst Density", 0.62, S::visual, 1.0},
            {"launchRate", "Launch Rate", 0.54, S::reactivity, 2.0},
            {"gravity", "Gravity", 0.58, S::visual, 1.0},
            {"colorSpread", "Color Spread", 0.78, S::effects, 1.0},
            {"trailPersistence", "Spark Trails", 0.64, S::effects, 1.0},
            {"smoke", "Smoke", 0.42, S::effects, 1.0},
        }},
        {&VisualSystemID::worldheart, 0.62, 0.32, {
            {"journeySpeed", "Journey Speed", 0.52, S::visual, 2.0},
            {"worldScale", "World Scale", 0.68, S::visual, 1.0},
            {"waterMass", "Water", 0.66, S::visual, 1.0},
            {"snowMass", "Snow", 0.54, S::visual, 1.0},
            {"magmaHeat", "Magma Heat", 0.62, S::reactivity, 1.0},
            {"atmosphere", "Atmosphere", 0.74, S::effects, 1.0},
        }},
        {&VisualSystemID::obsidianDunes, 0.42, 0.24, {
            {"duneMass", "Dune Mass", 0.74, S::visual, 1.0},
            {"grainDensity", "Grain Density", 0.68, S::visual, 1.0},
            {"windStrength", "Prevailing Wind", 0.52, S::reactivity, 2.0},
            {"avalanche", "Avalanche Response", 0.7, S::reactivity, 1.0},
            {"glassSheen", "Glass Sheen", 0.82, S::effects, 1.0},
            {"dustVolume", "Airborne Dust", 0.58, S::effects, 1.0},
        }},
        {&VisualSystemID::eclipseReservoir, 0.46, 0.14, {
            {"tidalMass", "Tidal Mass", 0.7, S::visual, 1.0},
            {"eclipseScale", "Eclipse Scale", 0.76, S::visual, 1.0},
            {"celestialDrift", "Celestial Reach", 0.42, S::visual, 2.0},
            {"corona", "HDR Corona", 0.7, S::effects, 1.0},
            {"boreResponse", "Tidal Bore", 0.68, S::reactivity, 1.0},
            {"surfaceMirror", "Surface Mirror", 0.8, S::effects, 1.0},
        }},
        {&VisualSystemID::mirrorMonsoon, 0.46, 0.3, {
            {"waterDepth", "Flood Depth", 0.64, S::visual, 1.0},
            {"rainDensity", "Rain Density", 0.76, S::visual, 1.0},
            {"frontSpeed", "Storm Advance", 0.48, S::reactivity, 2.0},
            {"dropImpulse", "Drop Impulse", 0.72, S::reactivity, 1.0},
            {"cloudMass", "Cloud Shelf", 0.74, S::effects, 1.0},
            {"mist", "Surface Mist", 0.62, S::effects, 1.0},
        }},
        {&VisualSystemID::basaltPilgrimage, 0.4, 0.26, {
            {"journeySpeed", "Journey Speed", 0.46, S::visual, 2.0},
            {"monumentScale", "Monument Scale", 0.72, S::visual, 1.0},
            {"waterMass", "Drowned Water", 0.6, S::visual, 1.0},
            {"wakeStrength", "Wake Strength", 0.66, S::reactivity, 1.0},
            {"fogDepth", "Fog Depth", 0.72, S::effects, 1.0},
            {"mineralSheen", "Mineral Sheen", 0.68, S::effects, 1.0},
        }},
        // The other named worlds. particleUniverse and hyperdrive share one list.
        {&VisualSystemID::particleUniverse, 0.68, 0.64, {
            {"speed", "Speed", 0.5, S::visual, 2.0},
            {"rotation", "Rotation", 0.5, S::visual, 2.0},
            {"depth", "Depth", 0.72, S::visual, 1.0},
            {"turbulence", "Turbulence", 0.58, S::visual, 1.0},
            {"cameraMotion", "Camera Motion", 0.46, S::visual, 1.0},
            {"density", "Density", 0.5, S::effects, 2.0},
        }},
        {&VisualSystemID::stellarConduit, 0.68, 0.64, {
            {"speed", "Flow Speed", 0.64, S::visual, 2.0},
            {"rotation", "Field Rotation", 0.54, S::visual, 2.0},
            {"depth", "Conduit Depth", 0.82, S::visual, 1.0},
            {"turbulence", "Instability", 0.46, S::visual, 1.0},
            {"cameraMotion", "Camera Drift", 0.38, S::visual, 1.0},
            {"density", "Beam Density", 0.62, S::effects, 2.0},
        }},
        {&VisualSystemID::neonTunnel, 0.68, 0.64, {
            {"speed", "Travel Speed", 0.52, S::visual, 2.0},
            {"rotation", "Roll", 0.46, S::visual, 2.0},
            {"depth", "Tunnel Depth", 0.76, S::visual, 1.0},
            {"twist", "Twist", 0.54, S::visual, 1.0},
            {"cameraMotion", "Center Drift", 0.38, S::visual, 1.0},
            {"ringDensity", "Ring Density", 0.56, S::effects, 1.0},
        }},
        {&VisualSystemID::liquidSpectrum, 0.68, 0.64, {
            {"deformation", "Deformation", 0.68, S::visual, 1.0},
            {"detail", "Fluid Detail", 0.52, S::visual, 1.0},
            {"flowRate", "Flow Rate", 0.48, S::visual, 2.0},
            {"contrast", "Contrast", 0.58, S::effects, 1.0},
        }},
        {&VisualSystemID::hyperdrive, 0.68, 0.64, {
            {"speed", "Speed", 0.5, S::visual, 2.0},
            {"rotation", "Rotation", 0.5, S::visual, 2.0},
            {"depth", "Depth", 0.72, S::visual, 1.0},
            {"turbulence", "Turbulence", 0.58, S::visual, 1.0},
            {"cameraMotion", "Camera Motion", 0.46, S::visual, 1.0},
            {"density", "Density", 0.5, S::effects, 2.0},
        }},
        {&VisualSystemID::auroraField, 0.68, 0.64, {
            {"flowRate", "Flow Rate", 0.36, S::visual, 2.0},
            {"ribbonWidth", "Ribbon Width", 0.44, S::visual, 1.0},
            {"turbulence", "Turbulence", 0.38, S::visual, 1.0},
            {"haze", "Haze", 0.52, S::effects, 1.0},
            {"shimmer", "Shimmer", 0.42, S::effects, 1.0},
        }},
        {&VisualSystemID::bassReactor, 0.68, 0.64, {
            {"ringDensity", "Ring Density", 0.64, S::visual, 1.0},
            {"expansionSpeed", "Expansion", 0.58, S::visual, 2.0},
            {"corePressure", "Core Pressure", 0.66, S::visual, 1.0},
            {"shockDecay", "Shock Decay", 0.46, S::effects, 1.0},
            {"radialWarp", "Radial Warp", 0.28, S::effects, 1.0},
        }},
        {&VisualSystemID::feedbackBloom, 0.68, 0.82, {
            {"symmetry", "Symmetry", 0.58, S::visual, 1.0},
            {"recursion", "Recursion", 0.6, S::visual, 1.0},
            {"rotationSpeed", "Rotation", 0.34, S::visual, 2.0},
            {"warp", "Warp", 0.48, S::visual, 1.0},
            {"petalSharpness", "Petal Sharpness", 0.5, S::effects, 1.0},
        }},
        {&VisualSystemID::oscilloscopeSculpture, 0.68, 0.64, {
            {"sculptureDepth", "Sculpture Depth", 0.62, S::visual, 1.0},
            {"fold", "Fold", 0.54, S::visual, 1.0},
            {"twist", "Twist", 0.42, S::visual, 1.0},
            {"lineWidth", "Line Width", 0.36, S::effects, 1.0},
            {"rotationSpeed", "Rotation", 0.28, S::visual, 2.0},
        }},
        {&VisualSystemID::topographicBody, 0.5, 0.34, {
            {"contourDensity", "Contours", 0.68, S::visual, 1.0},
            {"bodyDefinition", "Definition", 0.72, S::visual, 1.0},
            {"sliceDrift", "Slice Drift", 0.34, S::visual, 1.0},
            {"lineWeight", "Line Weight", 0.42, S::effects, 1.0},
            {"aura", "Aura", 0.56, S::effects, 1.0},
        }},
        {&VisualSystemID::theWatcher, 0.58, 0.38, {
            {"irisDetail", "Iris Detail", 0.66, S::visual, 1.0},
            {"gazeRange", "Gaze Range", 0.42, S::visual, 1.0},
            {"pupilResponse", "Pupil Response", 0.7, S::reactivity, 1.0},
            {"lidTension", "Lid Tension", 0.52, S::visual, 1.0},
            {"haloIntensity", "Halo", 0.62, S::effects, 1.0},
        }},
        {&VisualSystemID::impossibleMachine, 0.48, 0.38, {
            {"mechanismDensity", "Mechanisms", 0.62, S::visual, 1.0},
            {"coupling", "Coupling", 0.6, S::visual, 1.0},
            {"ratchet", "Ratchet", 0.48, S::reactivity, 1.0},
            {"mechanicalDepth", "Mechanical Depth", 0.68, S::visual, 1.0},
            {"pressure", "Pressure", 0.66, S::effects, 1.0},
        }},
        {&VisualSystemID::livingMonolith, 0.58, 0.44, {
            {"stairComplexity", "Plane Complexity", 0.66, S::visual, 1.0},
            {"structureDepth", "Structure Depth", 0.72, S::visual, 1.0},
            {"ascentSpeed", "Ascent Speed", 0.54, S::reactivity, 2.0},
            {"gravityShift", "Gravity Shift", 0.62, S::visual, 1.0},
            {"runnerPresence", "Core Presence", 0.82, S::visual, 1.0},
            {"footfallImpact", "Pulse Impact", 0.74, S::reactivity, 1.0},
        }},
        {&VisualSystemID::analogNightmare, 0.5, 0.46, {
            {"signalIntegrity", "Inference Clarity", 0.74, S::visual, 1.0},
            {"trackingError", "Thought Velocity", 0.48, S::reactivity, 1.0},
            {"scanlineDensity", "Network Density", 0.64, S::visual, 1.0},
            {"feedbackEcho", "Memory Wake", 0.52, S::effects, 1.0},
            {"chromaDrift", "Spectral Drift", 0.42, S::effects, 1.0},
            {"entityPresence", "Intelligence Presence", 0.82, S::visual, 1.0},
            {"headMotion", "Attention Shift", 0.52, S::visual, 1.0},
            {"surfaceDissolution", "Latent Rewrite", 0.46, S::effects, 1.0},
        }},
        {&VisualSystemID::chromeAscendant, 0.62, 0.42, {
            {"wingSpan", "Wing Span", 0.66, S::visual, 1.0},
            {"plateSeparation", "Plate Separation", 0.52, S::visual, 1.0},
            {"reflectivity", "Reflectivity", 0.78, S::effects, 1.0},
            {"ascension", "Ascension", 0.58, S::visual, 1.0},
            {"prismaticLight", "Prismatic Light", 0.74, S::effects, 1.0},
        }},
        {&VisualSystemID::triangularFlight, 0.56, 0.18, {
            {"portalDensity", "Portal Density", 0.72, S::visual, 1.0},
            {"flightSpeed", "Flight Speed", 0.56, S::reactivity, 2.0},
            {"architecture", "Architecture", 0.68, S::visual, 1.0},
            {"cameraBank", "Camera Bank", 0.42, S::visual, 1.0},
            {"fog", "Prismatic Fog", 0.52, S::effects, 1.0},
            {"reflection", "Reflections", 0.74, S::effects, 1.0},
        }},
        {&VisualSystemID::neonOracle, 0.64, 0.56, {
            {"leviathanScale", "Field Scale", 0.74, S::visual, 1.0},
            {"bodyArticulation", "Flow Articulation", 0.68, S::visual, 1.0},
            {"contourFlow", "Contour Flow", 0.72, S::effects, 1.0},
            {"armorSeparation", "Layer Separation", 0.54, S::visual, 1.0},
            {"wakeDensity", "Particle Wake", 0.66, S::effects, 1.0},
            {"approachIntensity", "Approach", 0.62, S::reactivity, 1.0},
        }},
        {&VisualSystemID::genesisEngine, 0.76, 0.58, {
            {"matterDensity", "Matter Density", 0.74, S::visual, 1.0},
            {"gravityStrength", "Gravity", 0.68, S::visual, 1.0},
            {"flowComplexity", "Flow Complexity", 0.72, S::visual, 1.0},
            {"ignitionResponse", "Ignition", 0.78, S::reactivity, 1.0},
            {"worldDepth", "World Depth", 0.76, S::visual, 1.0},
            {"cameraDrift", "Camera Drift", 0.48, S::visual, 1.0},
            {"plasmaSheets", "Plasma Sheets", 0.7, S::effects, 1.0},
            {"hdrEnergy", "HDR Energy", 0.82, S::effects, 1.0},
        }},
        {&VisualSystemID::billowingSmoke, 0.18, 0.1, {
            {"plumeMass", "Plume Mass", 0.72, S::visual, 1.0},
            {"windSpeed", "Wind Speed", 0.46, S::reactivity, 2.0},
            {"turbulence", "Turbulence", 0.58, S::visual, 1.0},
            {"buoyancy", "Buoyancy", 0.62, S::visual, 1.0},
            {"dissipation", "Dissipation", 0.54, S::effects, 1.0},
            {"lighting", "Volume Lighting", 0.76, S::effects, 1.0},
        }},
        {&VisualSystemID::galaxyCore, 0.72, 0.62, {
            {"coreDensity", "Core Density", 0.72, S::visual, 1.0},
            {"spiralCount", "Spiral Arms", 0.48, S::visual, 1.0},
            {"starVelocity", "Star Velocity", 0.54, S::reactivity, 2.0},
            {"dustDepth", "Dust Depth", 0.66, S::visual, 1.0},
            {"supernova", "Supernova Impact", 0.68, S::reactivity, 1.0},
            {"cameraOrbit", "Camera Orbit", 0.42, S::visual, 1.0},
        }},
        {&VisualSystemID::fractalPulse, 0.66, 0.46, {
            {"iterations", "Iterations", 0.68, S::visual, 1.0},
            {"symmetry", "Symmetry", 0.62, S::visual, 1.0},
            {"recursionDepth", "Recursion", 0.74, S::visual, 1.0},
            {"pulseRate", "Pulse Rate", 0.46, S::reactivity, 2.0},
            {"fold", "Dimensional Fold", 0.54, S::visual, 1.0},
            {"colorPhase", "Color Phase", 0.5, S::effects, 1.0},
        }},
        {&VisualSystemID::glassWaves, 0.58, 0.54, {
            {"waveHeight", "Wave Height", 0.62, S::visual, 1.0},
            {"refraction", "Refraction", 0.72, S::effects, 1.0},
            {"surfaceCount", "Surface Count", 0.62, S::visual, 1.0},
            {"flowRate", "Flow Rate", 0.46, S::reactivity, 2.0},
            {"chromaticEdge", "Chromatic Edge", 0.54, S::effects, 1.0},
            {"caustics", "Caustics", 0.7, S::effects, 1.0},
        }},
        {&VisualSystemID::prismBurst, 0.82, 0.42, {
            {"shardCount", "Shard Count", 0.62, S::visual, 1.0},
            {"fracture", "Fracture", 0.66, S::visual, 1.0},
            {"spread", "Spread", 0.56, S::visual, 1.0},
            {"spin", "Spin", 0.44, S::reactivity, 2.0},
            {"dispersion", "Dispersion", 0.72, S::effects, 1.0},
            {"impactBloom", "Impact Bloom", 0.68, S::reactivity, 1.0},
        }},
        {&VisualSystemID::prismFault, 0.72, 0.52, {
            {"plateScale", "Plate Scale", 0.72, S::visual, 1.0},
            {"faultPressure", "Fault Pressure", 0.64, S::reactivity, 1.0},
            {"fractureDepth", "Fracture Depth", 0.62, S::visual, 1.0},
            {"reassembly", "Reassembly", 0.58, S::visual, 1.0},
            {"dispersion", "Prismatic Light", 0.76, S::effects, 1.0},
        }},
        {&VisualSystemID::gravityLoom, 0.62, 0.66, {
            {"bundleCount", "Fiber Bundles", 0.62, S::visual, 1.0},
            {"weaveDepth", "Weave Depth", 0.72, S::visual, 1.0},
            {"topologyMorph", "Topology", 0.54, S::visual, 1.0},
            {"signalTravel", "Signal Travel", 0.58, S::reactivity, 2.0},
            {"fiberGlow", "Fiber Glow", 0.68, S::effects, 1.0},
        }},
        {&VisualSystemID::photonMurmuration, 0.68, 0.7, {
            {"flockDensity", "Flock Density", 0.62, S::visual, 1.0},
            {"cohesion", "Cohesion", 0.68, S::visual, 1.0},
            {"separation", "Separation", 0.54, S::visual, 1.0},
            {"cameraPassage", "Camera Passage", 0.56, S::reactivity, 1.0},
            {"photonTrails", "Photon Trails", 0.66, S::effects, 1.0},
        }},
        {&VisualSystemID::emberCelebration, 0.54, 0.34, {
            {"sparkMass", "Spark Mass", 0.72, S::visual, 1.0},
            {"sparkDensity", "Spark Density", 0.76, S::visual, 1.0},
            {"spiralFlow", "Spiral Flow", 0.62, S::reactivity, 1.0},
            {"emberFall", "Ember Fall", 0.54, S::visual, 1.0},
            {"whiteHeat", "White Heat", 0.62, S::effects, 1.0},
            {"afterglow", "Afterglow", 0.68, S::effects, 1.0},
        }},
        {&VisualSystemID::luminousSilk, 0.48, 0.28, {
            {"sheetDepth", "Layer Depth", 0.72, S::visual, 1.0},
            {"foldComplexity", "Fold Complexity", 0.66, S::visual, 1.0},
            {"fabricTension", "Fabric Tension", 0.58, S::visual, 1.0},
            {"pressureResponse", "Pressure Response", 0.64, S::reactivity, 1.0},
            {"fiberShimmer", "Fiber Shimmer", 0.72, S::effects, 1.0},
            {"translucency", "Translucency", 0.68, S::effects, 1.0},
            {"luminousDust", "Luminous Dust", 0.42, S::effects, 1.0},
        }},
        {&VisualSystemID::winterWonderland, 0.48, 0.36, {
            {"snowfall", "Snowfall", 0.62, S::visual, 1.0},
            {"windStrength", "Wind", 0.48, S::reactivity, 1.0},
            {"accumulation", "Accumulation", 0.72, S::visual, 1.0},
            {"powderLift", "Powder Lift", 0.58, S::reactivity, 1.0},
            {"flakeDepth", "Flake Depth", 0.7, S::visual, 1.0},
            {"moonlight", "Moonlight", 0.74, S::effects, 1.0},
            {"crystalShimmer", "Crystal Shimmer", 0.58, S::effects, 1.0},
        }},
        {&VisualSystemID::auroraLoom, 0.66, 0.38, {
            {"fabricTension", "Fabric Tension", 0.62, S::visual, 1.0},
            {"foldComplexity", "Fold Complexity", 0.7, S::visual, 1.0},
            {"auroraDepth", "Aurora Depth", 0.72, S::visual, 1.0},
            {"pressureResponse", "Musical Pressure", 0.68, S::reactivity, 1.0},
            {"fiberDensity", "Fiber Density", 0.74, S::effects, 1.0},
            {"translucency", "Translucency", 0.72, S::effects, 1.0},
        }},
        {&VisualSystemID::umbraMembrane, 0.54, 0.3, {
            {"fabricTension", "Membrane Tension", 0.72, S::visual, 1.0},
            {"membraneDepth", "Membrane Depth", 0.7, S::visual, 1.0},
            {"pressureResponse", "Pressure Response", 0.76, S::reactivity, 1.0},
            {"waveStorage", "Stored Energy", 0.68, S::reactivity, 1.0},
            {"oilIridescence", "Oil Iridescence", 0.66, S::effects, 1.0},
            {"voidLight", "Void Light", 0.74, S::effects, 1.0},
        }},
        {&VisualSystemID::dataAscension, 0.68, 0.64, {
            {"cityDepth", "City Depth", 0.78, S::visual, 1.0},
            {"circuitDensity", "Circuit Density", 0.72, S::visual, 1.0},
            {"craneSpeed", "Camera Rise", 0.48, S::reactivity, 2.0},
            {"perspective", "Perspective", 0.68, S::visual, 1.0},
            {"windowEnergy", "Window Energy", 0.7, S::effects, 1.0},
            {"cameraBank", "Camera Bank", 0.38, S::visual, 1.0},
            {"haze", "Atmospheric Haze", 0.56, S::effects, 1.0},
            {"signalTraffic", "Signal Traffic", 0.62, S::effects, 1.0},
        }},
    };
    return tables;
}

// Assembles a full list as four common parameters, the world's own ones, then glow and trails. The
// length is therefore 6 plus the number of own entries: geometry has four and gets 10,
// analogNightmare has eight and gets 14. A null table means a world without a row and yields just
// the six common parameters. The pointer is used during the call only; the result keeps no link to
// the table.
std::vector<VisualParameterDescriptor> makeList(const ParameterTable* table)
{
    // Both fallbacks apply only when there is no table. Changing them alters the common list but
    // not the rows that spell out the same 0.68 and 0.64.
    const double glow = table ? table->glowDefault : 0.68;
    const double trails = table ? table->trailsDefault : 0.64;
    // These four start every list made here, with the same defaults for each world. A row can set
    // glow and trails but has no field for these, so a different bassSensitivity for one world
    // would need an addition to ParameterTable. The values are filled by position as id, title,
    // default, section and multiplier; scale is the one common parameter with multiplier 2.0.
    std::vector<VisualParameterDescriptor> list = {
        {"bassSensitivity", localized("Bass"), 0.68, S::reactivity, 1.0},
        {"midSensitivity", localized("Mids"), 0.42, S::reactivity, 1.0},
        {"highSensitivity", localized("Highs"), 0.35, S::reactivity, 1.0},
        {"scale", localized("Scale"), 0.5, S::visual, 2.0},
    };
    // The null test guards the loop, since the common list has no row to read. Entries are
    // appended in row order, which puts them straight after scale: the fifth parameter of geometry
    // is depth, followed by complexity, audioWarp and rotationSpeed. Titles are localized in this
    // step, once per build of the list, so later reads do no text lookup.
    if (table)
        for (const auto& p : table->own)
            list.push_back({p.id, localized(p.title), p.defaultValue, p.section, p.displayMultiplier});
    // Appended after the own entries so that glow and trails close the list whatever its length.
    // For prismBurst they come out as 0.82 and 0.42, for the common list as 0.68 and 0.64.
    list.push_back({"glow", localized("Glow"), glow, S::effects, 1.0});
    list.push_back({"trails", localized("Trails"), trails, S::effects, 1.0});
    return list;
}

// A list with its default dictionary, built together so both are lookups.
struct ParameterSet {
    // Must stay declared before defaults. Members are initialized in declaration order, whatever
    // the order in the constructor's initializer list, and defaults is computed from this member;
    // with the two swapped it would read a vector that does not exist yet.
    std::vector<VisualParameterDescriptor> list;
    // Derived from list once, in the constructor, and not updated afterwards. The sets are handed
    // out as const, which keeps the two in step.
    VisualParameterValues defaults;

    // Takes the vector by value and moves it in, so a temporary list is not copied element by
    // element. The defaults are computed from the member list and not from the parameter, which
    // has already been moved from at that point. Being explicit, it does not let a bare vector
    // turn into a set unnoticed; try_emplace and the braced statics construct the set directly and
    // still work.
    explicit ParameterSet(std::vector<VisualParameterDescriptor> descriptors)
        : list(std::move(descriptors)), defaults(defaultParameterValues(list))
    {
    }
};

// Maps an identifier to its set and returns a reference that stays valid while the statics live.
// The first call builds all the sets, whichever world it asks for, so it costs much more than
// later ones, which only compare and look up. The catalogue functions called in the initializers
// must not call back into parameterSet: re-entering the initialization of a function static is
// undefined behaviour. If an initializer throws, that static stays unbuilt and the next call tries
// it again.
const ParameterSet& parameterSet(const VisualSystemID& id)
{
    // This world and Summitfall each have a list of their own, so each gets a separate set instead
    // of sharing the procedural one.
    static const ParameterSet rocheRun{ProceduralWorldCatalog::rocheRunParameterDescriptors()};
    static const ParameterSet summitfall{ProceduralWorldCatalog::summitfallParameterDescriptors()};
    // One set for all journey worlds: two journeys receive references to the same object, and a
    // change in this list reaches every one of them.
    static const ParameterSet journeys{NewJourneyCatalog::parameterDescriptors()};
    // Shared in the same way by the identifiers of worldIDs() and pointWorldIDs().
    static const ParameterSet procedural{ProceduralWorldCatalog::parameterDescriptors()};
    // A null table gives the six common parameters; this set answers for identifiers that no other
    // check claims.
    static const ParameterSet common{makeList(nullptr)};
    // The lambda runs at once and its result becomes a const map, so filling it needs a mutable
    // map only inside the lambda. Nothing can be added later, which is why references into it can
    // be handed out without a lock.
    static const std::unordered_map<VisualSystemID, ParameterSet> tabled = [] {
        std::unordered_map<VisualSystemID, ParameterSet> result;
        // If two rows name the same world, the first one wins and the later row is dropped without
        // a message, because try_emplace leaves an existing key alone. The set is built in place
        // from the list that makeList returns, and the address of the row is needed just for that
        // call.
        for (const auto& table : parameterTables()) result.try_emplace(table.world(), makeList(&table));
        return result;
    }();

    // The checks run from single worlds to groups to the table, and the first match decides. The
    // two single worlds come first so that they keep their own lists even if a group should
    // contain them as well.
    if (id == ProceduralWorldCatalog::rocheRun()) return rocheRun;
    if (id == ProceduralWorldCatalog::summitfall()) return summitfall;
    // Tested before the table, so a table row for a journey world would have no effect.
    if (NewJourneyCatalog::worldIDs().contains(id)) return journeys;
    // Two identifier sets lead to one list. Like the journeys, these worlds take precedence over a
    // table row.
    if (ProceduralWorldCatalog::worldIDs().contains(id) || ProceduralWorldCatalog::pointWorldIDs().contains(id))
        return procedural;
    // A find, not an indexed access: the map is const, and a missing identifier must fall through
    // to the common set instead of creating an entry.
    if (auto it = tabled.find(id); it != tabled.end()) return it->second;
    // The caller cannot tell from the result whether the identifier is unknown or belongs to a
    // world without a list; both get this same object.
    return common;
}

} // namespace

// Returns the stored list itself, not a copy, so the reference may be kept. Worlds of one group
// share a list, so its address does not identify a world.
const std::vector<VisualParameterDescriptor>& VisualSystemCatalog::parameterDescriptors(const VisualSystemID& id)
{
    return parameterSet(id).list;
}

// Reads the same set as parameterDescriptors, so these values were derived from exactly the list
// which that method returns for the same identifier.
const VisualParameterValues& VisualSystemCatalog::defaultParameters(const VisualSystemID& id)
{
    return parameterSet(id).defaults;
}

// Returns a value of its own, unlike the two methods above, so the caller may change the result
// without touching the stored defaults. The overrides are read through a const reference and stay
// as they are.
VisualParameterValues VisualSystemCatalog::resolvedParameters(const VisualSystemID& id, const VisualParameterValues& overrides)
{
    // Passes the descriptor list instead of the stored defaults, so the overrides are resolved
    // against the parameters of this world. For an unknown identifier that means the six common
    // ones.
    return resolveParameterValues(parameterSet(id).list, overrides);
}

} // namespace velorama
