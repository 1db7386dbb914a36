#pragma once

// A source of video frames for a renderer: whether it can deliver frames, how
// long the media lasts, the frame to show at a display time, and a tear-down
// that releases everything. Main thread.

#include <memory>

namespace velorama {

namespace gpu {
class Texture;
}

class VideoFrameProvider {
public:
    virtual ~VideoFrameProvider() = default;

    virtual bool isReady() const = 0;
    // Seconds; 0 when unknown.
    virtual double duration() const = 0;
    // The texture holding the frame due at host time `hostTime`, or null
    // while no frame has arrived.
    virtual std::shared_ptr<gpu::Texture> frameForTime(double hostTime) = 0;
    virtual void tearDown() = 0;
};

} // namespace velorama
