#pragma once

// The output's own preferences, stored in the user defaults by raw value. Each
// raw value is exactly the case name; any other string (another letter case, a
// bare line count such as "1080") gives no value, and the caller keeps its
// current setting. The all* arrays list the cases in declaration order.

#include "output/OutputReconstructionPreference.h"
#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

// The internal (render) resolution the user prefers.
enum class InternalRenderResolutionPreference { automatic, native, p2160, p1800, p1620, p1440, p1296, p1152, p1080, p720 };
inline constexpr std::array<InternalRenderResolutionPreference, 10> allInternalRenderResolutionPreferences = {
    InternalRenderResolutionPreference::automatic, InternalRenderResolutionPreference::native,
    InternalRenderResolutionPreference::p2160,     InternalRenderResolutionPreference::p1800,
    InternalRenderResolutionPreference::p1620,     InternalRenderResolutionPreference::p1440,
    InternalRenderResolutionPreference::p1296,     InternalRenderResolutionPreference::p1152,
    InternalRenderResolutionPreference::p1080,     InternalRenderResolutionPreference::p720};

// The highest internal height the preference allows: automatic 1440, a fixed
// preference its own lines, native none (the output height).
std::optional<int> internalHeightCap(InternalRenderResolutionPreference preference);

// The preferred rendering cadence.
enum class OutputRenderStrategy { fixed, adaptive60, hybrid30to60 };
inline constexpr std::array<OutputRenderStrategy, 3> allOutputRenderStrategies = {
    OutputRenderStrategy::fixed, OutputRenderStrategy::adaptive60, OutputRenderStrategy::hybrid30to60};

// The preferred detail of the fluid simulation.
enum class FluidDetailPreference { automatic, low, performance, detailed, high, extreme };
inline constexpr std::array<FluidDetailPreference, 6> allFluidDetailPreferences = {
    FluidDetailPreference::automatic, FluidDetailPreference::low,  FluidDetailPreference::performance,
    FluidDetailPreference::detailed,  FluidDetailPreference::high, FluidDetailPreference::extreme};

// How a presentation surface places the picture in its drawable; the position
// (0, 1, 2) is what the presenting shader receives.
enum class OutputScalingMode { fit, fill, stretch };
inline constexpr std::array<OutputScalingMode, 3> allOutputScalingModes = {
    OutputScalingMode::fit, OutputScalingMode::fill, OutputScalingMode::stretch};

const char* rawValue(InternalRenderResolutionPreference value);
const char* rawValue(OutputRenderStrategy value);
const char* rawValue(FluidDetailPreference value);
const char* rawValue(OutputScalingMode value);

std::optional<InternalRenderResolutionPreference> internalRenderResolutionPreferenceFromRawValue(std::string_view raw);
std::optional<OutputRenderStrategy> outputRenderStrategyFromRawValue(std::string_view raw);
std::optional<FluidDetailPreference> fluidDetailPreferenceFromRawValue(std::string_view raw);
std::optional<OutputScalingMode> outputScalingModeFromRawValue(std::string_view raw);

} // namespace velorama
