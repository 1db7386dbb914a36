// Files dropped on the editor's window, as SDL reports them (a begin, one
// event per file, a complete), reach the canvas as one list at the pointer's
// point; a drop beside the canvas is not the canvas's.

#include "LayerEditorRig.h"
#include "platform/window/FileDropCollector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorama {
namespace {

using testing::imageLayer;
using testing::LayerEditorRig;

// The event is zeroed first so that fields a test does not set read as 0 rather than stack
// garbage. SDL 2 hands the receiver of a drop event a heap string to release with SDL_free, so the
// name is copied with SDL_strdup; a string literal could not be released that way.
SDL_Event dropEvent(uint32_t type, const char* file = nullptr)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.drop.windowID = 7;
    event.drop.file = file ? SDL_strdup(file) : nullptr;
    return event;
}

// Plays a whole drop into the collector, expects the complete event to be the one that finishes
// it, and takes the result. With no files the begin and the complete alone still yield a drop,
// whose list is empty.
std::optional<FileDrop> collect(FileDropCollector& collector, const std::vector<const char*>& files)
{
    collector.handle(dropEvent(SDL_DROPBEGIN));
    for (const char* file : files) collector.handle(dropEvent(SDL_DROPFILE, file));
    EXPECT_EQ(collector.handle(dropEvent(SDL_DROPCOMPLETE)), FileDropCollector::Step::completed);
    return collector.takeDrop();
}

TEST(EditorDrop, OneDropOfSeveralFilesIsOneImportAtThePointersPoint)
{
    LayerEditorRig rig({testing::generatedLayer(std::nullopt), imageLayer("photo")}, 1);
    FileDropCollector collector;
    const auto drop = collect(collector, {"/media/a.png", "/media/b b.gif", "/media/c.mp4"});
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->windowID, 7u);
    EXPECT_FALSE(collector.isDropping());

    const ImVec2 min = rig.editor->canvasPane().canvas().lastMin();
    const ImVec2 size = rig.editor->canvasPane().canvas().lastSize();
    ASSERT_GT(size.x, 100);
    // Points come from the rectangle the canvas last had, so the layout may change freely. This
    // one lies at 0.25 across and 0.5 down, which is what the port must receive below.
    const ImVec2 quarter{min.x + size.x / 4, min.y + size.y / 2};
    EXPECT_EQ(rig.editor->handleFileDrop(drop->files, quarter), std::optional<bool>(true));
    // The far corner still belongs to the canvas and maps to exactly 1, 1.
    const ImVec2 corner{min.x + size.x, min.y + size.y};
    EXPECT_EQ(rig.editor->handleFileDrop({"/media/d.png"}, corner), std::optional<bool>(true));
    // Three answers are told apart: no value for a point outside the canvas, false for an empty
    // list on it, true for files on it.
    EXPECT_EQ(rig.editor->handleFileDrop({"/media/e.png"}, {min.x - 30, min.y}), std::nullopt)
        << "beside the canvas";
    const auto empty = collect(collector, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(rig.editor->handleFileDrop(empty->files, quarter), std::optional<bool>(false));
    rig.session.executor.pump();

    // Four calls leave three records: the one beside the canvas reaches no port, so index 2 is the
    // empty drop.
    ASSERT_EQ(rig.port.drops.size(), 3u);
    EXPECT_EQ(rig.port.drops[0].command, "importMediaLayer");
    EXPECT_EQ(rig.port.drops[0].files,
              (std::vector<std::filesystem::path>{"/media/a.png", "/media/b b.gif", "/media/c.mp4"}));
    // The point was rounded to float when it was built, so turning it back into a fraction need
    // not give exactly 0.25.
    EXPECT_NEAR(rig.port.drops[0].x, 0.25, 1e-6);
    EXPECT_NEAR(rig.port.drops[0].y, 0.5, 1e-6);
    EXPECT_EQ(rig.port.drops[1].x, 1.0);
    EXPECT_EQ(rig.port.drops[1].y, 1.0);
    EXPECT_TRUE(rig.port.drops[2].files.empty()) << "an empty drop still starts the import";
}

TEST(EditorDrop, TheCanvasIsTargetedOnlyBetweenADropsStartAndEnd)
{
    LayerEditorRig rig({testing::generatedLayer(std::nullopt), imageLayer("photo")}, 1);
    editor::CompositionCanvas& canvas = rig.editor->canvasPane().canvas();
    const ImVec2 centre{canvas.lastMin().x + canvas.lastSize().x / 2, canvas.lastMin().y + canvas.lastSize().y / 2};
    rig.editor->dropBegan({canvas.lastMin().x - 30, centre.y});
    EXPECT_FALSE(canvas.isDropTargeted());
    rig.editor->dropBegan(centre);
    EXPECT_TRUE(canvas.isDropTargeted());
    rig.window->frame();
    // The drop itself ends the targeting; no separate call follows it.
    rig.editor->handleFileDrop({"/media/a.png"}, centre);
    EXPECT_FALSE(canvas.isDropTargeted());
}

TEST(FileDropCollector, AFileWithoutABeginIsADropOfItsOwnAndTextIsIgnored)
{
    FileDropCollector collector;
    EXPECT_EQ(collector.handle(dropEvent(SDL_DROPFILE, "/media/solo.png")), FileDropCollector::Step::completed);
    auto drop = collector.takeDrop();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->files, std::vector<std::filesystem::path>{"/media/solo.png"});
    // Taking a drop empties the collector, so a second take finds nothing.
    EXPECT_FALSE(collector.takeDrop());
    collector.handle(dropEvent(SDL_DROPBEGIN));
    collector.handle(dropEvent(SDL_DROPTEXT, "some words"));
    collector.handle(dropEvent(SDL_DROPFILE, "/media/x.png"));
    collector.handle(dropEvent(SDL_DROPCOMPLETE));
    drop = collector.takeDrop();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->files, std::vector<std::filesystem::path>{"/media/x.png"});
}

} // namespace
} // namespace velorama
