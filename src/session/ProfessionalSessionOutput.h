#pragma once

// The session's view of the professional output controller and its master
// renderer. The controller prepares and stops the output and owns the renderer,
// which comes and goes with the preparation; a test may stand in for any of the
// three through the hooks.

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

    ProfessionalSessionOutput(ProfessionalOutputController& controller, Hooks hooks = {})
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
    MasterOutputRenderer* renderer() const { return hooks_.renderer ? hooks_.renderer() : controller_.renderer(); }

    ProfessionalOutputController& controller_;
    Hooks hooks_;
};

} // namespace velorama
