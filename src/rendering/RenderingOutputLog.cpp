/*
 * Puts reports on one logger as tagged lines and remembers the last configuration, failure and
 * performance time, so that repeats are dropped before a line is built.
 */
#include "rendering/RenderingOutputLog.h"

#include <cstdio>

namespace velorama {

namespace {
void writeTagged(const Logger& logger, LogLevel level, std::string_view tag, std::string_view text)
{
    std::string line;
    line.reserve(tag.size() + 1 + text.size());
    line += tag;
    line += ' ';
    line += text;
    logger.log(level, line);
}
} // namespace

RenderingOutputLog::RenderingOutputLog() : logger_("render-output") {}

void RenderingOutputLog::logConfiguration(std::string_view configuration, std::string_view performance, double now)
{
    if (configuration != lastConfiguration_) {
        lastConfiguration_.assign(configuration);
        writeTagged(logger_, LogLevel::info, "RENDER_CONFIG", configuration);
    }
    // Written as a comparison that is false for NaN, so an unusable time never logs.
    if (now - lastSummary_ >= performanceInterval) {
        // Starts at 0, so the first performance line waits until the clock reads at least 10
        // seconds.
        lastSummary_ = now;
        writeTagged(logger_, LogLevel::info, "RENDER_PERFORMANCE", performance);
    }
}

void RenderingOutputLog::logFailure(std::string_view failure)
{
    if (failure == lastFailure_) return;
    lastFailure_.assign(failure);
    writeTagged(logger_, LogLevel::error, "RENDER_FAILURE", failure);
}

void RenderingOutputLog::logWorldShown(std::string_view world, double seconds)
{
    char figure[32];
    // snprintf cuts an overlong figure to 31 characters instead of writing past the buffer.
    std::snprintf(figure, sizeof figure, "%.3f", seconds);
    std::string text = "worldShown=";
    text += world;
    text += " afterSec=";
    text += figure;
    writeTagged(logger_, LogLevel::notice, "RENDER_TRACE", text);
}

// An empty text equals the cleared state, so logFailure() writes nothing for an empty failure that
// follows.
void RenderingOutputLog::noteRecovery() { lastFailure_.clear(); }

} // namespace velorama
