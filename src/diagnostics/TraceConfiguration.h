#pragma once

#include <map>
#include <string>
#include <string_view>

namespace velorama {

// Which diagnostic traces are on, read once from the environment:
//   VELORAMA_TELEMETRY       turns both traces on
//   VELORAMA_MUSIC_TRACE     the music trace
//   VELORAMA_LATENCY_TRACE   the latency probes and their trace
// A value turns a trace on when, lower-cased, it is "1", "true", "yes" or "on".
// Nothing is trimmed: " on" is not accepted.
struct TraceConfiguration {
    bool music = false;
    bool latency = false;

    static constexpr std::string_view telemetryVariable = "VELORAMA_TELEMETRY";
    static constexpr std::string_view musicVariable = "VELORAMA_MUSIC_TRACE";
    static constexpr std::string_view latencyVariable = "VELORAMA_LATENCY_TRACE";

    static bool isAccepted(std::string_view value);
    static TraceConfiguration fromEnvironment(const std::map<std::string, std::string, std::less<>>& environment);
    // The process environment at the moment of the call.
    static TraceConfiguration fromProcessEnvironment();

    bool operator==(const TraceConfiguration&) const = default;
};

} // namespace velorama
