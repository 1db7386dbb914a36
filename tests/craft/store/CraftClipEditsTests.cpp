/*
 * Applies the clip edits to small documents built in memory and compares the resulting times, ids
 * and clip order. Most tests run tables of cases, and each case gets a fresh document so that no
 * edit carries over to the next. Expected times are written in seconds and converted with the same
 * helper as the inputs. Edits that must be refused, such as those for an unknown clip, are checked
 * by finding the clip or the whole document unchanged.
 */
#include "CraftStoreTestSupport.h"

#include "craft/store/CraftClipEdits.h"

#include <gtest/gtest.h>

#include <functional>

namespace velorama {
namespace {

using namespace craftstoretest;

// One media node, a 10 s asset and one clip under edit, on a 10 s timeline at 30 fps.
struct Timeline {
    CraftDocument document = CraftDocument::make();
    CraftMediaAsset media = asset(10);
    Uuid node = Uuid::random();
    Uuid clipID;

    // Overwrites the node and asset ids of the given clip, so cases can leave them empty, but
    // keeps the clip's own id for the edits to look up. The asset id has to match the entry in
    // document.media, which some cases clear to take the asset away.
    explicit Timeline(CraftClip c)
    {
        document.canvas.frameRate = 30;
        document.timeline.duration = seconds(10);
        c.nodeID = node;
        c.mediaAssetID = media.id;
        clipID = c.id;
        document.media = {media};
        document.timeline.clips = {c};
    }
    // Refers into the clip list, so fetch it again after an edit that adds or removes clips.
    CraftClip& clip() { return document.timeline.clips.front(); }
};

struct Expected {
    double start, duration, in, out;
};

void expectClip(const CraftClip& c, const Expected& e)
{
    EXPECT_EQ(c.timelineStart, seconds(e.start));
    EXPECT_EQ(c.timelineDuration, seconds(e.duration));
    EXPECT_EQ(c.sourceIn, seconds(e.in));
    EXPECT_EQ(c.sourceOut, seconds(e.out));
}

// Turning looping on stretches a clip of just one pass: 2 s at 3 s grows to 7 s and ends at 10 s.
// A clip of 2.5 s over the same 2 s source already repeats and keeps its length.
TEST(CraftClipEdits, SlipTrimAndLoopFollowTheirRules)
{
    const double frame = 1.0 / 30.0;
    struct Case {
        const char* name;
        CraftClip start;
        std::function<void(Timeline&)> edit;
        Expected expected;
        // Cases that leave this out also check that the edit did not change the timeline's length.
        double timelineDuration = 10;
    };
    const auto at = [](double s, double d, double in, double out) { return clip({}, {}, s, d, in, out); };
    using namespace craftEdits;
    // A slip keeps the length of the source window: 1-3 s moved by 9 s stops at 8-10 s, the end of
    // the asset. A start trim keeps the clip's end and moves sourceIn along: from 5 s with 2 s of
    // media before it, the start can go back only to 3 s. Trimmed late, a clip ending at 9 s keeps
    // its last frame, starting at 9 - 1/30 s.
    const Case cases[] = {
        {"slip +9 s stops at the media end", at(0, 2, 1, 3),
         [](Timeline& t) { slipClip(t.document, t.clipID, seconds(9)); }, {0, 2, 8, 10}},
        {"slip -5 s stops at 0", at(0, 2, 1, 3), [](Timeline& t) { slipClip(t.document, t.clipID, seconds(-5)); },
         {0, 2, 0, 2}},
        {"trim start early stops where the media begins", at(5, 4, 2, 6),
         [](Timeline& t) { trimClipStart(t.document, t.clipID, seconds(1), false); }, {3, 6, 0, 6}},
        {"trim start late stops one frame before the end", at(5, 4, 2, 6),
         [](Timeline& t) { trimClipStart(t.document, t.clipID, seconds(10), false); },
         {9 - frame, frame, 2 + (4 - frame), 6}},
        {"trim start snaps 1.01 s to 1.0 s", at(0.5, 4, 2, 6),
         [](Timeline& t) { trimClipStart(t.document, t.clipID, seconds(1.01), true); }, {1, 3.5, 2.5, 6}},
        {"trim start at 1 fps snaps to whole seconds", at(0.5, 4, 2, 6),
         [](Timeline& t) {
             // Snapping follows the canvas frame rate. At 1 fps 1.4 s rounds to 1 s, while at 30
             // fps 1.01 s is frame 30.3 and rounds to frame 30. Either way the start moves by 0.5
             // s, and so does sourceIn, from 2 to 2.5 s.
             t.document.canvas.frameRate = 1;
             trimClipStart(t.document, t.clipID, seconds(1.4), true);
         },
         {1, 3.5, 2.5, 6}},
        {"trim end beyond the media stops at its end", at(1, 2, 4, 6),
         [](Timeline& t) { trimClipEnd(t.document, t.clipID, seconds(20), false); }, {1, 6, 4, 10}},
        {"trim end before the start leaves one frame", at(1, 2, 4, 6),
         [](Timeline& t) { trimClipEnd(t.document, t.clipID, seconds(0), false); }, {1, frame, 4, 4 + frame}},
        {"trim end of a looping clip grows the timeline",
         [&] {
             // A looping clip is not limited by its media: an end at 14 s gives 14 - 1 = 13 s
             // while the source stays 4-6 s, and the timeline grows from 10 to 14 s.
             CraftClip c = at(1, 2, 4, 6);
             c.loops = true;
             return c;
         }(),
         [](Timeline& t) { trimClipEnd(t.document, t.clipID, seconds(14), false); }, {1, 13, 4, 6}, 14},
        {"trim end of a looping clip inside the timeline keeps it", at(1, 2, 4, 6),
         [](Timeline& t) {
             t.clip().loops = true;
             trimClipEnd(t.document, t.clipID, seconds(5), false);
         },
         {1, 4, 4, 6}},
        {"looping on stretches to the timeline end", at(3, 2, 0, 2),
         [](Timeline& t) { setClipLoops(t.document, t.clipID, true); }, {3, 7, 0, 2}},
        {"looping on keeps a clip longer than one pass", at(3, 2.5, 0, 2),
         [](Timeline& t) { setClipLoops(t.document, t.clipID, true); }, {3, 2.5, 0, 2}},
        {"looping off keeps the duration", at(3, 7, 0, 2),
         [](Timeline& t) {
             // Set directly, because setClipLoops could change the duration as well. The 7 s clip
             // then outlasts its 2 s source with looping off, and that length is kept.
             t.clip().loops = true;
             setClipLoops(t.document, t.clipID, false);
         },
         {3, 7, 0, 2}},
        {"unknown clip changes nothing", at(3, 2, 0, 2),
         [](Timeline& t) {
             setClipLoops(t.document, Uuid::random(), true);
             slipClip(t.document, Uuid::random(), seconds(1));
             trimClipStart(t.document, Uuid::random(), seconds(1), true);
             trimClipEnd(t.document, Uuid::random(), seconds(1), true);
         },
         {3, 2, 0, 2}},
        {"missing asset changes nothing", at(3, 2, 0, 2),
         [](Timeline& t) {
             // The clip stays but its asset is gone, so the edits have no media to measure against
             // and leave it alone, the loop flag included.
             t.document.media.clear();
             setClipLoops(t.document, t.clipID, true);
             slipClip(t.document, t.clipID, seconds(1));
             trimClipStart(t.document, t.clipID, seconds(1), true);
             trimClipEnd(t.document, t.clipID, seconds(1), true);
         },
         {3, 2, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline t(c.start);
        c.edit(t);
        expectClip(t.clip(), c.expected);
        EXPECT_EQ(t.document.timeline.duration, seconds(c.timelineDuration));
        // The flag check is chosen by the start of the case name, so renaming one of these cases
        // silently drops it.
        if (std::string_view(c.name).starts_with("looping off") || std::string_view(c.name).starts_with("missing")) {
            EXPECT_FALSE(t.clip().loops);
        }
    }
}

TEST(CraftClipEdits, SplitCutsOnlyAwayFromBothEnds)
{
    // Covers 1 s to 5 s on the timeline with source 0-4 s, so a cut at 3 s falls 2 s into the
    // source.
    CraftClip original = clip({}, {}, 1, 4, 0, 4);
    original.opacity = 0.6;
    original.blendMode = CraftBlendMode::screen;
    original.trackID = Uuid::random();

    Timeline t(original);
    // 180000 / 60000 is 3 s.
    const CraftTime at = {180000, 60000};
    craftEdits::splitClip(t.document, t.clipID, at);
    ASSERT_EQ(t.document.timeline.clips.size(), 2u);
    const CraftClip& first = t.document.timeline.clips[0];
    const CraftClip& second = t.document.timeline.clips[1];
    EXPECT_EQ(first.id, t.clipID);
    expectClip(first, {1, 2, 0, 2});
    EXPECT_NE(second.id, t.clipID);
    expectClip(second, {3, 2, 2, 4});
    // Copies the second part and gives it the first part's id and times. Whatever still differs is
    // a field the split failed to carry over, including fields added later if equality covers
    // them.
    CraftClip same = second;
    same.id = first.id;
    same.timelineStart = first.timelineStart;
    same.timelineDuration = first.timelineDuration;
    same.sourceIn = first.sourceIn;
    same.sourceOut = first.sourceOut;
    EXPECT_EQ(same, first);

    // The second part starts at the time as given, whatever its timescale.
    Timeline odd(original);
    craftEdits::splitClip(odd.document, odd.clipID, {5, 2});
    ASSERT_EQ(odd.document.timeline.clips.size(), 2u);
    EXPECT_EQ(odd.document.timeline.clips[1].timelineStart, (CraftTime{5, 2}));

    // Half a frame from either end, then a time before the clip and one after it: each must leave
    // the document as it was.
    for (double s : {1 + 1.0 / 60.0, 5 - 1.0 / 60.0, 0.5, 6.0}) {
        Timeline edge(original);
        const CraftDocument before = edge.document;
        craftEdits::splitClip(edge.document, edge.clipID, seconds(s));
        EXPECT_EQ(edge.document, before) << s;
    }
    // Unlike slip and trim, a split works without the asset.
    Timeline missing(original);
    missing.document.media.clear();
    craftEdits::splitClip(missing.document, missing.clipID, at);
    EXPECT_EQ(missing.document.timeline.clips.size(), 2u);
}

TEST(CraftClipEdits, DeleteRipplesTheSameTrackOnly)
{
    const Uuid trackA = Uuid::random(), trackB = Uuid::random();
    // Each call makes a new id, so a delete cannot hit one of the other clips by accident.
    const auto on = [](std::optional<Uuid> track, double start) {
        CraftClip c = clip(Uuid::random(), Uuid::random(), start, 1);
        c.trackID = track;
        return c;
    };
    struct Case {
        const char* name;
        std::optional<Uuid> removedTrack;
        bool ripple;
        std::vector<std::pair<std::optional<Uuid>, double>> others;  // track, start
        std::vector<double> expectedStarts;
    };
    // The removed clip starts at 2 s and lasts 3 s. Clips of its track that start after 2 s move
    // back by 3 s, so 4 becomes 1 and 3 becomes 0, even though both start before the removed clip
    // ends. One starting at exactly 2 s stays. Clips without a track count as one track of their
    // own.
    const Case cases[] = {
        {"ripple moves later clips of the track", trackA, true,
         {{trackA, 4}, {trackA, 3}, {trackA, 2}, {trackA, 1}, {trackB, 4}, {std::nullopt, 5}},
         {1, 0, 2, 1, 4, 5}},
        {"ripple off moves nothing", trackA, false, {{trackA, 4}, {trackA, 3}}, {4, 3}},
        {"clips without a track ripple together", std::nullopt, true, {{std::nullopt, 4}, {trackA, 4}}, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftDocument document = CraftDocument::make();
        CraftClip removed = on(c.removedTrack, 2);
        removed.timelineDuration = seconds(3);
        document.timeline.clips.push_back(removed);
        for (const auto& [track, start] : c.others) document.timeline.clips.push_back(on(track, start));
        // Two copies are removed, yet the gap closes only once: the clip at 4 s lands at 1 s, not
        // at -2 s.
        document.timeline.clips.push_back(removed);  // every clip with the id goes
        craftEdits::deleteClip(document, removed.id, c.ripple);
        // Must stop the test on a mismatch, as the loop below indexes both lists. Starts are
        // compared in list order, so this also shows that the delete does not sort.
        ASSERT_EQ(document.timeline.clips.size(), c.expectedStarts.size());
        for (size_t i = 0; i < c.expectedStarts.size(); ++i)
            EXPECT_EQ(document.timeline.clips[i].timelineStart, seconds(c.expectedStarts[i])) << i;
    }
    CraftDocument document = CraftDocument::make();
    document.timeline.clips = {on(trackA, 1)};
    const CraftDocument before = document;
    craftEdits::deleteClip(document, Uuid::random(), true);
    EXPECT_EQ(document, before);
}

TEST(CraftClipEdits, UpdateClipNormalisesAgainstItsAsset)
{
    Timeline t(clip({}, {}, 1, 2, 1, 3));
    // The callback may leave any values behind; limits are applied after it. Rate 10 becomes 4 and
    // opacity -0.5 becomes 0. sourceOut at 0.5 s lies before sourceIn at 1 s and is moved to 1/60
    // s after it, half a frame at 30 fps.
    craftEdits::updateClip(t.document, t.clipID, [](CraftClip& c) {
        c.playbackRate = 10;
        c.opacity = -0.5;
        c.sourceOut = seconds(0.5);
    });
    EXPECT_EQ(t.clip().playbackRate, 4);
    EXPECT_EQ(t.clip().opacity, 0);
    EXPECT_EQ(t.clip().sourceOut, seconds(1 + 1.0 / 60.0));

    t.document.media.clear();
    // Taken after the asset is removed, so only the two updates could make a difference. Even an
    // opacity change is dropped without the asset.
    const CraftDocument before = t.document;
    craftEdits::updateClip(t.document, t.clipID, [](CraftClip& c) { c.opacity = 0.5; });
    craftEdits::updateClip(t.document, Uuid::random(), [](CraftClip& c) { c.opacity = 0.5; });
    EXPECT_EQ(t.document, before);
}

TEST(CraftClipEdits, MigrationExtendsLoopingClipsWithMedia)
{
    struct Case {
        const char* name;
        double start, duration;
        bool loops, hasAsset;
        double expectedDuration;
    };
    // One pass is 2 s, from source 0-2 s. Starting at 3 s on a 10 s timeline it stretches to 10 -
    // 3 = 7 s; starting at 12 s there is no room to fill, so it keeps one pass.
    const Case cases[] = {
        {"one pass stretched to the end", 3, 2, true, true, 7},
        {"longer than a pass and a frame stays", 3, 4, true, true, 4},
        {"starting after the end lasts one pass", 12, 2, true, true, 2},
        {"missing asset stays", 3, 2, true, false, 2},
        {"not looping stays", 3, 2, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftClip start = clip({}, {}, c.start, c.duration, 0, 2);
        start.loops = c.loops;
        Timeline t(start);
        if (!c.hasAsset) t.document.media.clear();
        craftEdits::migrate(t.document);
        EXPECT_EQ(t.clip().timelineDuration, seconds(c.expectedDuration));
    }
}

} // namespace
} // namespace velorama
