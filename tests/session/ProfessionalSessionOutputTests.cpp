// The session over the real output controller (without a renderer yet): the
// controller keeps the session weakly, is marked paused once per pause and
// retunes its scheduler, and the preparation hooks run with the phases.

#include "session/ProfessionalSessionOutput.h"
#include "session/SessionRig.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

class NoScreens final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override { return {}; }
};

TEST(ProfessionalSessionOutput, PausesTheControllerOnceAndFollowsThePhases)
{
    testing::TempDir dir;
    DefaultsStore defaults(dir / "output.json");
    NoScreens screens;
    ManualClock clock;
    int schedulerUpdates = 0;
    ProfessionalOutputController controller(ProfessionalOutputControllerServices{
        defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove, nullptr, [&] { ++schedulerUpdates; }});
    std::vector<std::string> calls;
    ProfessionalSessionOutput output(controller, {.renderer = [] { return nullptr; },
                                                  .prepare = [&] { calls.push_back("prepare"); },
                                                  .stop = [&] { calls.push_back("stop"); }});

    DefaultsStore sessionDefaults(dir / "session.json"), standard(dir / "standard.json");
    LiveSetController liveSet(sessionDefaults, WorldCollection::defaultOrder());
    MainExecutor executor(clock);
    auto session = std::make_unique<PerformanceSession>(
        PerformanceSessionServices{liveSet, sessionDefaults, standard, executor, output, {}, TraceConfiguration{}});
    EXPECT_EQ(controller.session().get(), session.get());

    session->start();
    executor.pump();
    session->beginPerformance();
    const int before = schedulerUpdates;
    session->setSessionPaused(true);
    executor.pump();
    EXPECT_TRUE(controller.isSessionPaused());
    EXPECT_EQ(schedulerUpdates, before + 1);
    output.pauseSession(clock.now());
    EXPECT_EQ(schedulerUpdates, before + 1);
    session->setSessionPaused(false);
    executor.pump();
    EXPECT_FALSE(controller.isSessionPaused());
    EXPECT_EQ(schedulerUpdates, before + 2);

    // Nothing to build ahead and no journey without a renderer.
    output.prewarmVisualSystem(VisualSystemID::geometry());
    EXPECT_FALSE(output.journeyState(session->state().activeVisualSystemID));

    session->stop();
    executor.pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "stop"}));
    session.reset();
    EXPECT_FALSE(controller.session());
}

} // namespace
} // namespace velorama
