#include "CustomVisualRig.h"

#include "model/performance/MediaPlaybackControlState.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

namespace fs = std::filesystem;

// Shared by the refusal before the panel opens and the refusal during an import, which must read
// the same.
const std::string kLimit = "A Custom Visual can contain up to five imported layers.";

// Counts the times files are opened, as the kernel reports it.
class OpenCounter {
public:
    // Create it after the files have been written and before the import starts: it sees only opens
    // that happen while it exists, and the test's own writes must not count. `IN_NONBLOCK` lets
    // `opens()` return when nothing is waiting instead of hanging the test.
    explicit OpenCounter(const std::vector<fs::path>& files) : fd_(inotify_init1(IN_NONBLOCK))
    {
        for (const auto& file : files) inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    }
    // Closing the descriptor also removes its watches.
    ~OpenCounter() { close(fd_); }
    // Drains the events waiting in the kernel and adds them to a running total, so a later call
    // includes the opens found by earlier ones.
    int opens()
    {
        // The bytes are read in place as `inotify_event`, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // An empty queue gives -1 here, not 0, because the descriptor does not block. Either
            // value ends the draining.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel can also send events nobody asked for, such as `IN_IGNORED` when a
                // watched file goes away, so the mask has to be checked.
                if (event->mask & IN_OPEN) ++count_;
                // Events vary in length: a fixed header is followed by `len` bytes of name.
                // Stepping by the header alone would land inside a name whenever there is one.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// Returns a reference into the document, so a test that goes on to change the document takes a
// copy. With duplicate names the first layer wins, and a missing one throws, which fails the test
// instead of leaving it with a null.
const VisualLayer& layerNamed(const VisualDocument& document, const std::string& name)
{
    for (const auto& layer : document.layers)
        if (layer.name == name) return layer;
    throw std::runtime_error("no layer " + name);
}

size_t countKind(const VisualDocument& document, VisualLayerKind kind)
{
    return size_t(std::count_if(document.layers.begin(), document.layers.end(),
                                [&](const VisualLayer& l) { return l.kind == kind; }));
}

// Counts the layers held to the limit of five: still and animated images, without videos.
size_t imported(const VisualDocument& document)
{
    return countKind(document, VisualLayerKind::image) + countKind(document, VisualLayerKind::animatedImage);
}

} // namespace

TEST(CustomVisualMedia, TheAddPanelAsksForImagesAndPausesThePreviewWhileOpen)
{
    CustomVisualRig cv;
    cv.coordinator.createCustomVisual();
    cv.coordinator.presentAddMediaPanel();
    ASSERT_EQ(cv.rig.panels.requests.size(), 1u);
    const auto& request = cv.rig.panels.requests.back();
    EXPECT_EQ(request.title, "Add Image or GIF");
    EXPECT_EQ(request.prompt, "Add Layer");
    EXPECT_EQ(request.allowedContentTypes,
              (std::vector<std::string>{"image/png", "image/jpeg", "image/gif", "image/heic"}));
    EXPECT_TRUE(request.allowsMultipleSelection);
    EXPECT_FALSE(request.canChooseDirectories);
    EXPECT_TRUE(cv.rig.host.userPanelPresented);
    // Cancelling must lower the flag as well, or the host would go on behaving as if a panel were
    // open.
    cv.rig.panels.cancel();
    cv.rig.settle();
    EXPECT_FALSE(cv.rig.host.userPanelPresented);
    EXPECT_EQ(imported(cv.composition.document()), 0u);

    // OK goes on with the chosen files.
    const auto picture = cv.png("chosen.png");
    cv.coordinator.presentAddMediaPanel();
    cv.rig.panels.choose({picture});
    // The flag drops as soon as files are chosen, while the import itself is still to finish. That
    // is why the notice is waited for afterwards.
    EXPECT_FALSE(cv.rig.host.userPanelPresented);
    ASSERT_TRUE(cv.waitForNotice("Added chosen.png"));
    EXPECT_EQ(layerNamed(cv.composition.document(), "chosen.png").kind, VisualLayerKind::image);
}

TEST(CustomVisualMedia, FiveImportedLayersOpenNoPanelWhileVideosDoNotCount)
{
    CustomVisualRig cv;
    // 3 + 2 imported layers make five, so the limit is reached and the request is refused before a
    // panel appears.
    cv.composition.openDocument(cv.lookWithLayers(3, 2, 2));
    cv.coordinator.presentAddMediaPanel();
    EXPECT_TRUE(cv.rig.panels.requests.empty());
    EXPECT_EQ(cv.coordinator.transientNotice.get(), kLimit);
    EXPECT_FALSE(cv.rig.host.userPanelPresented);

    // Seven layers in all, but only four of them are imported images, which leaves room for one.
    cv.composition.openDocument(cv.lookWithLayers(4, 0, 3));
    cv.coordinator.presentAddMediaPanel();
    EXPECT_EQ(cv.rig.panels.requests.size(), 1u);
}

TEST(CustomVisualMedia, OnlyFilesWithinTheLimitAreInspectedAndTheNoticesComeInOrder)
{
    CustomVisualRig cv;
    // Three places are taken, so two of the four files fit. They are accepted in the order given.
    cv.composition.openDocument(cv.lookWithLayers(3));
    std::vector<fs::path> files{cv.png("one.png"), cv.gif("two.gif"), cv.png("three.png"), cv.gif("four.gif")};
    OpenCounter firstTwo({files[0], files[1]});
    OpenCounter lastTwo({files[2], files[3]});
    // Drops notices from the setup, so the comparison below covers this import alone and in full.
    cv.posted.clear();
    bool done = false;
    cv.coordinator.addMediaFiles(files, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    // The first notice appears because files were left out. The next two count only the accepted
    // files, 2 of 4.
    EXPECT_EQ(cv.posted, (std::vector<std::string>{"Custom Visuals accept images and GIFs, up to five imported layers.",
                                                   "Preparing 2 media files\u2026", "Added 2 media layers"}));
    EXPECT_EQ(imported(cv.composition.document()), 5u);
    // Also proves that the counter works, without which the zero for the other two files would
    // mean nothing.
    EXPECT_GT(firstTwo.opens(), 0);
    EXPECT_EQ(lastTwo.opens(), 0);
}

TEST(CustomVisualMedia, NothingAcceptableGivesItsNoticeAndUnreadableFilesAreSkippedQuietly)
{
    CustomVisualRig cv;
    cv.composition.openDocument(cv.lookWithLayers(0));
    const auto movie = cv.mp4("clip.mp4");
    if (movie.empty()) GTEST_SKIP() << "no ffmpeg command";
    const auto garbage = cv.home / "in" / "garbage.png";
    // Has the name of a PNG but not its contents, so it passes by extension and is found out only
    // when it is read.
    writeFileBytes(garbage, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    bool done = false;
    cv.coordinator.addMediaFiles({movie, garbage}, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    // One file is of the wrong kind and the other unreadable, so nothing is left to import. That
    // is a wrong choice by the user, not a library failure, and the error line stays empty.
    EXPECT_EQ(cv.coordinator.transientNotice.get(), "Choose an image or animated GIF.");
    EXPECT_EQ(cv.coordinator.libraryError.get(), std::nullopt);

    done = false;
    cv.posted.clear();
    cv.coordinator.addMediaFiles({garbage, cv.png("fine.png")}, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    // One of the two files remains. The first notice reports that something was left out, and with
    // a single file the later ones give its name instead of a count.
    EXPECT_EQ(cv.posted, (std::vector<std::string>{"Custom Visuals accept images and GIFs, up to five imported layers.",
                                                   "Preparing fine.png\u2026", "Added fine.png"}));
}

TEST(CustomVisualMedia, AGifGetsTheSavedLookDefaultsAtTheDropPoint)
{
    CustomVisualRig cv;
    cv.coordinator.createCustomVisual();
    // Creating the visual may already have left undo steps, so the steps of the import are counted
    // from here.
    const size_t undoBefore = cv.composition.undoNames().size();
    bool done = false;
    cv.coordinator.addMediaFiles({cv.gif("loop.gif", 4)}, NormalizedCanvasPoint{0.25, 0.75}, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    EXPECT_EQ(cv.coordinator.transientNotice.get(), "Added loop.gif");

    const VisualDocument& document = cv.composition.document();
    const VisualLayer& layer = layerNamed(document, "loop.gif");
    EXPECT_EQ(layer.kind, VisualLayerKind::animatedImage);
    EXPECT_DOUBLE_EQ(layer.transform.positionX, 0.25);
    EXPECT_DOUBLE_EQ(layer.transform.positionY, 0.75);
    EXPECT_DOUBLE_EQ(layer.transform.scaleX, 0.72);
    EXPECT_DOUBLE_EQ(layer.transform.scaleY, 0.72);
    EXPECT_EQ(cv.composition.selectedLayerID(), layer.id);
    ASSERT_TRUE(layer.media);
    // The stored path is relative to the library's media folder, so the layer refers to a file
    // kept there and not to the one that was chosen.
    EXPECT_TRUE(fs::exists(cv.home / "Velorama" / "Media" / layer.media->relativePath));
    for (const char* property : {"scale", "playbackRate"}) {
        const auto mapping = cv.composition.musicResponseMapping(layer.id, property);
        ASSERT_TRUE(mapping) << property;
        EXPECT_TRUE(mapping->isEnabled) << property;
    }
    // Shows that the responses go to the two properties above and are not switched on for whatever
    // the layer offers.
    EXPECT_FALSE(cv.composition.musicResponseMapping(layer.id, "opacity"));
    const auto& controls = cv.session.state().mediaPlaybackControls;
    ASSERT_TRUE(controls.contains(layer.id));
    EXPECT_DOUBLE_EQ(controls.at(layer.id).playbackRate, 1.0);

    const auto names = cv.composition.undoNames();
    // Guards the two indexed reads below, which would run past the end if the import recorded too
    // few steps.
    ASSERT_GE(names.size(), undoBefore + 3);
    EXPECT_EQ(names[undoBefore], "Add Media Layer");
    EXPECT_EQ(names[undoBefore + 1], "Transform Layer");
    // One step for adding the layer, one for its transform and two for the responses of `scale`
    // and `playbackRate`, four in all.
    EXPECT_EQ(names.size(), undoBefore + 4) << "one music-response change per property";
}

TEST(CustomVisualMedia, AVideoOnAnUnrestrictedCanvasKeepsScaleOneAndNoResponse)
{
    CustomVisualRig cv;
    cv.composition.openDocument(cv.lookWithLayers(4));
    const auto movie = cv.mp4("clip.mp4");
    if (movie.empty()) GTEST_SKIP() << "no ffmpeg command";
    bool done = false;
    // Passing `false` lets the movie in and leaves out the Custom Visual defaults: the scale stays
    // 1.0 instead of 0.72 and no music response is set. The drop point still applies.
    cv.coordinator.importMediaLayer({movie}, NormalizedCanvasPoint{0.1, 0.2}, false, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    const VisualLayer& layer = layerNamed(cv.composition.document(), "clip.mp4");
    EXPECT_EQ(layer.kind, VisualLayerKind::video);
    EXPECT_DOUBLE_EQ(layer.transform.scaleX, 1.0);
    EXPECT_DOUBLE_EQ(layer.transform.positionX, 0.1);
    EXPECT_FALSE(cv.composition.musicResponseMapping(layer.id, "scale"));
    EXPECT_EQ(cv.session.state().mediaPlaybackControls.at(layer.id).playbackRate, 1.0);
    // Four pictures and a video: one more image still fits.
    cv.coordinator.presentAddMediaPanel();
    EXPECT_EQ(cv.rig.panels.requests.size(), 1u);
}

TEST(CustomVisualMedia, AFailureStopsTheImportAndKeepsTheLayersBeforeIt)
{
    CustomVisualRig cv;
    cv.composition.openDocument(cv.lookWithLayers(0));
    const auto first = cv.png("first.png");
    const auto broken = cv.home / "in" / "second.gif";
    // Starts with a valid GIF signature but ends before the screen description is complete, so it
    // looks like a GIF and fails only when it is read.
    writeFileBytes(broken, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    const auto third = cv.png("third.png");
    OpenCounter thirdOpens({third});
    bool done = false;
    // The broken file sits in the middle, so one test shows both what happens to the layer before
    // it and to the file after it.
    cv.coordinator.importMediaLayer({first, broken, third}, std::nullopt, true, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    const auto notice = cv.coordinator.transientNotice.get();
    ASSERT_TRUE(notice);
    // Searching backwards from position 0 can match only at the very start, so this checks for a
    // prefix.
    EXPECT_EQ(notice->rfind("Couldn\u2019t add media: ", 0), 0u) << *notice;
    ASSERT_TRUE(cv.coordinator.libraryError.get());
    EXPECT_EQ(*notice, "Couldn\u2019t add media: " + *cv.coordinator.libraryError.get());
    // The import is not undone as a whole: the layer added before the failure stays.
    EXPECT_EQ(imported(cv.composition.document()), 1u);
    EXPECT_EQ(layerNamed(cv.composition.document(), "first.png").kind, VisualLayerKind::image);
    EXPECT_EQ(thirdOpens.opens(), 0);
}

TEST(CustomVisualMedia, TwoInterleavedAddsStopAtFiveLayers)
{
    CustomVisualRig cv;
    cv.composition.openDocument(cv.lookWithLayers(4));
    int done = 0;
    // Both adds are requested at four layers, before either is waited for, and each would fit on
    // its own. The limit therefore has to be checked again when a layer goes in, or the document
    // would end up with six.
    cv.coordinator.addMediaFiles({cv.png("a.png")}, std::nullopt, [&] { ++done; });
    cv.coordinator.addMediaFiles({cv.gif("b.gif")}, std::nullopt, [&] { ++done; });
    ASSERT_TRUE(cv.waitFor([&] { return done == 2; }));
    EXPECT_EQ(imported(cv.composition.document()), 5u);
    // Which add wins is left open; what matters is that the other is turned away with the limit
    // notice.
    EXPECT_NE(std::find(cv.posted.begin(), cv.posted.end(), kLimit), cv.posted.end());
}

TEST(CustomVisualMedia, RelinkingAGifToAPictureKeepsTheTransform)
{
    CustomVisualRig cv;
    cv.coordinator.createCustomVisual();
    bool done = false;
    cv.coordinator.addMediaFiles({cv.gif("old.gif")}, NormalizedCanvasPoint{0.3, 0.6}, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    // A copy, because relinking changes the layer in the document and the old state is compared
    // afterwards.
    const VisualLayer before = layerNamed(cv.composition.document(), "old.gif");
    const auto restartsBefore = cv.session.state().mediaPlaybackControls.at(before.id).restartSequence;

    // Works on the selected layer, which is the GIF because an import selects what it adds.
    cv.coordinator.relinkMedia();
    ASSERT_EQ(cv.rig.panels.requests.size(), 1u);
    const auto& request = cv.rig.panels.requests.back();
    EXPECT_EQ(request.title, "Relink old.gif");
    EXPECT_EQ(request.prompt, "Relink");
    // Pictures and GIFs form one family, so a GIF may be replaced by a still image.
    EXPECT_EQ(request.allowedContentTypes, imageContentTypes());
    EXPECT_FALSE(request.allowsMultipleSelection);
    EXPECT_TRUE(cv.rig.host.userPanelPresented);
    cv.rig.panels.choose({cv.png("new.png", 40, 30)});
    ASSERT_TRUE(cv.waitForNotice("Relinked new.png"));
    const VisualLayer after = layerNamed(cv.composition.document(), "new.png");
    // The layer keeps its identity and only its media, kind and name change, so whatever refers to
    // it by id still holds.
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.kind, VisualLayerKind::image);
    EXPECT_EQ(after.transform, before.transform);
    EXPECT_EQ(after.media->pixelWidth, 40);
    EXPECT_EQ(cv.composition.undoNames().back(), "Relink Media");
    // Replacing the media with a still picture must not count as a restart of playback.
    EXPECT_EQ(cv.session.state().mediaPlaybackControls.at(before.id).restartSequence, restartsBefore);
}

TEST(CustomVisualMedia, RelinkRefusesTheOtherFamilyAndALayerGoneMeanwhile)
{
    CustomVisualRig cv;
    const auto movie = cv.mp4("clip.mp4");
    if (movie.empty()) GTEST_SKIP() << "no ffmpeg command";
    cv.coordinator.createCustomVisual();
    bool done = false;
    cv.coordinator.addMediaFiles({cv.png("still.png")}, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    const VisualDocument before = cv.composition.document();

    cv.coordinator.relinkMedia();
    cv.rig.panels.choose({movie});
    ASSERT_TRUE(cv.waitForNotice("Couldn\u2019t relink media: The layer \u201Cclip.mp4\u201D is invalid."));
    EXPECT_EQ(cv.coordinator.libraryError.get(), "The layer \u201Cclip.mp4\u201D is invalid.");
    // The refusal comes before any change, so the whole document is compared and not just the
    // layer.
    EXPECT_EQ(cv.composition.document(), before);

    // The layer goes while the panel is open: nothing is relinked, and nothing says so.
    cv.posted.clear();
    cv.coordinator.relinkMedia();
    // The file chosen next is a valid picture, so the refusal can come only from the missing
    // layer. The notice quotes the layer's name here, whereas above it quoted the rejected file.
    cv.composition.deleteSelectedLayer();
    cv.rig.panels.choose({cv.png("late.png")});
    ASSERT_TRUE(cv.waitForNotice("Couldn\u2019t relink media: The layer \u201Cstill.png\u201D is invalid."));
    EXPECT_EQ(std::count(cv.posted.begin(), cv.posted.end(), "Relinked late.png"), 0);
}

TEST(CustomVisualMedia, AVideoLayerRelinksToAMovieAtItsOwnRate)
{
    CustomVisualRig cv;
    const auto movie = cv.mp4("first.mp4");
    const auto other = cv.mp4("second.mp4", "80x60");
    if (movie.empty() || other.empty()) GTEST_SKIP() << "no ffmpeg command";
    cv.coordinator.createCustomVisual();
    bool done = false;
    cv.coordinator.importMediaLayer({movie}, std::nullopt, false, [&] { done = true; });
    ASSERT_TRUE(cv.waitFor([&] { return done; }));
    // Kept by id because the relink renames the layer after the new file.
    const Uuid id = layerNamed(cv.composition.document(), "first.mp4").id;
    // A rate other than the default of 1.0, so a relink that reset the playback controls would
    // show.
    cv.composition.setLayerPlaybackRate(id, 2.0);

    cv.coordinator.relinkMedia();
    EXPECT_EQ(cv.rig.panels.requests.back().allowedContentTypes, movieContentTypes());
    cv.rig.panels.choose({other});
    ASSERT_TRUE(cv.waitForNotice("Relinked second.mp4"));
    EXPECT_EQ(layerNamed(cv.composition.document(), "second.mp4").kind, VisualLayerKind::video);
    EXPECT_DOUBLE_EQ(cv.session.state().mediaPlaybackControls.at(id).playbackRate, 2.0);
}
