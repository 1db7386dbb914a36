/*
 * Checks how a compiled program's node records change when its document is evaluated at a time. A
 * case edits a small scene, the scene is compiled, and the evaluated records are compared byte for
 * byte with the compiled ones plus the changes the case lists, so a stray write to any other lane
 * fails too. The cases cover macros, animation tracks, motion paths and clips, and which of them
 * wins. The last two tests use programs that don't match their document and random documents with
 * extreme values.
 */
#include "CraftStoreTestSupport.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/store/CraftClipTiming.h"
#include "craft/store/CraftEvaluation.h"
#include "support/CraftSampleDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace velorama {
namespace {

using namespace craftstoretest;

// A media node and a geometry node on a 4 s timeline, at a 1080 by 1080 canvas.
struct Scene {
    CraftDocument document = CraftDocument::make();
    Uuid media;
    Uuid geometry;

    Scene()
    {
        document.canvas.width = 1080;
        document.canvas.height = 1080;
        document.timeline.duration = seconds(4);
        CraftNode m = CraftNode::make(CraftNodeKind::media);
        // The opacity cases build on this value: a clip's opacity multiplies it, and a hidden node
        // has 0 in its place.
        m.parameters["opacity"] = 0.8;
        CraftNode g = CraftNode::make(CraftNodeKind::sdfGeometry);
        media = m.id;
        geometry = g.id;
        document.nodes = {m, g};
    }

    // The curve comes before the minimum and maximum here but last in the binding, so take care
    // with the order when adding a case.
    void macro(const Uuid& node, std::string parameter, double value, double curve, double minimum, double maximum)
    {
        document.macros.push_back(
            CraftMacro{Uuid::random(), "M", value, {{Uuid::random(), node, std::move(parameter), minimum, maximum, curve}}});
    }

    // Keyframes are passed on in the order given, which lets a case supply them unsorted. The
    // track starts enabled.
    void track(const Uuid& node, std::string parameter, std::vector<CraftKeyframe> keys,
               CraftAnimationLoop loop = CraftAnimationLoop::none)
    {
        document.animations.push_back({Uuid::random(), node, std::move(parameter), std::move(keys), loop, true});
    }

    // Duration is in seconds and belongs to the path itself. It sets the path's loop period,
    // whereas a looping track repeats over the timeline's duration.
    void path(const Uuid& node, std::vector<CraftNormalizedPoint> points, double duration, CraftAnimationLoop loop,
              bool orient = false)
    {
        document.motionPaths.push_back({Uuid::random(), node, std::move(points), seconds(duration), loop, orient});
    }
};

std::string describe(const CraftGPUNode& node)
{
    // Forty floats are 160 bytes, and the record must be at least that large for the copy to stay
    // inside it. Fields that don't hold floats are printed as the float with the same bits, so
    // they can look odd in a failure message.
    float lanes[40];
    std::memcpy(lanes, &node, sizeof lanes);
    std::string text;
    for (float lane : lanes) text += std::to_string(lane) + " ";
    return text;
}

using Records = std::vector<CraftGPUNode>;

// Compiles the scene, evaluates it at `time` and checks that the result is the
// compiled records with exactly the changes `expect` makes, byte for byte.
void expectEvaluation(const Scene& scene, CraftTime time, const std::function<void(Records&, size_t m, size_t g)>& expect)
{
    const CompiledCraftProgram program = craftCompiler::compile(scene.document, 1);
    // A node's position in nodeIDs is also the index of its record. An id that isn't there gives
    // nodeIDs.size(), so a scene must keep both its nodes for the expect functions to index real
    // records.
    const auto index = [&](const Uuid& id) {
        return size_t(std::find(program.nodeIDs.begin(), program.nodeIDs.end(), id) - program.nodeIDs.begin());
    };
    // Starting from the compiled records means a case states only what evaluation changes.
    Records expected = program.nodes;
    expect(expected, index(scene.media), index(scene.geometry));
    const Records actual = evaluateCraftNodes(program, scene.document, time);
    // A failure here returns from this helper only, and the calling loop goes on with its next
    // case.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(CraftGPUNode)), 0)
            << "record " << i << "\n actual   " << describe(actual[i]) << "\n expected " << describe(expected[i]);
}

// Lane numbers depend on the node's kind: rotation is lane 2 on a media node but lane 4 on a
// geometry node.
constexpr size_t opacityLane = 0, mediaRotationLane = 2, mediaXLane = 3, mediaYLane = 4;
constexpr size_t geometryScaleLane = 1;

TEST(CraftEvaluation, MacrosTracksAndPathsWriteTheirLanesInOrder)
{
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;
        double time;
        std::function<void(Records&, size_t m, size_t g)> expect;
    };
    const auto linear = CraftInterpolation::linear;
    // With a macro value of 0.5 over 0 to 10, curve 0 gives 10 * 0.5^2 = 2.5 and curve 1 gives 10
    // * 0.5^0.45, while a negative curve counts as 0. The value is limited to 1 as well, so 7 over
    // 2 to 3 gives 3. Looping tracks use the 4 s timeline as their period and not their last
    // keyframe: repeatLoop at 2.5 s is past the key at 1 s and holds 10, and pingPong at 7.5 s
    // folds back to 0.5 s and gives 5.
    const Case cases[] = {
        {"macro, curve 0", [](Scene& s) { s.macro(s.geometry, "scale", 0.5, 0, 0, 10); }, 0,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 2.5f; }},
        {"macro, curve 1", [](Scene& s) { s.macro(s.geometry, "scale", 0.5, 1, 0, 10); }, 0,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = float(10 * std::pow(0.5, 0.45)); }},
        {"macro, negative curve", [](Scene& s) { s.macro(s.geometry, "scale", 0.5, -1, 0, 10); }, 0,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 2.5f; }},
        {"macro above 1", [](Scene& s) { s.macro(s.geometry, "scale", 7, 0.3, 2, 3); }, 0,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 3.0f; }},
        {"rotation resolves through the node's kind",
         [](Scene& s) {
             // A macro value of 1 gives the binding's maximum whatever the curve, so the two
             // maxima show which lane each node's rotation went to.
             s.macro(s.media, "rotation", 1, 0, 0, 0.25);
             s.macro(s.geometry, "rotation", 1, 0, 0, 0.75);
         },
         0,
         [](Records& r, size_t m, size_t g) {
             r[m].lane(2) = 0.25f;
             r[g].lane(4) = 0.75f;
         }},
        {"a key without a lane writes nothing",
         [](Scene& s) {
             // Neither binding has a target: a geometry node has no opacity lane, and the random
             // id belongs to no node.
             s.macro(s.geometry, "opacity", 1, 0, 0, 0.25);
             s.macro(Uuid::random(), "scale", 1, 0, 0, 0.25);
         },
         0, [](Records&, size_t, size_t) {}},
        {"track beats macro",
         [&](Scene& s) {
             // The macro alone would write 2.5 into the same lane. The track is applied later and
             // replaces that value instead of adding to it.
             s.macro(s.geometry, "scale", 0.5, 0, 0, 10);
             s.track(s.geometry, "scale", {keyframe(0, 0.3, linear)});
         },
         1, [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 0.3f; }},
        {"disabled track writes nothing",
         [&](Scene& s) {
             s.track(s.geometry, "scale", {keyframe(0, 0.3, linear)});
             s.document.animations.back().isEnabled = false;
         },
         1, [](Records&, size_t, size_t) {}},
        {"path beats track",
         [&](Scene& s) {
             // At 2 s the path is past its 1 s duration and holds its last point, so x is 0.3 and
             // not the track's 0.9.
             s.track(s.media, "x", {keyframe(0, 0.9, linear)});
             s.path(s.media, {{0.1, 0.2}, {0.3, 0.4}}, 1, CraftAnimationLoop::none);
         },
         2,
         [](Records& r, size_t m, size_t) {
             r[m].lane(mediaXLane) = 0.3f;
             r[m].lane(mediaYLane) = 0.4f;
         }},
        {"repeatLoop period is the timeline",
         [&](Scene& s) { s.track(s.geometry, "scale", {keyframe(0, 0, linear), keyframe(1, 10, linear)}, CraftAnimationLoop::repeatLoop); },
         2.5, [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 10.0f; }},
        {"pingPong folds back",
         [&](Scene& s) { s.track(s.geometry, "scale", {keyframe(0, 0, linear), keyframe(1, 10, linear)}, CraftAnimationLoop::pingPong); },
         7.5, [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 5.0f; }},
        {"keyframes out of order are sorted",
         [&](Scene& s) { s.track(s.geometry, "scale", {keyframe(2, 4, linear), keyframe(0, 0, linear)}); }, 1,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 2.0f; }},
        {"two keyframes at one time",
         [&](Scene& s) { s.track(s.geometry, "scale", {keyframe(1, 2, linear), keyframe(1, 6, linear)}); }, 1,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 2.0f; }},
        {"a value beyond float's range saturates",
         [&](Scene& s) { s.track(s.geometry, "scale", {keyframe(0, -1e300, linear)}); }, 1,
         [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = -std::numeric_limits<float>::max(); }},
        {"hold keeps the earlier value through its own time",
         [&](Scene& s) {
             // The later keyframe of a segment decides its interpolation. From 0 to 1 s that is
             // the hold, and 1 s still belongs to this segment, so the value stays 1 and does not
             // yet jump to 5.
             s.track(s.geometry, "scale",
                     {keyframe(0, 1, linear), keyframe(1, 5, CraftInterpolation::hold), keyframe(2, 9, linear)});
         },
         1, [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 1.0f; }},
        {"after a hold the next segment eases",
         [&](Scene& s) {
             // Between 1 and 2 s the later keyframe is linear, so halfway the value is 5 + (9 - 5)
             // * 0.5 = 7, although the segment starts at the hold keyframe.
             s.track(s.geometry, "scale",
                     {keyframe(0, 1, linear), keyframe(1, 5, CraftInterpolation::hold), keyframe(2, 9, linear)});
         },
         1.5, [](Records& r, size_t, size_t g) { r[g].lane(geometryScaleLane) = 7.0f; }},
        {"cubicBezier reads the y of both handles",
         [&](Scene& s) {
             auto a = keyframe(0, 0, linear);
             auto b = keyframe(1, 1, CraftInterpolation::cubicBezier);
             a.outgoingTangent = {0.9, 0.0};
             b.incomingTangent = {0.1, 1.0};
             s.track(s.geometry, "scale", {a, b});
         },
         0.5,
         [](Records& r, size_t, size_t g) {
             // The incoming handle's y of 1.0 is weighted by 3 * p * p * (1 - p), which is 0.375,
             // and the end value adds p cubed, 0.125, for a total of 0.5. The outgoing handle's y
             // is 0 and adds nothing.
             const double p = 0.5;
             r[g].lane(geometryScaleLane) = float(3 * p * p * (1 - p) * 1.0 + p * p * p);
         }},
        {"three-point path: middle point at half time",
         [&](Scene& s) { s.path(s.media, {{0.2, 0.5}, {0.5, 0.2}, {0.9, 0.9}}, 2, CraftAnimationLoop::none); }, 1,
         [](Records& r, size_t m, size_t) {
             // Each segment gets an equal share of the duration, whatever its length. The second
             // segment here is almost twice as long as the first, yet the middle point is reached
             // at exactly half of the 2 s.
             r[m].lane(mediaXLane) = 0.5f;
             r[m].lane(mediaYLane) = 0.2f;
         }},
        {"three-point path: middle of the first segment",
         [&](Scene& s) { s.path(s.media, {{0.2, 0.5}, {0.5, 0.2}, {0.9, 0.9}}, 2, CraftAnimationLoop::none); }, 0.5,
         [](Records& r, size_t m, size_t) {
             // After 0.5 s of 2 s the path is halfway through its first segment, near (0.35,
             // 0.35). The value is computed in double and narrowed once, since the comparison is
             // on bytes and a differently rounded float would fail.
             r[m].lane(mediaXLane) = float(0.2 + 0.5 * (0.5 - 0.2));
             r[m].lane(mediaYLane) = float(0.5 + 0.5 * (0.2 - 0.5));
         }},
        {"path at its end, oriented",
         [&](Scene& s) { s.path(s.media, {{0.1, 0.1}, {0.7, 0.9}}, 1, CraftAnimationLoop::none, true); }, 3,
         [](Records& r, size_t m, size_t) {
             r[m].lane(mediaXLane) = 0.7f;
             r[m].lane(mediaYLane) = 0.9f;
             // The path no longer moves at 3 s, so there is no heading to follow: rotation is 0.5,
             // even though the segment itself rises at about 53 degrees.
             r[m].lane(mediaRotationLane) = 0.5f;
         }},
        {"oriented along +y",
         [&](Scene& s) { s.path(s.media, {{0.5, 0.0}, {0.5, 1.0}}, 1, CraftAnimationLoop::none, true); }, 0.5,
         [](Records& r, size_t m, size_t) {
             r[m].lane(mediaXLane) = 0.5f;
             r[m].lane(mediaYLane) = 0.5f;
             // Heading along +y is a quarter turn, and it adds 0.25 to the 0.5 that stands for no
             // turn.
             r[m].lane(mediaRotationLane) = 0.75f;
         }},
        {"repeatLoop path is back at its start at its duration",
         [&](Scene& s) { s.path(s.media, {{0.1, 0.2}, {0.7, 0.8}}, 1, CraftAnimationLoop::repeatLoop); }, 2,
         [](Records& r, size_t m, size_t) {
             // At 2 s two full periods of 1 s have passed, so the phase is 0 and the node is at
             // the first point, not held at the last.
             r[m].lane(mediaXLane) = 0.1f;
             r[m].lane(mediaYLane) = 0.2f;
         }},
        {"pingPong path at its end at the duration",
         [&](Scene& s) { s.path(s.media, {{0.1, 0.2}, {0.7, 0.8}}, 1, CraftAnimationLoop::pingPong); }, 1,
         [](Records& r, size_t m, size_t) {
             // A pingPong path turns round at its duration, so at 1 s it is at the far end where
             // repeatLoop would already be back at the start.
             r[m].lane(mediaXLane) = 0.7f;
             r[m].lane(mediaYLane) = 0.8f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps edits apart. The setup has to run before the evaluation,
        // because the scene is compiled inside it.
        Scene scene;
        c.setup(scene);
        expectEvaluation(scene, seconds(c.time), c.expect);
    }
}

TEST(CraftEvaluation, ClipsShowHideAndFrameMediaNodes)
{
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;
        double time;
        std::function<void(Records&, size_t m, size_t g)> expect;
    };
    // Writes the fields that an active clip sets whether or not its asset is found. The media
    // metadata is left to the cases, since it changes only when the asset exists.
    const auto writeClip = [](CraftGPUNode& r, uint32_t blend, CraftFloat4 crop, CraftFloat4 a, CraftFloat4 b) {
        r.header[2] = blend;
        r.clipCrop = crop;
        r.clipCornerA = a;
        r.clipCornerB = b;
    };
    // A media node that has clips is visible only while one of them is active; at 2.5 s a clip
    // starting at 3 s leaves its opacity at 0 and the rest of the record as compiled. A media node
    // without clips of its own is left alone, and so is a geometry node, even while a clip names
    // it.
    const Case cases[] = {
        {"opacity, aspect, presentation and orientation",
         [](Scene& s) {
             CraftMediaAsset a = asset(10);
             a.orientation = CraftMediaOrientation::clockwise90;
             a.isMirrored = true;
             CraftClip c = clip(s.media, a.id, 0, 2);
             c.opacity = 0.5;
             c.blendMode = CraftBlendMode::overlay;
             c.presentation = CraftMediaPresentation::fill;
             c.crop = {0.25, 0.125, 0.5, 0.75};
             // The corners are packed in this order: the first two go into clipCornerA and the
             // last two into clipCornerB, x before y.
             c.cornerPin = {{0.1, 0.2}, {0.9, 0.05}, {0.0, 1.0}, {0.75, 0.875}};
             s.document.media = {a};
             s.document.timeline.clips = {c};
         },
         1,
         [&](Records& r, size_t m, size_t) {
             // The clip's opacity multiplies the opacity already in the record, which is 0.8
             // stored as a float, and the product is taken in double before it is narrowed.
             r[m].lane(opacityLane) = float(0.5 * double(0.8f));
             writeClip(r[m], 4, {0.25f, 0.125f, 0.5f, 0.75f}, {0.1f, 0.2f, 0.9f, 0.05f}, {0.0f, 1.0f, 0.75f, 0.875f});
             // The asset's aspect ratio is divided by that of the canvas, which is square here.
             // The last metadata lane carries orientation and mirroring together in one number.
             r[m].mediaMetadata[1] = float((1920.0 / 1080.0) / 1.0);
             r[m].mediaMetadata[2] = 1;
             r[m].mediaMetadata[3] = 5;
         }},
        {"missing asset still writes opacity, blend, crop and pin",
         [](Scene& s) {
             // The random asset id matches nothing in the document's media, so the metadata lanes
             // keep their compiled values. The case also runs at 2 s, the clip's very end, which
             // still counts as active.
             CraftClip c = clip(s.media, Uuid::random(), 0, 2);
             c.blendMode = CraftBlendMode::difference;
             c.crop = {0.5, 0.5, 0.25, 0.25};
             s.document.timeline.clips = {c};
         },
         2,
         [&](Records& r, size_t m, size_t) {
             r[m].lane(opacityLane) = 0.8f;
             writeClip(r[m], 5, {0.5f, 0.5f, 0.25f, 0.25f}, {0, 0, 1, 0}, {0, 1, 1, 1});
         }},
        {"later clip wins at the shared instant",
         [](Scene& s) {
             // The clips cover 0 to 2 s and 2 to 4 s, and both ends are inclusive, so both are
             // active at 2 s. The one listed last is used as a whole; nothing is mixed from the
             // other.
             const CraftMediaAsset a = asset(10, 100, 100);
             CraftClip first = clip(s.media, a.id, 0, 2);
             CraftClip second = clip(s.media, a.id, 2, 2);
             first.blendMode = CraftBlendMode::add;
             second.blendMode = CraftBlendMode::screen;
             s.document.media = {a};
             s.document.timeline.clips = {first, second};
         },
         2,
         [&](Records& r, size_t m, size_t) {
             r[m].lane(opacityLane) = 0.8f;
             writeClip(r[m], 2, {0, 0, 1, 1}, {0, 0, 1, 0}, {0, 1, 1, 1});
             r[m].mediaMetadata[1] = 1;
             r[m].mediaMetadata[2] = 0;
             r[m].mediaMetadata[3] = 0;
         }},
        {"in the other order the first listed loses",
         [](Scene& s) {
             const CraftMediaAsset a = asset(10, 100, 100);
             CraftClip first = clip(s.media, a.id, 0, 2);
             CraftClip second = clip(s.media, a.id, 2, 2);
             first.blendMode = CraftBlendMode::add;
             second.blendMode = CraftBlendMode::screen;
             s.document.media = {a};
             // Only the list order differs from the case before. The clip that starts earlier now
             // wins, so the choice follows the position in the list and not the start time.
             s.document.timeline.clips = {second, first};
         },
         2,
         [&](Records& r, size_t m, size_t) {
             r[m].lane(opacityLane) = 0.8f;
             writeClip(r[m], 1, {0, 0, 1, 1}, {0, 0, 1, 0}, {0, 1, 1, 1});
             r[m].mediaMetadata[1] = 1;
             r[m].mediaMetadata[2] = 0;
             r[m].mediaMetadata[3] = 0;
         }},
        {"clips all later: hidden",
         [](Scene& s) { s.document.timeline.clips = {clip(s.media, Uuid::random(), 3, 1)}; }, 2.5,
         [](Records& r, size_t m, size_t) { r[m].lane(opacityLane) = 0; }},
        {"clip of another node: untouched",
         [](Scene& s) { s.document.timeline.clips = {clip(s.geometry, Uuid::random(), 0, 1)}; }, 0.5,
         [](Records&, size_t, size_t) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setup(scene);
        expectEvaluation(scene, seconds(c.time), c.expect);
    }
}

TEST(CraftEvaluation, ProgramsOutOfStepWithTheirDocumentWriteWhatTheyCan)
{
    Scene scene;
    scene.macro(scene.geometry, "scale", 1, 0, 0, 0.25);
    CompiledCraftProgram program = craftCompiler::compile(scene.document, 1);
    // Without ids the macro's node can't be found, and the records must come back exactly as
    // compiled.
    program.nodeIDs.clear();
    EXPECT_EQ(std::memcmp(evaluateCraftNodes(program, scene.document, seconds(0)).data(), program.nodes.data(),
                          program.nodes.size() * sizeof(CraftGPUNode)),
              0);

    // A repeated id resolves to its first record; an id past the records writes nothing.
    program = craftCompiler::compile(scene.document, 1);
    const CraftGPUNode original = program.nodes[0];
    // Three ids stand against two records. The geometry id matches at index 1 and again at index
    // 2, and only index 1 has a record to write to.
    program.nodeIDs = {Uuid::random(), scene.geometry, scene.geometry};
    const Records records = evaluateCraftNodes(program, scene.document, seconds(0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].lane(geometryScaleLane), 0.25f);
    EXPECT_EQ(std::memcmp(&records[0], &original, sizeof original), 0);

    // The only match is now at index 2, past both records, so the macro has nowhere to write.
    program.nodeIDs = {Uuid::random(), Uuid::random(), scene.geometry};
    const Records past = evaluateCraftNodes(program, scene.document, seconds(0));
    EXPECT_EQ(std::memcmp(past.data(), program.nodes.data(), 2 * sizeof(CraftGPUNode)), 0);
}

// Random documents, normalised as the store keeps them, at times of every
// shape. Nothing may fail; the sanitizer build checks for undefined behaviour.
TEST(CraftEvaluation, RandomDocumentsEvaluateAtAnyTime)
{
    // The fixed seed makes a run repeatable, so a failing round can be reproduced. Adding or
    // moving a draw changes all the values drawn after it.
    std::mt19937_64 random(0xC0FFEE);
    const auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    // Gives 0 to n - 1, and 0 for n = 0, which avoids a remainder by zero.
    const auto below = [&](size_t n) { return size_t(random() % std::max<size_t>(n, 1)); };
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::nan(""), inf, -inf, -5, 1e300, -1e300, 0, 1e-300, 4.0, 1.0 / 60.0};

    for (int round = 0; round < 12; ++round) {
        craftsample::Sizes sizes;
        sizes.nodes = 1 + below(70);
        sizes.media = below(8);
        sizes.clips = below(40);
        sizes.animationTracks = below(40);
        sizes.keyframes = below(400);
        sizes.paths = below(12);
        sizes.pathPoints = 1 + below(6);
        sizes.macros = below(6);
        sizes.mappings = below(20);
        sizes.connections = below(10);
        CraftDocument document = craftsample::filledDocument(sizes);
        for (CraftClip& c : document.timeline.clips) {
            c.timelineStart = seconds(pick(-10, 40));
            // Durations can be negative here and keyframes below get times in no order, so
            // normalize and the evaluation meet both.
            c.timelineDuration = seconds(pick(-1, 20));
            c.loops = random() % 2;
            c.isReversed = random() % 3 == 0;
            c.opacity = pick(-1, 2);
        }
        for (CraftAnimationTrack& t : document.animations) {
            t.loop = CraftAnimationLoop(below(3));
            for (CraftKeyframe& k : t.keyframes) {
                k.time = seconds(pick(-5, 60));
                k.value = random() % 17 == 0 ? odd[below(std::size(odd))] : pick(-10, 10);
                k.interpolation = CraftInterpolation(below(6));
                k.incomingTangent.y = pick(-3, 3);
            }
        }
        for (CraftMotionPath& p : document.motionPaths) {
            p.loop = CraftAnimationLoop(below(3));
            p.orientToPath = random() % 2;
            p.duration = seconds(odd[below(std::size(odd))]);
        }
        for (CraftMacro& m : document.macros) {
            m.value = odd[below(std::size(odd))];
            for (auto& b : m.bindings) b.curve = odd[below(std::size(odd))];
        }
        // Widths of 0, 1000 and 2000 are drawn, so a canvas without width is among the inputs.
        document.canvas.width = int64_t(below(3)) * 1000;
        // This has to follow all the random edits above, which write raw values into the document.
        document.normalize();

        CompiledCraftProgram program;
        // If compile throws, the assignment never happens and program stays empty, which sends the
        // round into the branch below.
        try {
            program = craftCompiler::compile(document, 1);
        } catch (const std::exception&) {
            // Out-of-limit graphs still evaluate against a program built by hand.
        }
        // Some rounds replace a compiled program as well. The counts of records and ids are drawn
        // separately, up to 69 and 79, so either list can be the longer one, and ids can repeat or
        // belong to no node.
        if (program.nodeIDs.empty() || random() % 3 == 0) {
            program.nodes.assign(below(70), CraftGPUNode{});
            program.nodeIDs.clear();
            for (size_t i = 0, n = below(80); i < n; ++i)
                program.nodeIDs.push_back(document.nodes.empty() || random() % 5 == 0
                                              ? Uuid::random()
                                              : document.nodes[below(document.nodes.size())].id);
        }

        for (int step = 0; step < 1000; ++step) {
            CraftTime time;
            switch (step % 3) {
            case 0: time = seconds(odd[below(std::size(odd))]); break;
            case 1: time = seconds(pick(-10, 80)); break;
            default:
                // The value can be any 64-bit integer and the timescale runs from -100000 to
                // 100000, so negative timescales occur. Zero would be rare by chance, so it is
                // forced on some steps, such as step 14.
                time = CraftTime{int64_t(random()), int32_t(int64_t(random() % 200001) - 100000)};
                if (step % 7 == 0) time.timescale = 0;
                break;
            }
            const Records records = evaluateCraftNodes(program, document, time);
            // The number of records must always match the program. The values aren't checked here,
            // and the source times below are computed only to see that the calls get through.
            ASSERT_EQ(records.size(), program.nodes.size());
            for (const CraftClip& c : document.timeline.clips) (void)craftClipSourceTime(c, time);
            (void)loopedTimelineTime(time, odd[below(std::size(odd))]);
        }
    }
}

} // namespace
} // namespace velorama
