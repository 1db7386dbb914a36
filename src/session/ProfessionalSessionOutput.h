#pragma once

// The session's view of the professional output controller and its master
// renderer. The renderer is reached through a function because it comes and
// goes with the output's preparation; the preparation and the stop of the
// output are the caller's (whoever builds the renderer).

#include "output/MasterOutputRenderer.h"
#include "output/ProfessionalOutputController.h"
#include "session/SessionOutput.h"

#include <functional>

namespace velorama {

class ProfessionalSessionOutput final : public SessionOutput {
public:
    struct Hooks {
        std::function<MasterOutputRenderer*()> renderer;  // none while there is none
        std::function<void()> prepare;
        std::function<void()> stop;
    };

    ProfessionalSessionOutput(ProfessionalOutputController& controller, Hooks hooks)
        : controller_(controller), hooks_(std::move(hooks)) {}

    void attachSession(std::weak_ptr<PerformanceSession> session) override;
    void prepare() override;
    void stop() override;
    bool isSessionPaused() const override { return controller_.isSessionPaused(); }
    void pauseSession(double mediaTime) override;
    void resumeSession(double mediaTime) override;
    void prewarmVisualSystem(const VisualSystemID& world) override;
    std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID& active) const override;

private:
    MasterOutputRenderer* renderer() const { return hooks_.renderer ? hooks_.renderer() : nullptr; }

    ProfessionalOutputController& controller_;
    Hooks hooks_;
};

} // namespace velorama
