#pragma once

// The small enumerations of the rendering settings. Each raw value is exactly the
// case name; JSON carries that string, and any other string (another letter case
// too) fails to decode. The all* arrays list the cases in declaration order.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

// Quality profile of the rendering; selects a scene preset.
enum class RenderingProfile { automatic, low, medium, high, superQuality, ultra, custom };
inline constexpr std::array<RenderingProfile, 7> allRenderingProfiles = {
    RenderingProfile::automatic, RenderingProfile::low,   RenderingProfile::medium, RenderingProfile::high,
    RenderingProfile::superQuality, RenderingProfile::ultra, RenderingProfile::custom};

// Frame-rate preference of the output.
enum class RenderingFrameRate { automatic, prefer60, fps30 };
inline constexpr std::array<RenderingFrameRate, 3> allRenderingFrameRates = {
    RenderingFrameRate::automatic, RenderingFrameRate::prefer60, RenderingFrameRate::fps30};

// GPU tier of the machine, worked out once at start by the output; never stored,
// so it has no JSON form.
enum class RenderingResolutionProfile { belowApple7, apple7, apple8, apple9AndAbove };
inline constexpr std::array<RenderingResolutionProfile, 4> allRenderingResolutionProfiles = {
    RenderingResolutionProfile::belowApple7, RenderingResolutionProfile::apple7, RenderingResolutionProfile::apple8,
    RenderingResolutionProfile::apple9AndAbove};

// A resolution by picture height (720, 1080, 1440, 2160 lines) or the suggested one.
enum class DisplayRenderResolution { suggested, p720, p1080, p1440, p2160 };
inline constexpr std::array<DisplayRenderResolution, 5> allDisplayRenderResolutions = {
    DisplayRenderResolution::suggested, DisplayRenderResolution::p720, DisplayRenderResolution::p1080,
    DisplayRenderResolution::p1440, DisplayRenderResolution::p2160};

// Output motion: suggested (60 fps), 30 real frames, hybrid (scene at 30, output
// at 60), 60 real frames.
enum class DisplayMotionRendering { suggested, fps30, hybrid, fps60 };
inline constexpr std::array<DisplayMotionRendering, 4> allDisplayMotionRenderings = {
    DisplayMotionRendering::suggested, DisplayMotionRendering::fps30, DisplayMotionRendering::hybrid,
    DisplayMotionRendering::fps60};

// How the audience screen is attached. The raw value "airPlay" names a wireless
// display stream and is kept as stored.
enum class DisplayConnection { display, airPlay };
inline constexpr std::array<DisplayConnection, 2> allDisplayConnections = {DisplayConnection::display,
                                                                           DisplayConnection::airPlay};

// Whether the machine renders for the audience only or shares a laptop with other work.
enum class RenderingWorkloadMode { dedicated, sharedLaptop };
inline constexpr std::array<RenderingWorkloadMode, 2> allRenderingWorkloadModes = {
    RenderingWorkloadMode::dedicated, RenderingWorkloadMode::sharedLaptop};

// What the main window's preview does while a shared laptop renders the audience output.
enum class LaptopPreviewRefresh { lightweight, paused };
inline constexpr std::array<LaptopPreviewRefresh, 2> allLaptopPreviewRefreshes = {LaptopPreviewRefresh::lightweight,
                                                                                 LaptopPreviewRefresh::paused};

const char* rawValue(RenderingProfile value);
const char* rawValue(RenderingFrameRate value);
const char* rawValue(RenderingResolutionProfile value);
const char* rawValue(DisplayRenderResolution value);
const char* rawValue(DisplayMotionRendering value);
const char* rawValue(DisplayConnection value);
const char* rawValue(RenderingWorkloadMode value);
const char* rawValue(LaptopPreviewRefresh value);

std::optional<RenderingProfile> renderingProfileFromRawValue(std::string_view raw);
std::optional<RenderingFrameRate> renderingFrameRateFromRawValue(std::string_view raw);
std::optional<RenderingResolutionProfile> renderingResolutionProfileFromRawValue(std::string_view raw);
std::optional<DisplayRenderResolution> displayRenderResolutionFromRawValue(std::string_view raw);
std::optional<DisplayMotionRendering> displayMotionRenderingFromRawValue(std::string_view raw);
std::optional<DisplayConnection> displayConnectionFromRawValue(std::string_view raw);
std::optional<RenderingWorkloadMode> renderingWorkloadModeFromRawValue(std::string_view raw);
std::optional<LaptopPreviewRefresh> laptopPreviewRefreshFromRawValue(std::string_view raw);

void to_json(Json& j, RenderingProfile value);
void from_json(const Json& j, RenderingProfile& value);
void to_json(Json& j, RenderingFrameRate value);
void from_json(const Json& j, RenderingFrameRate& value);
void to_json(Json& j, DisplayRenderResolution value);
void from_json(const Json& j, DisplayRenderResolution& value);
void to_json(Json& j, DisplayMotionRendering value);
void from_json(const Json& j, DisplayMotionRendering& value);
void to_json(Json& j, DisplayConnection value);
void from_json(const Json& j, DisplayConnection& value);
void to_json(Json& j, RenderingWorkloadMode value);
void from_json(const Json& j, RenderingWorkloadMode& value);
void to_json(Json& j, LaptopPreviewRefresh value);
void from_json(const Json& j, LaptopPreviewRefresh& value);

} // namespace velorama
