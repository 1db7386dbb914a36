// The inspector's controls in a headless ImGui window, driven by pointer,
// keys and typing: what each reports to its caller, and when.

#include "EditorWindow.h"
#include "composition/editor/EditorControls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velorama::editor {
namespace {

using testing::EditorWindow;

// A caller of the controls that keeps a value and writes down every callback.
struct Caller {
    double value = 0.5;
    std::string text;
    std::vector<std::string> events;
    int commits = 0;

    // The write callback stores the value, so the next frame draws the row from it. Both callbacks
    // capture this, and destroying the controls ends an open edit through them, so a drag must be
    // over before the Caller goes away.
    void live(EditorControls& controls, EditorRange range = {0, 1})
    {
        controls.sliderRow(
            "Level", value, range, 100, "%", [this](double v) { value = v; events.push_back("write"); },
            [this](bool editing) { events.push_back(editing ? "start" : "end"); });
    }
};

// The events with consecutive writes folded into one "write…" entry.
std::vector<std::string> folded(const std::vector<std::string>& events)
{
    std::vector<std::string> result;
    for (const auto& e : events) {
        // Start, write, write, write, end becomes start, write…, end. A single write keeps its
        // plain name, so a test that expects "write…" also demands at least two writes, without
        // fixing how many frames the drag took.
        if (e == "write" && !result.empty() && (result.back() == "write" || result.back() == "write…"))
            result.back() = "write…";
        else
            result.push_back(e);
    }
    return result;
}

TEST(EditorSliderRow, ADragIsAStartWritesWithinTheRangeAndAnEnd)
{
    std::unique_ptr<EditorControls> controls;
    Caller caller;
    // The lambda reads the controls pointer each time it draws, and the pointer is still empty
    // here. No frame may run until make_unique below has filled it.
    EditorWindow window([&] { caller.live(*controls); });
    controls = std::make_unique<EditorControls>();
    window.frame();
    window.press(window.along("Level", 0.2f));
    // The last move, at 1.5, lies half a row beyond the right end, which is what tests the clamp
    // to 1.0.
    for (float f : {0.4f, 0.9f, 1.5f}) window.moveTo(window.along("Level", f));
    window.release();
    EXPECT_EQ(folded(caller.events), (std::vector<std::string>{"start", "write…", "end"}));
    EXPECT_DOUBLE_EQ(caller.value, 1.0) << "dragged past the end: held at the top of the range";
    EXPECT_FALSE(controls->isDragging());
    // Idle frames would expose a late write or a second end, either of which makes the folded list
    // longer than three.
    window.frame(3);
    EXPECT_EQ(folded(caller.events).size(), 3u) << "nothing after the release";
}

TEST(EditorSliderRow, AValueOutsideTheRangeIsShownButNeverWrittenBack)
{
    std::unique_ptr<EditorControls> controls;
    Caller caller;
    // The row's range is 0 to 1. If drawing or hovering stored the clamped value, the caller would
    // end with 1 and a write event.
    caller.value = 7.5;
    EditorWindow window([&] { caller.live(*controls); });
    controls = std::make_unique<EditorControls>();
    window.frame();
    // The pointer rests on the row without pressing, since hovering alone must not start an edit.
    window.moveTo(window.centre("Level"));
    window.frame(3);
    EXPECT_TRUE(caller.events.empty());
    EXPECT_DOUBLE_EQ(caller.value, 7.5);
}

TEST(EditorSliderRow, ARowThatGoesAwayMidDragEndsItsEditOnceOnTheNextFrame)
{
    std::unique_ptr<EditorControls> controls;
    Caller caller;
    bool shown = true;
    EditorWindow window([&] {
        if (shown) caller.live(*controls);
    });
    controls = std::make_unique<EditorControls>();
    window.frame();
    window.press(window.along("Level", 0.3f));
    window.moveTo(window.along("Level", 0.6f));
    ASSERT_TRUE(controls->isDragging());
    // From here the row is no longer drawn and cannot report its own end. The controls have to
    // notice the absence and call the end callback they kept from the drag.
    shown = false;   // the layer was deselected under the pointer
    window.frame();
    window.frame();
    EXPECT_EQ(folded(caller.events), (std::vector<std::string>{"start", "write…", "end"}));
    // The button was still held while the row was gone. Letting go now must not end the same edit
    // again, so the count stays at one.
    window.release();
    window.frame(2);
    EXPECT_EQ(std::count(caller.events.begin(), caller.events.end(), "end"), 1);

    // Closing the editor mid-drag ends it as well.
    shown = true;
    window.frame();
    window.press(window.along("Level", 0.5f));
    ASSERT_TRUE(controls->isDragging());
    // The destructor has to deliver the end while the caller is still alive, which brings the
    // total to two.
    controls.reset();
    EXPECT_EQ(std::count(caller.events.begin(), caller.events.end(), "end"), 2);
    // The controls pointer is now null, so the row must be hidden before another frame runs the
    // lambda. The button state is cleared as well, so that the last frame starts with nothing
    // held.
    shown = false;
    window.down = false;
    window.frame();
}

TEST(EditorSliderRow, ATypedValueIsAStartOneWriteAndAnEnd)
{
    std::unique_ptr<EditorControls> controls;
    Caller caller;
    EditorWindow window([&] { caller.live(*controls); });
    controls = std::make_unique<EditorControls>();
    window.frame();
    // The text is typed in the value's own unit and not in the displayed percent: 0.25 is stored
    // as 0.25 although the row multiplies by 100 for display.
    window.typeValue("Level", "0.25");
    // The raw events are compared here, not the folded ones, so a write for each typed character
    // would fail.
    EXPECT_EQ(caller.events, (std::vector<std::string>{"start", "write", "end"}));
    EXPECT_DOUBLE_EQ(caller.value, 0.25);
}

TEST(CommitSliderRow, OneCommitAtReleaseEvenWhenUnchangedNoneWhileDragging)
{
    std::unique_ptr<EditorControls> controls;
    double stored = 4.0;
    std::vector<double> commits;
    EditorWindow window([&] {
        // The callback only records and leaves stored alone. Any change seen while dragging
        // therefore lives inside the controls.
        controls->commitSliderRow("Out", stored, {0, 10}, "s", [&](double v) { commits.push_back(v); });
    });
    controls = std::make_unique<EditorControls>();
    window.frame();
    // Pressing and releasing on the slider, unmoved.
    const ImVec2 at = window.along("Out", 0.4f);
    window.press(at);
    window.release();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NEAR(commits[0], 4.0, 0.1);

    // A drag: nothing until the release, then its last value once.
    commits.clear();
    window.press(window.along("Out", 0.5f));
    window.moveTo(window.along("Out", 0.7f));
    window.moveTo(window.along("Out", 0.8f));
    // The pointer has been at 5, 7 and 8 by now. A commit for any of these would mean several
    // steps for one drag.
    EXPECT_TRUE(commits.empty());
    EXPECT_DOUBLE_EQ(stored, 4.0) << "the caller's value is untouched while dragging";
    window.release();
    ASSERT_EQ(commits.size(), 1u);
    // The tolerance covers the gap between the pointer's place and the slider's value. Typing,
    // checked next, has no such gap and is compared exactly.
    EXPECT_NEAR(commits[0], 8.0, 0.2);

    // A typed value commits exactly.
    commits.clear();
    window.typeValue("Out", "8");
    EXPECT_EQ(commits, (std::vector<double>{8.0}));
}

// A commit is only written down and does not change value. The tests assign value themselves where
// a real caller would have stored the text.
struct TextCaller {
    std::string value = "Intro";
    std::vector<std::string> commits;
    std::function<void(const std::string&)> commit()
    {
        return [this](const std::string& text) { commits.push_back(text); };
    }
};

TEST(CommitTextField, CommitsChangedTextOnReturnOrFocusLossOnly)
{
    std::unique_ptr<EditorControls> controls;
    TextCaller caller;
    EditorWindow window([&] { controls->textField("Name", caller.value, caller.commit()); });
    controls = std::make_unique<EditorControls>();
    window.frame();

    // Return on an unchanged field: nothing.
    window.click(window.centre("Name"));
    // Return is pressed and then the focus is lost, so both ways of committing are tried on text
    // that still equals the caller's value.
    window.pressKey(ImGuiKey_Enter);
    window.clickAway();
    EXPECT_TRUE(caller.commits.empty());

    // Typing, then clicking elsewhere: one commit of the typed text.
    window.click(window.centre("Name"));
    window.type("!");
    window.clickAway();
    window.frame(2);
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"Intro!"}));
    // An unfocused field reloads the caller's text, so without this line the next edit would start
    // from "Intro" again.
    caller.value = "Intro!";

    // Return commits and keeps the focus: more typing goes on in the field.
    caller.commits.clear();
    window.click(window.centre("Name"));
    window.type("1");
    window.pressKey(ImGuiKey_Enter);
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"Intro!1"}));
    // The caller accepts the first commit while the field still has the focus. The next text is
    // then compared with "Intro!1", and only the added "2" makes it a change.
    caller.value = "Intro!1";
    window.frame(2);
    // There is no click before this typing. The character reaches the field only if Return left
    // the focus there.
    window.type("2");
    window.clickAway();
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"Intro!1", "Intro!12"}));
}

TEST(CommitTextField, AnOutsideChangeWhileTypingKeepsTheTyping)
{
    std::unique_ptr<EditorControls> controls;
    TextCaller caller;
    EditorWindow window([&] { controls->textField("Name", caller.value, caller.commit()); });
    controls = std::make_unique<EditorControls>();
    window.frame();
    window.click(window.centre("Name"));
    window.type("X");
    caller.value = "Undone";   // an undo elsewhere
    // These frames draw the field with the caller's new value while it is focused. Its own
    // "IntroX" must survive them, so that Y gives "IntroXY" and not "UndoneY".
    window.frame(2);
    window.type("Y");
    window.clickAway();
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"IntroXY"}));

    // Unfocused, the field follows the caller: a later edit starts from it.
    caller.commits.clear();
    caller.value = "Fresh";
    // The field picks up "Fresh" when it is drawn unfocused, so this frame has to come before the
    // click that gives it the focus.
    window.frame();
    window.click(window.centre("Name"));
    window.type("!");
    window.clickAway();
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"Fresh!"}));

    // Emptying the field is a commit like any other.
    caller.commits.clear();
    window.click(window.centre("Name"));
    // Six presses are enough to clear even "Fresh!"; a press on an already empty field changes
    // nothing.
    for (int i = 0; i < 6; ++i) window.pressKey(ImGuiKey_Backspace);
    window.clickAway();
    EXPECT_EQ(caller.commits, (std::vector<std::string>{""}));
}

TEST(CommitTextEditor, ReturnBreaksTheLineAndOnlyFocusLossCommits)
{
    std::unique_ptr<EditorControls> controls;
    TextCaller caller;
    caller.value = "";
    EditorWindow window([&] { controls->textEditor("Words", caller.value, 80, caller.commit()); });
    controls = std::make_unique<EditorControls>();
    window.frame();
    window.click(window.centre("Words"));
    window.type("one");
    window.pressKey(ImGuiKey_Enter);
    window.type("two");
    window.frame(2);
    // Return has been pressed and two more frames have run, yet nothing may be committed: in the
    // multi-line editor that key only adds the "\n" seen in the final text.
    EXPECT_TRUE(caller.commits.empty());
    window.clickAway();
    EXPECT_EQ(caller.commits, (std::vector<std::string>{"one\ntwo"}));

    // A long pasted text arrives whole.
    caller.commits.clear();
    caller.value = "";
    window.frame();
    window.click(window.centre("Words"));
    std::string pasted;
    // Each é takes two bytes in UTF-8, so the text is 6000 bytes long. A fixed-size buffer would
    // cut it short, and a cut could even fall inside a character.
    for (int i = 0; i < 3000; ++i) pasted += "\u00E9";
    window.typeUtf8(pasted);
    window.clickAway();
    // The size is asserted first, because reading commits[0] from an empty list would be
    // undefined.
    ASSERT_EQ(caller.commits.size(), 1u);
    EXPECT_EQ(caller.commits[0], pasted);
}

} // namespace
} // namespace velorama::editor
