/*
 * Gathers counters, skip reasons and millisecond samples for an interval, then turns them into one
 * log line and a set of rates that stay readable until the next close. Presentation times are
 * filtered before they count, and each accepted one may itself close the interval through `flush`.
 * A change of context forces a close first, so that gathered figures are logged under the old
 * context. Closing empties the counts and series but keeps their storage for the next interval.
 */
#include "rendering/RenderFrameTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>

namespace velorama {

namespace {

// Idle reasons are dropped only past this many, so the usual handful never
// costs an allocation from one interval to the next.
constexpr size_t retainedSkipReasons = 32;

// Formats are always literals of this file.
[[gnu::format(printf, 2, 3)]] void appendFormat(std::string& out, const char* format, ...)
{
    // A result that does not fit is formatted a second time into a string of the exact length; the
    // argument list has to be started again, since the first pass consumed it.
    char buffer[64];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0) return;
    if (size_t(n) < sizeof buffer) {
        out.append(buffer, size_t(n));
        return;
    }
    // Huge magnitudes in %f need more room than the stack buffer.
    std::string wide(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    out.append(wide.data(), size_t(n));
}

// Eight upper-case hex digits, as the head of a random UUID's text form.
std::string makeTraceID()
{
    std::random_device device;
    const uint32_t value = uint32_t(device());
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Mean, 95th percentile (nearest rank below) and maximum of one series.
void appendStatistics(std::string& out, const std::vector<double>& values, std::vector<double>& sorted)
{
    // Leaves before the division by n and the `n - 1` index, neither of which works for an empty
    // series.
    if (values.empty()) {
        out += "unavailable";
        return;
    }
    sorted.assign(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : values) sum += v;
    const size_t n = sorted.size();
    // The rank is cut down to a whole index: 10 values give 9 * 0.95 = 8.55, so index 8, the
    // second largest.
    const size_t index = std::min(n - 1, size_t(double(n - 1) * 0.95));
    appendFormat(out, "%.2f/%.2f/%.2f", sum / double(n), sorted[index], sorted.back());
}

} // namespace

// `sorted_` gets the same capacity as a series, so copying a full one into it needs no allocation.
RenderFrameTrace::RenderFrameTrace(const Clock& clock)
    : clock_(clock), logger_("render-output"), id_(makeTraceID()), began_(clock.now())
{
    for (auto& values : series_) values.reserve(seriesCapacity);
    sorted_.reserve(seriesCapacity);
    skips_.reserve(8);
}

// A linear search by text; a new reason is appended with its own copy of the string, so the
// caller's view need not outlive the call.
void RenderFrameTrace::recordSkip(std::string_view reason)
{
    for (auto& entry : skips_) {
        if (entry.reason == reason) {
            ++entry.count;
            return;
        }
    }
    skips_.push_back({std::string(reason), 1});
}

// Zero means either a reason never seen or one kept from an earlier interval that has not
// recurred.
int64_t RenderFrameTrace::skipCount(std::string_view reason) const
{
    for (const auto& entry : skips_)
        if (entry.reason == reason) return entry.count;
    return 0;
}

void RenderFrameTrace::appendSample(Series series, double milliseconds)
{
    auto& values = series_[size_t(series)];
    // Once a series is full, later samples are dropped, so the statistics describe the first 512
    // of the interval. A NaN let in here would break the ordering `std::sort` relies on and spoil
    // the mean.
    if (!std::isfinite(milliseconds) || values.size() >= seriesCapacity) return;
    values.push_back(milliseconds);
}

void RenderFrameTrace::recordPresentation(double presented, double submitted)
{
    if (presented == 0.0) {   // either sign: the system dropped the frame or gave no time
        ++zeroTimes_;
        recordSkip("zero-or-dropped-presentation-time");
        return;
    }
    // The negated comparison also catches NaN, which is neither above nor below zero.
    if (!(presented > 0.0) || !std::isfinite(presented)) {
        recordSkip("invalid-presentation-time");
        return;
    }
    // A repeated time counts as out of order too. The stored time stays as it was, so the next
    // callback is still measured from the last accepted one.
    if (lastPresentation_ && presented <= *lastPresentation_) {
        recordSkip("out-of-order-presentation-callback");
        return;
    }
    // Times 10.000 and 10.016 give a 16 ms sample. After a pause the presentation still counts and
    // becomes the new reference, but no gap is sampled.
    ++presented_;
    // Gaps of half a second or more are pauses, not frame intervals.
    if (lastPresentation_ && presented - *lastPresentation_ < 0.5)
        appendSample(Series::intervals, (presented - *lastPresentation_) * 1000.0);
    lastPresentation_ = presented;
    const double uptime = clock_.now();
    appendSample(Series::callbackDelay, std::max(uptime - presented, 0.0) * 1000.0);
    appendSample(Series::presentationLatency, std::max(presented - submitted, 0.0) * 1000.0);
    // Comes last so that the presentation which closes an interval is included in it.
    flush(false);
}

void RenderFrameTrace::setContext(std::string_view context)
{
    // Setting the same context again neither closes the interval nor logs a line.
    if (context == context_) return;
    // Must precede the assignment, because the trace line prints `context_`. An interval younger
    // than half a second stays open, and its counts go on under the new context.
    flush(true);
    context_.assign(context);
    // Presentations of the old pipeline say nothing about the new one's pacing.
    lastPresentation_.reset();
    std::string line = "RENDER_PIPELINE trace=";
    line += id_;
    line += ' ';
    line += context_;
    logger_.notice(line);
}

// Being static, it cannot borrow `sorted_` and brings its own scratch vector.
std::string RenderFrameTrace::statistics(const std::vector<double>& values)
{
    std::string out;
    std::vector<double> scratch;
    appendStatistics(out, values, scratch);
    return out;
}

void RenderFrameTrace::flush(bool force)
{
    const double now = clock_.now();
    const double elapsed = now - began_;
    // Anything that gets past here has lasted at least half a second, so the divisions by
    // `elapsed` are sound.
    if (!(elapsed >= intervalSeconds) && !(force && elapsed >= minimumForcedSeconds)) return;

    realFPS_ = double(real_) / elapsed;
    generatedFPS_ = double(generated_) / elapsed;
    submissionFPS_ = double(submitted_) / elapsed;
    completedFPS_ = double(completedCount_) / elapsed;
    const auto& intervals = series_[size_t(Series::intervals)];
    presentationTimingAvailable_ = intervals.size() > 1;
    zeroTimestampCallbacks_ = zeroTimes_;
    double intervalSum = 0;
    int64_t longIntervals = 0;
    for (double v : intervals) {
        intervalSum += v;
        if (v > 25.0) ++longIntervals;
    }
    // The rate comes from the sampled gaps, not from the window length, so pauses do not lower it:
    // gaps of 16, 16 and 18 ms give 3000 / 50 = 60. The `presentationCallbacks` figure divides by
    // the whole window instead.
    presentedFPS_ = intervalSum > 0 ? 1000.0 * double(intervals.size()) / intervalSum : 0.0;

    // Sorting by reason gives the log line a steady order, whatever reason came first.
    std::sort(skips_.begin(), skips_.end(), [](const SkipEntry& a, const SkipEntry& b) { return a.reason < b.reason; });

    std::string text;
    text.reserve(1024);
    text += "RENDER_TRACE trace=";
    text += id_;
    appendFormat(text, " windowSec=%.2f", elapsed);
    text += ' ';
    text += context_;
    appendFormat(text, " completedOutputFPS=%.1f", completedFPS_);
    text += " presentationTiming=";
    text += presentationTimingAvailable_ ? "available" : "unavailable";
    appendFormat(text, " zeroTimestampCallbacks=%lld", static_cast<long long>(zeroTimestampCallbacks_));
    appendFormat(text, " rates={ticks:%.1f", double(ticks_) / elapsed);
    appendFormat(text, ",real:%.1f", realFPS_);
    appendFormat(text, ",generated:%.1f", generatedFPS_);
    appendFormat(text, ",submitted:%.1f", submissionFPS_);
    appendFormat(text, ",osPresented:%.1f", presentedFPS_);
    appendFormat(text, ",presentationCallbacks:%.1f", double(presented_) / elapsed);
    text += "} skips=";
    bool firstSkip = true;
    for (const auto& entry : skips_) {
        if (entry.count == 0) continue;
        if (!firstSkip) text += ',';
        firstSkip = false;
        text += entry.reason;
        appendFormat(text, ":%lld", static_cast<long long>(entry.count));
    }
    // Sets the printed order, which differs from the enumeration's. Each literal carries the
    // punctuation before its value, the first one opening the brace that is closed after the loop.
    static constexpr std::array<std::pair<const char*, Series>, seriesCount> order{{
        {" msMean/P95/max={cpuEncode:", Series::cpu},
        {",interpolationCPU:", Series::interpolationCPU},
        {",drawableWait:", Series::waits},
        {",gpuRealWork:", Series::gpuReal},
        {",gpuPresentationOnly:", Series::gpuIntermediate},
        {",generationAndPostGPU:", Series::generatedGPU},
        {",queueBeforeGPU:", Series::queueWait},
        {",submitToComplete:", Series::completion},
        {",submitToOSPresent:", Series::presentationLatency},
        {",presentInterval:", Series::intervals},
        {",callbackDeliveryLag:", Series::callbackDelay},
    }};
    for (const auto& [literal, series] : order) {
        text += literal;
        appendStatistics(text, series_[size_t(series)], sorted_);
    }
    appendFormat(text, "} intervalsOver25ms=%lld", static_cast<long long>(longIntervals));
    text += " receiverTiming=unavailable";
    logger_.notice(text);

    began_ = now;
    ticks_ = real_ = generated_ = submitted_ = presented_ = completedCount_ = zeroTimes_ = 0;
    // Has to run before the counts are zeroed: a zero here marks a reason unused in the interval
    // just closed, whereas afterwards every entry would match and be erased.
    if (skips_.size() > retainedSkipReasons)
        std::erase_if(skips_, [](const SkipEntry& entry) { return entry.count == 0; });
    for (auto& entry : skips_) entry.count = 0;
    // Clearing a vector keeps its capacity, so the next interval fills the reserved storage again.
    for (auto& values : series_) values.clear();
}

} // namespace velorama
