/*
 * Advances the motion state of one visual world and packs it into the lanes its shaders read.
 * update runs a fixed sequence: it smooths the inputs, applies world rules around the journey
 * step, moves the clocks, emits pulses, then derives drives, phases and camera, so later stages
 * read what earlier ones have just written. trigger and advanceAftermath change the same members
 * from outside that sequence, and the next update carries on from there. Variation comes from
 * hashing counters with the seed, so equal seeds and inputs replay equally. makeSnapshot and
 * restore carry the state across controllers.
 */
#include "visuals/framework/VisualMotionController.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/VisualMotionFunctions.h"
#include "visuals/framework/VisualMotionSnapshot.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velorama {

namespace {

using Rules = VisualMotionWorld::Rules;

// Exponential easing that does not depend on how time is cut into steps: after t = tau, 63 % of
// the gap is closed. A step of 0 returns the value unchanged; tau must not be 0.
float approach(float value, float target, float tau, float t)
{
    return value + (target - value) * (1.0f - std::exp(-t / tau));
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// A random value in [0, 1) from a counter and the seed's bits.
float hashedUnit(uint32_t counter, uint32_t multiplier, uint32_t bits)
{
    // A float holds the 24 bits kept here exactly, so the quotient cannot round up to 1.
    return float(((counter * multiplier) ^ bits) & 0xffffffu) / 16777216.0f;
}

// Both multipliers are odd, so for a given seed successive counters give different 24-bit values
// until the counter has run through 2^24 of them.
constexpr uint32_t eventMultiplier = 4881429u;
constexpr uint32_t pulseMultiplier = 5897619u;

// Chapter tables of the travel worlds; any index outside 0–5 takes the last.
constexpr std::array<float, 7> vectorOdysseyBias{-0.1f, 0.0f, 0.08f, 0.24f, 0.17f, -0.03f, -0.08f};
constexpr std::array<float, 7> electricVeinsBase{0.32f, 0.52f, 0.76f, 0.44f, 1.48f, 0.62f, 0.38f};

float chapterValue(const std::array<float, 7>& table, int chapter)
{
    return chapter >= 0 && chapter <= 5 ? table[size_t(chapter)] : table[6];
}

} // namespace

// Values of a single step, filled in as update proceeds and passed read-only to the rules. A rule
// that runs early still sees 0 in the later fields: gate is set after the pulses are emitted, and
// build, release and energy after the bars. The event pointer refers into the input, so a context
// must not outlive its update call.
struct VisualMotionController::StepContext {
    const VisualFrameInput& input;
    const AudioRhythmEvent* event = nullptr;
    uint64_t stream = 0;
    double uptime = 0.0;
    float dt = 0.0f;
    // Not capped, unlike dt: the signature cue and the journey need the full time even after a
    // long frame.
    float rawDt = 0.0f;
    float dts = 0.0f;       // dt scaled by the scene's motion speed
    float w = 0.0f;         // dts × liveliness: how far the world's own clock moves
    float liveliness = 0.0f;
    Float4 bands;           // each lane at most 1.5
    float kick = 0.0f;
    float onset = 0.0f;
    float gate = 0.0f;
    float build = 0.0f;
    float release = 0.0f;
    float energy = 0.0f;
};

// Built on the first call and kept for the whole process, so the reference stays valid. All
// fourteen worlds are also in journeyWorlds().
const std::unordered_set<VisualSystemID>& VisualMotionController::extendedLaneSystemIDs()
{
    static const std::unordered_set<VisualSystemID> worlds = [] {
        using V = VisualSystemID;
        return std::unordered_set<VisualSystemID>{
            V::geometry(),      V::feedbackBloom(),     V::laserCathedral(),   V::particleWeatherGod(),
            V::ridovevGarden(), V::electricalStorm(),   V::eventHorizon(),     V::heliosDynamo(),
            V::electricVeins(), V::abyssalCrown(),      V::photonMurmuration(), V::singularityBloom(),
            V::vectorOdyssey(), V::luminousSilk(),
        };
    }();
    return worlds;
}

// Membership decides whether update advances the journey state and fills the journey lane; for
// other worlds that lane keeps its default. The three catalogues add their worlds to the fixed
// list, and a world named twice is stored once.
const std::unordered_set<VisualSystemID>& VisualMotionController::journeyWorlds()
{
    static const std::unordered_set<VisualSystemID> worlds = [] {
        using V = VisualSystemID;
        std::unordered_set<VisualSystemID> set{
            V::ridovevGarden(),  V::particleWeatherGod(), V::feedbackBloom(),     V::laserCathedral(),
            V::geometry(),       V::electricalStorm(),    V::eventHorizon(),      V::heliosDynamo(),
            V::electricVeins(),  V::abyssalCrown(),       V::photonMurmuration(), V::singularityBloom(),
            V::vectorOdyssey(),  V::luminousSilk(),       V::chromaticSalute(),   V::emberCelebration(),
        };
        set.insert(NewJourneyCatalog::worldIDs().begin(), NewJourneyCatalog::worldIDs().end());
        set.insert(ProceduralWorldCatalog::worldIDs().begin(), ProceduralWorldCatalog::worldIDs().end());
        set.insert(ProceduralWorldCatalog::pointWorldIDs().begin(), ProceduralWorldCatalog::pointWorldIDs().end());
        set.insert(ProceduralWorldCatalog::rocheRun());
        set.insert(ProceduralWorldCatalog::summitfall());
        return set;
    }();
    return worlds;
}

// world_ is resolved from the member because the parameter has been moved from by then, so
// systemID_ has to be declared before world_. resetFromSeed reads both, as well as the seed
// derived from the ID.
VisualMotionController::VisualMotionController(VisualSystemID systemID, const Clock& clock)
    : systemID_(std::move(systemID)), world_(VisualMotionWorld::resolve(systemID_)), clock_(clock)
{
    isJourneyWorld_ = journeyWorlds().contains(systemID_);
    if (const auto* descriptor = VisualSystemCatalog::descriptor(systemID_))
        ambientMotion_ = descriptor->dynamicsTuning.ambientMotion;
    // Resolved once: the list lives for the whole process.
    chapters_ = &musicalJourneyChapters(systemID_);
    pulses_.fill(PersistentVisualPulse::idle());
    resetFromSeed(visualSystemSeed(systemID_));
    // Creation starts the snowpack empty; only a reset seeds it.
    winterSnowpack_ = 0.0f;
}

// Returns the controller to the start of a run chosen by the seed. The identity of the world, its
// chapters and its ambient motion stay as the constructor resolved them.
void VisualMotionController::reset(uint64_t seed)
{
    signatureCue_ = {};
    camera_ = {0.0f, 0.0f, 0.0f, 1.0f};
    cameraVelocity_ = {};
    dynamics_ = {};
    impulses_ = {};
    aftermath_ = {};
    smoothedActivity_ = 0.0f;
    smoothedArcDrive_ = {};
    semanticBuild_ = 0.0f;
    semanticBreakdown_ = 0.0f;
    previousKick_ = 0.0f;
    previousOnset_ = 0.0f;
    pulseCooldown_ = 0.0f;
    pulseCursor_ = 0;
    lastBeatKeeperRhythmSequence_.reset();
    lastBeatKeeperStreamSequence_ = 0;
    // No ordinary bar index equals this, so the next update treats the current bar as new.
    lastBarIndex_ = INT64_MIN;
    // The low 24 bits give a seed in [0, 1): 0x800000 becomes 0.5. Seeds that differ just in
    // higher bits start the same run.
    resetFromSeed(float(seed & 0xffffffull) / 16777216.0f);
    pulses_.fill(PersistentVisualPulse::idle());
    requiresStateReset_ = true;
}

// The seed-derived state and the world rules' state, shared by creation and reset.
void VisualMotionController::resetFromSeed(float s)
{
    deterministicSeed_ = s;
    topologyTarget_ = visualTopologyTarget(systemID_, s);
    const float a = s * 173.0f + 11.0f;
    // Needs the topology target computed above. The third phase is the topology on show: it starts
    // at the target where the world asks for that and otherwise glides there from 0; the fourth
    // carries the target itself.
    phases_ = {a, a * 0.6180339f, world_.topologyStartsAtTarget ? topologyTarget_ : 0.0f, topologyTarget_};
    livingWorld_ = {0.0f, 0.0f, 0.0f, s};
    worldAge_ = s * 47.0f;
    // The first event comes 2.5 to 7.5 units of world age after the start: seed 0.5 gives age 23.5
    // and an event at 28.5. World age runs at the pace of the scene, so these are not seconds.
    nextAutonomousEvent_ = s * 5.0f + (worldAge_ + 2.5f);
    autonomousEventIndex_ = 0;

    gardenNourishment_ = 0.0f;
    // An age of -1 means that nothing is running; 0 or more is the time since the start.
    weatherPrismAge_ = -1.0f;
    weatherPrismCooldown_ = 0.0f;
    weatherFrontAge_ = -1.0f;
    weatherFrontCooldown_ = 0.0f;
    lastWeatherRhythmSequence_.reset();
    travelVelocity_ = world_.startingTravelVelocity;
    tidalCyclePhase_ = world_.rules == Rules::tidalHorizon ? s * 0.12f + 0.08f : 0.0f;
    winterSnowpack_ = world_.rules == Rules::winterWonderland ? s * 0.06f : 0.0f;
    winterMoonHeat_ = 0.0f;
    photonicDepthPulse_ = 0.0f;
    journeyState_ = {};
    lastPhotonicRhythmSequence_.reset();
    lastChromaticRhythmSequence_.reset();
}

uint32_t VisualMotionController::seedBits() const { return std::bit_cast<uint32_t>(deterministicSeed_); }

std::optional<float> VisualMotionController::parameter(const VisualFrameInput& input, const char* name) const
{
    const auto it = input.parameters.find(name);   // names are short: no allocation
    // A non-finite value counts as missing, so the callers' value_or defaults cover both cases.
    // Finite values come back unlimited, and callers that need a range clamp them.
    if (it == input.parameters.end() || !std::isfinite(it->second)) return std::nullopt;
    return float(it->second);
}

// A zero, negative or non-finite deltaTime makes a step of no time: the clocks stand still, but
// new events, bars and kicks are still taken in, and a finite journeyDeltaTime can still move the
// journey.
VisualMotionLanes VisualMotionController::update(const VisualFrameInput& input, const VisualAudioUniforms& audio,
                                                 float deltaTime, std::optional<float> journeyDeltaTime,
                                                 int historyHead, int historyCount)
{
    // 1–2. Time steps and the step's rhythm event.
    StepContext step{input};
    if (!std::isfinite(deltaTime)) deltaTime = 0.0f;
    step.rawDt = deltaTime > 0.0f ? deltaTime : 0.0f;
    // The cap keeps smoothing, springs and decays from leaping after a stalled frame.
    step.dt = std::min(step.rawDt, maximumStep);
    step.event = input.audio.rhythmEvent ? &*input.audio.rhythmEvent : nullptr;
    step.stream = input.audio.streamDiscontinuitySequence;
    step.uptime = clock_.now();
    const float a = audio.activity.x;
    const float dt = step.dt;

    // 3. Signature cue, on the raw step.
    advanceSignatureCue(input.audio.rhythmEvent, step.stream, a, step.rawDt, step.uptime);

    // 4. Activity.
    smoothedActivity_ = approach(smoothedActivity_, a, smoothedActivity_ < a ? 0.1f : 0.42f, dt);
    // From here on the step uses this smoothed level, which rises with a time constant of 0.1 s
    // and falls with 0.42 s; the signature cue above took the raw one.
    const float activity = smoothedActivity_;

    // 5. Arc drive.
    const auto& g = input.musicalDynamics.arcDrive;
    Float4& c = smoothedArcDrive_;
    c.x = approach(c.x, g.x, g.x > c.x ? 0.45f : 1.2f, dt);
    c.y = approach(c.y, g.y, g.y > c.y ? 0.1f : 0.28f, dt);
    // Unlike its neighbours, z holds peaks: it jumps to a higher input at once and fades with a
    // time constant of 0.45 s, so a short impact is not smoothed away.
    c.z = approach(c.z, 0.0f, c.z < 0.0f ? 0.08f : 0.45f, dt);
    if (g.z > c.z) c.z = g.z;
    c.w = approach(c.w, g.w, c.w < g.w ? 0.32f : 1.0f, dt);

    // 6. Limited lanes.
    step.bands = {std::min(audio.bands.x, 1.5f), std::min(audio.bands.y, 1.5f), std::min(audio.bands.z, 1.5f),
                  std::min(audio.bands.w, 1.5f)};
    step.kick = std::min(audio.rhythm.x, 1.5f);
    step.onset = std::min(audio.rhythm.y, 1.5f);
    const Float4& B = step.bands;

    // 7. World rules that read the previous step's journey.
    applyWorldRulesBeforeJourney(step);

    // 8. Journey.
    if (isJourneyWorld_) {
        const float journeyStep = journeyDeltaTime && std::isfinite(*journeyDeltaTime) ? *journeyDeltaTime : step.rawDt;
        journeyState_ = HighFidelityJourneyState::advanced(journeyState_, *chapters_, input.clock, input.audio.activity,
                                                           std::nullopt, journeyStep);
    }

    // 9. World rules on the new journey.
    applyWorldRulesAfterJourney(step);

    // 10. World age and autonomous events.
    step.dts = dt * input.motionSpeedMultiplier();
    step.liveliness = ambientLiveliness(activity, ambientMotion_);
    // World age, the event schedule and most phases run on w, while decays, pulses and the camera
    // springs stay on dt. Motion speed therefore changes how fast the scene moves, not how long an
    // accent lasts.
    step.w = step.dts * step.liveliness;
    worldAge_ += step.w;
    // Fades the last event before a new one may start, so a fresh event is shown at full strength.
    // Stronger events also fade faster: u = 0.5 starts at 0.71 and loses 0.26 per second, about
    // 2.7 s in all.
    livingWorld_.z = std::max(livingWorld_.z - dt * (0.16f * livingWorld_.w + 0.18f), 0.0f);
    advanceAutonomousEvents(step);

    // 11. Living-world drift.
    {
        // The weights of each sum add up to 1, which keeps both drifts within -1 to 1; the uneven
        // frequencies keep the path from repeating soon.
        const float p = 2.0f * float(M_PI) * deterministicSeed_;
        const float A = worldAge_;
        livingWorld_.x = 0.56f * std::sin(p + 0.071f * A) + 0.29f * std::sin(0.027113f * A + 1.73f * p) +
                         0.15f * std::sin(0.011731f * A + 2.41f * p);
        livingWorld_.y = 0.52f * std::cos(0.059f * A + 0.83f * p) + 0.31f * std::sin(0.023879f * A + 1.29f * p) +
                         0.17f * std::cos(0.009317f * A + 2.77f * p);
    }

    // 12. Decays.
    semanticBuild_ = std::max(semanticBuild_ - 0.075f * dt, 0.0f);
    // These fades are linear: from 1, the build lasts about 13 s and the breakdown about 6 s.
    semanticBreakdown_ = std::max(semanticBreakdown_ - 0.16f * dt, 0.0f);
    // The lane holds the impulse up while it is high; once it drops, the impulse falls at a fixed
    // rate, from 1.5 to 0 in about 0.27 s.
    impulses_.x = std::max(std::max(impulses_.x - 5.5f * dt, 0.0f), step.kick);
    impulses_.y = std::max(std::max(impulses_.y - 6.8f * dt, 0.0f), step.onset);
    impulses_.z = std::max(impulses_.z - 1.9f * dt, 0.0f);
    // The salute's flash takes about 0.87 s to fade from 1, other worlds' about 0.23 s.
    impulses_.w = std::max(impulses_.w - dt * (world_.rules == Rules::chromaticSalute ? 1.15f : 4.4f), 0.0f);
    pulseCooldown_ = std::max(pulseCooldown_ - dt, 0.0f);

    // 13. Weather front.
    if (world_.rules == Rules::particleWeatherGod) advanceWeatherFront(step);

    // 14. Rhythm pulses.
    if (world_.rules == Rules::chromaticSalute) emitSalutePulses(step);
    else emitRhythmPulses(step);

    // 15. Photonic depth kick.
    if (world_.rules == Rules::photonMurmuration) advancePhotonicKick(step);

    // 16. Step memory, pulse ageing, gate.
    previousKick_ = step.kick;
    // Stored this late because the pulse emitters and the photonic kick above compare the lanes
    // with the previous step to find a rising edge.
    previousOnset_ = step.onset;
    // Pulses added earlier in this step already age by it; a bar pulse, added below, starts its
    // first output at age 0.
    agePulses(dt);
    step.gate = std::min(activity * 4.0f, 1.0f);

    // 17. Bars.
    const int64_t bar = input.clock.barIndex;
    if (bar != lastBarIndex_) {
        // Noted before the activity test, so a bar that begins in silence is not made up for when
        // the sound returns.
        lastBarIndex_ = bar;
        // True for every eighth bar (0, 8, 16 …), negative indices included. Bar and seed alone
        // decide the new topology, so a replayed bar picks the same one.
        if (activity > 0.04f && (bar & 7) == 0) {
            const float u = hashedUnit(uint32_t(uint64_t(bar)), eventMultiplier, seedBits());
            topologyTarget_ = visualTopologyTarget(systemID_, u);
            if (world_.rules != Rules::chromaticSalute)
                addPersistentPulse(PersistentVisualPulse::bar, B.w * 0.22f + 0.3f, 0.34f);
        }
    }

    // 18. Drives.
    impulses_.z = std::max(impulses_.z, smoothedArcDrive_.z);
    // Takes the strongest of the three sources instead of their sum. The gate closes the build in
    // silence and is fully open from activity 0.25; the release below is not gated.
    step.build = step.gate * std::max({input.performanceArcProgress, 0.8f * semanticBuild_, smoothedArcDrive_.x});
    const float r = input.performanceArc == PerformanceArcState::release
                        ? std::max(semanticBreakdown_, input.performanceArcProgress)
                        : std::max(semanticBreakdown_, 0.0f);
    step.release = std::max(r, smoothedArcDrive_.w);
    // Release and the second arc drive thin the energy independently: a release of 1 leaves 42 %,
    // a drive of 1 leaves 28 %, and both together about 12 %.
    step.energy = (0.82f * activity + 0.28f * B.w + 0.26f * step.build) * (1.0f - 0.58f * step.release) *
                  (1.0f - 0.72f * smoothedArcDrive_.y);

    // 19. Phase clocks.
    const float w = step.w;
    // Needs this step's build, energy and impulses, so it cannot move above the drives.
    phases_.x += travelIncrement(step);
    phases_.y += w * ((0.12f * B.y + 0.13f) * step.energy + 0.025f) *
                 (1.0f + 0.14f * livingWorld_.y - 0.05f * livingWorld_.x);
    // The glide speeds up with the build. Limiting the fraction to 1 means a large step lands on
    // the target and does not overshoot.
    phases_.z += (topologyTarget_ - phases_.z) * std::min(1.0f, w * (0.54f * step.build + 0.18f));
    phases_.w = topologyTarget_;

    // 20. Dynamics.
    dynamics_.x = std::min(
        std::max(dynamics_.x + dt * (0.3f * B.x + 0.18f * semanticBuild_ - 0.2f - 0.46f * impulses_.z), 0.0f), 1.6f);
    // While x above is a store that bass beyond about 0.67 fills against a steady leak, these
    // three follow their targets with time constants near 0.6, 0.8 and 1.3 s.
    dynamics_.y += (B.w + 0.35f * B.y - dynamics_.y) * std::min(1.0f, 1.7f * dt);
    dynamics_.z += (B.z + 0.25f * semanticBuild_ - dynamics_.z) * std::min(1.0f, 1.2f * dt);
    dynamics_.w += (step.build + 0.32f * activity - dynamics_.w) * std::min(1.0f, 0.75f * dt);

    // 21. Camera.
    advanceCamera(step);

    // 22. Output.
    const bool wasReset = requiresStateReset_;
    // Cleared as it is read, so a reset is reported in history.w of a single output.
    requiresStateReset_ = false;

    VisualMotionLanes lanes;
    lanes.camera = camera_;
    lanes.phases = phases_;
    lanes.dynamics = dynamics_;
    // Some worlds send a state of their own in a dynamics lane. The replacement touches the output
    // alone: dynamics_ goes on underneath, and the camera still reads its x.
    switch (world_.rules) {
    case Rules::vectorOdyssey:
    case Rules::laserCathedral:
    case Rules::moltenOverhang: lanes.dynamics.x = travelVelocity_; break;
    case Rules::ruvirazOviviz: lanes.dynamics.w = gardenNourishment_; break;
    case Rules::particleWeatherGod:
        lanes.dynamics.z = weatherFrontAge_;
        lanes.dynamics.w = weatherPrismAge_;
        break;
    case Rules::tidalHorizon: lanes.dynamics.w = tidalCyclePhase_; break;
    case Rules::winterWonderland:
        lanes.dynamics.z = winterMoonHeat_;
        lanes.dynamics.w = winterSnowpack_;
        break;
    case Rules::photonMurmuration: lanes.dynamics.w = photonicDepthPulse_; break;
    default: break;
    }
    lanes.impulses = impulses_;
    lanes.semantic = {semanticBuild_, semanticBreakdown_, smoothedActivity_, step.liveliness};
    lanes.history = {float(historyHead), float(historyCount), deterministicSeed_, wasReset ? 1.0f : 0.0f};
    lanes.livingWorld = livingWorld_;
    // The epoch is sent modulo 4096 so that a float carries it exactly however long the run.
    if (isJourneyWorld_)
        lanes.journey = {journeyState_.progress, float(journeyState_.chapterIndex), journeyState_.chapterProgress,
                         float(journeyState_.epoch % 4096u)};
    return lanes;
}

// Ages the running cue and the tension first, then decides whether the step's event starts a new
// cue. It takes the uncapped step, so cue age and cooldown keep real time up to the 30-second
// limit on age.
void VisualMotionController::advanceSignatureCue(const std::optional<AudioRhythmEvent>& event, uint64_t stream,
                                                 float activity, float rawDt, double uptime)
{
    SignatureCueState& cue = signatureCue_;
    if (cue.age >= 0.0f) cue.age = std::min(cue.age + rawDt, 30.0f);
    cue.cooldown = std::max(cue.cooldown - rawDt, 0.0f);

    float target = activity;
    float fall = 0.025f;
    // Tension gains 0.15 × activity and loses 0.025 per second, so it grows above an activity of
    // about 0.17 and needs 8 s at full activity. Below 0.04 the loss is 0.1. The negated test
    // sends NaN down this path too.
    if (!(activity > 0.0f)) {
        target = 0.0f;
        fall = 0.1f;
    } else if (activity > 1.0f) {
        target = 1.0f;
    } else if (activity < 0.04f) {
        fall = 0.1f;
    }
    cue.tension = std::clamp(cue.tension + rawDt * (0.15f * target - fall), 0.0f, 1.0f);

    if (cue.streamSequence != stream) cue.startStream(stream);

    if (!event || cue.lastSequence == event->sequence) return;
    // Marked as seen before the tests below, so an event refused for its age, its strength or the
    // cooldown is not tried again on a later step.
    cue.lastSequence = event->sequence;
    const double age = uptime - event->captureHostTime;
    // An event with no capture time, or a clock that gives none, counts as recent because no age
    // can be worked out.
    const bool recent = event->captureHostTime <= 0.0 || uptime <= 0.0 || (age >= -0.02 && age <= 0.2);
    // A step of no time uses up the event without starting a cue.
    if (rawDt > 0.0f && cue.cooldown <= 0.0f && event->strength > 0.0f && recent) {
        cue.age = 0.0f;
        cue.strength = std::min(event->strength, 1.5f);
        cue.kind = event->kind == AudioRhythmEventKind::lowFrequencyImpact ? 1.0f : 2.0f;
        cue.cooldown = world_.cueCooldown;
        cue.tension = std::min(cue.tension + 0.12f * cue.strength, 1.0f);
    }
}

void VisualMotionController::applyWorldRulesBeforeJourney(const StepContext& step)
{
    const float dt = step.dt;
    const float activity = smoothedActivity_;
    switch (world_.rules) {
    case Rules::geometry:
        // Runs while the cue's age is exactly 0, which also holds through steps of no time.
        if (signatureCue_.age == 0.0f) {
            // Moves on two of five equal bands: a target of 0.5 lies in band 2 and becomes 4 / 5 +
            // 0.08 = 0.88, the next cue gives 0.28, then 0.68, 0.08 and 0.48. Repeated cues thus
            // visit all five bands before one returns.
            const float scaled = topologyTarget_ * 5.0f;
            const int k = scaled > 0.0f ? int(std::min(scaled, 5.0f)) : 0;
            topologyTarget_ = std::min(float((k + 2) % 5) / 5.0f + 0.08f, 0.98f);
        }
        break;
    case Rules::particleWeatherGod: {
        const float progress = journeyState_.progress;
        const float gain = progress > 0.18f && progress < 0.73f ? activity : 0.0f;
        // The charge fills in the middle of the journey, ever more slowly as it nears 1, and leaks
        // at 1.2 % per second. At full activity it settles near 0.16 / 0.172 ≈ 0.93.
        float& q = aftermath_.origin.x;
        q = clamp01(q + dt * (gain * (1.0f - q) * 0.16f - 0.012f * q));
        break;
    }
    case Rules::ruvirazOviviz: {
        // Nourishment grows while activity is above 0.035 and does not fall within a run. With
        // activity, energy and accent at 1 it gains about 0.029 per second, filling in some 34 s.
        const float x = activity - 0.035f;
        if (x > 0.0f) {
            const float accent = std::max({smoothedArcDrive_.z, impulses_.z, 0.0f});
            gardenNourishment_ = std::min(
                gardenNourishment_ + dt * (0.02f * x + 0.006f * std::max(step.bands.w, 0.0f) + 0.004f * accent), 1.0f);
        }
        break;
    }
    default: break;
    }
}

void VisualMotionController::applyWorldRulesAfterJourney(const StepContext& step)
{
    const float dt = step.dt;
    switch (world_.rules) {
    case Rules::winterWonderland: {
        const float snowfall = clamp01(parameter(step.input, "snowfall").value_or(0.62f));
        const float moonlight = parameter(step.input, "moonlight").value_or(0.74f);
        const WinterSnow next =
            advanceWinterSnow({winterSnowpack_, winterMoonHeat_}, snowfall, moonlight, smoothedActivity_,
                              step.bands.w, step.bands.z, smoothedArcDrive_.x, dt);
        winterSnowpack_ = next.snowpack;
        winterMoonHeat_ = next.moonHeat;
        break;
    }
    case Rules::photonMurmuration: {
        const float p = photonicDepthPulse_;
        // The constant part makes the pulse reach 0 instead of merely nearing it: from 0.32 it
        // takes a little over half a second. A kick later in the same step is not reduced by this.
        photonicDepthPulse_ = std::max(p - std::max(dt, 0.0f) * (0.88f * p + 0.46f), 0.0f);
        break;
    }
    case Rules::particleWeatherGod:
        // Both cooldowns, 24 s and 2.65 s, outlast the effects they follow, 6.2 s and 2.45 s, so
        // an effect has ended before it can start again.
        weatherPrismCooldown_ = std::max(weatherPrismCooldown_ - dt, 0.0f);
        weatherFrontCooldown_ = std::max(weatherFrontCooldown_ - dt, 0.0f);
        if (weatherPrismAge_ >= 0.0f) {
            weatherPrismAge_ += dt;
            if (weatherPrismAge_ > 6.2f) weatherPrismAge_ = -1.0f;
        }
        if (weatherFrontAge_ >= 0.0f) {
            weatherFrontAge_ += dt;
            if (weatherFrontAge_ > 2.45f) weatherFrontAge_ = -1.0f;
        }
        break;
    case Rules::tidalHorizon: {
        const float drift = parameter(step.input, "dayNightDrift").value_or(0.58f);
        const float period = tidalDayPeriod(drift);
        const float activity = smoothedActivity_;
        // Activity shortens the day by running its clock up to 10 % faster.
        const float speed = activity > 0.0f ? 1.0f + 0.1f * std::min(activity, 1.0f) : 1.0f;
        const float old = tidalCyclePhase_;
        const float advanced = old + speed * std::max(dt, 0.0f) / period;
        tidalCyclePhase_ = advanced - std::floor(advanced);
        // A phase lower than before means the day has wrapped, as when 0.99 + 0.02 becomes 0.01.
        // This detects the wrap as long as a step covers less than a whole day. It follows the
        // journey's own step, which assigns journeyState_ anew.
        if (tidalCyclePhase_ < old) journeyState_.epoch += 1;   // wraps at 2^32
        break;
    }
    default: break;
    }
}

// Starts at most one event per step. In silence a due event waits and starts on the first step
// with activity above 0.04; the next one is then scheduled from the current age, so missed time is
// not caught up.
void VisualMotionController::advanceAutonomousEvents(const StepContext& step)
{
    const float activity = smoothedActivity_;
    if (!(activity > 0.04f) || !(nextAutonomousEvent_ <= worldAge_)) return;
    autonomousEventIndex_ += 1;
    const float u = hashedUnit(uint32_t(autonomousEventIndex_), eventMultiplier, seedBits());
    livingWorld_.z = u * 0.58f + 0.42f;
    livingWorld_.w = u;

    // About a quarter of the hashed values pass the 0.75 test, and of those only events during a
    // release or breakdown start a prism.
    if (world_.rules == Rules::particleWeatherGod && u >= 0.75f &&
        std::max(smoothedArcDrive_.w, semanticBreakdown_) > 0.12f && weatherPrismAge_ < 0.0f &&
        weatherPrismCooldown_ <= 0.0f) {
        weatherPrismAge_ = 0.0f;
        weatherPrismCooldown_ = 24.0f;
    }

    // Louder music shortens the wait by up to 48 %: with u, activity and energy at 0.5 it is 0.74
    // × 8.1 ≈ 6 units of world age.
    nextAutonomousEvent_ =
        worldAge_ + (1.0f - std::min(activity * 0.34f + step.bands.w * 0.18f, 0.48f)) * (u * 8.6f + 3.8f);
    if (world_.rules != Rules::chromaticSalute)
        addPersistentPulse(PersistentVisualPulse::autonomous, activity * 0.16f + u * 0.34f + 0.26f, u * 0.38f + 0.24f);
}

// A strong, recent low-frequency event starts a front. As with the signature cue, the sequence is
// noted before the tests, so an event that comes during the cooldown is dropped, not delayed.
void VisualMotionController::advanceWeatherFront(const StepContext& step)
{
    const AudioRhythmEvent* e = step.event;
    if (!e || lastWeatherRhythmSequence_ == e->sequence) return;
    lastWeatherRhythmSequence_ = e->sequence;
    const double age = step.uptime - e->captureHostTime;
    const bool recent = e->captureHostTime <= 0.0 || (age >= -0.02 && age <= 0.2);
    if (e->kind == AudioRhythmEventKind::lowFrequencyImpact && e->strength >= 0.42f && recent &&
        weatherFrontCooldown_ <= 0.0f) {
        weatherFrontAge_ = 0.0f;
        weatherFrontCooldown_ = 2.65f;
    }
}

// Turns an event into one pulse however many steps it stays in the input. The cooldown is shared
// by both kinds, so an accent within 75 ms after a kick is dropped.
void VisualMotionController::emitRhythmPulses(const StepContext& step)
{
    const Float4& B = step.bands;
    if (const AudioRhythmEvent* e = step.event) {
        // After a stream change the sequence check is skipped once, because a new stream may
        // repeat the number last seen.
        if (lastBeatKeeperStreamSequence_ != step.stream) lastBeatKeeperStreamSequence_ = step.stream;
        else if (lastBeatKeeperRhythmSequence_ == e->sequence) return;
        lastBeatKeeperRhythmSequence_ = e->sequence;
        const double age = step.uptime - e->captureHostTime;
        if (e->captureHostTime > 0.0 && !(age >= -0.02 && age <= 0.18)) return;
        if (pulseCooldown_ > 0.0f) return;
        if (e->kind == AudioRhythmEventKind::lowFrequencyImpact) {
            // An event of strength 1 gives 1.36; the cap of 1.45 is reached from about 1.11.
            addPersistentPulse(PersistentVisualPulse::kick, std::min(1.45f, 0.82f * e->strength + 0.54f),
                               0.22f * B.x + 0.58f);
            pulseCooldown_ = 0.075f;
        } else {
            addPersistentPulse(PersistentVisualPulse::accent, std::min(1.0f, 0.58f * e->strength + 0.28f),
                               0.16f * B.z + 0.74f);
            pulseCooldown_ = 0.055f;
        }
        return;
    }

    // Lanes alone stand in for events only when the input carries no capture timing.
    if (step.input.audio.captureHostTime != 0.0) return;
    // Needs a rise through 0.54, so a held kick gives one pulse. When kick and onset rise in the
    // same step, the kick wins.
    if (step.kick > 0.54f && previousKick_ <= 0.54f && pulseCooldown_ <= 0.0f) {
        addPersistentPulse(PersistentVisualPulse::kick, std::min(1.2f, 0.62f * step.kick + 0.42f), 0.22f * B.x + 0.58f);
        pulseCooldown_ = 0.075f;
    } else if (step.onset > 0.66f && previousOnset_ <= 0.66f && pulseCooldown_ <= 0.0f) {
        addPersistentPulse(PersistentVisualPulse::accent, std::min(0.88f, 0.46f * step.onset + 0.24f),
                           0.16f * B.z + 0.74f);
        pulseCooldown_ = 0.055f;
    }
}

// Stricter than emitRhythmPulses: both event kinds become a kick pulse, at most one per 0.2 s, and
// each also lights the flash in impulses_.w. This world skips bar and autonomous pulses, so its
// other pulses come from trigger.
void VisualMotionController::emitSalutePulses(const StepContext& step)
{
    const float extent = 0.16f * step.bands.x + 0.54f;
    if (const AudioRhythmEvent* e = step.event) {
        if (lastChromaticRhythmSequence_ == e->sequence) return;
        lastChromaticRhythmSequence_ = e->sequence;
        if (pulseCooldown_ > 0.0f) return;
        // An event stamped slightly in the future is taken; only a late one is not.
        if (e->captureHostTime > 0.0 && step.uptime - e->captureHostTime > 0.2) return;
        // An onset must be strong and broadband, while any other kind passes with less strength
        // but needs low-frequency evidence as well.
        const bool accepted =
            e->kind == AudioRhythmEventKind::onset
                ? e->strength >= 0.62f && e->broadbandEvidence >= 0.52f
                : e->strength >= 0.46f && e->lowFrequencyEvidence >= 0.38f && e->broadbandEvidence >= 0.24f;
        if (!accepted) return;
        // The strongest of the three readings sets the pulse: 0.8 gives 0.64 × 0.8 + 0.62 ≈ 1.13.
        const float evidence = std::max({e->strength, e->lowFrequencyEvidence, e->broadbandEvidence});
        addPersistentPulse(PersistentVisualPulse::kick, std::min(evidence * 0.64f + 0.62f, 1.35f), extent);
        impulses_.w = 1.0f;
        pulseCooldown_ = 0.2f;
        return;
    }
    if (step.input.audio.captureHostTime == 0.0 && smoothedActivity_ >= 0.025f && step.kick >= 0.56f &&
        previousKick_ < 0.56f && pulseCooldown_ <= 0.0f) {
        addPersistentPulse(PersistentVisualPulse::kick, std::min(1.35f, 0.64f * step.kick + 0.62f), extent);
        impulses_.w = 1.0f;
        pulseCooldown_ = 0.2f;
    }
}

// As long as the input holds an event, the lane edge below is not consulted, so one beat is not
// counted twice. Taking the larger value keeps a weak kick from cutting a stronger pulse short.
void VisualMotionController::advancePhotonicKick(const StepContext& step)
{
    if (const AudioRhythmEvent* e = step.event) {
        if (lastPhotonicRhythmSequence_ == e->sequence) return;
        lastPhotonicRhythmSequence_ = e->sequence;
        photonicDepthPulse_ =
            std::max(photonicDepthPulse_, photonicDepthKick(std::max(e->strength, e->lowFrequencyEvidence),
                                                            std::max(smoothedArcDrive_.z, e->broadbandEvidence)));
        return;
    }
    if (step.kick >= 0.3f && previousKick_ < 0.3f)
        photonicDepthPulse_ = std::max(photonicDepthPulse_, photonicDepthKick(step.kick, smoothedArcDrive_.z));
}

// Returns how far the first phase moves in this step. Ordinary worlds follow the energy; travel
// worlds keep a velocity that eases towards a target built from a parameter, the music and, for
// some, the journey chapter.
float VisualMotionController::travelIncrement(const StepContext& step)
{
    const Float4& B = step.bands;
    const float activity = smoothedActivity_;
    const float impact = step.gate * impulses_.z;
    // The drift factor stays between 0.77 and 1.23, so the living world varies the pace without
    // stopping it.
    if (!world_.isTravelWorld())
        return (1.0f + 0.16f * livingWorld_.x + 0.07f * livingWorld_.y) * step.w *
               ((0.28f * B.x + 0.32f) * step.energy + 0.05f);

    // Every travel world needs a case that sets both time constants: left at 0, they would make
    // approach divide 0 by 0 in a step of no time.
    float target = 0.0f;
    float rising = 0.0f;
    float falling = 0.0f;
    float floor = 0.0f;
    switch (world_.rules) {
    case Rules::vectorOdyssey: {
        const float cruise = clamp01(parameter(step.input, "cruiseSpeed").value_or(0.52f));
        // With the default cruise of 0.52 and no music, chapter 0 aims at 0.48 and chapter 3 at
        // 0.82.
        target = chapterValue(vectorOdysseyBias, journeyState_.chapterIndex) + 0.34f + 0.46f * cruise +
                 0.3f * activity + 0.1f * B.x + 0.22f * step.build + 0.1f * impact;
        target = std::max(target, 0.28f);
        rising = 0.72f, falling = 2.6f, floor = 0.28f;
        break;
    }
    case Rules::laserCathedral: {
        const float travel = clamp01(parameter(step.input, "travelSpeed").value_or(0.52f));
        target = 0.26f + 0.4f * travel + 0.16f * activity + 0.045f * B.x + 0.12f * step.build + 0.055f * impact;
        target = std::max(target, 0.24f);
        rising = 0.86f, falling = 3.1f, floor = 0.24f;
        break;
    }
    case Rules::electricVeins:
        // The chapter dominates here: chapter 4 aims at 1.48 or more, while activity adds at most
        // 0.16.
        target = chapterValue(electricVeinsBase, journeyState_.chapterIndex) + 0.16f * activity + 0.1f * B.x +
                 0.32f * impact;
        rising = 1.1f, falling = 3.8f, floor = 0.2f;
        break;
    case Rules::eventHorizon: {
        const float orbital = clamp01(parameter(step.input, "orbitalSpeed").value_or(0.42f));
        target = 0.32f + 0.42f * orbital + 0.12f * B.x + 0.18f * activity + 0.22f * step.build;
        rising = 0.45f, falling = 2.4f, floor = 0.16f;
        break;
    }
    case Rules::moltenOverhang: {
        const float flow = clamp01(parameter(step.input, "flowVolume").value_or(0.72f));
        target = 0.44f + 0.34f * flow + 0.12f * activity + 0.05f * B.x + 0.075f * step.build;
        target = std::max(target, 0.4f);
        rising = 0.72f, falling = 2.2f, floor = 0.4f;
        break;
    }
    default: break;
    }
    // Rising constants are the shorter ones, so the ride picks up promptly and coasts down slowly.
    travelVelocity_ = approach(travelVelocity_, target, travelVelocity_ < target ? rising : falling, step.dt);
    // The floor also covers a velocity that was restored below it. dts is used instead of w
    // because activity is already in the target.
    const float increment = step.dts * std::max(floor, travelVelocity_);
    // molten-overhang is no journey: its lava flows whatever the journey's drive.
    return world_.rules == Rules::moltenOverhang ? increment : increment * journeyState_.motionDrive;
}

// Runs after phases, dynamics and release are settled, since its target reads all three.
void VisualMotionController::advanceCamera(const StepContext& step)
{
    Float4 target{0.0f, 0.0f, 0.0f, 1.0f};
    // A neutral camera still goes through the springs, so it eases back to rest instead of
    // snapping. Otherwise cameraMotion sets the drift, with centerDrift and then 0.34 as
    // fallbacks.
    if (!world_.neutralCamera) {
        const float drift =
            parameter(step.input, "cameraMotion").value_or(parameter(step.input, "centerDrift").value_or(0.34f));
        const float k = world_.cameraResponsiveness;
        const float s = deterministicSeed_;
        const float L = step.liveliness;
        const float Sa = std::sin(1.7f * phases_.x + 4.2f * s);
        const float Ca = std::cos(1.3f * phases_.x + 7.1f * s);
        const float Sb = std::sin(1.1f * phases_.y);
        target.x = L * k * drift * (0.32f * livingWorld_.x + 0.68f * Sa);
        target.y = L * k * drift * (0.3f * livingWorld_.y + 0.7f * Ca);
        target.z = 0.56f * L * drift * Sb + 0.035f * step.gate * impulses_.z;
        target.w = 1.0f - 0.018f * dynamics_.x - 0.045f * impulses_.z + 0.035f * step.release;
    }

    const float dt = step.dt;
    // The velocity is updated first and then moves the position, which keeps the spring stable at
    // ordinary steps. The damping factor stops at 0, so a long step halts the motion instead of
    // reversing it.
    const auto spring = [dt](float& position, float& velocity, float goal, float stiffness, float damping) {
        const float v = std::max(0.0f, 1.0f - damping * dt) * (velocity + (goal - position) * stiffness * dt);
        velocity = v;
        position += v * dt;
    };
    // Damping sits close to the critical value, 2 × √18 ≈ 8.5 against 8.2 here, so the camera
    // settles with hardly any overshoot.
    spring(camera_.x, cameraVelocity_.x, target.x, 18.0f, 8.2f);
    spring(camera_.y, cameraVelocity_.y, target.y, 16.0f, 7.8f);
    spring(camera_.z, cameraVelocity_.z, target.z, 13.0f, 7.0f);
    spring(camera_.w, cameraVelocity_.w, target.w, 22.0f, 9.4f);
}

// Writes the slot at the cursor even if its pulse is still running, so when the ring is full the
// oldest pulse gives way. Angle and offset depend on slot and seed alone: a slot keeps its
// direction throughout a run.
void VisualMotionController::addPersistentPulse(float kind, float strength, float extent)
{
    const int c = pulseCursor_;
    const float u = float((seedBits() ^ (uint32_t(c + 1) * pulseMultiplier)) & 0xffffffu) / 16777216.0f;
    const float angle = u * 2.0f * 3.1415925f;
    pulses_[size_t(c)] = {{0.0f, strength, extent, kind},
                          {angle, 0.16f * std::cos(angle), 0.16f * std::sin(angle), u}};
    pulseCursor_ = (c + 1) % pulseCount;
}

void VisualMotionController::agePulses(float dt)
{
    for (auto& pulse : pulses_) {
        if (pulse.timing.x < 0.0f) continue;
        pulse.timing.x += dt;
        // The kind is stored as a float and so compared with a tolerance. An impact lives 2.8 s,
        // the other kinds 1.8 s.
        const float lifetime = std::abs(pulse.timing.w - PersistentVisualPulse::impact) < 0.25f ? 2.8f : 1.8f;
        if (pulse.timing.x > lifetime) pulse = PersistentVisualPulse::idle();
    }
}

// Applies a cue at once, outside the step; the next update fades these values before it uses them.
// The first four states change nothing.
void VisualMotionController::trigger(PerformanceArcState cue)
{
    switch (cue) {
    case PerformanceArcState::calm:
    case PerformanceArcState::groove:
    case PerformanceArcState::lift:
    case PerformanceArcState::build: break;
    case PerformanceArcState::preDrop:
        semanticBuild_ = 1.0f;
        semanticBreakdown_ = 0.0f;
        break;
    case PerformanceArcState::impact:
        impulses_.z = 1.0f;
        if (world_.rules == Rules::chromaticSalute) impulses_.w = 1.0f;
        // Leaves a remnant of the build that takes another 6 s to fade.
        semanticBuild_ = 0.45f;
        semanticBreakdown_ = 0.0f;
        dynamics_.x = std::min(dynamics_.x + 0.55f, 1.5f);
        addPersistentPulse(PersistentVisualPulse::impact, 1.35f, 0.82f);
        if (world_.rules == Rules::photonMurmuration) photonicDepthPulse_ = 0.32f;
        break;
    case PerformanceArcState::peak:
        semanticBuild_ = 0.0f;
        semanticBreakdown_ = 1.0f;
        break;
    case PerformanceArcState::release:
        impulses_.w = 1.0f;
        addPersistentPulse(PersistentVisualPulse::accent, 0.72f, 1.08f);
        break;
    }
}

void VisualMotionController::advanceAftermath(float progress, Float4 impact, Float4 origin, float deltaTime)
{
    // Returns before the previous values are stored, so a crossing that arrives with a step of no
    // time is still noticed by the next real step.
    if (!(deltaTime > 0.0f)) return;
    VisualAftermathState& state = aftermath_;
    const float b = impact.x;
    if (state.timing.x >= 0.0f) state.timing.x += deltaTime;

    const float threshold = world_.aftermathThreshold;
    std::optional<float> strength;
    // Crossing the threshold starts an aftermath of at least 0.85 even without an impact.
    // Otherwise an impact rising through 0.65 starts one at its own strength, provided none is
    // running or the last is over 12 s old.
    if (state.previousProgress < threshold && threshold <= progress) strength = std::clamp(b, 0.85f, 1.0f);
    else if (b > 0.65f && 0.65f >= state.previousImpact && (state.timing.x < 0.0f || state.timing.x > 12.0f))
        strength = std::clamp(b, 0.0f, 1.0f);
    if (strength) {
        // Replaces the whole vector, including the x in which particleWeatherGod keeps its charge.
        state.origin = origin;
        state.timing = {0.0f, *strength, 0.0f, 0.0f};
    }
    state.previousProgress = progress;
    state.previousImpact = b;
}

// Copies the state that steps build up; what follows from the system ID is left out. A new state
// member has to be added here and in restore, or it keeps its old value across a restore.
VisualMotionSnapshot VisualMotionController::makeSnapshot() const
{
    VisualMotionSnapshot snapshot;
    snapshot.signatureCue = signatureCue_;
    snapshot.aftermath = aftermath_;
    snapshot.camera = camera_;
    snapshot.cameraVelocity = cameraVelocity_;
    snapshot.phases = phases_;
    snapshot.dynamics = dynamics_;
    snapshot.impulses = impulses_;
    snapshot.livingWorld = livingWorld_;
    snapshot.smoothedActivity = smoothedActivity_;
    snapshot.smoothedArcDrive = smoothedArcDrive_;
    snapshot.semanticBuild = semanticBuild_;
    snapshot.semanticBreakdown = semanticBreakdown_;
    snapshot.previousKick = previousKick_;
    snapshot.previousOnset = previousOnset_;
    snapshot.pulseCooldown = pulseCooldown_;
    snapshot.pulseCursor = pulseCursor_;
    snapshot.lastBeatKeeperRhythmSequence = lastBeatKeeperRhythmSequence_;
    snapshot.lastBeatKeeperStreamSequence = lastBeatKeeperStreamSequence_;
    snapshot.lastBarIndex = lastBarIndex_;
    snapshot.topologyTarget = topologyTarget_;
    snapshot.deterministicSeed = deterministicSeed_;
    snapshot.requiresStateReset = requiresStateReset_;
    snapshot.worldAge = worldAge_;
    snapshot.nextAutonomousEvent = nextAutonomousEvent_;
    snapshot.autonomousEventIndex = autonomousEventIndex_;
    snapshot.gardenNourishment = gardenNourishment_;
    snapshot.weatherPrismAge = weatherPrismAge_;
    snapshot.weatherPrismCooldown = weatherPrismCooldown_;
    snapshot.weatherFrontAge = weatherFrontAge_;
    snapshot.weatherFrontCooldown = weatherFrontCooldown_;
    snapshot.lastWeatherRhythmSequence = lastWeatherRhythmSequence_;
    snapshot.travelVelocity = travelVelocity_;
    snapshot.tidalCyclePhase = tidalCyclePhase_;
    snapshot.winterSnowpack = winterSnowpack_;
    snapshot.winterMoonHeat = winterMoonHeat_;
    snapshot.photonicDepthPulse = photonicDepthPulse_;
    snapshot.journeyState = journeyState_;
    snapshot.pulses.assign(pulses_.begin(), pulses_.end());
    return snapshot;
}

void VisualMotionController::restore(const VisualMotionSnapshot& snapshot)
{
    signatureCue_ = snapshot.signatureCue;
    aftermath_ = snapshot.aftermath;
    camera_ = snapshot.camera;
    cameraVelocity_ = snapshot.cameraVelocity;
    phases_ = snapshot.phases;
    dynamics_ = snapshot.dynamics;
    impulses_ = snapshot.impulses;
    livingWorld_ = snapshot.livingWorld;
    smoothedActivity_ = snapshot.smoothedActivity;
    smoothedArcDrive_ = snapshot.smoothedArcDrive;
    semanticBuild_ = snapshot.semanticBuild;
    semanticBreakdown_ = snapshot.semanticBreakdown;
    previousKick_ = snapshot.previousKick;
    previousOnset_ = snapshot.previousOnset;
    pulseCooldown_ = snapshot.pulseCooldown;
    lastBeatKeeperRhythmSequence_ = snapshot.lastBeatKeeperRhythmSequence;
    lastBeatKeeperStreamSequence_ = snapshot.lastBeatKeeperStreamSequence;
    lastBarIndex_ = snapshot.lastBarIndex;
    topologyTarget_ = snapshot.topologyTarget;
    deterministicSeed_ = snapshot.deterministicSeed;
    requiresStateReset_ = snapshot.requiresStateReset;
    worldAge_ = snapshot.worldAge;
    nextAutonomousEvent_ = snapshot.nextAutonomousEvent;
    autonomousEventIndex_ = snapshot.autonomousEventIndex;
    gardenNourishment_ = snapshot.gardenNourishment;
    weatherPrismAge_ = snapshot.weatherPrismAge;
    weatherPrismCooldown_ = snapshot.weatherPrismCooldown;
    weatherFrontAge_ = snapshot.weatherFrontAge;
    weatherFrontCooldown_ = snapshot.weatherFrontCooldown;
    lastWeatherRhythmSequence_ = snapshot.lastWeatherRhythmSequence;
    journeyState_ = snapshot.journeyState;

    // A snapshot may come from anywhere: what the step indexes or divides by is brought into range.
    pulseCursor_ = snapshot.pulseCursor >= 0 && snapshot.pulseCursor < pulseCount ? int(snapshot.pulseCursor) : 0;
    travelVelocity_ = snapshot.travelVelocity >= 0.0f ? snapshot.travelVelocity : 0.0f;   // NaN too
    // Not a number would stop the day for good: such a phase restarts at 0.
    tidalCyclePhase_ = std::isfinite(snapshot.tidalCyclePhase)
                           ? snapshot.tidalCyclePhase - std::floor(snapshot.tidalCyclePhase)
                           : 0.0f;
    if (tidalCyclePhase_ >= 1.0f) tidalCyclePhase_ = 0.0f;   // -1e-9 rounds up to 1
    // Written so that NaN fails the comparison and becomes 0, here and in the next two lines.
    winterSnowpack_ = snapshot.winterSnowpack > 0.0f ? std::min(snapshot.winterSnowpack, 1.0f) : 0.0f;
    winterMoonHeat_ = snapshot.winterMoonHeat > 0.0f ? std::min(snapshot.winterMoonHeat, 1.0f) : 0.0f;
    photonicDepthPulse_ = snapshot.photonicDepthPulse > 0.0f ? std::min(snapshot.photonicDepthPulse, 0.32f) : 0.0f;
    // Snapshots do not carry these two, so the first event after a restore counts as new.
    lastPhotonicRhythmSequence_.reset();
    lastChromaticRhythmSequence_.reset();

    // Slots beyond the snapshot's pulses become idle, and pulses beyond the ring's size are
    // dropped.
    pulses_.fill(PersistentVisualPulse::idle());
    const size_t count = std::min(snapshot.pulses.size(), pulses_.size());
    std::copy_n(snapshot.pulses.begin(), count, pulses_.begin());
}

// For tidalHorizon the day stands in for the journey: progress is the day's phase, and leaving is
// allowed from 0.44 to 0.54 and from 0.93 on. The change is made in a copy, so the journey lane
// still carries the journey's own progress.
HighFidelityJourneyState VisualMotionController::journeyState() const
{
    if (world_.rules != Rules::tidalHorizon) return journeyState_;
    HighFidelityJourneyState state = journeyState_;
    const float phase = tidalCyclePhase_;
    state.progress = phase;
    state.allowsAutomaticExit = (phase >= 0.44f && phase <= 0.54f) || phase >= 0.93f;
    return state;
}

} // namespace velorama
