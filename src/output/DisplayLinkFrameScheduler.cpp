/*
 * Runs a chain of one-shot tasks: startScheduler() sets the first deadline, and fire() hands a
 * frame to the handler, then derives the next deadline from the one just reached. Between two
 * firings followSwap() may shift the grid origin and the waiting deadline. The handler may stop or
 * restart the scheduler during its call, which fire() detects through the run counter.
 */
#include "output/DisplayLinkFrameScheduler.h"

#include <algorithm>
#include <cmath>

namespace velorama {

DisplayLinkFrameScheduler::DisplayLinkFrameScheduler(MainExecutor& executor, const ScreenProvider& screens,
                                                     FrameHandler frameHandler)
    : executor_(executor), screens_(screens), frameHandler_(std::move(frameHandler))
{
}

double DisplayLinkFrameScheduler::refreshPeriod() const
{
    if (!timingScreen_) return 1.0 / framesPerSecond_;
    // A screen without a positive rate counts as 60 Hz.
    const double hz = timingScreen_->refreshRate > 0 ? timingScreen_->refreshRate : 60.0;
    return 1.0 / hz;
}

int DisplayLinkFrameScheduler::refreshesPerFrame() const
{
    if (!timingScreen_) return 1;
    const double hz = 1.0 / refreshPeriod();
    // 144 Hz at 60 frames gives 2.4, so every 2nd refresh and 72 frames a second in effect.
    return std::max(1, int(std::lround(hz / framesPerSecond_)));
}

void DisplayLinkFrameScheduler::setFramesPerSecond(int rate)
{
    const int clamped = std::clamp(rate, minimumFramesPerSecond, maximumFramesPerSecond);
    if (clamped == framesPerSecond_) return;
    framesPerSecond_ = clamped;
    if (running_ && !timingScreen_) {
        // A timer's interval is fixed when it starts.
        stopScheduler();
        startScheduler(std::nullopt);
    }
}

void DisplayLinkFrameScheduler::startScheduler(std::optional<Screen> screen)
{
    std::optional<Screen> target = screen ? std::move(screen) : screens_.mainScreen();
    const auto identity = [](const std::optional<Screen>& s) { return s ? std::optional(s->identity) : std::nullopt; };
    if (running_) {
        if (identity(target) == identity(timingScreen_)) return;
        stopScheduler();
    }
    timingScreen_ = std::move(target);
    frameIsPending_ = false;
    running_ = true;
    ++runs_;
    const double now = executor_.clock().now();
    gridOrigin_ = now;
    scheduleAt(now + refreshPeriod() * refreshesPerFrame());
}

void DisplayLinkFrameScheduler::stopScheduler()
{
    tick_.cancel();
    running_ = false;
    ++runs_;
    // Otherwise a completion that never came would block every frame of the next run.
    frameIsPending_ = false;
}

void DisplayLinkFrameScheduler::followSwap(double swapTime)
{
    if (!std::isfinite(swapTime)) return;
    gridOrigin_ = swapTime;
    if (!running_ || !timingScreen_) return;
    // The deadline already set moves onto the new grid as well.
    const double period = refreshPeriod();
    // With a period of 10 ms, an origin of 1.003 s moves a deadline of 1.010 s to 1.013 s.
    double snapped = gridOrigin_ + std::round((deadline_ - gridOrigin_) / period) * period;
    const double now = executor_.clock().now();
    // The small addend makes a deadline equal to now move on by one full period.
    if (snapped <= now) snapped += std::ceil((now - snapped) / period + 1e-9) * period;
    if (snapped != deadline_) scheduleAt(snapped);
}

void DisplayLinkFrameScheduler::scheduleAt(double deadline)
{
    deadline_ = deadline;
    std::weak_ptr<DisplayLinkFrameScheduler*> weak = self_;
    tick_ = executor_.schedule(std::max(0.0, deadline - executor_.clock().now()), [weak] {
        if (auto self = weak.lock()) (*self)->fire();
    });
}

void DisplayLinkFrameScheduler::fire()
{
    if (!running_) return;
    const uint64_t run = runs_;
    deliverFrame();
    if (!running_ || run != runs_) return;   // the handler stopped or restarted the scheduler

    const double period = refreshPeriod();
    const double step = period * refreshesPerFrame();
    // The k-th refresh after this one, snapped to the grid (which a swap may have moved).
    double next = deadline_ + step;
    next = gridOrigin_ + std::round((next - gridOrigin_) / period) * period;
    // Snapping shifts by at most half a period, so this matters when frames are one refresh apart
    // and the deadline was pulled back by that half.
    if (next <= deadline_ + 0.5 * period) next += step;
    const double now = executor_.clock().now();
    // Whole steps keep the phase: with a step of 20 ms, a deadline of 120 and now at 165, the next
    // is 180.
    if (next <= now) next += std::ceil((now - next) / step + 1e-9) * step;   // missed: skipped, never bunched
    scheduleAt(next);
}

void DisplayLinkFrameScheduler::deliverFrame()
{
    if (frameIsPending_) return;
    // Set before the call, because a handler that completes at once clears it again from within.
    frameIsPending_ = true;
    std::weak_ptr<DisplayLinkFrameScheduler*> weak = self_;
    frameHandler_([weak] {
        if (auto self = weak.lock()) (*self)->frameIsPending_ = false;
    });
}

} // namespace velorama
