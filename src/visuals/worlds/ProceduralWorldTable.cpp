/*
 * Keeps the parameter rows of the procedural worlds and answers questions about a world by its
 * slug. One static table is the base: the entry lookup scans it, the set of supported identifiers
 * is built from it, and the flow-field set is filtered from that set through the entry lookup. The
 * flow family, flow profile and journey-lane functions do not read the table, so they also answer
 * for worlds that have no entry. The table and both sets are built on first use and only read
 * afterwards, so callers may keep the references and pointers they get.
 */
#include "visuals/worlds/ProceduralWorldTable.h"

#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualWorldSlug.h"

#include <vector>

namespace velorama {

float ProceduralParameter::read(const std::map<std::string, double>& parameters) const
{
    for (const char* name : {key, alternate}) {
        // Either name may be null, and the test has to come before find, which would otherwise
        // build a std::string from a null pointer. A row with neither name skips both passes and
        // yields its fallback, which is 0 for P{}.
        if (!name) continue;
        const auto found = parameters.find(name);
        if (found != parameters.end()) return static_cast<float>(found->second);
    }
    return fallback;
}

namespace {

using P = ProceduralParameter;

// The eight worlds without groups of their own share these.
constexpr std::array<P, 4> defaultG{P{"entityPresence", nullptr, 0.72f}, P{"headMotion", nullptr, 0.42f},
                                    P{"surfaceDissolution", nullptr, 0.54f}, P{"wingSpan", nullptr, 0.66f}};
// Goes with defaultG: an entry that uses one uses the other too. Both arrays are copied by value
// into each entry, and every row in them has a key, so worlds on the shared groups leave no slot
// in g or h for the backend to fill.
constexpr std::array<P, 4> defaultH{P{"plateSeparation", nullptr, 0.52f}, P{"reflectivity", nullptr, 0.78f},
                                    P{"ascension", nullptr, 0.58f}, P{"prismaticLight", nullptr, 0.74f}};

// The single source for styles, flow flags and parameter rows. A world added here also enters
// proceduralSupportedSystemIDs, and with its flag set proceduralFlowFieldSystemIDs, but its flow
// profile and any short identifier prefix are listed separately below.
const std::vector<ProceduralWorldEntry>& worldTable()
{
    // Fields are filled by position: slug, style, flow flag, then a, b, d, e, f, g and h. Swapping
    // two rows still compiles but sends a parameter to another uniform slot. For neon-tunnel, a
    // reads depth, b twist, d speed, e rotation, and f ringDensity or else density. A fallback
    // belongs to its slot, not to its key: analog-nightmare reads feedbackEcho with 0.54 in a but
    // 0.52 in h. Styles are written out with gaps, so the order of the entries does not affect
    // them.
    static const std::vector<ProceduralWorldEntry> table = {
        {"neon-tunnel", 2, false, {"depth", nullptr, 0.68f}, {"twist", nullptr, 0.54f}, {"speed", nullptr, 0.52f},
         {"rotation", nullptr, 0.46f}, {"ringDensity", "density", 0.56f}, defaultG, defaultH},
        {"liquid-spectrum", 3, true, {"deformation", nullptr, 0.68f}, {"detail", nullptr, 0.52f},
         {"flowRate", "speed", 0.48f}, {"rotation", nullptr, 0.5f}, {"contrast", nullptr, 0.58f}, defaultG, defaultH},
        {"geometry", 4, false, {"depth", nullptr, 0.68f}, {"complexity", "twist", 0.54f},
         {"rotationSpeed", "speed", 0.42f}, {"audioWarp", "rotation", 0.46f}, {"density", nullptr, 0.5f}, defaultG,
         defaultH},
        {"bass-reactor", 6, false, {"corePressure", nullptr, 0.66f}, {"ringDensity", nullptr, 0.64f},
         {"expansionSpeed", nullptr, 0.58f}, {"radialWarp", nullptr, 0.28f}, {"shockDecay", nullptr, 0.46f}, defaultG,
         defaultH},
        {"feedback-bloom", 7, true, {"recursion", nullptr, 0.6f}, {"symmetry", nullptr, 0.58f},
         {"rotationSpeed", nullptr, 0.34f}, {"warp", nullptr, 0.48f}, {"petalSharpness", nullptr, 0.5f}, defaultG,
         defaultH},
        {"laser-cathedral", 8, true, {"depth", nullptr, 0.78f}, {"beamDensity", nullptr, 0.6f},
         {"travelSpeed", nullptr, 0.52f}, {"architecture", nullptr, 0.58f}, {"centerDrift", nullptr, 0.24f}, defaultG,
         defaultH},
        {"topographic-body", 12, false, {"bodyDefinition", nullptr, 0.72f}, {"contourDensity", nullptr, 0.68f},
         {"sliceDrift", nullptr, 0.34f}, {"lineWeight", nullptr, 0.42f}, {"aura", nullptr, 0.56f}, defaultG, defaultH},
        {"analog-nightmare", 13, true, {"feedbackEcho", nullptr, 0.54f}, {"scanlineDensity", nullptr, 0.62f},
         {"trackingError", nullptr, 0.44f}, {"chromaDrift", nullptr, 0.48f}, {"signalIntegrity", nullptr, 0.58f},
         {P{"entityPresence", nullptr, 0.82f}, P{"headMotion", nullptr, 0.52f}, P{"surfaceDissolution", nullptr, 0.46f},
          P{"chromaDrift", nullptr, 0.42f}},
         {P{"feedbackEcho", nullptr, 0.52f}, P{"trackingError", nullptr, 0.48f}, P{"scanlineDensity", nullptr, 0.64f},
          P{"signalIntegrity", nullptr, 0.74f}}},
        {"impossible-machine", 14, false, {"mechanicalDepth", nullptr, 0.68f}, {"mechanismDensity", nullptr, 0.62f},
         {"coupling", nullptr, 0.6f}, {"ratchet", nullptr, 0.48f}, {"pressure", nullptr, 0.66f}, defaultG, defaultH},
        {"vector-odyssey", 16, false, {"roadDepth", nullptr, 0.74f}, {"laneDensity", nullptr, 0.72f},
         {"cruiseSpeed", nullptr, 0.52f}, {"bend", nullptr, 0.62f}, {"hdrLight", nullptr, 0.84f},
         {P{"roadDepth", nullptr, 0.74f}, P{"laneDensity", nullptr, 0.72f}, P{"trafficFlow", nullptr, 0.7f},
          P{"hdrLight", nullptr, 0.84f}},
         {P{}, P{"cruiseSpeed", nullptr, 0.52f}, P{"cameraBank", nullptr, 0.34f}, P{"trafficFlow", nullptr, 0.7f}}},
        {"event-horizon", 20, true, {"vortexScale", nullptr, 0.68f}, {"ribDensity", nullptr, 0.74f},
         {"orbitalSpeed", nullptr, 0.42f}, {"cloudMass", nullptr, 0.66f}, {"matterFlow", nullptr, 0.72f},
         {P{"vortexScale", nullptr, 0.68f}, P{"ribDensity", nullptr, 0.74f}, P{"matterFlow", nullptr, 0.72f},
          P{"rimIntensity", nullptr, 0.78f}},
         {P{"orbitalSpeed", nullptr, 0.42f}, P{"cloudMass", nullptr, 0.66f}, P{"rimIntensity", nullptr, 0.78f},
          P{"matterFlow", nullptr, 0.72f}}},
        {"fractal-pulse", 21, false, {"recursionDepth", nullptr, 0.68f}, {"iterations", nullptr, 0.62f},
         {"pulseRate", nullptr, 0.52f}, {"symmetry", nullptr, 0.58f}, {"fold", nullptr, 0.46f},
         {P{"iterations", nullptr, 0.62f}, P{"symmetry", nullptr, 0.58f}, P{"recursionDepth", nullptr, 0.68f},
          P{"colorPhase", nullptr, 0.52f}},
         {P{"pulseRate", nullptr, 0.52f}, P{"fold", nullptr, 0.46f}, P{"colorPhase", nullptr, 0.52f},
          P{"recursionDepth", nullptr, 0.68f}}},
        {"glass-waves", 22, true, {"waveHeight", nullptr, 0.54f}, {"surfaceCount", nullptr, 0.48f},
         {"flowRate", nullptr, 0.36f}, {"refraction", nullptr, 0.66f}, {"caustics", nullptr, 0.62f},
         {P{"waveHeight", nullptr, 0.54f}, P{"refraction", nullptr, 0.66f}, P{"surfaceCount", nullptr, 0.48f},
          P{"chromaticEdge", nullptr, 0.58f}},
         {P{"flowRate", nullptr, 0.36f}, P{"chromaticEdge", nullptr, 0.58f}, P{"caustics", nullptr, 0.62f},
          P{"refraction", nullptr, 0.66f}}},
        {"electric-veins", 23, true, {"branchDensity", nullptr, 0.62f}, {"forkProbability", nullptr, 0.52f},
         {"propagationSpeed", nullptr, 0.58f}, {"charge", nullptr, 0.7f}, {"afterglow", nullptr, 0.56f},
         {P{"branchDensity", nullptr, 0.62f}, P{"forkProbability", nullptr, 0.52f}, P{"charge", nullptr, 0.7f},
          P{"fieldWarp", nullptr, 0.44f}},
         {P{"propagationSpeed", nullptr, 0.58f}, P{"afterglow", nullptr, 0.56f}, P{"fieldWarp", nullptr, 0.44f},
          P{"charge", nullptr, 0.7f}}},
        {"singularity-bloom", 26, true, {"gravityScale", nullptr, 0.64f}, {"lensing", nullptr, 0.76f},
         {"orbitalFlow", nullptr, 0.48f}, {"dustWarp", nullptr, 0.62f}, {"accretionDensity", nullptr, 0.7f},
         {P{"gravityScale", nullptr, 0.64f}, P{"lensing", nullptr, 0.76f}, P{"accretionDensity", nullptr, 0.7f},
          P{"dustWarp", nullptr, 0.62f}},
         {P{"orbitalFlow", nullptr, 0.48f}, P{"jetPower", nullptr, 0.58f}, P{"dustWarp", nullptr, 0.62f},
          P{"accretionDensity", nullptr, 0.7f}}},
        {"abyssal-crown", 27, false, {"crownScale", nullptr, 0.68f}, {"tendrilDensity", nullptr, 0.66f},
         {"articulation", nullptr, 0.58f}, {"descent", nullptr, 0.46f}, {"bioluminescence", nullptr, 0.72f},
         {P{"crownScale", nullptr, 0.68f}, P{"tendrilDensity", nullptr, 0.66f}, P{"articulation", nullptr, 0.58f},
          P{"bioluminescence", nullptr, 0.72f}},
         {P{"sporeDensity", nullptr, 0.52f}, P{}, P{}, P{}}},
        {"electrical-storm", 29, true, {"cloudDepth", nullptr, 0.66f}, {"lightning", nullptr, 0.68f},
         {"windShear", nullptr, 0.58f}, {"charge", nullptr, 0.74f}, {"stormDensity", nullptr, 0.68f},
         {P{"stormDensity", nullptr, 0.68f}, P{"windShear", nullptr, 0.58f}, P{"charge", nullptr, 0.74f},
          P{"lightning", nullptr, 0.68f}},
         {P{"rainDensity", nullptr, 0.54f}, P{"cloudDepth", nullptr, 0.66f}, P{"windShear", nullptr, 0.58f},
          P{"lightning", nullptr, 0.68f}}},
        {"helios-dynamo", 36, true, {"stellarMass", nullptr, 0.68f}, {"magneticArcs", nullptr, 0.72f},
         {"cameraOrbit", nullptr, 0.46f}, {"plasmaInstability", nullptr, 0.58f}, {"corona", nullptr, 0.76f},
         {P{"stellarMass", nullptr, 0.68f}, P{"plasmaInstability", nullptr, 0.58f}, P{"magneticArcs", nullptr, 0.72f},
          P{"corona", nullptr, 0.76f}},
         {P{"cameraOrbit", nullptr, 0.46f}, P{"magneticArcs", nullptr, 0.72f}, P{"plasmaInstability", nullptr, 0.58f},
          P{"corona", nullptr, 0.76f}}},
        {"black-mercury", 37, true, {"waveMass", nullptr, 0.76f}, {"ferroSpikes", nullptr, 0.54f},
         {"currentSpeed", nullptr, 0.62f}, {"cameraGlide", nullptr, 0.46f}, {"reflectivity", nullptr, 0.82f},
         {P{"waveMass", nullptr, 0.76f}, P{"ferroSpikes", nullptr, 0.54f}, P{"reflectivity", nullptr, 0.82f},
          P{"cameraGlide", nullptr, 0.46f}},
         {P{"currentSpeed", nullptr, 0.62f}, P{"moonScale", nullptr, 0.84f}, P{"moonlight", nullptr, 0.86f},
          P{"glow", nullptr, 0.52f}}},
        {"prism-fault", 38, true, {"plateScale", nullptr, 0.72f}, {"fractureDepth", nullptr, 0.62f},
         {"faultPressure", nullptr, 0.64f}, {"reassembly", nullptr, 0.58f}, {"dispersion", nullptr, 0.76f},
         {P{"plateScale", nullptr, 0.72f}, P{"faultPressure", nullptr, 0.64f}, P{"fractureDepth", nullptr, 0.62f},
          P{"dispersion", nullptr, 0.76f}},
         {P{"reassembly", nullptr, 0.58f}, P{"dispersion", nullptr, 0.76f}, P{"faultPressure", nullptr, 0.64f},
          P{"fractureDepth", nullptr, 0.62f}}},
        {"gravity-loom", 39, true, {"weaveDepth", nullptr, 0.72f}, {"bundleCount", nullptr, 0.62f},
         {"signalTravel", nullptr, 0.58f}, {"topologyMorph", nullptr, 0.54f}, {"fiberGlow", nullptr, 0.68f},
         {P{"bundleCount", nullptr, 0.62f}, P{"weaveDepth", nullptr, 0.72f}, P{"topologyMorph", nullptr, 0.54f},
          P{"fiberGlow", nullptr, 0.68f}},
         {P{"signalTravel", nullptr, 0.58f}, P{"topologyMorph", nullptr, 0.54f}, P{"fiberGlow", nullptr, 0.68f},
          P{"weaveDepth", nullptr, 0.72f}}},
        {"tidal-horizon", 41, true, {"swellMass", nullptr, 0.68f}, {"surfaceDetail", nullptr, 0.66f},
         {"currentSpeed", nullptr, 0.46f}, {"dayNightDrift", nullptr, 0.58f}, {"sunGlitter", nullptr, 0.76f},
         {P{"swellMass", nullptr, 0.68f}, P{"surfaceDetail", nullptr, 0.66f}, P{"sunGlitter", nullptr, 0.76f},
          P{"cloudCover", nullptr, 0.52f}},
         {P{"currentSpeed", nullptr, 0.46f}, P{"dayNightDrift", nullptr, 0.58f}, P{"cloudCover", nullptr, 0.52f},
          P{"sunGlitter", nullptr, 0.76f}}},
        {"data-ascension", 44, false, {"cityDepth", nullptr, 0.78f}, {"circuitDensity", nullptr, 0.72f},
         {"craneSpeed", nullptr, 0.48f}, {"perspective", nullptr, 0.68f}, {"windowEnergy", nullptr, 0.7f},
         {P{"cityDepth", nullptr, 0.78f}, P{"circuitDensity", nullptr, 0.72f}, P{"perspective", nullptr, 0.68f},
          P{"windowEnergy", nullptr, 0.7f}},
         {P{"craneSpeed", nullptr, 0.48f}, P{"cameraBank", nullptr, 0.38f}, P{"haze", nullptr, 0.56f},
          P{"signalTraffic", nullptr, 0.62f}}},
        {"triangular-flight", 45, false, {"portalDensity", nullptr, 0.72f}, {"architecture", nullptr, 0.68f},
         {"flightSpeed", nullptr, 0.56f}, {"cameraBank", nullptr, 0.42f}, {"reflection", nullptr, 0.74f},
         {P{"portalDensity", nullptr, 0.72f}, P{"architecture", nullptr, 0.68f}, P{"fog", nullptr, 0.52f},
          P{"reflection", nullptr, 0.74f}},
         {P{"flightSpeed", nullptr, 0.56f}, P{"cameraBank", nullptr, 0.42f}, P{"fog", nullptr, 0.52f},
          P{"reflection", nullptr, 0.74f}}},
        {"billowing-smoke", 46, true, {"plumeMass", nullptr, 0.72f}, {"turbulence", nullptr, 0.58f},
         {"windSpeed", nullptr, 0.46f}, {"buoyancy", nullptr, 0.62f}, {"lighting", nullptr, 0.76f},
         {P{"plumeMass", nullptr, 0.72f}, P{"windSpeed", nullptr, 0.46f}, P{"turbulence", nullptr, 0.58f},
          P{"lighting", nullptr, 0.76f}},
         {P{"windSpeed", nullptr, 0.46f}, P{"buoyancy", nullptr, 0.62f}, P{"dissipation", nullptr, 0.54f},
          P{"lighting", nullptr, 0.76f}}},
        {"luminous-silk", 48, true, {"sheetDepth", nullptr, 0.72f}, {"foldComplexity", nullptr, 0.66f},
         {"pressureResponse", nullptr, 0.64f}, {"fabricTension", nullptr, 0.58f}, {"translucency", nullptr, 0.68f},
         {P{"sheetDepth", nullptr, 0.72f}, P{"foldComplexity", nullptr, 0.66f}, P{"fabricTension", nullptr, 0.58f},
          P{"pressureResponse", nullptr, 0.64f}},
         {P{"fiberShimmer", nullptr, 0.72f}, P{"translucency", nullptr, 0.68f}, P{"luminousDust", nullptr, 0.42f},
          P{"foldComplexity", nullptr, 0.66f}}},
        {"winter-wonderland", 49, true, {"flakeDepth", nullptr, 0.7f}, {"flakeDepth", nullptr, 0.7f},
         {"windStrength", nullptr, 0.48f}, {"powderLift", nullptr, 0.58f}, {"moonlight", nullptr, 0.74f},
         {P{"snowfall", nullptr, 0.62f}, P{"windStrength", nullptr, 0.48f}, P{"accumulation", nullptr, 0.72f},
          P{"powderLift", nullptr, 0.58f}},
         {P{"flakeDepth", nullptr, 0.7f}, P{"moonlight", nullptr, 0.74f}, P{"crystalShimmer", nullptr, 0.58f},
          P{"snowfall", nullptr, 0.62f}}},
    };
    // Returned by reference because proceduralWorldEntry hands out addresses of elements. The
    // vector is const and lives until program exit, so those addresses do not move.
    return table;
}

// Compares the slug alone, so the functions below accept a world under either identifier prefix.
// The match is exact and case-sensitive.
bool isSlug(const VisualSystemID& world, std::string_view slug) { return visualWorldSlug(world) == slug; }

} // namespace

// Scans the table from the top and returns a pointer into it, which the caller must not delete.
// Callers have to check for null: molten-overhang and worldheart, for example, are known to the
// flow functions but have no entry here.
const ProceduralWorldEntry* proceduralWorldEntry(const VisualSystemID& world)
{
    const std::string_view slug = visualWorldSlug(world);
    // The loop variable must stay a reference. With a copy, &entry would point at a local that is
    // gone once the function returns.
    for (const auto& entry : worldTable())
        if (entry.slug == slug) return &entry;
    return nullptr;
}

// Puts the catalogue's prefix back in front of each table slug, since the table itself stores only
// slugs. The result has one identifier per entry, in no particular order.
const std::unordered_set<VisualSystemID>& proceduralSupportedSystemIDs()
{
    // The lambda runs once, when the static is initialised on the first call, so later calls only
    // return the finished set.
    static const std::unordered_set<VisualSystemID> ids = [] {
        // The fourteen oldest worlds keep the short prefix.
        static constexpr std::array<std::string_view, 14> shortPrefix = {
            "neon-tunnel",      "liquid-spectrum",  "geometry",           "bass-reactor",  "feedback-bloom",
            "laser-cathedral",  "topographic-body", "analog-nightmare",   "impossible-machine",
            "vector-odyssey",   "event-horizon",    "fractal-pulse",      "glass-waves",   "electric-veins"};
        std::unordered_set<VisualSystemID> set;
        // Walks the table and not the prefix list, so a name in shortPrefix adds nothing unless
        // the table has an entry for it. A new entry gets the longer prefix unless its slug is
        // also added to the list, whose size of 14 is part of its type.
        for (const auto& entry : worldTable()) {
            bool isShort = false;
            for (auto slug : shortPrefix) isShort = isShort || slug == entry.slug;
            // neon-tunnel is in the list and becomes local.velorama.visual.neon-tunnel, while
            // gravity-loom is not and gets the longer prefix. The slug is a string_view, which has
            // no operator+ with std::string here, hence the explicit conversion.
            set.insert(VisualSystemID(std::string(isShort ? "local.velorama.visual." : "local.tolvik.velorama.visual.") +
                                      std::string(entry.slug)));
        }
        return set;
    }();
    return ids;
}

// Takes its identifiers from the supported set, so both sets spell a world the same way. Its first
// call therefore also builds that set and the table if nothing has done so yet.
const std::unordered_set<VisualSystemID>& proceduralFlowFieldSystemIDs()
{
    static const std::unordered_set<VisualSystemID> ids = [] {
        std::unordered_set<VisualSystemID> set;
        // The pointer is used without a null test because each identifier was made from a table
        // slug. This relies on visualWorldSlug undoing the prefixing done above; if the prefixes
        // change, that function has to follow.
        for (const auto& id : proceduralSupportedSystemIDs())
            if (proceduralWorldEntry(id)->hasFlowField) set.insert(id);
        // Added by hand because this world has no table entry for the filter to find. It is thus a
        // member of this set but not of proceduralSupportedSystemIDs, and code that goes from this
        // set to proceduralWorldEntry must expect null for it.
        set.insert(VisualSystemID("local.tolvik.velorama.visual.molten-overhang"));
        return set;
    }();
    return ids;
}

// Groups worlds by slug alone, whether or not they have a table entry or a flow field. The result
// steers proceduralFlowProfile, where any family but other overrides the finer profile.
ProceduralFlowFamily proceduralFlowFamily(const VisualSystemID& world)
{
    // Of these six only abyssal-crown and tidal-horizon have table entries, and abyssal-crown is
    // aquatic although its hasFlowField is false. The family therefore does not tell whether a
    // world has a flow field.
    for (std::string_view slug : {"abyssal-crown", "tidal-horizon", "eclipse-reservoir", "mirror-monsoon",
                                  "basalt-pilgrimage", "worldheart"})
        if (isSlug(world, slug)) return ProceduralFlowFamily::aquatic;
    if (isSlug(world, "black-mercury")) return ProceduralFlowFamily::mercury;
    if (isSlug(world, "molten-overhang")) return ProceduralFlowFamily::lava;
    // Also the answer for a slug nobody has listed, so other means no special family and not an
    // error.
    return ProceduralFlowFamily::other;
}

// Gives the finer profile, with separate values for water worlds that the family lookup lumps
// together. It looks at neither the table nor the flow flag, so a profile other than legacy does
// not prove that a world has a flow field.
FlowFieldProfile flowFieldProfile(const VisualSystemID& world)
{
    using F = FlowFieldProfile;
    // Slugs are unique here, so the order of the pairs has no effect on the result. Several worlds
    // may share a profile, as gravity-loom and luminous-silk share loom.
    static constexpr std::pair<std::string_view, FlowFieldProfile> table[] = {
        {"electric-veins", F::charge},        {"abyssal-crown", F::wake},          {"singularity-bloom", F::gravity},
        {"event-horizon", F::gravity},        {"genesis-engine", F::gravity},      {"electrical-storm", F::storm},
        {"winter-wonderland", F::storm},      {"billowing-smoke", F::storm},       {"laser-cathedral", F::cathedral},
        {"glass-waves", F::glass},            {"black-mercury", F::mercury},       {"analog-nightmare", F::neural},
        {"helios-dynamo", F::stellar},        {"prism-fault", F::fault},           {"gravity-loom", F::loom},
        {"luminous-silk", F::loom},           {"molten-overhang", F::lava},        {"tidal-horizon", F::ocean},
        {"eclipse-reservoir", F::reservoir},  {"mirror-monsoon", F::monsoonWater}, {"basalt-pilgrimage", F::floodedPassage},
        {"worldheart", F::planetaryOcean},
    };
    for (const auto& [slug, profile] : table)
        if (isSlug(world, slug)) return profile;
    // Two table worlds with hasFlowField set, liquid-spectrum and feedback-bloom, are not listed
    // above and end here.
    return F::legacy;
}

// Can differ from flowFieldProfile for the same world, so the two are not interchangeable. For
// tidal-horizon the family is aquatic and the result is wake, while flowFieldProfile gives ocean.
// For abyssal-crown, black-mercury and molten-overhang both give the same profile.
FlowFieldProfile proceduralFlowProfile(const VisualSystemID& world)
{
    switch (proceduralFlowFamily(world)) {
    case ProceduralFlowFamily::aquatic: return FlowFieldProfile::wake;
    case ProceduralFlowFamily::mercury: return FlowFieldProfile::mercury;
    case ProceduralFlowFamily::lava: return FlowFieldProfile::lava;
    // Leaves the switch for the slug lookup below, which then also decides between a named profile
    // and legacy.
    case ProceduralFlowFamily::other: break;
    }
    return flowFieldProfile(world);
}

// The crown is ruled out first, so it gets false even if the controller's set contains it. That
// test goes by slug and covers both prefixes.
bool proceduralWorldReceivesJourneyLane(const VisualSystemID& world)
{
    // The crown swims its own route: its block carries the swimmer instead.
    if (isSlug(world, "abyssal-crown")) return false;
    // This lookup passes the whole identifier and not the slug, unlike the other tests here.
    return VisualMotionController::extendedLaneSystemIDs().contains(world);
}

} // namespace velorama
