/*
 * Maps each rendering enumeration to and from its text name. One constant table per enumeration
 * holds the pairs, and the raw-value and JSON functions for that type all go through it, so
 * written and accepted spellings cannot drift apart. Renaming a string in a table therefore
 * changes what is written and what is recognised at the same moment, and text saved under the old
 * name no longer matches.
 */
#include "rendering/RenderingSettingsEnums.h"

namespace velorama {

namespace {

// A new enumerator needs a row here as well as in the enumeration. qualityProfile() yields only
// medium, high, superQuality or ultra, but the other names have rows too, so they can be written
// and read.
constexpr json::EnumCase<RenderingProfile> kProfiles[] = {
    {RenderingProfile::automatic, "automatic"}, {RenderingProfile::low, "low"},
    {RenderingProfile::medium, "medium"},       {RenderingProfile::high, "high"},
    {RenderingProfile::superQuality, "superQuality"}, {RenderingProfile::ultra, "ultra"},
    {RenderingProfile::custom, "custom"},
};
// The name "fps30" also occurs in kMotions. The tables are separate, so the same text decodes to
// whichever type the caller asks for.
constexpr json::EnumCase<RenderingFrameRate> kFrameRates[] = {
    {RenderingFrameRate::automatic, "automatic"},
    {RenderingFrameRate::prefer60, "prefer60"},
    {RenderingFrameRate::fps30, "fps30"},
};
// Used by the raw-value functions only; the JSON pairs below cover the other seven enumerations.
constexpr json::EnumCase<RenderingResolutionProfile> kResolutionProfiles[] = {
    {RenderingResolutionProfile::belowApple7, "belowApple7"},
    {RenderingResolutionProfile::apple7, "apple7"},
    {RenderingResolutionProfile::apple8, "apple8"},
    {RenderingResolutionProfile::apple9AndAbove, "apple9AndAbove"},
};
// Serves both the output resolution and the internal render resolution of the display settings.
// For suggested, fixedRenderHeight() gives no height.
constexpr json::EnumCase<DisplayRenderResolution> kResolutions[] = {
    {DisplayRenderResolution::suggested, "suggested"}, {DisplayRenderResolution::p720, "p720"},
    {DisplayRenderResolution::p1080, "p1080"},         {DisplayRenderResolution::p1440, "p1440"},
    {DisplayRenderResolution::p2160, "p2160"},
};
constexpr json::EnumCase<DisplayMotionRendering> kMotions[] = {
    {DisplayMotionRendering::suggested, "suggested"},
    {DisplayMotionRendering::fps30, "fps30"},
    {DisplayMotionRendering::hybrid, "hybrid"},
    {DisplayMotionRendering::fps60, "fps60"},
};
constexpr json::EnumCase<DisplayConnection> kConnections[] = {
    {DisplayConnection::display, "display"},
    {DisplayConnection::airPlay, "airPlay"},
};
constexpr json::EnumCase<RenderingWorkloadMode> kWorkloadModes[] = {
    {RenderingWorkloadMode::dedicated, "dedicated"},
    {RenderingWorkloadMode::sharedLaptop, "sharedLaptop"},
};
constexpr json::EnumCase<LaptopPreviewRefresh> kPreviewRefreshes[] = {
    {LaptopPreviewRefresh::lightweight, "lightweight"},
    {LaptopPreviewRefresh::paused, "paused"},
};

} // namespace

// Overloaded on the enumeration, so to_json() below can make the same call for each type.
const char* rawValue(RenderingProfile v) { return json::encodeEnum(v, kProfiles); }
const char* rawValue(RenderingFrameRate v) { return json::encodeEnum(v, kFrameRates); }
const char* rawValue(RenderingResolutionProfile v) { return json::encodeEnum(v, kResolutionProfiles); }
const char* rawValue(DisplayRenderResolution v) { return json::encodeEnum(v, kResolutions); }
const char* rawValue(DisplayMotionRendering v) { return json::encodeEnum(v, kMotions); }
const char* rawValue(DisplayConnection v) { return json::encodeEnum(v, kConnections); }
const char* rawValue(RenderingWorkloadMode v) { return json::encodeEnum(v, kWorkloadModes); }
const char* rawValue(LaptopPreviewRefresh v) { return json::encodeEnum(v, kPreviewRefreshes); }

// The reverse lookups cannot share one name as rawValue() does, because overloads may not differ
// in return type alone. Each returns an optional, which callers have to test before use, as
// fluidDetail() does with its own lookup.
std::optional<RenderingProfile> renderingProfileFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kProfiles);
}
std::optional<RenderingFrameRate> renderingFrameRateFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kFrameRates);
}
std::optional<RenderingResolutionProfile> renderingResolutionProfileFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kResolutionProfiles);
}
std::optional<DisplayRenderResolution> displayRenderResolutionFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kResolutions);
}
std::optional<DisplayMotionRendering> displayMotionRenderingFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kMotions);
}
std::optional<DisplayConnection> displayConnectionFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kConnections);
}
std::optional<RenderingWorkloadMode> renderingWorkloadModeFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kWorkloadModes);
}
std::optional<LaptopPreviewRefresh> laptopPreviewRefreshFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kPreviewRefreshes);
}

// The JSON library finds these pairs by argument-dependent lookup, so they have to stay in the
// namespace of the enumerations. Values are stored as names, not numbers, so reordering the
// enumerators leaves saved data readable.
void to_json(Json& j, RenderingProfile v) { j = rawValue(v); }
// The assignment happens after decodeEnum() returns, so an exception from it leaves `v` as it was.
// The type name is passed as plain text and does not follow a rename of the enumeration.
void from_json(const Json& j, RenderingProfile& v) { v = json::decodeEnum(j, kProfiles, "RenderingProfile"); }
void to_json(Json& j, RenderingFrameRate v) { j = rawValue(v); }
void from_json(const Json& j, RenderingFrameRate& v) { v = json::decodeEnum(j, kFrameRates, "RenderingFrameRate"); }
void to_json(Json& j, DisplayRenderResolution v) { j = rawValue(v); }
void from_json(const Json& j, DisplayRenderResolution& v)
{
    v = json::decodeEnum(j, kResolutions, "DisplayRenderResolution");
}
void to_json(Json& j, DisplayMotionRendering v) { j = rawValue(v); }
void from_json(const Json& j, DisplayMotionRendering& v) { v = json::decodeEnum(j, kMotions, "DisplayMotionRendering"); }
void to_json(Json& j, DisplayConnection v) { j = rawValue(v); }
void from_json(const Json& j, DisplayConnection& v) { v = json::decodeEnum(j, kConnections, "DisplayConnection"); }
void to_json(Json& j, RenderingWorkloadMode v) { j = rawValue(v); }
void from_json(const Json& j, RenderingWorkloadMode& v)
{
    v = json::decodeEnum(j, kWorkloadModes, "RenderingWorkloadMode");
}
void to_json(Json& j, LaptopPreviewRefresh v) { j = rawValue(v); }
void from_json(const Json& j, LaptopPreviewRefresh& v)
{
    v = json::decodeEnum(j, kPreviewRefreshes, "LaptopPreviewRefresh");
}

} // namespace velorama
