/*
 * Decides which traces run from environment variables. The process environment is copied into a
 * map and judged by the same function that takes a ready-made map.
 */
#include "diagnostics/TraceConfiguration.h"

#include "platform/EnvironmentSwitch.h"

#include <cstdlib>

extern char** environ;

namespace velorama {

bool TraceConfiguration::isAccepted(std::string_view value) { return isSwitchValueOn(value); }

TraceConfiguration TraceConfiguration::fromEnvironment(const std::map<std::string, std::string, std::less<>>& environment)
{
    const auto accepted = [&](std::string_view name) {
        const auto found = environment.find(name);
        return found != environment.end() && isAccepted(found->second);
    };
    // Checked first, so the telemetry switch wins even when a single trace's variable says off.
    if (accepted(telemetryVariable)) return {true, true};
    return {accepted(musicVariable), accepted(latencyVariable)};
}

TraceConfiguration TraceConfiguration::fromProcessEnvironment()
{
    std::map<std::string, std::string, std::less<>> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // Split at the first '=', so "A=b=c" gives A the value "b=c". emplace keeps the earlier
        // entry of a repeated name.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return fromEnvironment(environment);
}

} // namespace velorama
