/*
 * Puts the choice of audience screen through changes of screens and settings, using a fake window
 * and a screen list the tests can edit, and checks which screen is picked, stored, shown and
 * announced. The fixture closes a loop: the choice tells the window to present or close, and the
 * window's callback reports back into the choice before that call returns. Assigning the screen
 * list alone changes only what the next lookup sees, while connect also announces the change,
 * which may open, move or stop output. The fixture's make has to run before connect, because it
 * creates the choice.
 */
#include "output/AudienceDisplay.h"

#include "output/OutputControllerTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velorama;
using velorama::testing::FakeScreens;
using velorama::testing::fakeScreen;
using velorama::testing::TempDir;

namespace {

// The UUID comes from the name, so "Projector" gets "UUID-Projector", and a stored
// "display:UUID-Projector" refers to it.
Screen display(std::string name, uint32_t number, int width, int height, bool builtIn = false)
{
    Screen s = fakeScreen(name, width, height);
    s.displayNumber = number;
    s.displayUUID = "UUID-" + name;
    s.builtIn = builtIn;
    return s;
}

// The sizes matter: the laptop has 4,096,000 pixels and the projector 2,073,600, so picking the
// projector shows that being external outweighs area. The side screen ties with the projector, and
// the monitor is larger than both.
const Screen laptop = display("Built-in Retina", 1, 2560, 1600, true);
const Screen projector = display("Projector", 2, 1920, 1080);
const Screen monitor = display("Studio Monitor", 3, 3840, 2160);
const Screen sideScreen = display("Side Screen", 4, 1920, 1080);

// Stands in for the output window coordinator: reports its presentation to the
// display choice the way the real window does, "not presented" from within close.
class FakeWindow final : public AudienceOutputWindow {
public:
    // The state is updated before the callback, because the choice is re-entered here in the
    // middle of its own call and may ask whether the window is visible.
    void present(const Screen& screen) override
    {
        presents.push_back(screen.name);
        visible = true;
        if (onPresentationChanged) onPresentationChanged(true);
    }
    // Counts the call even if the window was already hidden, so closes is the number of requests
    // to close, not of windows that went away.
    void close() override
    {
        ++closes;
        visible = false;
        if (onPresentationChanged) onPresentationChanged(false);
    }
    bool isVisible() const override { return visible; }

    // The window going away by itself (Escape).
    void closeBySelf()
    {
        // Leaves closes untouched, so a test can tell this from a close the choice asked for. The
        // callback is called without a check, so make must have installed it first.
        visible = false;
        onPresentationChanged(false);
    }

    std::vector<std::string> presents;
    int closes = 0;
    bool visible = false;
};

class AudienceDisplayTest : public ::testing::Test {
protected:
    // The stored text is written before the choice is built, so that the choice starts from it. A
    // second call replaces the choice and ends the life of the reference returned earlier; the
    // window callback looks the choice up through the fixture, so it reaches the new one. Without
    // a stored text, a value left in the defaults stays.
    AudienceDisplay& make(std::vector<Screen> connected, std::optional<std::string> stored = std::nullopt)
    {
        screens.list = std::move(connected);
        if (stored) defaults.set(AudienceDisplay::preferenceKey, *stored);
        choice.emplace(AudienceDisplayServices{screens, window, defaults, [this](const std::string& text) { notices.push_back(text); }});
        window.onPresentationChanged = [this](bool presented) { choice->audiencePresentationChanged(presented); };
        return *choice;
    }
    // The list is replaced as a whole, so a screen left out of it counts as disconnected.
    void connect(std::vector<Screen> now)
    {
        screens.list = std::move(now);
        choice->handleScreenParametersChange();
    }
    std::string lastNotice() const { return notices.empty() ? std::string() : notices.back(); }

    // Members are destroyed in reverse order: the choice goes first, while the window and the
    // defaults it was handed still exist, and the folder goes after the defaults whose file lies
    // in it.
    TempDir dir;
    DefaultsStore defaults{dir / "defaults.json"};
    FakeScreens screens;
    FakeWindow window;
    std::vector<std::string> notices;
    std::optional<AudienceDisplay> choice;
};

} // namespace

TEST(OutputDisplayPreference, ReadsStoredTextsAndWritesThemBack)
{
    using P = OutputDisplayPreference;
    // Matching is exact and case-sensitive, and unknown text falls back to automatic. The bare
    // prefix "display:" is different: it stays a display choice with an empty identifier.
    const std::pair<std::optional<std::string>, P> cases[] = {
        {std::nullopt, P::automatic()},
        {"automatic", P::automatic()},
        {"builtIn", P::builtIn()},
        {"BuiltIn", P::automatic()},
        {"builtin", P::automatic()},
        {"projector", P::automatic()},
        {"display:", P::display("")},
        {"display:0A1B-c", P::display("0A1B-c")},
        {"Display:X", P::automatic()},
    };
    for (auto& [stored, expected] : cases) {
        const P read = P::fromStoredValue(stored);
        EXPECT_EQ(read, expected) << stored.value_or("(absent)");
        // Automatic results are left out because they don't give back the text they came from:
        // "BuiltIn" reads as automatic, which is written as "automatic".
        if (stored && read != P::automatic()) { EXPECT_EQ(read.storedValue(), *stored); }
    }
    EXPECT_EQ(P::automatic().storedValue(), "automatic");
    EXPECT_NE(P::display("abc"), P::display("ABC"));
    EXPECT_EQ(std::hash<P>{}(P::display("abc")), std::hash<P>{}(P::display("abc")));
    // A UUID left over on another case plays no part in equality.
    EXPECT_EQ((P{P::Kind::builtIn, "stale"}), P::builtIn());
}

TEST_F(AudienceDisplayTest, AutomaticPicksTheLargestExternalScreenAndTheFirstOfEqualOnes)
{
    auto& c = make({laptop, projector, sideScreen});
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Projector") << "equal areas keep the screen listed first";

    // No announcement is needed here, since resolving reads the current list at the time of the
    // call.
    screens.list = {laptop, projector, monitor};
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Studio Monitor");

    // This screen is external and the largest by far, so only its missing number can rule it out.
    Screen unnumbered = display("Unnumbered", 9, 7680, 4320);
    unnumbered.displayNumber.reset();
    screens.list = {laptop, unnumbered};
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Built-in Retina") << "a screen without a number is never a candidate";

    screens.list = {monitor};
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Studio Monitor") << "a desktop's single monitor";
    screens.list = {};
    EXPECT_FALSE(c.resolveAudienceScreen().has_value());
    EXPECT_EQ(c.outputDisplayName(), "Automatic");
}

TEST_F(AudienceDisplayTest, BuiltInAndDisplayChoicesResolveOnlyToTheirScreen)
{
    // The projector comes first in the list, so taking the first entry would not pass.
    auto& c = make({projector, laptop}, "builtIn");
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Built-in Retina");
    EXPECT_EQ(c.outputDisplayName(), "Built-in Display");
    // With the built-in screen gone there is no fallback to the projector; a fixed choice resolves
    // to nothing.
    screens.list = {projector};
    EXPECT_FALSE(c.resolveAudienceScreen().has_value());

    c.chooseOutputDisplay(OutputDisplayPreference::display("UUID-Projector"));
    EXPECT_EQ(c.resolveAudienceScreen()->name, "Projector");
    EXPECT_EQ(c.outputDisplayName(), "Projector");
    c.chooseOutputDisplay(OutputDisplayPreference::display("uuid-projector"));
    EXPECT_FALSE(c.resolveAudienceScreen().has_value()) << "display UUIDs compare case-sensitively";
}

TEST_F(AudienceDisplayTest, AnEmptyStoredDisplayMatchesNothingAndShowingReportsIt)
{
    auto& c = make({laptop, projector}, "display:");
    EXPECT_EQ(c.outputDisplayPreference.get(), OutputDisplayPreference::display(""));
    EXPECT_EQ(c.outputDisplayName(), "Unavailable Display");

    // A request that resolves to no screen is dropped at once: nothing is presented, the request
    // does not stay pending, and the notice is the only trace.
    c.toggleAudienceOutput();
    EXPECT_TRUE(window.presents.empty());
    EXPECT_FALSE(c.isAudienceOutputRequested());
    EXPECT_EQ(lastNotice(), "The selected audience display is not connected");
}

TEST_F(AudienceDisplayTest, ToggleSendsToTheResolvedScreenAndTakesItBack)
{
    auto& c = make({laptop, projector});
    c.toggleAudienceOutput();
    EXPECT_EQ(window.presents, std::vector<std::string>{"Projector"});
    EXPECT_TRUE(c.isAudienceOutputRequested());
    EXPECT_EQ(c.selectedOutputDisplayID.get(), 2u);
    EXPECT_TRUE(c.isAudienceOutputPresented.get());
    EXPECT_EQ(lastNotice(), "Visual output sent to Projector · Audio output unchanged");

    c.toggleAudienceOutput();
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(c.isAudienceOutputRequested());
    EXPECT_FALSE(c.selectedOutputDisplayID.get().has_value());
    EXPECT_FALSE(c.isAudienceOutputPresented.get());
}

TEST_F(AudienceDisplayTest, ChoosingPersistsAndMovesOnlyAVisibleOutput)
{
    auto& c = make({laptop, projector, monitor});
    c.chooseOutputDisplay(OutputDisplayPreference::display("UUID-Projector"));
    EXPECT_TRUE(window.presents.empty()) << "a choice made without output waits for the next show";
    EXPECT_EQ(window.closes, 0);
    // Flushed first so that the file read on the next line already holds the choice.
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(Json::parse(std::ifstream(dir / "defaults.json"))["outputDisplayPreference"], "display:UUID-Projector");

    c.toggleAudienceOutput();
    // A move is a close followed by a present. The close reports "not presented" midway, and the
    // request has to survive that report, or the output would end instead of moving.
    c.chooseOutputDisplay(OutputDisplayPreference::builtIn());
    EXPECT_EQ(window.presents, (std::vector<std::string>{"Projector", "Built-in Retina"}));
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(c.selectedOutputDisplayID.get(), 1u);
    EXPECT_TRUE(c.isAudienceOutputRequested());
    EXPECT_EQ(defaults.stringValue("outputDisplayPreference"), "builtIn");

    c.chooseOutputDisplay(OutputDisplayPreference::display("UUID-Gone"));
    EXPECT_EQ(window.closes, 2);
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(c.isAudienceOutputRequested());
    EXPECT_EQ(lastNotice(), "The selected audience display is not connected");
    EXPECT_EQ(defaults.stringValue("outputDisplayPreference"), "display:UUID-Gone") << "an absent display stays chosen";
}

TEST_F(AudienceDisplayTest, AProjectorJoiningALaptopGoesLiveUnderAutomatic)
{
    auto& c = make({laptop});
    // The screens present at the start are already known, so display 2 counts as joining when it
    // appears below.
    EXPECT_EQ(c.knownOutputScreenIDs(), (std::set<uint32_t>{1}));
    connect({laptop, projector});
    EXPECT_EQ(window.presents, std::vector<std::string>{"Projector"});
    EXPECT_TRUE(c.isAudienceOutputRequested());
    EXPECT_EQ(c.selectedOutputDisplayID.get(), 2u);
    EXPECT_EQ(lastNotice(), "Clean audience visuals are live on Projector");
    EXPECT_EQ(c.knownOutputScreenIDs(), (std::set<uint32_t>{1, 2}));
}

TEST_F(AudienceDisplayTest, OutputOnTheLaptopAloneMovesToAJoiningProjector)
{
    auto& c = make({laptop});
    c.toggleAudienceOutput();
    ASSERT_EQ(window.presents, std::vector<std::string>{"Built-in Retina"});
    // The output sits on the built-in screen only for want of another, so a joining external
    // screen takes it over. Output already on an external screen stays put, as the next test
    // checks.
    connect({laptop, projector});
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.presents, (std::vector<std::string>{"Built-in Retina", "Projector"}));
    EXPECT_EQ(c.selectedOutputDisplayID.get(), 2u);
    EXPECT_EQ(lastNotice(), "Clean audience visuals are live on Projector");
}

TEST_F(AudienceDisplayTest, AThirdScreenLeavesAVisibleOutputAloneButOpensAHiddenOne)
{
    auto& c = make({laptop, projector});
    c.toggleAudienceOutput();
    notices.clear();
    connect({laptop, projector, monitor});
    EXPECT_EQ(window.presents, std::vector<std::string>{"Projector"});
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(c.knownOutputScreenIDs().size(), 3u);

    c.toggleAudienceOutput();   // hidden now
    // The joining screen is opened, not the largest one: the monitor has four times the side
    // screen's pixels but was already known.
    connect({laptop, projector, monitor, sideScreen});
    EXPECT_EQ(window.presents.back(), "Side Screen");
    EXPECT_EQ(lastNotice(), "Clean audience visuals are live on Side Screen");
}

TEST_F(AudienceDisplayTest, ConnectingNeverOpensOutputForAFixedChoice)
{
    for (const char* stored : {"builtIn", "display:UUID-Projector"}) {
        // A new window clears the counters and also drops the callback, which make then installs
        // again.
        window = FakeWindow();
        notices.clear();
        make({laptop}, stored);
        connect({laptop, projector});
        EXPECT_TRUE(window.presents.empty()) << stored;
        EXPECT_TRUE(notices.empty()) << stored;
    }
}

TEST_F(AudienceDisplayTest, LosingTheOutputsDisplayStopsAFixedChoiceAndMovesAnAutomaticOne)
{
    auto& c = make({laptop, projector, monitor}, "display:UUID-Studio Monitor");
    c.toggleAudienceOutput();
    ASSERT_EQ(c.selectedOutputDisplayID.get(), 3u);
    connect({laptop, projector});
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.presents.size(), 1u);
    EXPECT_FALSE(c.isAudienceOutputRequested());
    EXPECT_FALSE(c.selectedOutputDisplayID.get().has_value());
    EXPECT_EQ(lastNotice(), "Audience output stopped because the selected display disconnected");

    c.chooseOutputDisplay(OutputDisplayPreference::automatic());
    // Two screens join at once, as the last list held only the laptop and the projector. The
    // larger of the two, the monitor, is opened.
    connect({laptop, projector, monitor, sideScreen});   // the monitor returns: output was not requested
    EXPECT_EQ(window.presents.back(), "Studio Monitor");
    // The projector and the side screen tie at 2,073,600 pixels, so the list order decides.
    connect({laptop, projector, sideScreen});
    EXPECT_EQ(window.presents.back(), "Projector") << "the largest remaining external screen, listed first";
    EXPECT_EQ(c.selectedOutputDisplayID.get(), 2u);
    EXPECT_TRUE(c.isAudienceOutputRequested());
    EXPECT_EQ(lastNotice(), "Visual output sent to Projector · Audio output unchanged");
}

TEST_F(AudienceDisplayTest, AWindowThatClosedItselfIsNotRehomed)
{
    auto& c = make({laptop, projector, monitor});
    c.toggleAudienceOutput();
    ASSERT_EQ(window.presents, std::vector<std::string>{"Studio Monitor"});
    // The window's own closing withdraws the request. When the monitor then disappears there is no
    // output to move, and the projector is already known, so nothing opens.
    window.closeBySelf();
    EXPECT_FALSE(c.isAudienceOutputRequested());
    EXPECT_FALSE(c.selectedOutputDisplayID.get().has_value());
    notices.clear();

    connect({laptop, projector});
    EXPECT_EQ(window.presents.size(), 1u);
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(notices.empty());
}
