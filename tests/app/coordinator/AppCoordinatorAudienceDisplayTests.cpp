/*
 * Checks how the audience output follows displays that come and go. A test builds a CoordinatorRig
 * with a list of screens, changes rig.screens.list, then hands the coordinator a hand-made SDL
 * event. The list must change before the event is sent, because the events made here carry a kind
 * but no display. Results are read from rig.log, the notice text and the state of the audience
 * display.
 */
#include "CoordinatorRig.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

Screen display(std::string name, uint32_t number, bool builtIn = false)
{
    Screen s = fakeScreen(name, 1920, 1080);
    s.displayNumber = number;
    // Display 2 gets the last group 8F30A3010020. The number has to stay a single digit, or the
    // text outgrows the length of a UUID.
    s.displayUUID = "37D8832A-2D66-02CA-B9F7-8F30A30100" + std::to_string(number) + "0";
    s.builtIn = builtIn;
    return s;
}

SDL_Event displayEvent(Uint8 kind)
{
    SDL_Event event{};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = kind;
    return event;
}

} // namespace

TEST(AppCoordinatorAudienceDisplay, AStoredDisplayChoiceIsPresentedThereAndItsDisconnectStopsTheOutput)
{
    const Screen laptop = display("Built-in Display", 1, true);
    const Screen projector = display("Projector", 2);
    const Screen monitor = display("Studio Monitor", 3);
    CoordinatorRig rig(CoordinatorRig::Library::present,
                       {{"outputDisplayPreference", "display:" + *projector.displayUUID}}, {laptop, monitor, projector});
    auto& c = *rig.coordinator;
    auto& audience = *c.audienceDisplay();
    EXPECT_EQ(audience.knownOutputScreenIDs(), (std::set<uint32_t>{1, 2, 3}));

    audience.toggleAudienceOutput();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"present on Projector"}));
    EXPECT_TRUE(audience.isAudienceOutputPresented.get());
    EXPECT_EQ(audience.selectedOutputDisplayID.get(), 2u);
    EXPECT_EQ(c.transientNotice.get(), "Visual output sent to Projector · Audio output unchanged");

    // Events other than a connection or disconnection leave the output alone.
    rig.screens.list = {laptop, monitor};
    // The projector is already out of the list here, so the output stays up only because this kind
    // of event does not act on the change.
    c.handleDisplayEvent(displayEvent(SDL_DISPLAYEVENT_ORIENTATION));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    c.handleDisplayEvent(quit);
    EXPECT_TRUE(audience.isAudienceOutputPresented.get());

    // The event does not say which display went. Screen 2 was known before and is no longer
    // listed, and that stops the output.
    c.handleDisplayEvent(displayEvent(SDL_DISPLAYEVENT_DISCONNECTED));
    EXPECT_EQ(rig.log.back(), "close output");
    EXPECT_FALSE(audience.isAudienceOutputPresented.get());
    EXPECT_FALSE(audience.isAudienceOutputRequested());
    EXPECT_EQ(c.transientNotice.get(), "Audience output stopped because the selected display disconnected");
    EXPECT_EQ(audience.knownOutputScreenIDs(), (std::set<uint32_t>{1, 3}));
}

TEST(AppCoordinatorAudienceDisplay, AConnectedProjectorTakesTheOutputUnderAutomatic)
{
    const Screen laptop = display("Built-in Display", 1, true);
    CoordinatorRig rig(CoordinatorRig::Library::present, Json::object(), {laptop});
    auto& c = *rig.coordinator;

    rig.screens.list = {laptop, display("Projector", 2)};
    c.handleDisplayEvent(displayEvent(SDL_DISPLAYEVENT_CONNECTED));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"present on Projector"}));
    EXPECT_EQ(c.transientNotice.get(), "Clean audience visuals are live on Projector");
    EXPECT_EQ(c.audienceDisplay()->selectedOutputDisplayID.get(), 2u);
}

TEST(AppCoordinatorAudienceDisplay, WithoutAnAudienceWindowThereIsNoDisplayChoice)
{
    ScopedXdgHome xdg;
    SessionRig session;
    AppCoordinator c(*session.session, nullptr, session.audioDefaults);
    EXPECT_EQ(c.audienceDisplay(), nullptr);
    c.handleDisplayEvent(displayEvent(SDL_DISPLAYEVENT_CONNECTED));
    // Both calls must cope with the null audience display, and neither may leave a notice.
    c.audiencePresentationChanged(true);
    EXPECT_EQ(c.transientNotice.get(), std::nullopt);
}
