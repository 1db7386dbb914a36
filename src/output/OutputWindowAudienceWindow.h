#pragma once

// The audience display choice driving the real audience window: sends the
// session's output through the output window coordinator, whose presentation
// reports it passes on through its own onPresentationChanged.

#include "output/AudienceOutputWindow.h"
#include "output/OutputWindowCoordinator.h"

#include <functional>
#include <memory>

namespace velorama {

class OutputWindowAudienceWindow final : public AudienceOutputWindow {
public:
    using OutputSource = std::function<std::weak_ptr<ProfessionalOutputController>()>;

    // `output` gives the session's output at the moment of sending. Takes over the
    // window coordinator's onPresentationChanged.
    OutputWindowAudienceWindow(OutputWindowCoordinator& windows, OutputSource output);
    ~OutputWindowAudienceWindow() override;
    OutputWindowAudienceWindow(const OutputWindowAudienceWindow&) = delete;
    OutputWindowAudienceWindow& operator=(const OutputWindowAudienceWindow&) = delete;

    void present(const Screen& screen) override;
    void close() override;
    bool isVisible() const override;

private:
    OutputWindowCoordinator& windows_;
    OutputSource output_;
};

} // namespace velorama
