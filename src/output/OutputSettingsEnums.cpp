/*
 * Converts the output preferences between enum values and their stored names, and turns a
 * resolution preference into a height limit. Each enum has one constant table that serves both
 * directions: rawValue reads it to write a name, and the matching FromRawValue function searches
 * it to read one back. Nothing here keeps state.
 */
#include "output/OutputSettingsEnums.h"

namespace velorama {

namespace {

// These strings are what ends up in the user defaults, so changing one makes settings saved under
// the former name unreadable. A new enumerator needs a row here and a case in internalHeightCap.
constexpr json::EnumCase<InternalRenderResolutionPreference> kResolutions[] = {
    {InternalRenderResolutionPreference::automatic, "automatic"}, {InternalRenderResolutionPreference::native, "native"},
    {InternalRenderResolutionPreference::p2160, "p2160"},         {InternalRenderResolutionPreference::p1800, "p1800"},
    {InternalRenderResolutionPreference::p1620, "p1620"},         {InternalRenderResolutionPreference::p1440, "p1440"},
    {InternalRenderResolutionPreference::p1296, "p1296"},         {InternalRenderResolutionPreference::p1152, "p1152"},
    {InternalRenderResolutionPreference::p1080, "p1080"},         {InternalRenderResolutionPreference::p720, "p720"},
};
constexpr json::EnumCase<OutputRenderStrategy> kStrategies[] = {
    {OutputRenderStrategy::fixed, "fixed"},
    {OutputRenderStrategy::adaptive60, "adaptive60"},
    {OutputRenderStrategy::hybrid30to60, "hybrid30to60"},
};
constexpr json::EnumCase<FluidDetailPreference> kFluidDetails[] = {
    {FluidDetailPreference::automatic, "automatic"}, {FluidDetailPreference::low, "low"},
    {FluidDetailPreference::performance, "performance"}, {FluidDetailPreference::detailed, "detailed"},
    {FluidDetailPreference::high, "high"},           {FluidDetailPreference::extreme, "extreme"},
};
// The stored form is the name, not the number, so reordering the enum would leave saved settings
// intact but change the position the presenting shader receives.
constexpr json::EnumCase<OutputScalingMode> kScalingModes[] = {
    {OutputScalingMode::fit, "fit"},
    {OutputScalingMode::fill, "fill"},
    {OutputScalingMode::stretch, "stretch"},
};

} // namespace

std::optional<int> internalHeightCap(InternalRenderResolutionPreference preference)
{
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator without a cap.
    switch (preference) {
    // Automatic shares its cap with p1440 but stays a separate stored choice, so this number can
    // change without touching users who picked 1440 themselves.
    case InternalRenderResolutionPreference::automatic: return 1440;
    // No value means no limit; it must not be read as a height of 0.
    case InternalRenderResolutionPreference::native: return std::nullopt;
    case InternalRenderResolutionPreference::p2160: return 2160;
    case InternalRenderResolutionPreference::p1800: return 1800;
    case InternalRenderResolutionPreference::p1620: return 1620;
    case InternalRenderResolutionPreference::p1440: return 1440;
    case InternalRenderResolutionPreference::p1296: return 1296;
    case InternalRenderResolutionPreference::p1152: return 1152;
    case InternalRenderResolutionPreference::p1080: return 1080;
    case InternalRenderResolutionPreference::p720: return 720;
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // it is then treated as uncapped, like native.
    return std::nullopt;
}

const char* rawValue(InternalRenderResolutionPreference v) { return json::encodeEnum(v, kResolutions); }
const char* rawValue(OutputRenderStrategy v) { return json::encodeEnum(v, kStrategies); }
const char* rawValue(FluidDetailPreference v) { return json::encodeEnum(v, kFluidDetails); }
const char* rawValue(OutputScalingMode v) { return json::encodeEnum(v, kScalingModes); }

std::optional<InternalRenderResolutionPreference> internalRenderResolutionPreferenceFromRawValue(std::string_view raw)
{
    // For example "p1080" gives the p1080 case, whose cap is 1080, and rawValue turns that case
    // back into "p1080".
    return json::enumFromName(raw, kResolutions);
}
std::optional<OutputRenderStrategy> outputRenderStrategyFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kStrategies);
}
std::optional<FluidDetailPreference> fluidDetailPreferenceFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kFluidDetails);
}
std::optional<OutputScalingMode> outputScalingModeFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kScalingModes);
}

} // namespace velorama
