#include "platform/Logger.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace velorama {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink& sinkSlot()
{
    static LogSink sink;
    return sink;
}
std::atomic<int>& minimumLevel()
{
    static std::atomic<int> level{std::getenv("VELORAMA_LOG_DEBUG") ? int(LogLevel::debug) : int(LogLevel::info)};
    return level;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) return;   // nowhere left to report a failed log write
        data += n;
        size -= size_t(n);
    }
}
} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void setMinimumLogLevel(LogLevel level) { minimumLevel().store(int(level)); }

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

Logger::Logger(std::string category, std::string subsystem)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

std::string Logger::formatLine(LogLevel level, std::string_view message) const
{
    std::string line;
    line.reserve(subsystem_.size() + category_.size() + message.size() + 16);
    line += subsystem_;
    line += '[';
    line += category_;
    line += "] ";
    line += logLevelName(level);
    line += ": ";
    // A line stays one line: embedded newlines would split it in the journal.
    for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

void Logger::log(LogLevel level, std::string_view message) const
{
    if (int(level) < minimumLevel().load(std::memory_order_relaxed)) return;
    std::string line = formatLine(level, message);
    std::lock_guard lock(sinkMutex());
    if (const LogSink& sink = sinkSlot()) {
        sink(level, line);
        return;
    }
    line += '\n';
    writeAll(STDERR_FILENO, line.data(), line.size());
}

} // namespace velorama
