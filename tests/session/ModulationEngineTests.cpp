// The modulation engine: sources, shaping, smoothing and how mappings meet at
// a target, checked against values worked out by hand; and a layer moved by
// its share of the output.

#include "session/ModulationEngine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

// These two reach the engine and the mapping as raw values, amounts, offsets, range ends, time
// constants and time steps. Each expected result stays finite, so NaN never has to be compared
// with itself.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A mapping that passes its raw value through unchanged to a parameter.
ModulationMapping passThrough(ModulationSource source, ModulationTarget target = ModulationTarget::visualParameter("p"))
{
    // Curve, inversion, attack and release keep the defaults of ModulationMapping. The tests that
    // expect the raw value back depend on those defaults leaving it alone. The range 0…1 still
    // applies, so a raw 1.5 comes out as 1.
    ModulationMapping m;
    // A new id on each call gives each mapping its own smoothing and random state, even when
    // source and target are equal. A copy of the result keeps the id and so shares the state.
    m.id = Uuid::random();
    m.source = std::move(source);
    m.target = std::move(target);
    m.amount = 1.0;
    m.offset = 0.0;
    m.minimum = 0.0;
    m.maximum = 1.0;
    // Override makes the target's base value irrelevant. Tests about bases and chaining switch the
    // mode first.
    m.combineMode = ModulationCombineMode::override;
    m.isEnabled = true;
    return m;
}

// The context's parts, owned here; `context()` views them.
struct Frame {
    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot clock;
    std::optional<PerformanceEvent> event;
    std::map<std::string, double> midi, osc, parameters;
    std::map<Uuid, std::map<std::string, double>> layers;
    double intensity = 0.8;
    // Half a second per frame keeps the smoothing exponents simple: an attack of 0.5 s gives
    // dt/tau = 1, a release of 2 s gives 0.25.
    double deltaTime = 0.5;
    double time = 0.0;

    // The Frame has to outlive the context taken from it. Tests change fields between frames and
    // then call this again, which also picks up the scalar fields.
    ModulationEvaluationContext context() const
    {
        // Filled by position, so the order must match the fields of ModulationEvaluationContext.
        // Swapping neighbours of the same type, such as `midi` and `osc` or `deltaTime` and
        // `time`, would still compile.
        return {audio, clock, event, midi, osc, intensity, parameters, layers, deltaTime, time};
    }
};

// The mapping must target the parameter "p", otherwise `at` throws. Each call is one full frame
// for the engine: it advances smoothing and random state, so two equal calls may give different
// results.
double evaluateOnce(ModulationEngine& engine, const ModulationMapping& m, const Frame& frame)
{
    const auto output = engine.evaluate(std::span(&m, 1), frame.context());
    return output.visualParameters.at("p");
}

TEST(ModulationEngine, NothingEnabledGivesAnEmptyOutputAndKeepsNoState)
{
    ModulationEngine engine;
    Frame frame;
    EXPECT_EQ(engine.evaluate({}, frame.context()), ModulationOutput{});
    // A random source is used because evaluating it would leave a state behind. The empty state
    // maps below therefore show that a disabled mapping is skipped before its source is read.
    auto disabled = passThrough(ModulationSource::random(3));
    disabled.isEnabled = false;
    auto alsoDisabled = passThrough(ModulationSource::lfo(1, 0), ModulationTarget::globalIntensity());
    alsoDisabled.isEnabled = false;
    const std::vector<ModulationMapping> mappings{disabled, alsoDisabled};
    EXPECT_EQ(engine.evaluate(mappings, frame.context()), ModulationOutput{});
    EXPECT_TRUE(engine.smoothedValues().empty());
    EXPECT_TRUE(engine.randomStates().empty());
}

TEST(ModulationEngine, SmoothingTakesTheFirstGoalThenFollowsAttackOrRelease)
{
    Frame frame;
    auto m = passThrough(ModulationSource::osc("/x"));
    m.attackSeconds = 0.5;
    m.releaseSeconds = 2.0;
    ModulationEngine engine;
    frame.osc["/x"] = 0.0;
    // With no stored value there is nothing to ease from, so the goal itself is taken and the
    // comparison can be exact.
    EXPECT_EQ(evaluateOnce(engine, m, frame), 0.0);
    frame.osc["/x"] = 1.0;
    // One step moves the stored value by (goal − value)(1 − e^(−dt/tau)). Here that is (1 − 0)(1 −
    // e^(−0.5/0.5)).
    EXPECT_NEAR(evaluateOnce(engine, m, frame), 1.0 - std::exp(-1.0), 1e-12);  // 0.6321

    // Going down uses the release time: 0.632 + (0 - 0.632)(1 - e^-0.25).
    const double before = engine.smoothedValues().at(m.id);
    frame.osc["/x"] = 0.0;
    // With a goal of 0 the formula reduces to the old value times e^(−0.5/2), about 0.632 × 0.779
    // = 0.492. Using the attack time by mistake would give about 0.233.
    EXPECT_NEAR(evaluateOnce(engine, m, frame), before * std::exp(-0.25), 1e-12);

    // A first evaluation after reset jumps, whatever the attack.
    engine.reset();
    frame.osc["/x"] = 1.0;
    EXPECT_EQ(evaluateOnce(engine, m, frame), 1.0);

    // A time constant of 0 (or one that is not a usable time) jumps.
    for (double tau : {0.0, -1.0, nan, inf}) {
        // Put into the smoothing formula, these would go wrong in different ways: −1 gives a
        // negative factor and moves away from the goal, NaN spoils the stored value, and infinity
        // never moves at all.
        SCOPED_TRACE(tau);
        ModulationEngine fresh;
        auto instant = m;
        instant.attackSeconds = instant.releaseSeconds = tau;
        frame.osc["/x"] = 0.2;
        // This frame stores 0.2. Without it the next call would be a first evaluation, which jumps
        // for any time constant, and the check would prove nothing.
        evaluateOnce(fresh, instant, frame);
        frame.osc["/x"] = 0.9;
        EXPECT_EQ(evaluateOnce(fresh, instant, frame), 0.9);
    }
}

// State belongs to the mapping's id, not its place in the list.
TEST(ModulationEngine, StateFollowsTheIdWhenTheListChanges)
{
    Frame frame;
    frame.deltaTime = 0.5;
    auto a = passThrough(ModulationSource::osc("/a"), ModulationTarget::visualParameter("a"));
    auto b = passThrough(ModulationSource::osc("/b"), ModulationTarget::visualParameter("b"));
    auto r = passThrough(ModulationSource::random(5), ModulationTarget::visualParameter("r"));
    a.attackSeconds = a.releaseSeconds = b.attackSeconds = b.releaseSeconds = 1.0;
    // `reference` only ever sees `r`. It shows what the random sequence gives when no other
    // mapping is present, and it must be evaluated as often as `engine` to stay in step.
    ModulationEngine engine, reference;
    frame.osc = {{"/a", 0.0}, {"/b", 1.0}};
    engine.evaluate(std::vector{a, b, r}, frame.context());
    reference.evaluate(std::span(&r, 1), frame.context());
    frame.osc = {{"/a", 1.0}, {"/b", 0.0}};
    auto other = passThrough(ModulationSource::random(5), ModulationTarget::visualParameter("o"));
    // `other` takes the first place, `a` moves from first to last, and `r` stays third. State kept
    // by position would make `a` jump to 1 as a newcomer and would let `other` ease from the old
    // value of `a`.
    const auto output = engine.evaluate(std::vector{other, b, r, a}, frame.context());
    // `a` rises from its stored 0 and `b` falls from its stored 1, both with dt/tau = 0.5: about
    // 0.393 and 0.607.
    EXPECT_NEAR(output.visualParameters.at("a"), 1.0 - std::exp(-0.5), 1e-12);
    EXPECT_NEAR(output.visualParameters.at("b"), std::exp(-0.5), 1e-12);
    EXPECT_EQ(output.visualParameters.at("r"), reference.evaluate(std::span(&r, 1), frame.context()).visualParameters.at("r"));
    // The newcomer starts its own sequence from the seed.
    EXPECT_EQ(output.visualParameters.at("o"), ModulationEngine().evaluate(std::span(&other, 1), frame.context()).visualParameters.at("o"));
}

TEST(ModulationEngine, ABadTimeStepHoldsSmoothedMappingsOnly)
{
    // Positive infinity is held like the others, although the formula alone would carry the value
    // all the way to the goal.
    for (double dt : {nan, -0.1, inf, -inf}) {
        SCOPED_TRACE(dt);
        Frame frame;
        auto smooth = passThrough(ModulationSource::osc("/x"), ModulationTarget::visualParameter("smooth"));
        smooth.attackSeconds = 0.5;
        auto instant = passThrough(ModulationSource::osc("/x"), ModulationTarget::visualParameter("instant"));
        const std::vector<ModulationMapping> mappings{smooth, instant};
        ModulationEngine engine;
        frame.osc["/x"] = 0.25;
        // The first frame runs with the good step of 0.5 s and stores 0.25, the value that the
        // smoothed mapping must still show after the bad step.
        engine.evaluate(mappings, frame.context());
        frame.osc["/x"] = 1.0;
        frame.deltaTime = dt;
        const auto output = engine.evaluate(mappings, frame.context());
        EXPECT_EQ(output.visualParameters.at("smooth"), 0.25);
        // Without attack or release the time step plays no part, so this mapping follows its
        // source even in a frame whose step is unusable.
        EXPECT_EQ(output.visualParameters.at("instant"), 1.0);
    }
}

TEST(ModulationEngine, SourcesReadTheirValues)
{
    struct Case {
        const char* what;
        ModulationSource source;
        // A plain function pointer takes only lambdas without captures, so each case is complete
        // in its own row and starts from a default Frame.
        void (*set)(Frame&);
        double expected;
    };
    // The pulse falls in a straight line from 1 at the beat to 0 at phase 0.2, so phase 0.1 gives
    // 0.5. Controller keys are "channel:number" in plain decimal, with "*" for any channel. A
    // given channel never falls back to "*", as the channel 0 row shows. Names are case-sensitive,
    // and an unknown name or missing address reads 0. The float inputs are binary fractions such
    // as 0.625, since 0.3f widened to double would miss the tolerance.
    const Case cases[] = {
        {"lfo phase 0.25 at 0", ModulationSource::lfo(1, 0.25), [](Frame&) {}, 1.0},
        {"lfo phase 0 at 0", ModulationSource::lfo(1, 0), [](Frame&) {}, 0.5},
        {"lfo phase 0 at 0.25", ModulationSource::lfo(1, 0), [](Frame& f) { f.time = 0.25; }, 1.0},
        {"pulse at 0", ModulationSource::beatPulse(), [](Frame& f) { f.clock.beatPhase = 0.0; }, 1.0},
        {"pulse at 0.1", ModulationSource::beatPulse(), [](Frame& f) { f.clock.beatPhase = 0.1; }, 0.5},
        {"pulse at 0.2", ModulationSource::beatPulse(), [](Frame& f) { f.clock.beatPhase = 0.2; }, 0.0},
        {"pulse at 0.7", ModulationSource::beatPulse(), [](Frame& f) { f.clock.beatPhase = 0.7; }, 0.0},
        {"beat phase", ModulationSource::beatPhase(), [](Frame& f) { f.clock.beatPhase = 0.3; }, 0.3},
        {"bar phase", ModulationSource::barPhase(), [](Frame& f) { f.clock.barPhase = 0.6; }, 0.6},
        {"cc 7, any channel", ModulationSource::midiCC(std::nullopt, 7),
         [](Frame& f) { f.midi = {{"*:7", 0.3}, {"1:7", 0.9}}; }, 0.3},
        {"cc 7, channel 1", ModulationSource::midiCC(1, 7), [](Frame& f) { f.midi = {{"*:7", 0.3}, {"1:7", 0.9}}; },
         0.9},
        {"cc 74, channel 3", ModulationSource::midiCC(3, 74), [](Frame& f) { f.midi = {{"3:74", 0.4}}; }, 0.4},
        {"cc 7, channel 0", ModulationSource::midiCC(0, 7), [](Frame& f) { f.midi = {{"*:7", 0.3}, {"00:7", 1}}; },
         0.0},
        {"cc 255 on 255", ModulationSource::midiCC(255, 255), [](Frame& f) { f.midi = {{"255:255", 0.7}}; }, 0.7},
        {"osc", ModulationSource::osc("/a/b"), [](Frame& f) { f.osc = {{"/a/b", 0.45}}; }, 0.45},
        {"osc missing", ModulationSource::osc("/a/c"), [](Frame& f) { f.osc = {{"/a/b", 0.45}}; }, 0.0},
        {"event pending", ModulationSource::semanticEvent(PerformanceEvent::drop),
         [](Frame& f) { f.event = PerformanceEvent::drop; }, 1.0},
        {"other event", ModulationSource::semanticEvent(PerformanceEvent::drop),
         [](Frame& f) { f.event = PerformanceEvent::build; }, 0.0},
        {"bass", ModulationSource::audioBand("bass"), [](Frame& f) { f.audio.bass = 0.625f; }, 0.625},
        {"Bass is no band", ModulationSource::audioBand("Bass"), [](Frame& f) { f.audio.bass = 0.625f; }, 0.0},
        {"kick", ModulationSource::audioFeature("kick"), [](Frame& f) { f.audio.kickLikelihood = 0.25f; }, 0.25},
        {"flux", ModulationSource::audioFeature("flux"), [](Frame& f) { f.audio.spectralFlux = 0.125f; }, 0.125},
        {"unknown feature", ModulationSource::audioFeature("loudness"), [](Frame& f) { f.audio.rms = 0.5f; }, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        c.set(frame);
        ModulationEngine engine;
        // `sourceValue` is called directly, so the number is checked before the mapping's shaping
        // and range could hide an error.
        EXPECT_NEAR(engine.sourceValue(passThrough(c.source), frame.context()), c.expected, 1e-12);
    }
}

// "energy" and "music" never fall below the weighted band sum, widened before
// any arithmetic, and are capped at 1.
TEST(ModulationEngine, EnergyAndMusicFollowTheWeightedBandSum)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The unsigned arithmetic wraps by definition, so each seed gives the same inputs on every
        // platform and a failure can be repeated.
        uint32_t state = seed * 2654435761u;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly. Dividing by 2^24 gives 0 up to just below 1,
            // and the factor stretches that to just below 1.5, so the cap is exercised too.
            return float(state >> 8) / float(1u << 24) * 1.5f;  // also above 1
        };
        Frame frame;
        auto& a = frame.audio;
        // The comma operator evaluates from left to right, which fixes the band each number goes
        // to. As function arguments the calls could run in any order.
        a.sub = next(), a.bass = next(), a.lowMid = next(), a.mid = next(), a.highMid = next(), a.treble = next();
        a.spectralFlux = next(), a.energy = next(), a.rms = next();
        // The weights add up to 1, so equal bands of 0.5 give about 0.5. The results are compared
        // exactly: each float is widened before its product, and the order of the additions
        // matters, because another order can change the last bit.
        const double w = 0.12 * double(a.sub) + 0.18 * double(a.bass) + 0.18 * double(a.lowMid) +
                         0.18 * double(a.mid) + 0.16 * double(a.highMid) + 0.12 * double(a.treble) +
                         0.06 * double(a.spectralFlux);
        ModulationEngine engine;
        EXPECT_EQ(engine.sourceValue(passThrough(ModulationSource::audioFeature("energy")), frame.context()),
                  std::min(1.0, std::max(w, double(a.energy))));
        // Music takes 0.72 of the RMS where energy takes its own field whole. An RMS of 1 over
        // silent bands gives 0.72.
        EXPECT_EQ(engine.sourceValue(passThrough(ModulationSource::audioFeature("music")), frame.context()),
                  std::min(1.0, std::max(w, 0.72 * double(a.rms))));
        // Other values are not capped here.
        EXPECT_EQ(engine.sourceValue(passThrough(ModulationSource::audioFeature("rms")), frame.context()),
                  double(a.rms));
    }
}

TEST(ModulationEngine, RandomSequencesStartFromTheSeedPerMapping)
{
    Frame frame;
    ModulationEngine engine;
    // Seed 0 is the edge case: its sequence starts at state 1, not at 0.
    auto a = passThrough(ModulationSource::random(0), ModulationTarget::visualParameter("a"));
    auto b = passThrough(ModulationSource::random(0), ModulationTarget::visualParameter("b"));
    const std::vector<ModulationMapping> mappings{a, b};
    auto first = engine.evaluate(mappings, frame.context());
    // The output uses the state shifted right by 11 bits. State 1 becomes 0 there, so the first
    // value is exactly 0. The state is not advanced before this first value, as the next check
    // shows.
    EXPECT_EQ(first.visualParameters.at("a"), 0.0);  // state 1
    EXPECT_EQ(engine.randomStates().at(a.id), 1u);
    auto second = engine.evaluate(mappings, frame.context());
    // One step is state × multiplier + 1, modulo 2^64. From state 1 the product is the multiplier
    // itself.
    const uint64_t state = 6364136223846793005ULL + 1;
    EXPECT_EQ(engine.randomStates().at(a.id), state);
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^53 − 1 lets the result
    // reach both 0 and 1.
    EXPECT_EQ(second.visualParameters.at("a"), double(state >> 11) / 9007199254740991.0);
    // Same seed, other id: the same sequence.
    EXPECT_EQ(second.visualParameters.at("b"), second.visualParameters.at("a"));

    // A sequence wanders over the whole range and restarts after reset.
    double low = 1, high = 0;
    std::vector<double> run;
    auto c = passThrough(ModulationSource::random(0xC0FFEE));
    for (int i = 0; i < 200; ++i) run.push_back(evaluateOnce(engine, c, frame));
    for (double v : run) low = std::min(low, v), high = std::max(high, v);
    EXPECT_LT(low, 0.05);
    EXPECT_GT(high, 0.95);
    engine.reset();
    // `c` keeps its id, so only the cleared state can bring the first value back. The comparison
    // is exact because the same steps are repeated.
    EXPECT_EQ(evaluateOnce(engine, c, frame), run[0]);
}

TEST(ModulationEngine, ShapingNormalisesInvertsCurvesAndHoldsTheRange)
{
    struct Case {
        double raw;
        bool inverted;
        ModulationCurve curve;
        double amount, offset, minimum, maximum;
        double expected;
    };
    using C = ModulationCurve;
    // The first row is 0.6 × 2 − 0.5 = 0.7. A raw value that is not finite counts as 0, even
    // infinity, and becomes 1 when inverted. At 0.5 the curves give x² = 0.25, 1 − (1 − x)² = 0.75
    // and x³ = 0.125; smoothStep at 0.25 gives 3x² − 2x³ = 0.15625. An unusable amount leaves only
    // the offset, and an unusable range end falls back to 0 or 1. In the overflow row 0.85e308 +
    // 1.7e308 exceeds the double range.
    const Case cases[] = {
        {0.6, false, C::linear, 2, -0.5, 0, 1, 0.7},
        {0.6, false, C::linear, 2, -0.5, 1, 0, 0.7},  // ends swapped
        {1.7, false, C::linear, 1, 0, 0, 1, 1.0},
        {-0.3, false, C::linear, 1, 0, 0, 1, 0.0},
        {nan, false, C::linear, 1, 0, 0, 1, 0.0},
        {inf, false, C::linear, 1, 0, 0, 1, 0.0},
        {-0.3, true, C::linear, 1, 0, 0, 1, 1.0},
        {nan, true, C::linear, 1, 0, 0, 1, 1.0},
        {0.5, false, C::easeIn, 1, 0, 0, 1, 0.25},
        {0.5, false, C::easeOut, 1, 0, 0, 1, 0.75},
        {0.25, false, C::smoothStep, 1, 0, 0, 1, 0.15625},
        {0.5, false, C::exponential, 1, 0, 0, 1, 0.125},
        {0.5, false, C::linear, nan, 0.3, 0, 1, 0.3},       // no usable amount
        {0.5, false, C::linear, 1, inf, 0, 1, 0.5},         // no usable offset
        {0.5, false, C::linear, 4, 0, nan, inf, 1.0},       // range 0…1
        {0.5, false, C::linear, 1, 0, -inf, 0.2, 0.2},
        {0.5, false, C::linear, 1.7e308, 1.7e308, -2, 3, 3.0},  // overflow lands on the ceiling
        {0.1, false, C::linear, 1, 0, 0.1, 0.5, 0.1},       // at the floor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "raw " << c.raw << " curve " << rawValue(c.curve));
        // No engine is involved: shaping depends only on the mapping's own fields and keeps no
        // state between calls.
        ModulationMapping m;
        m.isInverted = c.inverted;
        m.curve = c.curve;
        m.amount = c.amount;
        m.offset = c.offset;
        m.minimum = c.minimum;
        m.maximum = c.maximum;
        EXPECT_NEAR(m.shapedValue(c.raw), c.expected, 1e-12);
    }
}

TEST(ModulationEngine, MappingsOnOneTargetChainInListOrder)
{
    Frame frame;
    frame.parameters = {{"p", 0.5}};
    frame.osc = {{"/a", 0.3}, {"/b", 0.4}, {"/c", 0.2}, {"/x", 1.5}};
    auto add1 = passThrough(ModulationSource::osc("/a"));
    add1.combineMode = ModulationCombineMode::additive;
    auto add2 = passThrough(ModulationSource::osc("/b"));
    add2.combineMode = ModulationCombineMode::additive;
    ModulationEngine engine;
    std::vector<ModulationMapping> mappings{add1, add2};
    // 0.5 + 0.3 + 0.4 = 1.2, and a visual parameter ends at 1.
    EXPECT_EQ(engine.evaluate(mappings, frame.context()).visualParameters.at("p"), 1.0);
    mappings.push_back(passThrough(ModulationSource::osc("/c")));
    // The override comes last and discards what the two additive mappings built up. Placed first,
    // it would have served as their starting value instead.
    EXPECT_NEAR(engine.evaluate(mappings, frame.context()).visualParameters.at("p"), 0.2, 1e-12);

    // A parameter without a base starts from 0.5; one not targeted stays out.
    auto other = passThrough(ModulationSource::osc("/c"), ModulationTarget::visualParameter("q"));
    other.combineMode = ModulationCombineMode::additive;
    const auto withOther = engine.evaluate(std::span(&other, 1), frame.context());
    EXPECT_NEAR(withOther.visualParameters.at("q"), 0.7, 1e-12);
    // "p" has a base in the frame but no mapping here, so bases are not copied into the output.
    EXPECT_EQ(withOther.visualParameters.size(), 1u);
    EXPECT_FALSE(withOther.globalIntensity);

    // The intensity: 0.8 × 1.5 = 1.2, × 2 capped at 1.25, and a value at or below 0 gives 0.
    const std::pair<double, double> gains[] = {{1.5, 1.2}, {2.0, 1.25}, {-1.0, 0.0}};
    for (auto [value, expected] : gains) {
        auto gain = passThrough(ModulationSource::osc("/x"), ModulationTarget::globalIntensity());
        gain.combineMode = ModulationCombineMode::multiplicative;
        gain.amount = 1.0;
        // The raw 1.5 is first limited to 1, so the shaped value is 1 × 1 + (value − 1) = value.
        // This lets a source limited to 0…1 deliver gains such as 2 and −1.
        gain.offset = value - 1.0;
        // The range must include every gain in the table, or shaping would clip it before it
        // reaches the intensity.
        gain.minimum = -2.0;
        gain.maximum = 2.0;
        ModulationEngine fresh;
        const auto output = fresh.evaluate(std::span(&gain, 1), frame.context());
        // An assertion that ends the test, because the next line reads the optional and must not
        // do so when it is empty.
        ASSERT_TRUE(output.globalIntensity);
        EXPECT_NEAR(*output.globalIntensity, expected, 1e-12);
    }
}

TEST(ModulationEngine, LayerPropertiesStartFromTheirBaseOrTheNeutralValue)
{
    Frame frame;
    const Uuid layer = Uuid::random(), bare = Uuid::random();
    // Only two properties have a base. "positionY" on this layer and everything on `bare` must use
    // the neutral values, and "positionX" must stay out of the output because nothing targets it
    // here.
    frame.layers[layer] = {{"opacity", 0.5}, {"positionX", 0.1}};
    frame.osc = {{"/v", 0.25}};
    std::vector<ModulationMapping> mappings;
    const std::pair<Uuid, const char*> targets[] = {{layer, "opacity"},  {layer, "positionY"}, {bare, "scale"},
                                                    {bare, "positionX"}, {bare, "rotation"},   {bare, "glow"}};
    for (auto [id, property] : targets) {
        auto m = passThrough(ModulationSource::osc("/v"), ModulationTarget::layerProperty(id, property));
        m.combineMode = ModulationCombineMode::additive;
        m.amount = 10.0;  // 2.5: no limit on layer properties
        // The range has to be raised along with the amount, otherwise the shaped value 0.25 × 10
        // would be cut to 1.
        m.maximum = 10.0;
        mappings.push_back(m);
    }
    const auto output = ModulationEngine().evaluate(mappings, frame.context());
    // Opacity is its base 0.5 + 2.5. "positionY" has no base and also gives 3, so its neutral
    // value is 0.5.
    EXPECT_EQ(output.layerProperties.at(layer), (std::map<std::string, double>{{"opacity", 3.0}, {"positionY", 3.0}}));
    // The neutral values show as the result less 2.5: scale 1, position 0.5, rotation 0. The
    // unknown name "glow" is accepted and starts from 0.
    EXPECT_EQ(output.layerProperties.at(bare),
              (std::map<std::string, double>{{"glow", 2.5}, {"positionX", 3.0}, {"rotation", 2.5}, {"scale", 3.5}}));
    EXPECT_EQ(defaultLayerPropertyValue("scaleY"), 1.0);
    EXPECT_EQ(defaultLayerPropertyValue("playbackRate"), 1.0);
    EXPECT_EQ(defaultLayerPropertyValue("rotationDegrees"), 0.0);
}

// An output passed back every frame holds exactly the targets of this frame,
// whatever the previous frame held.
TEST(ModulationEngine, AReusedOutputHoldsOnlyThisFramesTargets)
{
    Frame frame;
    frame.osc = {{"/v", 0.5}};
    const Uuid a = Uuid::random(), b = Uuid::random();
    auto onA = passThrough(ModulationSource::osc("/v"), ModulationTarget::layerProperty(a, "opacity"));
    auto onB = passThrough(ModulationSource::osc("/v"), ModulationTarget::layerProperty(b, "scale"));
    auto parameter = passThrough(ModulationSource::osc("/v"), ModulationTarget::visualParameter("speed"));
    auto intensity = passThrough(ModulationSource::osc("/v"), ModulationTarget::globalIntensity());
    ModulationEngine engine;
    ModulationOutput output;
    const std::vector<ModulationMapping> all{onA, onB, parameter, intensity};
    engine.evaluate(all, frame.context(), output);
    // A fresh engine is a fair reference because these mappings neither smooth nor draw random
    // numbers, so the history of `engine` cannot affect the values.
    EXPECT_EQ(output, ModulationEngine().evaluate(all, frame.context()));

    const std::vector<ModulationMapping> fewer{onB};
    // The layer `a`, the parameter and the intensity must all disappear, while the entry for `b`
    // is kept and written again.
    engine.evaluate(fewer, frame.context(), output);
    EXPECT_EQ(output, ModulationEngine().evaluate(fewer, frame.context()));
    engine.evaluate({}, frame.context(), output);
    EXPECT_EQ(output, ModulationOutput{});
    // Targets that were dropped must come back with correct values after the output has been
    // empty.
    engine.evaluate(all, frame.context(), output);
    EXPECT_EQ(output, ModulationEngine().evaluate(all, frame.context()));
}

// The engine runs in the session's analysis tick: once it has seen every
// mapping, a frame into the same output touches no heap, with names longer
// than any small-string buffer and targets shared by several mappings.
TEST(ModulationEngine, AReusedOutputAllocatesNothingAfterTheFirstFrame)
{
    Frame frame;
    const Uuid a = Uuid::random(), b = Uuid::random();
    frame.layers[a] = {{"opacity", 0.5}};
    frame.midi = {{"*:1", 0.5}, {"10:127", 0.25}};
    frame.osc = {{"/an/osc/address/longer/than/a/small/string", 0.75}};
    const ModulationSource sources[] = {
        ModulationSource::audioFeature("music"), ModulationSource::audioBand("bass"), ModulationSource::beatPulse(),
        ModulationSource::midiCC(std::nullopt, 1), ModulationSource::midiCC(10, 127),
        ModulationSource::osc("/an/osc/address/longer/than/a/small/string"), ModulationSource::lfo(0.5, 0.1),
        ModulationSource::random(9), ModulationSource::semanticEvent(PerformanceEvent::build)};
    const ModulationTarget targets[] = {
        ModulationTarget::globalIntensity(), ModulationTarget::visualParameter("a parameter with a long name"),
        ModulationTarget::visualParameter("short"), ModulationTarget::layerProperty(a, "opacity"),
        ModulationTarget::layerProperty(b, "opacity"), ModulationTarget::layerProperty(b, "a long unknown property")};
    std::vector<ModulationMapping> mappings;
    // Nine sources and six targets pair up in a cycle of 18, so 60 mappings put ten on each
    // target, drawn from three different sources.
    for (size_t i = 0; i < 60; ++i) {
        auto m = passThrough(sources[i % std::size(sources)], targets[i % std::size(targets)]);
        m.combineMode = allModulationCombineModes[i % 3];
        // Attacks of 0, 0.1 and 0.2 s cover both jumping and eased mappings, so the stored
        // smoothing values are read and written in the measured frames.
        m.attackSeconds = double(i % 3) * 0.1;
        mappings.push_back(m);
    }
    ModulationEngine engine;
    ModulationOutput output;
    // This frame may allocate: it creates the output entries and the state for each mapping id.
    // The measured frames use the same mappings and the same output, so they need no new entries.
    engine.evaluate(mappings, frame.context(), output);
    size_t allocations = 0;
    for (int i = 0; i < 50; ++i) {
        frame.time += 0.01;
        frame.event = i % 10 == 0 ? std::optional(PerformanceEvent::build) : std::nullopt;
        // Opened after the frame's fields are changed and read straight after the call, so that
        // only the engine's work is counted.
        const testing::AllocationWindow window;
        engine.evaluate(mappings, frame.context(), output);
        allocations += window.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(output.layerProperties.at(b).size(), 2u);
}

TEST(VisualLayerModulation, PropertiesMoveACopyWithinItsLimits)
{
    VisualLayer layer;
    layer.transform.scaleX = 2.0;
    layer.transform.scaleY = 1.0;
    using Map = std::map<std::string, double>;

    // The return type `auto` copies the transform out of the temporary layer. The map written in
    // the call lives until the end of that expression, long enough for the pointer passed on.
    auto scaled = [&](const VisualLayer& l, const Map& m) { return l.applyingLayerProperties(&m).transform; };
    // "scale" sets the mean size and keeps the proportions: the mean of 2 and 1 is 1.5, the factor
    // is 3 / 1.5 = 2, and the scales become 4 and 2.
    EXPECT_EQ(scaled(layer, {{"scale", 3.0}}).scaleX, 4.0);
    EXPECT_EQ(scaled(layer, {{"scale", 3.0}}).scaleY, 2.0);
    // Mixed signs: the mean of the absolute values (the negative scale then clamps).
    VisualLayer mirrored = layer;
    mirrored.transform.scaleX = -2.0;
    // The factor is again 2. A signed mean would be −0.5, giving a factor of −6 and turning the
    // positive axis negative.
    EXPECT_EQ(scaled(mirrored, {{"scale", 3.0}}).scaleY, 2.0);
    // Scales of 0 stay 0 (divisor 0.001), then the clamp raises them.
    VisualLayer flat = layer;
    flat.transform.scaleX = flat.transform.scaleY = 0.0;
    // The factor is 3 / 0.001 = 3000, and 0 × 3000 is still 0. A divisor of 0 would give infinity
    // × 0, which is NaN.
    EXPECT_EQ(scaled(flat, {{"scale", 3.0}}).scaleX, 0.001);
    EXPECT_EQ(scaled(flat, {{"scale", 3.0}}).scaleY, 0.001);
    // An explicit scale wins over "scale", "rotationDegrees" over "rotation".
    const auto both = scaled(layer, {{"scale", 3.0}, {"scaleX", 0.5}, {"rotation", 10}, {"rotationDegrees", 20}});
    EXPECT_EQ(both.scaleX, 0.5);
    // The explicit "scaleX" replaces only its own axis; the other one still follows "scale".
    EXPECT_EQ(both.scaleY, 2.0);
    EXPECT_EQ(both.rotationDegrees, 20.0);

    const Map moved{{"positionX", 0.25}, {"positionY", -9.0}, {"opacity", inf}, {"playbackRate", 10.0},
                    {"anchorX", 0.0}, {"rotation", 45.0}};
    // A value other than the limits, so that keeping the layer's opacity can be told apart from
    // clamping the infinite one to an end of its range.
    layer.transform.opacity = 0.6;
    const VisualLayer result = layer.applyingLayerProperties(&moved);
    // The value replaces the layer's position and is not added to it: the engine's output already
    // includes the base.
    EXPECT_EQ(result.transform.positionX, 0.25);
    EXPECT_EQ(result.transform.positionY, -4.0);
    EXPECT_EQ(result.transform.opacity, 0.6);
    // The anchor is not among the properties that can be moved, so its entry in the map is
    // ignored.
    EXPECT_EQ(result.transform.anchorX, 0.5);
    EXPECT_EQ(result.transform.rotationDegrees, 45.0);
    EXPECT_EQ(result.playbackRate, 4.0);
    const Map backwards{{"playbackRate", -7.0}, {"opacity", nan}};
    EXPECT_EQ(layer.applyingLayerProperties(&backwards).playbackRate, -4.0);

    // Without a map nothing is clamped either; an empty map clamps.
    VisualLayer wild = layer;
    wild.transform.positionX = 12.0;
    wild.transform.opacity = 3.0;
    wild.playbackRate = 9.0;
    // The null pointer returns the layer as it is, values outside the limits included.
    EXPECT_EQ(wild.applyingLayerProperties(nullptr), wild);
    const Map empty;
    EXPECT_EQ(wild.applyingLayerProperties(&empty).transform.positionX, 4.0);
    EXPECT_EQ(wild.applyingLayerProperties(&empty).playbackRate, 4.0);
}

} // namespace
} // namespace velorama
