#pragma once

// What the performance session asks of the audience output: the few calls the
// phases, the pause and the automatic changes make. The professional output
// controller provides them (ProfessionalSessionOutput); tests hand in a
// recording stand-in. Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "visuals/framework/HighFidelityJourneyState.h"

#include <memory>
#include <optional>

namespace velorama {

class PerformanceSession;

class SessionOutput {
public:
    virtual ~SessionOutput() = default;

    // The output keeps the session weakly, to read its state at every frame.
    virtual void attachSession(std::weak_ptr<PerformanceSession> session) = 0;
    // Before a performance; after it.
    virtual void prepare() = 0;
    virtual void stop() = 0;

    // The output's own mark, so a repeated pause or resume reaches the
    // renderer once. Pausing marks it, tells the renderer (when one exists)
    // at `mediaTime` and stops the frame scheduler; resuming undoes that.
    virtual bool isSessionPaused() const = 0;
    virtual void pauseSession(double mediaTime) = 0;
    virtual void resumeSession(double mediaTime) = 0;

    // Builds a world ahead of time when pre-warming is on and a renderer
    // exists; otherwise nothing.
    virtual void prewarmVisualSystem(const VisualSystemID& world) = 0;
    // The journey of the world the renderer shows, when that is `active`.
    virtual std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID& active) const = 0;
};

} // namespace velorama
