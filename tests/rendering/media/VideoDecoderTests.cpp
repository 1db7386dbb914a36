// The video decoder and its decode worker on videos the tests draw: sizes,
// containers and display rotations, seeking, looping clips, restarts, and
// files that must not play (damaged, not a video, playlists, links).

#include "rendering/media/VideoDecodeWorker.h"
#include "rendering/media/VideoDecoder.h"
#include "platform/Clock.h"
#include "support/TempDir.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace velorama {
namespace {

namespace fs = std::filesystem;

// An upright picture: top left red, top right green, bottom half blue.
std::vector<uint8_t> quadrants(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            if (y >= height / 2) p[2] = 255;
            else if (x < width / 2) p[0] = 255;
            else p[1] = 255;
        }
    return rgb;
}

// `rgb` (width × height) turned clockwise by `degrees`: what is stored when a
// "rotate" tag of that many degrees shows it upright (FFmpeg shows such a
// file turned counter-clockwise by the tag).
std::vector<uint8_t> turnedClockwise(const std::vector<uint8_t>& rgb, int width, int height, int degrees)
{
    if (degrees == 0) return rgb;
    std::vector<uint8_t> out(rgb.size());
    const bool sideways = degrees % 180 != 0;
    const int ow = sideways ? height : width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int ox = x, oy = y;
            if (degrees == 90) ox = height - 1 - y, oy = x;
            if (degrees == 180) ox = width - 1 - x, oy = height - 1 - y;
            if (degrees == 270) ox = y, oy = width - 1 - x;
            std::copy_n(rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3, 3,
                        out.data() + (size_t(oy) * size_t(ow) + size_t(ox)) * 3);
        }
    return out;
}

std::string colourAt(const VideoFrame& picture, int x, int y)
{
    const uint8_t* p = picture.rgba.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 4;
    return testing::dominantColour(std::vector<uint8_t>(p, p + 4));
}

class VideoFiles : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return dir.path() / name; }
    fs::path segments()
    {
        const fs::path path = file("segments.mp4");
        if (!fs::exists(path)) { EXPECT_TRUE(testing::writeVideo(path, testing::colourSegmentsRecipe())); }
        return path;
    }
    testing::TempDir dir;
};

TEST_F(VideoFiles, FramesStandUprightAtEverySizeContainerAndRotation)
{
    struct Case {
        int width, height, rotation;
        const char* name;
    };
    const Case cases[] = {
        {320, 240, 0, "a.mp4"},   {320, 240, 90, "b.mp4"},   {320, 240, 180, "c.mov"},
        {320, 240, 270, "d.mov"}, {96, 160, 90, "e.mp4"},    {642, 362, 0, "f.mkv"},
        {2560, 144, 0, "g.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" rotated ") + std::to_string(c.rotation));
        // The upright picture is width × height; the stored frames are turned back.
        const bool sideways = c.rotation % 180 != 0;
        testing::VideoRecipe recipe;
        recipe.width = sideways ? c.height : c.width;
        recipe.height = sideways ? c.width : c.height;
        recipe.frameCount = 3;
        recipe.rotation = c.rotation;
        const auto stored = turnedClockwise(quadrants(c.width, c.height), c.width, c.height, c.rotation);
        recipe.frame = [&](int) { return stored; };
        std::string log;
        ASSERT_TRUE(testing::writeVideo(file(c.name), recipe, &log)) << log;

        std::string error;
        auto decoder = VideoDecoder::open(file(c.name), &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->info().displayWidth, c.width);
        EXPECT_EQ(decoder->info().displayHeight, c.height);
        EXPECT_EQ(decoder->info().quarterTurns, (4 - c.rotation / 90) % 4);
        VideoFrame frame;
        ASSERT_TRUE(decoder->nextFrame(frame));
        // Scaled down to 2048 at most, the aspect kept.
        const double scale = std::min(1.0, 2048.0 / std::max(c.width, c.height));
        EXPECT_NEAR(frame.width, c.width * scale, 1.0);
        EXPECT_NEAR(frame.height, c.height * scale, 1.0);
        const int w = frame.width, h = frame.height;
        EXPECT_EQ(colourAt(frame, w / 4, h / 4), "red");
        EXPECT_EQ(colourAt(frame, 3 * w / 4, h / 4), "green");
        EXPECT_EQ(colourAt(frame, w / 2, 3 * h / 4), "blue");
    }
}

TEST_F(VideoFiles, SeekingLandsOnTheFrameShowingAtThatTime)
{
    auto decoder = VideoDecoder::open(segments());
    ASSERT_TRUE(decoder);
    EXPECT_NEAR(decoder->info().duration, 5.0, 0.05);
    EXPECT_NEAR(decoder->info().frameRate, 10.0, 1e-6);
    VideoFrame frame;
    for (const auto& [time, colour] : std::vector<std::pair<double, std::string>>{
             {2.0, "blue"}, {0.0, "red"}, {3.95, "yellow"}, {1.5, "green"}, {4.0, "white"}}) {
        ASSERT_TRUE(decoder->seek(time));
        ASSERT_TRUE(decoder->nextFrame(frame)) << time;
        EXPECT_LE(frame.presentationSeconds, time + 1e-6);
        EXPECT_GT(frame.presentationSeconds + 0.1, time - 1e-6);
        EXPECT_EQ(testing::dominantColour(frame.rgba), colour) << time;
    }
    // To the end, then nothing more.
    int rest = 0;
    while (decoder->nextFrame(frame)) ++rest;
    EXPECT_EQ(rest, 9);
    EXPECT_FALSE(decoder->nextFrame(frame));
}

// Waits (bounded) until the worker holds the frame for `position`, then takes it.
std::string colourAt(VideoDecodeWorker& worker, double position, VideoTimelineFrame& frame)
{
    const double giveUp = monotonicNow() + 20.0;
    while (!worker.isCaughtUp(position) && monotonicNow() < giveUp) {
        worker.takeFrame(position, frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.takeFrame(position, frame);
    return testing::dominantColour(frame.frame.rgba);
}

TEST_F(VideoFiles, TheWorkerPlaysAClipOverAndOverOrHoldsItsEnd)
{
    const fs::path path = segments();
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops ? "looping" : "once");
        std::atomic<int> preparations = 0;
        VideoDecodeWorker worker(
            path, [&](const VideoStreamInfo&) { return VideoClip{2.0, 4.0, loops}; },
            [&](VideoDecodeWorker::Status) { ++preparations; });
        VideoTimelineFrame frame;
        std::vector<std::string> seen;
        for (double position = 0.0; position < 7.0; position += 0.25) seen.push_back(colourAt(worker, position, frame));
        EXPECT_EQ(worker.status(), VideoDecodeWorker::Status::ready);
        EXPECT_EQ(preparations.load(), 1);
        for (size_t i = 0; i < seen.size(); ++i) {
            const double position = double(i) * 0.25;
            std::string expected = std::fmod(position, 2.0) < 1.0 ? "blue" : "yellow";
            if (!loops && position >= 2.0) expected = "yellow";   // held
            EXPECT_EQ(seen[i], expected) << position;
        }
        // A restart starts the timeline again at the clip's start.
        worker.restart();
        EXPECT_EQ(colourAt(worker, 0.0, frame), "blue");
        EXPECT_NEAR(frame.timelineTime, 0.0, 1e-9);
        EXPECT_EQ(colourAt(worker, 1.5, frame), "yellow");
        // Or from a time inside the clip, on the clip's own timeline.
        worker.restart(3.5);
        EXPECT_EQ(colourAt(worker, 1.5, frame), "yellow");
        EXPECT_NEAR(frame.frame.presentationSeconds, 3.5, 1e-6);
    }
}

TEST_F(VideoFiles, LateFramesAreDroppedAndTheQueueStaysBounded)
{
    VideoDecodeWorker::Options options;
    options.queueCapacity = 3;
    VideoDecodeWorker worker(segments(), [](const VideoStreamInfo& info) { return VideoClip{0.0, info.duration, false}; },
                             nullptr, options);
    VideoTimelineFrame frame;
    EXPECT_EQ(colourAt(worker, 0.0, frame), "red");
    // Far ahead: the newest frame before 4.5 s is shown, the ones between are never handed over.
    EXPECT_EQ(colourAt(worker, 4.55, frame), "white");
    EXPECT_NEAR(frame.frame.presentationSeconds, 4.5, 1e-6);
    // Past the end: the last frame, and nothing more to come.
    EXPECT_EQ(colourAt(worker, 100.0, frame), "white");
    EXPECT_NEAR(frame.frame.presentationSeconds, 4.9, 1e-6);
    EXPECT_TRUE(worker.isCaughtUp(100.0));
    EXPECT_FALSE(worker.takeFrame(100.0, frame));
}

// Files that must not play: each opens nothing, and the worker reports failure.
TEST_F(VideoFiles, HostileFilesAreRefusedWithoutOpeningAnythingElse)
{
    const fs::path good = segments();
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(file("truncated.mp4"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    std::ofstream(file("text.mp4")) << "This is not a video.\n";
    std::ofstream(file("empty.mp4"));
    // A playlist naming a real video: FFmpeg's concat demuxer would open it.
    const fs::path target = file("target.mp4");
    fs::copy_file(good, target);
    std::ofstream(file("list.mp4")) << "ffconcat version 1.0\nfile '" << target.string() << "'\n";
    fs::create_symlink(good, file("link.mp4"));
    fs::create_directory(file("folder.mp4"));

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, target.c_str(), IN_OPEN | IN_ACCESS), 0);

    for (const char* name : {"truncated.mp4", "text.mp4", "empty.mp4", "list.mp4", "link.mp4", "folder.mp4", "none.mp4"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(VideoDecoder::open(file(name), &error));
        EXPECT_FALSE(error.empty());
        std::atomic<bool> prepared = false;
        VideoDecodeWorker worker(
            file(name), [](const VideoStreamInfo& i) { return VideoClip{0.0, i.duration, true}; },
            [&](VideoDecodeWorker::Status) { prepared = true; });
        const double giveUp = monotonicNow() + 20.0;
        while (!prepared && monotonicNow() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(worker.status(), VideoDecodeWorker::Status::failed);
        VideoTimelineFrame frame;
        EXPECT_FALSE(worker.takeFrame(100.0, frame));
    }
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 1) << "the playlist's video was opened";
    close(watch);
}

} // namespace
} // namespace velorama
