/*
 * Exercises CraftDocument::normalize(), which repairs a document in place: it trims and clamps
 * values, drops records whose references do not resolve, fills gaps with defaults and enforces
 * size limits. The tests start from a small filled document, damage one area, normalize, and check
 * which records survive, in what order and with which values. Ids are captured before the call,
 * because filtering shifts positions. The last test feeds seeded random documents through the same
 * call and checks general properties: a second pass changes nothing, and the JSON form decodes
 * back to an equal document.
 */
#include "support/CraftSampleDocuments.h"

#include "craft/model/CraftDocument.h"
#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace velorama {
namespace {

// Stands for an unusable number. The tests expect it to be replaced by a field default, or its
// record to be dropped.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

CraftTime at(double seconds) { return CraftTime::fromSeconds(seconds); }

CraftDocument small()
{
    return craftsample::filledDocument({.nodes = 4, .connections = 2, .media = 2, .tracks = 2, .clips = 2,
                                        .animationTracks = 2, .keyframes = 4, .paths = 1, .pathPoints = 3,
                                        .macros = 1, .mappings = 3});
}

// Takes the document by value, so the caller can compare its own untouched document with the
// result. That is how the tests check that a second pass changes nothing.
CraftDocument normalized(CraftDocument d)
{
    d.normalize();
    return d;
}

// Builds a ten second asset (600000 / 60000). The name doubles as path and filename, so callers
// that pass a running index get distinct files.
CraftMediaAsset asset(const std::string& name)
{
    CraftMediaAsset a;
    a.id = Uuid::random();
    a.relativePath = name;
    a.originalFilename = name;
    a.typeIdentifier = "public.png";
    a.duration = {600000, 60000};
    a.sha256 = std::string(64, '0');
    return a;
}

// Places one second of source material on the timeline at start, for length seconds. The trackID
// is not set here, so a test that cares about tracks has to assign it.
CraftClip clipOn(const CraftNode& node, const CraftMediaAsset& media, double start, double length)
{
    CraftClip c;
    c.id = Uuid::random();
    c.nodeID = node.id;
    c.mediaAssetID = media.id;
    c.timelineStart = at(start);
    c.timelineDuration = at(length);
    c.sourceOut = at(1);
    return c;
}

// Makes a linear-time key with a fresh id and default tangents; tests that need broken tangents
// overwrite them afterwards.
CraftKeyframe key(double time, double value)
{
    CraftKeyframe k;
    k.id = Uuid::random();
    k.time = at(time);
    k.value = value;
    return k;
}

TEST(CraftNormalizer, NameAndCanvas)
{
    std::string combining;
    // Each round adds one visible character of three UTF-8 bytes: "e" plus a two-byte combining
    // accent. The limit counts visible characters, so 300 of them are cut to 256, which is 768
    // bytes.
    for (int i = 0; i < 300; ++i) combining += "e\u0301";
    // The last case fixes the order of steps. Cutting 255 letters, two spaces and "tail" to 256
    // characters leaves one trailing space, and trimming must still follow to reach 255. A blank
    // name falls back to the default title.
    const std::pair<std::string, std::string> names[] = {
        {"   ", "Untitled Craft"},
        {"\n\r\nShow\n", "Show"},
        {std::string(300, 'n'), std::string(256, 'n')},
        {combining, combining.substr(0, 256 * 3)},
        {std::string(255, 'n') + "  tail", std::string(255, 'n')},
    };
    for (const auto& [given, expected] : names) {
        CraftDocument d = small();
        d.name = given;
        d.normalize();
        EXPECT_EQ(d.name, expected);
    }

    CraftDocument d = small();
    // Width 100 rises to 320, height 10000 falls to 4320 and 120 frames fall to 60. The colour
    // space is replaced by the one supported value, while the flag is left alone.
    d.canvas = {100, 10000, 120, "srgb", false};
    d.normalize();
    EXPECT_EQ(d.canvas, (CraftCanvas{320, 4320, 60, "linear-display-p3", false}));
    d.canvas.frameRate = 10;
    d.normalize();
    EXPECT_EQ(d.canvas.frameRate, 24);
}

TEST(CraftNormalizer, GraphListsAreCutAfterFiltering)
{
    CraftDocument d = small();
    d.nodes.clear();
    d.connections.clear();
    for (int i = 0; i < 70; ++i) d.nodes.push_back(CraftNode::make(CraftNodeKind::bloom));
    // Node 66 lies past the limit of 64 nodes, so this connection must go once the node list is
    // cut. The next one points at an id that no node has.
    d.connections.push_back({Uuid::random(), {d.nodes[3].id, "image"}, {d.nodes[66].id, "image"}});
    d.connections.push_back({Uuid::random(), {d.nodes[1].id, "image"}, {Uuid::random(), "image"}});
    // These 200 connections join nodes 0 to 63 and are valid. Filtering first removes the two bad
    // ones and then keeps 128 of the rest; cutting first would leave only 126, and the size check
    // below would fail.
    for (int i = 0; i < 200; ++i)
        d.connections.push_back({Uuid::random(), {d.nodes[i % 64].id, "image"}, {d.nodes[(i + 1) % 64].id, "x"}});
    const Uuid firstKept = d.connections[2].id;
    d.normalize();
    EXPECT_EQ(d.nodes.size(), 64u);
    ASSERT_EQ(d.connections.size(), 128u);
    EXPECT_EQ(d.connections.front().id, firstKept);

    // Media cut to 64: a clip on asset 65 goes; a clip on a missing node goes.
    CraftDocument m = small();
    m.media.clear();
    m.timeline.clips.clear();
    for (int i = 0; i < 66; ++i) m.media.push_back(asset(std::to_string(i)));
    m.timeline.clips.push_back(clipOn(m.nodes[0], m.media[64], 0, 1));
    m.timeline.clips.push_back(clipOn(m.nodes[0], m.media[63], 0, 1));
    // This node is never added to the document, so a clip naming it has a dangling reference even
    // though its asset exists.
    CraftNode stranger = CraftNode::make(CraftNodeKind::media);
    m.timeline.clips.push_back(clipOn(stranger, m.media[0], 0, 1));
    m.normalize();
    EXPECT_EQ(m.media.size(), 64u);
    ASSERT_EQ(m.timeline.clips.size(), 1u);
    EXPECT_EQ(m.timeline.clips[0].mediaAssetID, m.media[63].id);
}

TEST(CraftNormalizer, TracksAndClipTracks)
{
    CraftDocument d = small();
    // A timeline without tracks gets one default track, and the existing clips must be moved onto
    // it, since their old track ids no longer resolve.
    d.timeline.tracks.clear();
    d.normalize();
    ASSERT_EQ(d.timeline.tracks.size(), 1u);
    EXPECT_EQ(d.timeline.tracks[0].name, "Visual 1");
    for (const auto& clip : d.timeline.clips) EXPECT_EQ(clip.trackID, d.timeline.tracks[0].id);

    CraftDocument dup = small();
    const Uuid shared = dup.timeline.tracks[0].id;
    // Two tracks now share an id. The first keeps it and the second is given a new one, so clips
    // that name the shared id resolve to the first track.
    dup.timeline.tracks[1].id = shared;
    dup.timeline.tracks[1].name = std::string(70, 't');
    // Two existing tracks plus 40 make 42, which is cut to 32.
    for (int i = 0; i < 40; ++i) dup.timeline.tracks.push_back(CraftTimelineTrack::makeFirst());
    dup.timeline.clips[0].trackID = shared;
    // An unknown track id does not remove the clip; it falls back to the first track, whose id is
    // the shared one.
    dup.timeline.clips[1].trackID = Uuid::random();
    dup.normalize();
    EXPECT_EQ(dup.timeline.tracks.size(), 32u);
    EXPECT_EQ(dup.timeline.tracks[0].id, shared);
    EXPECT_NE(dup.timeline.tracks[1].id, shared);
    EXPECT_EQ(dup.timeline.tracks[1].name, std::string(64, 't'));
    EXPECT_EQ(dup.timeline.clips[0].trackID, shared);
    EXPECT_EQ(dup.timeline.clips[1].trackID, shared);
}

TEST(CraftNormalizer, MappingsAndStates)
{
    CraftDocument d = small();
    d.nodes = {CraftNode::make(CraftNodeKind::builtInVisual), CraftNode::make(CraftNodeKind::media),
               CraftNode::make(CraftNodeKind::text)};
    // Stays outside the document, so a mapping onto it must be dropped whatever its parameter.
    CraftNode bare = CraftNode::make(CraftNodeKind::builtInVisual);
    const std::string worldKey = "visual:" + d.nodes[0].visualParameters->begin()->first;
    d.choreography.mappings.clear();
    // Appends a mapping and returns its id, so that survivors can be recognised after the list has
    // been filtered.
    auto add = [&](const CraftNode& node, std::string key) {
        d.choreography.mappings.push_back(CraftMusicalMapping::make(CraftMusicalSource::bass, node.id, key, 0.5, 0.5));
        return d.choreography.mappings.back().id;
    };
    // Whether a mapping survives depends on the node kind as well as the parameter. The visual key
    // and globalIntensity hold on the built-in visual, and playbackRate holds on the media node.
    // The text node's playbackRate, the media node's globalIntensity and the mapping to the absent
    // node are dropped, leaving three in their original order.
    const Uuid keptWorld = add(d.nodes[0], worldKey);
    const Uuid keptRate = add(d.nodes[1], "playbackRate");
    add(d.nodes[2], "playbackRate");
    add(d.nodes[1], "globalIntensity");
    add(bare, "scale");
    const Uuid keptIntensity = add(d.nodes[0], "globalIntensity");
    // Finite values are clamped, so amount 3 becomes 1 and curve -2 becomes 0. The NaN smoothing
    // gets the default 0.35 instead. These two mappings sit ahead of the dropped ones, so their
    // indices are the same after the call.
    d.choreography.mappings[1].amount = 3;
    d.choreography.mappings[1].smoothing = nan;
    d.choreography.mappings[1].curve = -2;
    d.choreography.mappings[0].amount = -inf;
    d.timeline.clips.clear();
    d.animations.clear();
    d.macros.clear();
    d.motionPaths.clear();
    d.normalize();
    ASSERT_EQ(d.choreography.mappings.size(), 3u);
    EXPECT_EQ(d.choreography.mappings[0].id, keptWorld);
    EXPECT_EQ(d.choreography.mappings[0].amount, 0);
    EXPECT_EQ(d.choreography.mappings[1].id, keptRate);
    EXPECT_EQ(d.choreography.mappings[1].amount, 1);
    EXPECT_EQ(d.choreography.mappings[1].smoothing, 0.35);
    EXPECT_EQ(d.choreography.mappings[1].curve, 0);
    EXPECT_EQ(d.choreography.mappings[2].id, keptIntensity);

    using P = CraftPerformanceState;
    CraftDocument s = small();
    // Peak appears twice and the first entry wins: 2 is clamped to 1.5, -1 to 0, and NaN becomes
    // 0.82. The result has one entry per state in allCases order, so silence moves to index 0, and
    // absent states such as preDrop get their defaults.
    s.choreography.states = {{P::peak, 2, -1, nan, 0.4}, {P::silence, 0.1, 0.2, 0.3, 0.4}, {P::peak, 0, 0, 0, 0}};
    s.normalize();
    ASSERT_EQ(s.choreography.states.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(s.choreography.states[i].id, craftPerformanceState::allCases[i]);
    EXPECT_EQ(s.choreography.states[0], (CraftStateOverride{P::silence, 0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(s.choreography.states[5], (CraftStateOverride{P::peak, 1.5, 0, 0.82, 0.4}));
    EXPECT_EQ(s.choreography.states[3], CraftStateOverride::defaultFor(P::preDrop));
}

TEST(CraftNormalizer, TimelineDuration)
{
    struct Case {
        CraftTime duration;
        std::vector<std::pair<double, double>> clips;
        CraftTime expected;
    };
    // The duration grows to cover the last clip end: 8 + 6 seconds gives 840000 / 60000. It is at
    // least a sixtieth of a second, so 60 / 60000 becomes 1000 / 60000. A clip end equal to the
    // duration still rewrites 32 / 1 as 1920000 / 60000, while 33 / 1 is longer and keeps its own
    // timescale, as does 1 / 60, which equals the minimum.
    const Case cases[] = {
        {at(10), {{8, 6}}, {840000, 60000}},
        {{60, 60000}, {}, {1000, 60000}},
        {{32, 1}, {{30, 2}}, {1920000, 60000}},
        {{33, 1}, {{30, 2}}, {33, 1}},
        {{1, 60}, {}, {1, 60}},
    };
    for (const auto& c : cases) {
        CraftDocument d = small();
        d.timeline.clips.clear();
        for (auto [start, length] : c.clips) d.timeline.clips.push_back(clipOn(d.nodes[0], d.media[0], start, length));
        d.timeline.duration = c.duration;
        d.normalize();
        EXPECT_EQ(d.timeline.duration, c.expected) << c.duration.value << "/" << c.duration.timescale;
    }

    // A clip end beyond 64 bits of sixty-thousandths saturates instead of failing.
    CraftDocument far = small();
    far.timeline.clips.resize(1);
    far.timeline.clips[0].timelineStart = {std::numeric_limits<int64_t>::max(), 1};
    far.normalize();
    EXPECT_EQ(far.timeline.duration, (CraftTime{std::numeric_limits<int64_t>::max(), 60000}));
    EXPECT_EQ(normalized(far), far);
}

TEST(CraftNormalizer, AnimationsPathsMacros)
{
    CraftDocument d = small();
    const CraftNode& node = d.nodes[1];
    const std::string parameter = node.parameters.begin()->first;
    d.timeline.duration = at(30);
    // Without clips nothing can extend the timeline, so the 30 seconds set above remain the upper
    // bound for key times.
    d.timeline.clips.clear();
    d.animations.clear();
    auto track = [&](std::vector<CraftKeyframe> keys) {
        CraftAnimationTrack t;
        t.id = Uuid::random();
        t.nodeID = node.id;
        t.parameter = parameter;
        t.keyframes = std::move(keys);
        return t;
    };
    // Tangent coordinates are held to 0 through 1, so x goes from -1 to 0 and from 2 to 1. The NaN
    // y takes the default 0.33.
    CraftKeyframe wild = key(2, 1);
    wild.incomingTangent = {-1, nan};
    wild.outgoingTangent = {2, 0.5};
    // The keys arrive unsorted. The one with a NaN value is dropped, -1 moves to 0 and 99 to the
    // 30 second end, and sorting then gives 0, 2, 3, 30.
    d.animations.push_back(track({key(3, 3), key(-1, 0), wild, key(99, 9), key(1, nan)}));
    CraftAnimationTrack special = track({key(1, 1)});
    special.parameter = "playbackRate";
    d.animations.push_back(special);
    d.normalize();
    ASSERT_EQ(d.animations.size(), 1u);
    const auto& keys = d.animations[0].keyframes;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].time, (CraftTime{0, 60000}));
    EXPECT_EQ(keys[1].time, at(2));
    EXPECT_EQ(keys[1].incomingTangent, (CraftNormalizedPoint{0, 0.33}));
    EXPECT_EQ(keys[1].outgoingTangent, (CraftNormalizedPoint{1, 0.5}));
    EXPECT_EQ(keys[2].time, at(3));
    EXPECT_EQ(keys[3].time, at(30));

    CraftDocument budget = small();
    budget.animations.clear();
    // The limit of 4096 keyframes is shared by the whole document and spent in track order: 3000
    // fit, then 1096 of the 2000, then none. The third track stays, with no keys. The keys in a
    // track are copies with one id and time, which must not reduce the count.
    for (size_t count : {3000, 2000, 10}) {
        std::vector<CraftKeyframe> many(count, key(1, 1));
        budget.animations.push_back(track(many));
        budget.animations.back().nodeID = budget.nodes[1].id;
    }
    budget.normalize();
    ASSERT_EQ(budget.animations.size(), 3u);
    EXPECT_EQ(budget.animations[0].keyframes.size(), 3000u);
    EXPECT_EQ(budget.animations[1].keyframes.size(), 1096u);
    EXPECT_EQ(budget.animations[2].keyframes.size(), 0u);

    CraftDocument paths = small();
    paths.motionPaths.clear();
    CraftMotionPath path;
    path.id = Uuid::random();
    path.nodeID = paths.nodes[0].id;
    path.points = {{1.5, -0.2}};
    // A path with a single point is dropped. The list holds a copy, so the edits below shape only
    // the second entry, which grows to 100 points and is cut to 64.
    paths.motionPaths.push_back(path);
    for (int i = 0; i < 99; ++i) path.points.push_back({0.5, nan});
    path.duration = {0, 60000};
    paths.motionPaths.push_back(path);
    paths.normalize();
    ASSERT_EQ(paths.motionPaths.size(), 1u);
    EXPECT_EQ(paths.motionPaths[0].points.size(), 64u);
    EXPECT_EQ(paths.motionPaths[0].points[0], (CraftNormalizedPoint{1, 0}));
    EXPECT_EQ(paths.motionPaths[0].points[1], (CraftNormalizedPoint{0.5, 0}));
    EXPECT_EQ(paths.motionPaths[0].duration, (CraftTime{1000, 60000}));

    CraftDocument macros = small();
    CraftMacro macro = macros.macros[0];
    macro.name = std::string(70, 'm');
    macro.value = nan;
    // Both limits are out of range and reversed. Holding them to -4 through 4 gives 4 and -4, and
    // the pair is then ordered, so the minimum ends as -4. The second binding names a parameter
    // the node lacks and is dropped.
    macro.bindings = {{Uuid::random(), macros.nodes[0].id, macros.nodes[0].parameters.begin()->first, 5, -9, nan},
                      {Uuid::random(), macros.nodes[0].id, "notAParameter", 0, 1, 0.5}};
    // All 20 copies share one id, yet 16 remain, so duplicates count towards the limit and are not
    // merged.
    macros.macros.assign(20, macro);
    macros.normalize();
    ASSERT_EQ(macros.macros.size(), 16u);
    EXPECT_EQ(macros.macros[0].name, std::string(64, 'm'));
    EXPECT_EQ(macros.macros[0].value, 0.5);
    ASSERT_EQ(macros.macros[0].bindings.size(), 1u);
    EXPECT_EQ(macros.macros[0].bindings[0].minimum, -4);
    EXPECT_EQ(macros.macros[0].bindings[0].maximum, 4);
    EXPECT_EQ(macros.macros[0].bindings[0].curve, 0.5);
}

// Documents of random sizes whose records hold duplicate ids, dangling
// references and huge or non-finite numbers.
CraftDocument randomDocument(std::mt19937_64& rng)
{
    // The upper bound is included, so zero-length lists occur as well as full ones.
    auto pick = [&](size_t n) { return size_t(rng() % (n + 1)); };
    auto number = [&] {
        // About one number in three comes from this list; the others run from -10.00 to 9.99 in
        // steps of 0.01.
        static const double special[] = {nan, inf, -inf, 1e300, -1e300, 0, -0.0, 0.5, 4.5, -7};
        return rng() % 3 == 0 ? special[rng() % 10] : double(int64_t(rng() % 2000) - 1000) / 100;
    };
    auto time = [&] {
        // Mixed timescales make normalize compare times with unequal denominators, and some values
        // are negative.
        const int32_t scales[] = {1, 600, 60000, 44100};
        return CraftTime{int64_t(rng() % 4000000) - 100000, scales[rng() % 4]};
    };
    auto text = [&] {
        static const char* pieces[] = {" ", "a", "e\u0301", "\n", "Z", "\u00e9", "\t", "\u4e2d"};
        std::string s;
        for (size_t i = pick(300); i > 0; --i) s += pieces[rng() % 8];
        return s;
    };
    // Several upper bounds exceed the limits, such as 80 nodes against 64 and 150 connections
    // against 128, so both cut and uncut lists turn up.
    craftsample::Sizes sizes{pick(80), pick(150), pick(70), pick(35), pick(60), pick(140), pick(300), pick(5),
                             pick(90), pick(20), pick(60)};
    CraftDocument d = craftsample::filledDocument(sizes);
    d.name = text();
    d.canvas = {int64_t(rng() % 20000) - 100, int64_t(rng() % 9000), int64_t(rng() % 200), "x", rng() % 2 == 0};
    std::vector<Uuid> ids;
    for (const auto& n : d.nodes) ids.push_back(n.id);
    // The extra id belongs to no node, which gives dangling references. It also keeps the pool
    // non-empty when there are no nodes, so the modulo in someID never divides by zero.
    ids.push_back(Uuid::random());
    auto someID = [&] { return ids[rng() % ids.size()]; };
    for (auto& n : d.nodes) {
        n.name = text();
        n.x = number();
        n.y = number();
        n.parameters["extra"] = number();
        if (!n.parameters.empty()) n.parameters.begin()->second = number();
        if (rng() % 8 == 0 && !d.nodes.empty()) n.id = d.nodes.front().id;
        if (n.textStyle) n.textStyle->fontSize = number(), n.textStyle->fontName = text();
    }
    for (auto& c : d.connections)
        if (rng() % 4 == 0) c.destination.nodeID = someID();
    for (auto& clip : d.timeline.clips) {
        clip.timelineStart = time();
        clip.timelineDuration = time();
        clip.sourceIn = time();
        clip.sourceOut = time();
        clip.playbackRate = number();
        clip.opacity = number();
        clip.crop = {number(), number(), number(), number()};
        clip.cornerPin.topLeft = {number(), number()};
        if (rng() % 5 == 0) clip.nodeID = someID();
        if (rng() % 3 == 0) clip.trackID.reset();
    }
    for (auto& t : d.timeline.tracks) {
        t.name = text();
        if (rng() % 4 == 0) t.id = d.timeline.tracks.front().id;
    }
    d.timeline.duration = time();
    for (auto& m : d.choreography.mappings) {
        m.amount = number();
        m.smoothing = number();
        m.curve = number();
        if (rng() % 4 == 0) m.nodeID = someID(), m.parameter = rng() % 2 ? "globalIntensity" : "playbackRate";
    }
    for (auto& s : d.choreography.states) s.intensity = number(), s.exposure = number();
    if (rng() % 2) std::shuffle(d.choreography.states.begin(), d.choreography.states.end(), rng);
    // Leaves between 0 and 7 states, which normalize has to bring back to a full set.
    if (rng() % 3 == 0) d.choreography.states.resize(pick(7));
    for (auto& a : d.animations) {
        if (rng() % 5 == 0) a.nodeID = someID();
        for (auto& k : a.keyframes) {
            k.time = time();
            k.value = number();
            k.incomingTangent = {number(), number()};
        }
    }
    for (auto& p : d.motionPaths) {
        p.duration = time();
        for (auto& point : p.points) point = {number(), number()};
    }
    for (auto& m : d.macros) {
        m.name = text();
        m.value = number();
        for (auto& b : m.bindings) b.minimum = number(), b.maximum = number(), b.curve = number();
    }
    d.quality = {craftQualityTier::allCases[rng() % 4], int64_t(rng() % 100000) - 50, int64_t(rng() % 2000) - 10,
                 int64_t(rng() % 20) - 5};
    return d;
}

TEST(CraftNormalizer, PropertiesOverGeneratedDocuments)
{
    // The fixed seed repeats the same number sequence on each run, and the trace names the failing
    // round.
    std::mt19937_64 rng(0x5eed);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        CraftDocument d = randomDocument(rng);
        ASSERT_NO_THROW(d.normalize());
        // NaN never equals itself, so comparing a document with its own copy fails if one is left
        // in a compared number.
        EXPECT_EQ(d, CraftDocument(d));
        EXPECT_EQ(normalized(d), d);
        std::string text;
        ASSERT_NO_THROW(text = encodeCraftDocument(d));
        // Equality after decoding requires the text form to keep each compared number exactly.
        EXPECT_EQ(decodeCraftDocument(text), d);
        EXPECT_LE(d.nodes.size(), 64u);
        EXPECT_LE(d.connections.size(), 128u);
        EXPECT_LE(graphemeCount(d.name), 256u);
        EXPECT_FALSE(d.name.empty());
        size_t keyframes = 0;
        for (const auto& a : d.animations) keyframes += a.keyframes.size();
        EXPECT_LE(keyframes, 4096u);
        EXPECT_EQ(d.choreography.states.size(), 7u);
    }
}

} // namespace
} // namespace velorama
