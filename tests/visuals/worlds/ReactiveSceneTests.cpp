// The reactive scenes on the CPU: their nodes per quality, the decaying
// drives, the audio drive, and the motion formulas the pictures come from.

#include "visuals/worlds/GeometryVisualScene.h"
#include "visuals/worlds/LaserCathedralScene.h"
#include "visuals/worlds/ParticleUniverseScene.h"
#include "visuals/worlds/ReactiveSceneFactory.h"
#include "visuals/worlds/ReactiveScenePalette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

// Expected positions below are worked out from this size, so the scenes have to be built with the
// same pair.
constexpr double w = 1280, h = 720;

TEST(ReactiveScenes, NodesPerQualityTier)
{
    struct Case {
        VisualQualityTier tier;
        size_t particleNodes, forms, formPoints, beams;
    };
    // particleNodes counts one child more than particles() holds: 120 particles make 121 children
    // at economy. Forms and beams have no such extra child.
    const Case cases[] = {
        {VisualQualityTier::economy, 121, 4, 161, 14},
        {VisualQualityTier::standard, 261, 7, 261, 24},
        {VisualQualityTier::high, 421, 10, 401, 34},
        {VisualQualityTier::ultra, 621, 13, 561, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.tier));
        ParticleUniverseScene particles(c.tier, w, h);
        EXPECT_EQ(particles.children().size(), c.particleNodes);
        EXPECT_EQ(particles.particles().size() + 1, c.particleNodes);

        GeometryVisualScene geometry(c.tier, w, h);
        ASSERT_EQ(geometry.forms().size(), c.forms);
        EXPECT_EQ(geometry.children().size(), c.forms);
        for (const auto& form : geometry.forms()) EXPECT_FALSE(form->hasPath());   // none until the first frame
        // The first update has no earlier time to measure a step from, yet it must already build
        // every outline. A scene that waited for a second frame would show nothing in the first.
        geometry.update(3.0);
        for (const auto& form : geometry.forms()) {
            EXPECT_EQ(form->pathPoints().size(), c.formPoints);
            EXPECT_TRUE(form->isPathClosed());
        }

        LaserCathedralScene lasers(c.tier, w, h);
        EXPECT_EQ(lasers.beams().size(), c.beams);
        EXPECT_EQ(lasers.children().size(), c.beams);

        // Steps move nodes; they never add or remove any.
        for (double t : {3.1, 3.2}) {
            particles.update(t);
            geometry.update(t);
            lasers.update(t);
        }
        EXPECT_EQ(particles.children().size(), c.particleNodes);
        EXPECT_EQ(geometry.children().size(), c.forms);
        EXPECT_EQ(lasers.children().size(), c.beams);
    }
}

TEST(ReactiveScenes, EachWorldGetsItsSceneClass)
{
    const auto laser = makeReactiveScene(VisualSystemID::laserCathedral(), VisualQualityTier::high, w, h);
    const auto geometry = makeReactiveScene(VisualSystemID::vectorOdyssey(), VisualQualityTier::high, w, h);
    const auto particles = makeReactiveScene(VisualSystemID::stellarConduit(), VisualQualityTier::high, w, h);
    // An unknown id still gets a scene, the particle one, so the factory's caller has a picture to
    // draw whatever the id.
    const auto unknown = makeReactiveScene(VisualSystemID("no.such.world"), VisualQualityTier::economy, 64, 32);
    EXPECT_NE(dynamic_cast<LaserCathedralScene*>(laser.get()), nullptr);
    EXPECT_NE(dynamic_cast<GeometryVisualScene*>(geometry.get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleUniverseScene*>(particles.get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleUniverseScene*>(unknown.get()), nullptr);

    // A new scene: aspect-fill at its size over the night, drives at rest.
    EXPECT_EQ(unknown->scaleMode, SceneScaleMode::aspectFill);
    EXPECT_EQ(unknown->width(), 64.0);
    EXPECT_EQ(unknown->backgroundColor, reactiveScenePalette::night);
    EXPECT_EQ(unknown->quality(), VisualQualityTier::economy);
    // An empty lastTime marks a scene that has not been stepped, which is how the first update
    // knows to take no step.
    EXPECT_FALSE(unknown->lastTime.has_value());
    EXPECT_EQ(unknown->eventPulse + unknown->buildDrive + unknown->breakdownDrive, 0.0f);
}

// Each drive falls linearly at its own rate per second: 1.8 for eventPulse, 0.2 for buildDrive and
// 0.35 for breakdownDrive. The step is the time since lastTime, held between zero and 1/15 s, so a
// stall cannot wipe out a pulse in one frame.
TEST(ReactiveScenes, DrivesDecayByTheStepNeverByMoreThanAFifteenth)
{
    LaserCathedralScene scene(VisualQualityTier::economy, w, h);
    auto kick = [&scene] {
        scene.eventPulse = 1.0f;
        scene.buildDrive = 1.0f;
        scene.breakdownDrive = 1.0f;
    };
    kick();
    scene.update(50.0);   // the first step has no length
    EXPECT_EQ(scene.eventPulse, 1.0f);
    EXPECT_EQ(scene.buildDrive, 1.0f);
    EXPECT_EQ(scene.breakdownDrive, 1.0f);
    EXPECT_EQ(scene.lastTime, 50.0);

    // A step of 0.05 s is below the limit and counts in full: 1.8 x 0.05 = 0.09 off the pulse, 0.2
    // x 0.05 = 0.01 off the build and 0.35 x 0.05 = 0.0175 off the breakdown.
    scene.update(50.05);
    EXPECT_NEAR(scene.eventPulse, 1.0f - 0.09f, 1e-5);
    EXPECT_NEAR(scene.buildDrive, 1.0f - 0.01f, 1e-5);
    EXPECT_NEAR(scene.breakdownDrive, 1.0f - 0.0175f, 1e-5);

    kick();
    scene.update(51.05);   // a second's gap counts as 1/15 s
    EXPECT_NEAR(scene.eventPulse, 1.0f - 1.8f / 15.0f, 1e-5);
    EXPECT_NEAR(scene.buildDrive, 1.0f - 0.2f / 15.0f, 1e-5);
    EXPECT_NEAR(scene.breakdownDrive, 1.0f - 0.35f / 15.0f, 1e-5);

    kick();
    scene.update(40.0);   // time running backwards takes no step
    EXPECT_EQ(scene.eventPulse, 1.0f);
    // lastTime follows the clock backwards even though nothing decays. If it stayed at 51.05, the
    // drives would stand still until the clock had passed that time again.
    EXPECT_EQ(scene.lastTime, 40.0);

    // Sixty steps of 1/15 s take off 0.12 each, so the pulse runs out at the ninth and has to rest
    // at zero for the remainder. The loop ends at 40 + 60/15 = 44, the time the frozen check below
    // relies on.
    for (int i = 1; i <= 60; ++i) scene.update(40.0 + i / 15.0);
    EXPECT_EQ(scene.eventPulse, 0.0f);   // never below zero

    scene.isFrozen = true;
    kick();
    scene.update(60.0);
    EXPECT_EQ(scene.eventPulse, 1.0f);
    // A frozen scene returns before touching its clock as well as its drives. After thawing, the
    // long gap since 44 is cut to 1/15 s like any other.
    EXPECT_EQ(scene.lastTime, 44.0);
}

TEST(ReactiveScenes, AudioDrive)
{
    struct Case {
        const char* name;
        float intensity;
        float bass, mid, treble, energy;
        std::map<std::string, double> parameters;
        double expected;
    };
    // The drive is intensity x (heard level + 0.34), held to 0..1.25, with the heard level itself
    // stopped at 1.2. Bass, mid and treble weigh 0.48, 0.34 and 0.18, each times its sensitivity,
    // by default 0.68, 0.42 and 0.35; energy 0.5 adds 0.16. All bands at 4 and intensity 1 give
    // 1.2 + 0.34 = 1.54, cut to 1.25, while intensity 0.5 gives 0.77 and shows the inner limit
    // alone.
    const Case cases[] = {
        {"silence", 1.0f, 0, 0, 0, 0, {}, 0.34},
        {"silence at intensity 0", 0.0f, 0, 0, 0, 0, {}, 0.0},
        {"default sensitivities", 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, {}, 0.48 * 0.68 * 0.5 + 0.34 * 0.42 * 0.5 + 0.18 * 0.35 * 0.5 + 0.16 + 0.34},
        {"named sensitivities", 0.5f, 1, 0, 1, 0, {{"bassSensitivity", 1.0}, {"highSensitivity", 0.0}}, 0.5 * (0.48 + 0.34)},
        {"the heard level stops at 1.2", 0.5f, 4, 4, 4, 4, {}, 0.5 * (1.2 + 0.34)},
        {"never above 1.25", 1.0f, 4, 4, 4, 4, {}, 1.25},
        {"never below 0", -1.0f, 0, 0, 0, 0, {}, 0.0},
    };
    GeometryVisualScene scene(VisualQualityTier::economy, w, h);
    for (const auto& c : cases) {
        scene.input.intensity = c.intensity;
        scene.input.audio.bass = c.bass;
        scene.input.audio.mid = c.mid;
        scene.input.audio.treble = c.treble;
        scene.input.audio.energy = c.energy;
        scene.input.parameters = c.parameters;
        EXPECT_NEAR(scene.audioDrive(), c.expected, 1e-6) << c.name;
    }
    // This leans on the last row, which left the other bands, the energy and the parameters empty.
    // Bass alone then gives 0.5 x (0.3264 + 0.34) = 0.3332.
    scene.input.intensity = 0.5f;
    scene.input.audio.bass = 1.0f;
    EXPECT_NEAR(scene.audioDrive(), 0.5 * (0.48 * 0.68 + 0.34), 1e-6);
}

// The particle at `t`, from the scene's formula, with no pulse, no accent and
// default parameters, turning `direction`.
ScenePoint particleAt(const ParticleUniverseScene::Particle& p, double t, double direction, double wide, double high)
{
    // The seed sets the starting angle and the depth the speed, so deeper values turn faster. The
    // factors 0.5 and 2.0 cancel: a default parameter of 0.5 is doubled to leave the speed
    // unchanged.
    const double angle = p.seed * M_PI * 10.0 + t * 1.0 * direction * (p.depth * 0.21 + 0.055) * 0.5 * 2.0;
    // The radius breathes between 0.56 and 1.00 of baseRadius, since the sine term adds or takes
    // 0.22 around 0.78.
    const double radius = p.baseRadius * (std::sin(p.seed * 9.0 + angle * 0.37) * 0.22 + 0.78);
    return {wide / 2 + std::cos(angle) * radius, high / 2 + std::sin(angle * 1.13) * radius * 0.58};
}

TEST(ReactiveScenes, ParticlesOrbitAndEveryThirdTurnsTheOtherWay)
{
    ParticleUniverseScene scene(VisualQualityTier::economy, w, h);
    const auto& first = scene.particles()[0];
    EXPECT_EQ(first.node->position.x, w / 2);   // built at the centre
    // Seed, depth and base radius come from a fixed noise function at separate inputs, so a scene
    // is laid out the same way each time it is built. Depth also sets the node's size and its z
    // order.
    EXPECT_NEAR(first.seed, ReactiveVisualScene::noise(0), 1e-12);
    EXPECT_NEAR(first.depth, ReactiveVisualScene::noise(71) * 0.82 + 0.18, 1e-12);
    EXPECT_NEAR(first.baseRadius, ReactiveVisualScene::noise(19) * 690 + 90, 1e-12);
    EXPECT_NEAR(first.node->radius(), first.depth * 3.2 + 1, 1e-12);
    EXPECT_EQ(first.node->zPosition, first.depth);

    // Positions depend on the time itself and are not summed from steps, so the formula must hold
    // at the second time too. Nine particles cover three full rounds of the direction rule.
    for (double t : {7.0, 7.5}) {
        scene.update(t);
        for (size_t i = 0; i < 9; ++i) {
            const auto& p = scene.particles()[i];
            const ScenePoint expected = particleAt(p, t, i % 3 == 0 ? -1.0 : 1.0, w, h);
            EXPECT_NEAR(p.node->position.x, expected.x, 1e-6) << i;
            EXPECT_NEAR(p.node->position.y, expected.y, 1e-6) << i;
        }
    }
    // Pulses swell the orbit and the particles; silence keeps them small.
    const double quietScale = scene.particles()[4].node->scale;
    const double quietCore = scene.core().scale;
    scene.eventPulse = 1.0f;
    // The same time again makes a step of zero length, so the pulse is still exactly 1 when the
    // nodes are placed. Any later time would decay it first and spoil the factors 2.2 and 0.48.
    scene.update(7.5);
    EXPECT_NEAR(scene.particles()[4].node->scale, quietScale * 2.2, 1e-9);
    EXPECT_NEAR(scene.core().scale, quietCore + 0.48, 1e-6);
    EXPECT_NEAR(scene.core().strokeColor.alpha, scene.audioDrive() * 0.45 + 0.3, 1e-6);
}

TEST(ReactiveScenes, GeometryFormsArePureLissajousFiguresInSilence)
{
    GeometryVisualScene scene(VisualQualityTier::standard, w, h);
    const double t = 4.25;
    scene.update(t);
    const double drive = scene.audioDrive();
    const int n = scene.segmentsPerForm();
    // Forms 0, 3 and 6 have the frequency pairs 3 and 2, 9 and 5, and 8 and 3. Form 6 is the one
    // where both remainders wrap: 12 % 7 + 3 = 8 and 6 % 5 + 2 = 3.
    for (size_t p : {size_t(0), size_t(3), size_t(6)}) {
        const auto& form = *scene.forms()[p];
        const double a = double((2 * p) % 7 + 3), b = double(p % 5 + 2);
        const double radius = 34.0 * double(p) + 170.0 + 55.0 * drive;   // × ("scale" 0.5) × 2
        // Point n lies a full turn on from point 0, so the outline meets itself; the path needs at
        // least n + 1 points.
        for (int k : {0, 1, 37, n}) {
            const double theta = 2 * M_PI * k / n;
            EXPECT_NEAR(form.pathPoints()[size_t(k)].x, std::sin(0.22 * t + b * theta + double(p)) * radius, 1e-9);
            EXPECT_NEAR(form.pathPoints()[size_t(k)].y, std::sin(a * theta - 0.17 * t) * radius * 0.62, 1e-9);
        }
        // Even and odd forms turn in opposite directions. At t = 4.25 form 0 stands at 0.19125
        // radians and form 3 at -0.221.
        EXPECT_NEAR(form.zRotation, 2 * t * (p % 2 ? -0.052 : 0.045) * 0.5, 1e-12);
    }

    // The waveform ripples the outline, sample k mod its length for point k.
    scene.input.audio.waveform[37] = 0.5f;
    scene.update(t);
    const auto& form = *scene.forms()[0];
    const double theta = 2 * M_PI * 37 / n;
    // The sample widens x by 46 and y by 29, the latter after the 0.62 flattening. The earlier
    // drive is reused because the waveform is no part of audioDrive.
    EXPECT_NEAR(form.pathPoints()[37].x, std::sin(0.22 * t + 2 * theta) * (170.0 + 55.0 * drive + 46.0), 1e-9);
    EXPECT_NEAR(form.pathPoints()[37].y, std::sin(3 * theta - 0.17 * t) * ((170.0 + 55.0 * drive) * 0.62 + 29.0), 1e-9);
}

TEST(ReactiveScenes, LaserBeamsFanOutFromAboveTheCentre)
{
    LaserCathedralScene scene(VisualQualityTier::economy, w, h);   // 14 beams, fan of 8
    struct Case {
        size_t beam;
        ScenePoint end;
    };
    // Beams come in pairs of one rank, even ones to the left and odd ones to the right: beams 0
    // and 1 have rank 1, beams 12 and 13 rank 7. Odd ranks end at y = 0, even ranks at h. Beam 0
    // ends at x = 640 - 99.2 = 540.8, and beam 13 at 640 + 694.4 = 1334.4, past the scene's edge.
    const Case cases[] = {
        {0, {0.5 * w - w * (1.0 / 8) * 0.62, 0}},
        {1, {0.5 * w + w * (1.0 / 8) * 0.62, 0}},
        {2, {0.5 * w - w * (2.0 / 8) * 0.62, h}},
        {3, {0.5 * w + w * (2.0 / 8) * 0.62, h}},
        {13, {0.5 * w + w * (7.0 / 8) * 0.62, 0}},
    };
    for (const auto& c : cases) {
        const auto& beam = *scene.beams()[c.beam];
        ASSERT_EQ(beam.pathPoints().size(), 2u);
        EXPECT_FALSE(beam.isPathClosed());
        EXPECT_EQ(beam.pathPoints()[0], (ScenePoint{0.5 * w, 0.52 * h})) << c.beam;
        EXPECT_NEAR(beam.pathPoints()[1].x, c.end.x, 1e-9) << c.beam;
        EXPECT_EQ(beam.pathPoints()[1].y, c.end.y) << c.beam;
        EXPECT_EQ(beam.position, (ScenePoint{0, 0}));   // they turn about the scene's corner
    }

    scene.input.audio.onsetStrength = 1.0f;   // accent 0.75
    scene.update(2.0);
    const double base = scene.audioDrive() * 0.46 + 0.14;
    EXPECT_NEAR(scene.beams()[3]->alpha, base + 0.32 * 0.75, 1e-6);
    // An accent does not light the beams equally: beam 3 gains 0.24 here and beam 4 only 0.06.
    EXPECT_NEAR(scene.beams()[4]->alpha, base + 0.08 * 0.75, 1e-6);
    // The sweep stays within 0.24 x 0.06 = 0.0144 radians here. Because the beams turn about the
    // corner, even that small angle shifts their common origin by up to about 11 units.
    EXPECT_NEAR(scene.beams()[4]->zRotation, std::sin(2.0 * 0.1632 + 4.0 / 14 * 8) * 0.24 * 0.06, 1e-9);
    scene.eventPulse = 1.0f;
    scene.input.intensity = 1.0f;
    scene.input.audio.energy = 1.0f;
    // Repeating time 2.0 keeps the pulse at 1. Base, accent and pulse then add up past full, so
    // the alpha has to be cut to exactly 1.
    scene.update(2.0);
    EXPECT_EQ(scene.beams()[3]->alpha, 1.0);   // at most fully lit
    EXPECT_NEAR(scene.beams()[3]->lineWidth, 4.8, 1e-9);
}

TEST(ReactiveScenes, GradientRunsVioletMagentaCyan)
{
    namespace palette = reactiveScenePalette;
    EXPECT_EQ(palette::gradient(0.0), palette::violet);
    EXPECT_EQ(palette::gradient(0.5), palette::magenta);
    EXPECT_EQ(palette::gradient(1.0), palette::cyan);
    EXPECT_EQ(palette::gradient(-3.0), palette::violet);
    EXPECT_EQ(palette::gradient(7.0), palette::cyan);
    // NaN needs its own handling: comparisons with it are false, so a plain clamp would pass it
    // through into the colour.
    EXPECT_EQ(palette::gradient(std::nan("")), palette::violet);
    // The gradient has two legs that meet at 0.5, so 0.25 is halfway from violet to magenta: red
    // 0.695 and blue 0.81.
    const SceneColor quarter = palette::gradient(0.25);
    EXPECT_NEAR(quarter.red, (0.39f + 1.0f) / 2, 1e-6);
    EXPECT_NEAR(quarter.blue, (1.0f + 0.62f) / 2, 1e-6);
}

} // namespace
