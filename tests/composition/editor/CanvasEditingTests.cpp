// The editor canvas over the real composition controller with injected
// pointer input: moves, the centre snap per axis, uniform scaling about the
// anchor, rotation, the drag threshold, locked layers, modulation shown but
// never written, the box's size by content mode, drops, and drags cut off
// by focus loss or a change of selection. The fitting and geometry functions
// are checked on their own.

#include "LayerEditorRig.h"
#include "composition/editor/CompositionCanvasGeometry.h"
#include "composition/editor/CompositionCanvasPane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

using testing::CanvasRig;
using testing::imageLayer;

// An image of the canvas's own aspect at `scale`, its anchor at `x`, `y`.
VisualLayer placed(const std::string& name, double scale, double x = 0.5, double y = 0.5)
{
    VisualLayer layer = imageLayer(name);
    // On the rig's canvas of 1000 by 562.5 points, a scale of 0.5 at the centre gives a box from
    // 250 to 750 across. The coordinates in the drags below are chosen from such sums.
    layer.transform.scaleX = layer.transform.scaleY = scale;
    layer.transform.positionX = x;
    layer.transform.positionY = y;
    return layer;
}

// One name stands for one step in the history, so the list shows both what was recorded and how
// many times.
std::vector<std::string> undoNames(CanvasRig& rig) { return rig.controller().undoNames(); }

TEST(CanvasFit, FitsTheDocumentsAspectIntoTheViewportLessItsPadding)
{
    struct Case {
        double cw, ch;
        ImVec2 viewport;
        double zoom;
        ImVec2 expected;
    };
    // The padding takes 64 points both ways and leaves 936 by 536. A 16:9 canvas is then limited
    // by the width, 936 by 526.5, and the upright one by the height, 301.5 by 536. Zoom multiplies
    // the result afterwards: 936 * 1.25 = 1170.
    for (const Case& c : {Case{1920, 1080, {1000, 600}, 1.0, {936, 526.5f}},
                          Case{1920, 1080, {1000, 600}, 1.25, {1170, 658.125f}},
                          Case{1080, 1920, {1000, 600}, 1.0, {301.5f, 536}}}) {
        const ImVec2 fitted = editor::fittedCanvasSize(c.cw, c.ch, c.viewport);
        EXPECT_NEAR(fitted.x * c.zoom, c.expected.x, 1e-3);
        EXPECT_NEAR(fitted.y * c.zoom, c.expected.y, 1e-3);
    }
    // At 125% the padded block is larger than the viewport both ways: it scrolls both ways.
    const ImVec2 fitted = editor::fittedCanvasSize(1920, 1080, {1000, 600});
    // 1170 + 64 is 1234 and 658.125 + 64 is 722.125, both beyond the viewport.
    EXPECT_GT(fitted.x * 1.25 + 64, 1000);
    EXPECT_GT(fitted.y * 1.25 + 64, 600);
    // Tiny viewports and a zero-height canvas give finite, positive sizes.
    for (const ImVec2 viewport : {ImVec2{60, 60}, ImVec2{0, 0}, ImVec2{1000, 60}}) {
        // A viewport of 60 is less than the padding and would leave a negative size, and a height
        // of zero has no aspect to divide by.
        for (const double height : {1080.0, 0.0, -5.0}) {
            const ImVec2 size = editor::fittedCanvasSize(1920, height, viewport);
            EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0 && size.y > 0);
        }
    }
    // The two escaped bytes are the multiplication sign in UTF-8. Large numbers get no thousands
    // separator.
    EXPECT_EQ(editor::canvasSizeText(1920, 1080), "1920 \xC3\x97 1080");
    EXPECT_EQ(editor::canvasSizeText(12000, 1080), "12000 \xC3\x97 1080");
}

TEST(CanvasDrop, PointsAreNormalisedAndClampedAndAnEmptyDropStillImports)
{
    {
        CanvasRig rig({placed("a", 0.5)});
        // 250 of 1000 and 140.625 of 562.5 both come to 0.25, the normalised point expected below.
        EXPECT_TRUE(rig.canvas->handleFileDrop({"/m/a.png", "/m/b.gif", "/m/c.mp4"}, {250, 140.625f}, rig.size));
        EXPECT_TRUE(rig.canvas->handleFileDrop({"/m/d.png"}, rig.size, rig.size));
        // Far outside on both axes: -40 becomes 0 and 9000 becomes 1.
        EXPECT_TRUE(rig.canvas->handleFileDrop({"/m/e.png"}, {-40, 9000}, rig.size));
        // The return value says that no file was accepted, yet the request still reaches the port
        // as the fourth drop, with an empty list.
        EXPECT_FALSE(rig.canvas->handleFileDrop({}, {500, 0}, rig.size));
        EXPECT_TRUE(rig.port.drops.empty()) << "the import runs in a main-loop task";
        // Runs the waiting tasks. Until then the port has seen nothing, as the line above checks.
        rig.session.executor.pump();
        ASSERT_EQ(rig.port.drops.size(), 4u);
        const auto& first = rig.port.drops[0];
        EXPECT_EQ(first.command, "importMediaLayer");
        EXPECT_EQ(first.files, (std::vector<std::filesystem::path>{"/m/a.png", "/m/b.gif", "/m/c.mp4"}));
        EXPECT_DOUBLE_EQ(first.x, 0.25);
        EXPECT_DOUBLE_EQ(first.y, 0.25);
        EXPECT_EQ(rig.port.drops[1].x, 1.0);
        EXPECT_EQ(rig.port.drops[1].y, 1.0);
        EXPECT_EQ(rig.port.drops[2].x, 0.0);
        EXPECT_EQ(rig.port.drops[2].y, 1.0);
        EXPECT_TRUE(rig.port.drops[3].files.empty());

        // The flag changes the command that a drop sends. The canvas size of zero doesn't keep the
        // request from being sent.
        editor::CompositionCanvas restricted(rig.port, true);
        restricted.handleFileDrop({}, {0, 0}, {0, 0});
        rig.session.executor.pump();
        EXPECT_EQ(rig.port.drops.back().command, "addMediaFiles");
    }
}

TEST(CanvasDrag, AMoveAddsThePointerTravelOverTheCanvasSize)
{
    {
        CanvasRig rig({placed("a", 0.5)});
        // 100 points on a canvas 1000 wide add 0.1 to the position. The pointer starts inside the
        // box but not on its centre, so it is the travel that counts and not where the pointer is.
        rig.drag({400, 300}, {500, 300});
        EXPECT_NEAR(rig.transform().positionX, 0.6, 1e-6);
        EXPECT_EQ(rig.transform().positionY, 0.5) << "held on the centre line";
        EXPECT_EQ(rig.transform().scaleX, 0.5);
        EXPECT_EQ(undoNames(rig), std::vector<std::string>{"Transform Layer"});
        // Nothing may stay open after the release, neither in the canvas nor in the controller.
        EXPECT_FALSE(rig.canvas->interactionOrigin());
        EXPECT_FALSE(rig.controller().hasOpenTransformInteraction());
    }
}

TEST(CanvasDrag, TheCentreSnapHoldsStrictlyWithinItsDistancePerAxis)
{
    {
        CanvasRig rig({placed("a", 0.5, 0.3, 0.3)});
        // The press is on the anchor, at 0.3 of both sides. Moving 189 points brings it to 489,
        // which is 11 from the centre line and within the snap distance of 12. The last argument
        // leaves the button down so that the snap flags can still be read.
        rig.drag({300, 168.75f}, {489, 168.75f}, false);
        EXPECT_EQ(rig.transform().positionX, 0.5);
        EXPECT_TRUE(rig.canvas->snapsX());
        EXPECT_FALSE(rig.canvas->snapsY()) << "the other axis moves freely";
        EXPECT_NEAR(rig.transform().positionY, 0.3, 1e-6);
        rig.window->moveTo(rig.at({487, 168.75f}));
        // At 487 the distance is 13 and the snap lets go. The position is worked out from the
        // start of the drag, so the snapped value of 0.5 leaves no trace in it.
        EXPECT_NEAR(rig.transform().positionX, 0.487, 1e-6);
        EXPECT_FALSE(rig.canvas->snapsX());
        rig.window->release();
        // The flags belong to the running drag and are cleared with it.
        EXPECT_FALSE(rig.canvas->snapsX() || rig.canvas->snapsY());
        EXPECT_EQ(undoNames(rig).size(), 1u);

        // Exactly at the distance does not snap.
        const auto moved = editor::movedTransform(LayerTransform{}, {0, 0}, {-12, 6}, {1000, 1000});
        // From the centre, -12 points leads to exactly 12 away, which is already free, while 6
        // points on the other axis is close enough to hold.
        EXPECT_FALSE(moved.snapsX);
        EXPECT_TRUE(moved.snapsY);
    }
}

TEST(CanvasDrag, ScalingIsUniformAboutTheAnchorWithAFloor)
{
    // ImGui keeps the pointer on whole points: a canvas of whole-point centre
    // and a start on a whole point keep the factor exact.
    const ImVec2 view{1000, 560};
    const ImVec2 pivot{500, 280};
    // Puts the box's corner about 50 points from the pivot. Rounded down to whole points the
    // handle is at (543, 304), an offset of 43 and 24.
    const double scale = 50 / std::hypot(500.0, 280.0);
    const ImVec2 handle{std::floor(float(500 + 500 * scale)), std::floor(float(280 + 280 * scale))};
    {
        CanvasRig rig({placed("a", scale)}, view);
        // The target lies at twice the handle's offset from the pivot, here (586, 328), so the
        // factor is exactly 2.
        rig.drag(handle, {2 * handle.x - pivot.x, 2 * handle.y - pivot.y});
        EXPECT_NEAR(rig.transform().scaleX, 2 * scale, 1e-9);
        EXPECT_NEAR(rig.transform().scaleY, 2 * scale, 1e-9);
        EXPECT_EQ(rig.transform().positionX, 0.5);
        EXPECT_NEAR(std::hypot(handle.x - pivot.x, handle.y - pivot.y), 50, 1.5);
    }
    {
        CanvasRig onto({placed("a", scale)}, view);
        // Ending on the pivot gives a distance of zero and so a factor of zero. The floor of 0.01
        // keeps the layer from vanishing.
        onto.drag(handle, pivot);
        EXPECT_EQ(onto.transform().scaleX, 0.01);
        EXPECT_EQ(onto.transform().scaleY, 0.01);

        // A start within a point of the pivot divides by 1: the distance itself is the factor.
        LayerTransform origin;
        origin.scaleX = 0.1;
        origin.scaleY = 0.2;
        // The start is half a point from the pivot and the end 20 points. Dividing by the real
        // distance would give 40; the divisor is raised to 1 and gives 20. Both scales take the
        // same factor, so their ratio of 1 to 2 stays.
        const LayerTransform near = editor::scaledTransform(origin, {500.5f, 500}, {520, 500}, {1000, 1000});
        EXPECT_NEAR(near.scaleX, 0.1 * 20, 1e-6);
        EXPECT_NEAR(near.scaleY, 0.2 * 20, 1e-6);
    }
}

TEST(CanvasDrag, AQuarterTurnAboutTheAnchorAddsNinetyDegrees)
{
    {
        CanvasRig rig({placed("a", 0.5)}, {1000, 560});
        // The probe knows where the widgets were drawn, so the test needn't repeat the knob's
        // layout. Subtracting 20 below turns the window position into one on the canvas.
        const auto knob = rig.window->probe->rect("box.rotation");
        ASSERT_TRUE(knob);
        // On the knob, straight above the anchor at (500, 280), then clockwise to its right.
        const ImVec2 start{500, std::floor(knob->center().y - 20)};
        const float radius = 280 - start.y;
        rig.window->press(rig.at(start));
        // Six steps of 15 degrees lead from straight above to the right. The y axis points down,
        // so a growing angle turns clockwise.
        for (int step = 1; step <= 6; ++step) {
            const float a = float(-M_PI / 2 + step * M_PI / 12);
            rig.window->moveTo(rig.at({500 + radius * std::cos(a), 280 + radius * std::sin(a)}));
        }
        // The points on the arc are rounded to whole points. This last one lies exactly level with
        // the anchor, which is what allows the narrow tolerance on 90 degrees.
        rig.window->moveTo(rig.at({500 + radius, 280}));
        rig.window->release();
        EXPECT_NEAR(rig.transform().rotationDegrees, 90, 1e-9);
        EXPECT_EQ(undoNames(rig), std::vector<std::string>{"Transform Layer"});
    }
}

TEST(CanvasDrag, ReturningToTheStartWritesTheOriginAndShortOrLockedDragsDoNothing)
{
    {
        CanvasRig rig({placed("a", 0.5, 0.41, 0.37)});
        const LayerTransform origin = rig.transform();
        // The anchor is at 410 and 208.125; the press takes the whole point next to it, well
        // inside the box.
        rig.window->press(rig.at({410, 208}));
        rig.window->moveTo(rig.at({470, 240}));
        rig.window->moveTo(rig.at({410, 208}));
        rig.window->release();
        // Equality is exact. The drag is computed from its origin each time, so going out and back
        // leaves no rounding behind.
        EXPECT_EQ(rig.transform(), origin);
        // The pointer did travel far enough to start a drag, so a step is recorded even though the
        // transform ends where it began.
        EXPECT_EQ(undoNames(rig), std::vector<std::string>{"Transform Layer"});
    }
    {
        CanvasRig shortDrag({placed("a", 0.5)});
        // The pointer travels 7 and 5 points, about 8.6 in all, which isn't enough to start a
        // drag. No step is recorded and no interaction is left behind.
        shortDrag.drag({400, 300}, {407, 305});
        EXPECT_EQ(shortDrag.transform().positionX, 0.5);
        EXPECT_TRUE(undoNames(shortDrag).empty());
        EXPECT_FALSE(shortDrag.canvas->interactionOrigin());

    }
    {
        VisualLayer locked = placed("a", 0.5);
        locked.isLocked = true;
        CanvasRig lockedRig({locked});
        const LayerTransform before = lockedRig.transform();
        // The first pair starts inside the box, as for a move. The second starts at its lower
        // right corner, 500 + 250 and 281.25 + 140.625, where the scale handle is.
        for (const auto& [from, to] : {std::pair<ImVec2, ImVec2>{{400, 300}, {600, 300}}, {{750, 421.875f}, {900, 500}}}) {
            lockedRig.drag(from, to);
            EXPECT_EQ(lockedRig.transform(), before);
        }
        EXPECT_TRUE(undoNames(lockedRig).empty());
        EXPECT_FALSE(lockedRig.controller().hasOpenTransformInteraction());
    }
}

TEST(CanvasDrag, TheBoxFollowsModulationWhileAMoveWritesOnlyThePosition)
{
    {
        CanvasRig rig({placed("a", 0.5)});
        const Uuid id = rig.controller().document().layers.front().id;
        // The probe reports the last frame drawn, so a new frame has to come first or the handle's
        // old place would be read.
        const auto handleAt = [&] {
            rig.window->frame();
            return rig.window->probe->rect("box.scale")->center();
        };
        const ImVec2 still = handleAt();
        for (const double pulse : {0.8, 0.6}) {
            // Changes only the session's modulation, not the document.
            rig.session.editState([&](PerformanceSessionState& s) { s.modulation.layerProperties[id]["scale"] = pulse; });
            const ImVec2 pulsed = handleAt();
            // The right edge is half the canvas width times the scale from the centre: 900 for 0.8
            // and 800 for 0.6. The 20 is the canvas's offset in the window.
            EXPECT_NEAR(pulsed.x - 20, 500 + 500 * pulse, 0.5) << "the box shows the displayed scale";
            EXPECT_NE(pulsed.x, still.x);
        }
        rig.drag({400, 300}, {500, 300});
        EXPECT_NEAR(rig.transform().positionX, 0.6, 1e-6);
        // The modulation is still at 0.6 during the move. A drag that wrote back the displayed
        // transform would leave that value here.
        EXPECT_EQ(rig.transform().scaleX, 0.5) << "the document keeps its own scale";
    }
}

TEST(CanvasBox, FillModeSizesTheBoxAndCropDoesNot)
{
    VisualLayer portrait = imageLayer("p");
    portrait.media->pixelWidth = 1080;
    portrait.media->pixelHeight = 1920;
    const ImVec2 view{1000, 562.5f};
    portrait.contentMode = VisualContentMode::fit;
    const auto fit = editor::layerBox(portrait, view, 1920, 1080);
    EXPECT_NEAR(fit.height, 562.5, 1e-3);
    // The height limits an upright picture, so its width is 562.5 * 1080 / 1920, about 316.4.
    EXPECT_NEAR(fit.width, 562.5 * 1080 / 1920, 1e-3);
    portrait.contentMode = VisualContentMode::fill;
    const auto fill = editor::layerBox(portrait, view, 1920, 1080);
    // Now the width is the limit: 1000 across makes the box about 1778 high, far beyond the
    // canvas.
    EXPECT_NEAR(fill.width, 1000, 1e-3);
    EXPECT_GT(fill.height, 562.5) << "a filled box may reach past the canvas";
    portrait.cropLeft = 0.3;
    portrait.cropBottom = 0.4;
    const auto cropped = editor::layerBox(portrait, view, 1920, 1080);
    // Cropping hides part of the picture but leaves the box, and with it the handles, where it
    // was.
    EXPECT_EQ(cropped.width, fill.width);
    EXPECT_EQ(cropped.height, fill.height);
    // The anchor lands on the position whatever the rotation.
    portrait.transform.anchorX = 0.1;
    portrait.transform.anchorY = 0.8;
    portrait.transform.rotationDegrees = 37;
    const auto turned = editor::layerBox(portrait, view, 1920, 1080);
    // Takes the point at the anchor's share of the box and carries it through the rotation. It
    // must land on the layer's position, the middle of the canvas.
    const ImVec2 anchor = turned.toCanvas({float(turned.width * 0.1), float(turned.height * 0.8)});
    EXPECT_NEAR(anchor.x, 500, 1e-2);
    EXPECT_NEAR(anchor.y, 281.25, 1e-2);
}

TEST(CanvasDrag, ACutOffDragEndsAndNeverMovesAnotherLayerFromItsOrigin)
{
    {
        CanvasRig rig({placed("a", 0.3, 0.3, 0.3), placed("b", 0.3, 0.7, 0.7)});
        const Uuid b = rig.controller().document().layers[1].id;
        // A drag on "a" cut off by focus loss: the mouse never comes up in this window.
        rig.window->press(rig.at({300, 168.75f}));
        rig.window->moveTo(rig.at({350, 168.75f}));
        // Makes sure that a drag is really under way; otherwise the checks on its end would prove
        // nothing.
        EXPECT_TRUE(rig.canvas->interactionOrigin());
        rig.canvas->endInteraction();  // what the editor does when the window loses the focus
        EXPECT_FALSE(rig.controller().hasOpenTransformInteraction());
        // The late release arrives after the end and must not record a second step.
        rig.window->release();
        rig.controller().setSelectedLayerID(b);
        rig.window->frame();
        // Starts on the anchor of "b", at 0.7 of both sides. If the origin of "a" were still in
        // use, "b" would jump towards 0.35.
        rig.drag({700, 393.75f}, {750, 393.75f});
        EXPECT_NEAR(rig.transform(1).positionX, 0.75, 1e-6) << "b moves from its own transform";
        EXPECT_NEAR(rig.transform(1).positionY, 0.7, 1e-6);
        // The part of the drag made before the cut is kept: 50 points, or 0.05.
        EXPECT_NEAR(rig.transform(0).positionX, 0.35, 1e-6);
        EXPECT_EQ(rig.controller().undoNames(), (std::vector<std::string>{"Transform Layer", "Transform Layer"}));

        // A change of selection mid-drag ends the drag as one step.
    }
    {
        CanvasRig moved({placed("a", 0.3, 0.3, 0.3), placed("b", 0.3, 0.7, 0.7)});
        moved.drag({300, 168.75f}, {350, 168.75f}, false);
        moved.controller().setSelectedLayerID(moved.controller().document().layers[1].id);
        // The canvas notices the new selection when it draws, so a frame is needed before the
        // checks.
        moved.window->frame();
        EXPECT_FALSE(moved.canvas->interactionOrigin());
        EXPECT_FALSE(moved.controller().hasOpenTransformInteraction());
        // The button is still down from the first drag. Moving over "b" without a new press must
        // not pick it up.
        moved.window->moveTo(moved.at({700, 393.75f}));
        moved.window->release();
        EXPECT_NEAR(moved.transform(1).positionX, 0.7, 1e-6) << "the held pointer does not drag the new selection";
        EXPECT_EQ(moved.controller().undoNames(), std::vector<std::string>{"Transform Layer"});

        // The layer leaving the document mid-drag ends the drag too.
    }
    {
        CanvasRig removed({placed("a", 0.3, 0.3, 0.3), placed("b", 0.3, 0.7, 0.7)});
        removed.drag({300, 168.75f}, {350, 168.75f}, false);
        // Takes the layer away while the canvas still holds a drag on it. The next frame has to
        // cope with a layer it can no longer find.
        removed.controller().deleteSelectedLayer();
        removed.window->frame();
        EXPECT_FALSE(removed.controller().hasOpenTransformInteraction());
        removed.window->release();
    }
}

} // namespace
} // namespace velorama

namespace velorama {
namespace {

// Accepts a strong red and green with a weak blue. The margin of 60 between red and blue also
// rules out dull tones: (160, 120, 110) passes the first three limits but not the last.
bool accentLit(testing::Rgba p) { return p.r > 150 && p.g > 110 && p.b < 140 && p.r > p.b + 60; }

TEST(CanvasPicture, ARotatedSelectionIsDashedAlongItsEdgesWithTheHandleAtTheTurnedCorner)
{
    VisualLayer layer = testing::imageLayer("turned");
    layer.transform.scaleX = layer.transform.scaleY = 0.4;
    layer.transform.rotationDegrees = 45;
    testing::CanvasRig rig({layer});
    const auto widgets = [&] {
        // Draws the canvas at the same offset of 20 points that the pixel lookup below adds.
        ImGui::SetCursorScreenPos({20, 20});
        rig.canvas->draw(rig.size);
    };
    // Keeps the rendered pixels, because the dashes are judged by what is visible and not by the
    // drawing calls.
    const auto pixels = rig.window->window.frame(widgets);
    const auto box = editor::layerBox(rig.controller().document().layers.front(), rig.size, 1920, 1080);
    const auto pixel = [&](ImVec2 canvasPoint) {
        // Pixel centres lie at half points, so half a point is taken off before rounding: canvas
        // point 10.5 is found in column 30.
        return rig.window->window.at(pixels, int(std::lround(canvasPoint.x + 20 - 0.5f)),
                                     int(std::lround(canvasPoint.y + 20 - 0.5f)));
    };

    // Along the top and left edges, away from the rounded corners: dashes of
    // about 6 points and gaps of about 4.
    for (const bool top : {true, false}) {
        const float length = float(top ? box.width : box.height);
        int lit = 0, changes = 0;
        bool previous = false;
        int samples = 0;
        // Samples every half point in the box's own coordinates, so the walk follows the edge at
        // any rotation. The first and last 10 points are left out.
        for (float s = 10; s < length - 10; s += 0.5f) {
            const ImVec2 local = top ? ImVec2{s, 0} : ImVec2{0, s};
            bool on = false;
            // The stroke is 1.5 points across: look a little to either side of the edge.
            for (const float d : {-0.75f, 0.0f, 0.75f}) {
                const ImVec2 probe = top ? ImVec2{local.x, d} : ImVec2{d, local.y};
                on = on || accentLit(pixel(box.toCanvas(probe)));
            }
            lit += on;
            // Each dash brings about two changes, one on and one off. The first sample has no
            // predecessor and isn't compared.
            if (samples > 0 && on != previous) ++changes;
            previous = on;
            ++samples;
        }
        const double share = double(lit) / samples;
        // 6 points of every 10 should be lit, a share of about 0.6. A solid line would come near 1
        // and a missing one near 0.
        EXPECT_GT(share, 0.45) << (top ? "top" : "left");
        EXPECT_LT(share, 0.85) << (top ? "top" : "left");
        const int expectedDashes = int((length - 20) / 10);
        // The share alone would also fit one long stroke, so the changes are counted too. An edge
        // of 400 points expects 38 dashes and at least 72 changes; the 4 allow for the ends.
        EXPECT_GE(changes, 2 * expectedDashes - 4) << (top ? "top" : "left");
    }
    // The scale handle is on the turned corner, not where the corner would be unturned.
    EXPECT_TRUE(accentLit(pixel(box.toCanvas({float(box.width) - 2, float(box.height) - 2}))));
    // Where the same corner would be at zero degrees. A handle drawn without the rotation would
    // light up here.
    const ImVec2 unturned{float(box.centre.x + box.width / 2 - 2), float(box.centre.y + box.height / 2 - 2)};
    EXPECT_FALSE(accentLit(pixel(unturned)));
}

} // namespace
} // namespace velorama
