#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velorama {

enum class LogLevel { debug, info, notice, error, fault };

// Where finished log lines go. The default writes each line to standard error
// with one write(2), so lines from different threads never interleave; under
// systemd standard error is the journal. Tests may install their own sink.
using LogSink = std::function<void(LogLevel, std::string_view line)>;
void setLogSink(LogSink sink);   // nullptr restores standard error
void setMinimumLogLevel(LogLevel level);   // debug lines are off unless the VELORAMA_LOG_DEBUG switch is on

// A logger for one subsystem and category. Lines read
//   <subsystem>[<category>] <level>: <message>
// The message is written as given; outside text is never used as a format.
class Logger {
public:
    static constexpr std::string_view defaultSubsystem = "local.tolvik.velorama";

    explicit Logger(std::string category, std::string subsystem = std::string(defaultSubsystem));

    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view m) const { log(LogLevel::debug, m); }
    void info(std::string_view m) const { log(LogLevel::info, m); }
    void notice(std::string_view m) const { log(LogLevel::notice, m); }
    void error(std::string_view m) const { log(LogLevel::error, m); }
    void fault(std::string_view m) const { log(LogLevel::fault, m); }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // The line this logger writes for a message, without the trailing newline.
    std::string formatLine(LogLevel level, std::string_view message) const;

private:
    std::string subsystem_;
    std::string category_;
};

std::string_view logLevelName(LogLevel level);
// The journal's priority prefix for a level ("<3>" error … "<7>" debug), put
// before each line written to standard error when that is the journal's stream.
std::string_view journalPriorityPrefix(LogLevel level);

} // namespace velorama
