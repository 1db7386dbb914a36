#pragma once

// The audience display choice driving the real audience window: sends the
// session's output through the output window coordinator. The coordinator's
// onPresentationChanged goes to AudienceDisplay::audiencePresentationChanged.

#include "output/AudienceOutputWindow.h"
#include "output/OutputWindowCoordinator.h"

#include <functional>
#include <memory>

namespace velorama {

class OutputWindowAudienceWindow final : public AudienceOutputWindow {
public:
    using OutputSource = std::function<std::weak_ptr<ProfessionalOutputController>()>;

    // `output` gives the session's output at the moment of sending.
    OutputWindowAudienceWindow(OutputWindowCoordinator& windows, OutputSource output);

    void present(const Screen& screen) override;
    void close() override;
    bool isVisible() const override;

private:
    OutputWindowCoordinator& windows_;
    OutputSource output_;
};

} // namespace velorama
