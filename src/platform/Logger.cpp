#include "platform/Logger.h"

#include "platform/EnvironmentSwitch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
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
    static std::atomic<int> level{environmentSwitch("VELORAMA_LOG_DEBUG") ? int(LogLevel::debug) : int(LogLevel::info)};
    return level;
}

// systemd hands a service a JOURNAL_STREAM of "<device>:<inode>" naming the
// stream its standard error is connected to. Only when standard error still is
// that stream (not redirected by a wrapper) do lines carry the journal's
// priority prefix, which the journal strips and files as the line's priority.
bool standardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat info{};
    if (::fstat(STDERR_FILENO, &info) != 0) return false;
    return static_cast<unsigned long long>(info.st_dev) == device &&
           static_cast<unsigned long long>(info.st_ino) == inode;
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

std::string_view journalPriorityPrefix(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "<7>";
    case LogLevel::info: return "<6>";
    case LogLevel::notice: return "<5>";
    case LogLevel::error: return "<3>";
    case LogLevel::fault: return "<3>";
    }
    return "<6>";
}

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
    static const bool journal = standardErrorIsJournal();
    if (journal) line.insert(0, journalPriorityPrefix(level));
    line += '\n';
    writeAll(STDERR_FILENO, line.data(), line.size());
}

} // namespace velorama
