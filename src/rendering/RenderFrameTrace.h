#pragma once

#include "platform/Clock.h"
#include "platform/Logger.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// Frame-pacing statistics of one output path (the output controller's engine
// loop, or one presentation surface). Counts and millisecond samples gather over
// an interval of about three seconds; closing an interval writes one line
//   RENDER_TRACE trace=<id> windowSec=… <context> completedOutputFPS=… …
// and a change of context writes
//   RENDER_PIPELINE trace=<id> <context>
// on the "render-output" log at notice level. Always on. Main thread only:
// owners hop there before feeding presentation or GPU completion times.
//
// Recording is constant time and, once every series has its storage (reserved
// up front) and every skip reason has been seen once, allocates nothing.
// Sorting and formatting happen only when an interval closes.
class RenderFrameTrace {
public:
    enum class Series {
        cpu,                  // main-thread CPU of one engine frame, render start to end of encoding
        interpolationCPU,     // main-thread CPU of encoding one generated frame
        waits,                // obtaining the next drawable
        gpuReal,              // GPU time of real-frame work
        gpuIntermediate,      // GPU time of presentation-only work
        completion,           // commit to completion handled
        queueWait,            // commit to GPU start
        generatedGPU,         // GPU time of generation and post-processing
        presentationLatency,  // submission to the operating system's presentation
        intervals,            // between accepted presentations (under 0.5 s)
        callbackDelay,        // presentation to its callback on the main thread
    };
    static constexpr size_t seriesCount = 11;
    static constexpr size_t seriesCapacity = 512;
    static constexpr double intervalSeconds = 3.0;
    static constexpr double minimumForcedSeconds = 0.5;

    // `clock` supplies the uptime; it must outlive the trace.
    explicit RenderFrameTrace(const Clock& clock = systemClock());

    // Counters. After countTick the owner calls flush(false).
    void countTick() { ++ticks_; }
    void countReal() { ++real_; }
    void countGenerated() { ++generated_; }
    void countSubmitted() { ++submitted_; }
    // A frame whose completion reported no error and that reached a surface.
    void countCompleted() { ++completedCount_; }

    // Short kebab-case reasons chosen by the owner ("no-drawable", …).
    void recordSkip(std::string_view reason);

    // Appended when finite and the series holds fewer than 512 values this interval.
    void appendSample(Series series, double milliseconds);
    void recordCPU(double milliseconds) { appendSample(Series::cpu, milliseconds); }
    void recordInterpolationCPU(double milliseconds) { appendSample(Series::interpolationCPU, milliseconds); }
    void recordDrawableWait(double milliseconds) { appendSample(Series::waits, milliseconds); }

    // `presented` is the time the system reports for a drawable, `submitted`
    // the time the owner handed it over; both monotonic seconds.
    void recordPresentation(double presented, double submitted);

    void setContext(std::string_view context);

    // Closes the interval when it is three seconds old, or at least half a
    // second old when forced; otherwise the counts carry on.
    void flush(bool force);

    const std::string& id() const { return id_; }
    const std::string& context() const { return context_; }
    std::optional<double> lastPresentation() const { return lastPresentation_; }
    size_t sampleCount(Series series) const { return series_[size_t(series)].size(); }
    int64_t skipCount(std::string_view reason) const;
    int64_t zeroTimes() const { return zeroTimes_; }
    int64_t presented() const { return presented_; }
    // Counts of the interval now open.
    int64_t ticks() const { return ticks_; }
    int64_t completedCount() const { return completedCount_; }
    double realFPS() const { return realFPS_; }
    double generatedFPS() const { return generatedFPS_; }
    double presentedFPS() const { return presentedFPS_; }
    double submissionFPS() const { return submissionFPS_; }
    double completedFPS() const { return completedFPS_; }
    bool presentationTimingAvailable() const { return presentationTimingAvailable_; }
    int64_t zeroTimestampCallbacks() const { return zeroTimestampCallbacks_; }

    // "unavailable" for no values, else "mean/p95/max" with two decimals.
    static std::string statistics(const std::vector<double>& values);

private:
    struct SkipEntry {
        std::string reason;
        int64_t count = 0;
    };

    const Clock& clock_;
    Logger logger_;
    std::string id_;
    std::string context_ = "preparing";
    double began_;
    int64_t ticks_ = 0;
    int64_t real_ = 0;
    int64_t generated_ = 0;
    int64_t submitted_ = 0;
    int64_t presented_ = 0;
    int64_t completedCount_ = 0;
    int64_t zeroTimes_ = 0;
    // Entries stay between intervals with a zero count, so a reason seen
    // before costs no allocation; zero counts are not written.
    std::vector<SkipEntry> skips_;
    std::array<std::vector<double>, seriesCount> series_;
    std::vector<double> sorted_;   // scratch for the statistics
    std::optional<double> lastPresentation_;
    double realFPS_ = 0;
    double generatedFPS_ = 0;
    double presentedFPS_ = 0;
    double submissionFPS_ = 0;
    double completedFPS_ = 0;
    bool presentationTimingAvailable_ = false;
    int64_t zeroTimestampCallbacks_ = 0;
};

} // namespace velorama
