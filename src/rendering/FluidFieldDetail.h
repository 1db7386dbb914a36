#pragma once

#include "platform/JsonCoding.h"

// Grid size of the persistent flow-field solvers, from 256 × 144 to 1024 × 576
// cells (every grid is 16:9). The rendering settings keep it as its raw value
// text, so a value this version does not know survives a round trip.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class FluidFieldDetail { low, performance, detailed, high, extreme };

inline constexpr std::array<FluidFieldDetail, 5> allFluidFieldDetails = {
    FluidFieldDetail::low, FluidFieldDetail::performance, FluidFieldDetail::detailed, FluidFieldDetail::high,
    FluidFieldDetail::extreme};

struct FluidGridSize {
    int width = 0;
    int height = 0;
    bool operator==(const FluidGridSize&) const = default;
};

// The raw value is the case name; exactly these five strings parse.
template <> struct EnumTraits<FluidFieldDetail> {
    static constexpr std::string_view typeName = "FluidFieldDetail";
    static constexpr json::EnumCase<FluidFieldDetail> cases[] = {
        {FluidFieldDetail::low, "low"},
        {FluidFieldDetail::performance, "performance"},
        {FluidFieldDetail::detailed, "detailed"},
        {FluidFieldDetail::high, "high"},
        {FluidFieldDetail::extreme, "extreme"},
    };
};

inline const char* rawValue(FluidFieldDetail value) { return json::rawValueOf(value); }
inline std::optional<FluidFieldDetail> fluidFieldDetailFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<FluidFieldDetail>(raw);
}

FluidGridSize fluidGridSize(FluidFieldDetail detail);

// "Low", "Performance", "Detailed", "High", "Extreme", localized.
std::string fluidFieldDetailDisplayName(FluidFieldDetail detail);

} // namespace velorama
