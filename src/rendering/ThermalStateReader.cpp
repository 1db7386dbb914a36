/*
 * Turns sysfs text files into one thermal state number and a low-power flag. The three public
 * getters go through refreshIfDue, which rescans once the interval has passed and otherwise leaves
 * the cached members alone, so answers given between two scans agree with each other. During a
 * scan readZone parses a zone's files and hands the numbers to zoneState, and the highest result
 * is kept. Unreadable or malformed input becomes an empty optional on the way, not an error.
 */
#include "rendering/ThermalStateReader.h"

#include "rendering/ThermalRenderingProtection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace velorama {

namespace fs = std::filesystem;

namespace {

constexpr double fairMarginCelsius = 10;
constexpr double criticalMarginCelsius = 5;

std::optional<std::string> readLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    // An empty file fails in getline and gives nothing, while a blank first line gives an empty
    // string.
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// sysfs temperatures are integers in millidegrees Celsius.
std::optional<double> readMillidegrees(const fs::path& file)
{
    const auto line = readLine(file);
    if (!line || line->empty()) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good value.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(line->c_str(), &end, 10);
    // Text without digits or with anything after the number is refused whole; "45000" passes and
    // becomes 45.0.
    if (errno != 0 || end == line->c_str() || *end != '\0') return std::nullopt;
    return static_cast<double>(value) / 1000.0;
}

// A zone's state, or nothing when it is disabled, unreadable or has no trip that says anything.
std::optional<int> readZone(const fs::path& zone)
{
    // Only an explicit "disabled" drops the zone here; one without a readable mode file is still
    // judged.
    if (auto mode = readLine(zone / "mode"); mode && *mode == "disabled") return std::nullopt;
    const auto temperature = readMillidegrees(zone / "temp");
    if (!temperature) return std::nullopt;
    std::vector<ThermalStateReader::TripPoint> trips;
    // Trips are numbered from 0 and the first missing type file ends the list; 64 merely bounds
    // the loop.
    for (int i = 0; i < 64; ++i) {
        const auto type = readLine(zone / ("trip_point_" + std::to_string(i) + "_type"));
        if (!type) break;
        const auto celsius = readMillidegrees(zone / ("trip_point_" + std::to_string(i) + "_temp"));
        // Firmware marks unused trips with 0 or absurd values.
        if (!celsius || *celsius <= 0 || *celsius > 200) continue;
        trips.push_back({*type, *celsius});
    }
    const bool informative = std::any_of(trips.begin(), trips.end(), [](const auto& t) {
        return t.type == "passive" || t.type == "hot" || t.type == "critical";
    });
    if (!informative) return std::nullopt;
    return ThermalStateReader::zoneState(*temperature, trips);
}

} // namespace

ThermalStateReader::ThermalStateReader(const Clock& clock, fs::path sysRoot, double refreshIntervalSeconds)
    : clock_(clock), sysRoot_(std::move(sysRoot)), refreshInterval_(refreshIntervalSeconds)
{
}

int ThermalStateReader::zoneState(double celsius, const std::vector<TripPoint>& trips)
{
    // Without this check, positive infinity would pass the comparisons below and count as
    // critical.
    if (!std::isfinite(celsius)) return thermalNominal;
    std::optional<double> passive, hot, critical;
    // With several trips of one type the lowest counts, since it is reached first.
    auto lowest = [](std::optional<double>& slot, double value) { slot = slot ? std::min(*slot, value) : value; };
    for (const auto& trip : trips) {
        if (trip.type == "passive") lowest(passive, trip.celsius);
        else if (trip.type == "hot") lowest(hot, trip.celsius);
        else if (trip.type == "critical") lowest(critical, trip.celsius);
    }
    if ((hot && celsius >= *hot) || (critical && celsius >= *critical - criticalMarginCelsius)) return thermalCritical;
    // Without a passive trip the kernel never throttles before shutting down; serious
    // then starts where a passive trip usually sits, 15 °C below critical.
    const std::optional<double> throttle = passive ? passive : (critical ? std::optional(*critical - 15) : hot);
    // With only a critical trip at 100, serious starts at 85, fair at 75 and critical at 95. With
    // only a hot trip, temperatures at or above it have already returned critical, so fair is the
    // most that can follow.
    if (!throttle) return thermalNominal;
    if (celsius >= *throttle) return thermalSerious;
    if (celsius >= *throttle - fairMarginCelsius) return thermalFair;
    return thermalNominal;
}

void ThermalStateReader::refreshIfDue()
{
    const double now = clock_.now();
    if (lastRead_ && now - *lastRead_ < refreshInterval_) return;
    // Stamped before reading, so a scan that finds nothing also waits a full interval before the
    // next one.
    lastRead_ = now;

    int state = thermalNominal;
    bool hasZones = false;
    std::error_code ec;
    // A missing directory sets ec and skips the loop, which leaves the state nominal; an error
    // midway keeps the zones read so far.
    for (fs::directory_iterator it(sysRoot_ / "class" / "thermal", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        if (auto zone = readZone(it->path())) {
            hasZones = true;
            state = std::max(state, *zone);
        }
    }
    state_ = state;
    hasZones_ = hasZones;
    lowPower_ = readLine(sysRoot_ / "firmware" / "acpi" / "platform_profile") == std::optional<std::string>("low-power");
}

int ThermalStateReader::state()
{
    refreshIfDue();
    return state_;
}

bool ThermalStateReader::lowPowerMode()
{
    refreshIfDue();
    return lowPower_;
}

bool ThermalStateReader::hasThermalZones()
{
    refreshIfDue();
    return hasZones_;
}

} // namespace velorama
