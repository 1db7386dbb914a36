#pragma once

// Turns the refreshes of one screen into calls of a single frame handler, at a
// requested rate of 1 to 60 frames per second. A refresh that comes while the
// previous frame is still being produced is dropped, never queued.
//
// Linux offers no display link, so the ticker is ours, on the main executor:
// deadlines lie on the screen's refresh grid (its period from the display
// mode) and the handler runs on every k-th refresh, k the whole number of
// refreshes per requested frame (at least 1). Deadlines are absolute, so a late
// run does not shift the ones after it, and a deadline already passed is
// skipped rather than delivered late in a burst. The grid starts when the
// scheduler starts; followSwap moves it onto the times the stage window really
// swapped, so its phase follows the display. Without any screen a timer at
// 1 / rate seconds stands in.
//
// Main thread only. The handler gets a completion to call when its frame work
// is done; until then every delivery is dropped. Destroying the scheduler
// stops it; a completion called afterwards does nothing.

#include "platform/MainExecutor.h"
#include "platform/window/ScreenProvider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velorama {

class DisplayLinkFrameScheduler {
public:
    using Completion = std::function<void()>;
    using FrameHandler = std::function<void(Completion)>;

    static constexpr int minimumFramesPerSecond = 1;
    static constexpr int maximumFramesPerSecond = 60;

    DisplayLinkFrameScheduler(MainExecutor& executor, const ScreenProvider& screens, FrameHandler frameHandler);
    DisplayLinkFrameScheduler(const DisplayLinkFrameScheduler&) = delete;
    DisplayLinkFrameScheduler& operator=(const DisplayLinkFrameScheduler&) = delete;

    // Clamped to 1…60. The current rate changes nothing; on a screen the next
    // deadlines follow the new rate, on the timer the scheduler restarts.
    void setFramesPerSecond(int rate);
    // Runs on the given screen, else the main screen, else the timer. Already
    // running for the same screen (two absent screens count as the same): nothing.
    void startScheduler(std::optional<Screen> screen);
    void stopScheduler();

    // The stage window swapped at this monotonic time: the refresh grid is
    // moved onto it from the next deadline on.
    void followSwap(double swapTime);

    int framesPerSecond() const { return framesPerSecond_; }
    bool isRunning() const { return running_; }
    // Running on a screen's refreshes (rather than the timer).
    bool isOnScreen() const { return running_ && timingScreen_.has_value(); }
    bool frameIsPending() const { return frameIsPending_; }
    const std::optional<Screen>& timingScreen() const { return timingScreen_; }
    // The time of the next delivery; none while stopped.
    std::optional<double> nextDeadline() const { return running_ ? std::optional<double>(deadline_) : std::nullopt; }
    // Refreshes per delivered frame (1 on the timer).
    int refreshesPerFrame() const;

private:
    double refreshPeriod() const;
    void scheduleAt(double deadline);
    void fire();
    void deliverFrame();

    MainExecutor& executor_;
    const ScreenProvider& screens_;
    FrameHandler frameHandler_;
    int framesPerSecond_ = maximumFramesPerSecond;
    bool running_ = false;
    bool frameIsPending_ = false;
    std::optional<Screen> timingScreen_;
    double gridOrigin_ = 0;   // a refresh time of the grid
    double deadline_ = 0;
    uint64_t runs_ = 0;   // grows with every start and stop
    TaskHandle tick_;
    std::shared_ptr<DisplayLinkFrameScheduler*> self_ = std::make_shared<DisplayLinkFrameScheduler*>(this);
};

} // namespace velorama
