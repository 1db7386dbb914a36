/*
 * Ties the rendering settings' choices to the strings that are stored for them. An EnumTraits
 * specialisation gives the JSON helpers a type name and a table of case and string pairs; rawValue
 * and the matching FromRawValue function are thin wrappers that instantiate those helpers for one
 * enumeration. RenderingResolutionProfile comes from the platform header and gets only its coding
 * here. Order matters within the file: a specialisation has to be declared before the first
 * function that makes the compiler instantiate it, so each table stands above its two wrappers.
 */
#pragma once

// The small enumerations of the rendering settings. Each raw value is exactly the
// case name; JSON carries that string, and any other string (another letter case
// too) fails to decode. The all* arrays list the cases in declaration order.

#include "platform/JsonCoding.h"
#include "platform/gpu/RenderingResolutionProfile.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

// Quality profile of the rendering; selects a scene preset.
enum class RenderingProfile { automatic, low, medium, high, superQuality, ultra, custom };
// The size is written out by hand. Too many initialisers fail to compile, but a size raised
// without a new entry leaves a value-initialised element, which is a second automatic.
inline constexpr std::array<RenderingProfile, 7> allRenderingProfiles = {
    RenderingProfile::automatic, RenderingProfile::low,   RenderingProfile::medium, RenderingProfile::high,
    RenderingProfile::superQuality, RenderingProfile::ultra, RenderingProfile::custom};

// Frame-rate preference of the output.
enum class RenderingFrameRate { automatic, prefer60, fps30 };
// Nothing links this list to the enumeration. A new case has to be added to the enumeration, to
// this list and to the EnumTraits table further down, and the compiler does not point out a
// forgotten one.
inline constexpr std::array<RenderingFrameRate, 3> allRenderingFrameRates = {
    RenderingFrameRate::automatic, RenderingFrameRate::prefer60, RenderingFrameRate::fps30};

// A resolution by picture height (720, 1080, 1440, 2160 lines) or the suggested one.
enum class DisplayRenderResolution { suggested, p720, p1080, p1440, p2160 };
// The suggested case is the enumerator with value 0, so a value-initialised
// DisplayRenderResolution means suggested, not the smallest height.
inline constexpr std::array<DisplayRenderResolution, 5> allDisplayRenderResolutions = {
    DisplayRenderResolution::suggested, DisplayRenderResolution::p720, DisplayRenderResolution::p1080,
    DisplayRenderResolution::p1440, DisplayRenderResolution::p2160};

// Output motion: suggested (60 fps), 30 real frames, hybrid (scene at 30, output
// at 60), 60 real frames.
enum class DisplayMotionRendering { suggested, fps30, hybrid, fps60 };
// The name fps30 also exists in RenderingFrameRate. The scoped enumerations keep the two apart in
// code, but the stored string is the same, so "fps30" has a meaning only together with the type it
// is decoded as.
inline constexpr std::array<DisplayMotionRendering, 4> allDisplayMotionRenderings = {
    DisplayMotionRendering::suggested, DisplayMotionRendering::fps30, DisplayMotionRendering::hybrid,
    DisplayMotionRendering::fps60};

// How the audience screen is attached. The raw value "airPlay" names a wireless
// display stream and is kept as stored.
enum class DisplayConnection { display, airPlay };
// Order is that of the declaration, with display as the value-initialised case.
inline constexpr std::array<DisplayConnection, 2> allDisplayConnections = {DisplayConnection::display,
                                                                           DisplayConnection::airPlay};

// Whether the machine renders for the audience only or shares a laptop with other work.
enum class RenderingWorkloadMode { dedicated, sharedLaptop };
// The first entry, dedicated, is the unrestrained mode; the workload budget reduces work only in
// sharedLaptop.
inline constexpr std::array<RenderingWorkloadMode, 2> allRenderingWorkloadModes = {
    RenderingWorkloadMode::dedicated, RenderingWorkloadMode::sharedLaptop};

// What the main window's preview does while a shared laptop renders the audience output.
enum class LaptopPreviewRefresh { lightweight, paused };
// These cases matter only for a shared laptop, yet the type does not enforce that: a value can be
// held in either workload mode.
inline constexpr std::array<LaptopPreviewRefresh, 2> allLaptopPreviewRefreshes = {LaptopPreviewRefresh::lightweight,
                                                                                 LaptopPreviewRefresh::paused};

// Each enumeration is coded by its raw value (the case name); decoding any other
// value is a DecodingError.

template <> struct EnumTraits<RenderingProfile> {
    // Plain text, not derived from the type, so renaming the enumeration means changing this
    // string by hand.
    static constexpr std::string_view typeName = "RenderingProfile";
    // The strings are the stored form. An enumerator can be renamed freely in code as long as its
    // string here stays; a changed string makes settings written earlier fail to decode. A static
    // constexpr member is implicitly inline, so this header can be included in many source files
    // without a separate definition.
    static constexpr json::EnumCase<RenderingProfile> cases[] = {
        {RenderingProfile::automatic, "automatic"},
        {RenderingProfile::low, "low"},
        {RenderingProfile::medium, "medium"},
        {RenderingProfile::high, "high"},
        {RenderingProfile::superQuality, "superQuality"},
        {RenderingProfile::ultra, "ultra"},
        {RenderingProfile::custom, "custom"},
    };
};
// One overload per enumeration, chosen by the argument's type.
inline const char* rawValue(RenderingProfile value) { return json::rawValueOf(value); }
// The reverse direction needs its own name for each type, because functions cannot be overloaded
// on the return type alone. The match is on the whole string: "superQuality" gives a case, "super"
// gives nullopt.
inline std::optional<RenderingProfile> renderingProfileFromRawValue(std::string_view raw) { return json::enumFromRawValue<RenderingProfile>(raw); }

template <> struct EnumTraits<RenderingFrameRate> {
    static constexpr std::string_view typeName = "RenderingFrameRate";
    // The middle string is "prefer60", a preference, and not "fps60", which belongs to
    // DisplayMotionRendering.
    static constexpr json::EnumCase<RenderingFrameRate> cases[] = {
        {RenderingFrameRate::automatic, "automatic"},
        {RenderingFrameRate::prefer60, "prefer60"},
        {RenderingFrameRate::fps30, "fps30"},
    };
};
inline const char* rawValue(RenderingFrameRate value) { return json::rawValueOf(value); }
// Text written for the motion setting is not interchangeable: "fps30" decodes here too, "fps60"
// gives nullopt.
inline std::optional<RenderingFrameRate> renderingFrameRateFromRawValue(std::string_view raw) { return json::enumFromRawValue<RenderingFrameRate>(raw); }

template <> struct EnumTraits<RenderingResolutionProfile> {
    static constexpr std::string_view typeName = "RenderingResolutionProfile";
    // The enumeration itself lives in platform/gpu, so a case added there needs a row here before
    // it can be coded by name.
    static constexpr json::EnumCase<RenderingResolutionProfile> cases[] = {
        {RenderingResolutionProfile::belowApple7, "belowApple7"},
        {RenderingResolutionProfile::apple7, "apple7"},
        {RenderingResolutionProfile::apple8, "apple8"},
        {RenderingResolutionProfile::apple9AndAbove, "apple9AndAbove"},
    };
};
inline const char* rawValue(RenderingResolutionProfile value) { return json::rawValueOf(value); }
// Returns nullopt for an unknown name and picks no fallback profile; that choice is left to the
// caller.
inline std::optional<RenderingResolutionProfile> renderingResolutionProfileFromRawValue(std::string_view raw) { return json::enumFromRawValue<RenderingResolutionProfile>(raw); }

template <> struct EnumTraits<DisplayRenderResolution> {
    static constexpr std::string_view typeName = "DisplayRenderResolution";
    // The leading p is part of the stored name, since an enumerator cannot begin with a digit.
    static constexpr json::EnumCase<DisplayRenderResolution> cases[] = {
        {DisplayRenderResolution::suggested, "suggested"},
        {DisplayRenderResolution::p720, "p720"},
        {DisplayRenderResolution::p1080, "p1080"},
        {DisplayRenderResolution::p1440, "p1440"},
        {DisplayRenderResolution::p2160, "p2160"},
    };
};
inline const char* rawValue(DisplayRenderResolution value) { return json::rawValueOf(value); }
// "p1080" gives p1080, while "1080" gives nullopt.
inline std::optional<DisplayRenderResolution> displayRenderResolutionFromRawValue(std::string_view raw) { return json::enumFromRawValue<DisplayRenderResolution>(raw); }

template <> struct EnumTraits<DisplayMotionRendering> {
    static constexpr std::string_view typeName = "DisplayMotionRendering";
    // Four rows for four cases; hybrid is stored as its own name and not as a pair of rates.
    static constexpr json::EnumCase<DisplayMotionRendering> cases[] = {
        {DisplayMotionRendering::suggested, "suggested"},
        {DisplayMotionRendering::fps30, "fps30"},
        {DisplayMotionRendering::hybrid, "hybrid"},
        {DisplayMotionRendering::fps60, "fps60"},
    };
};
inline const char* rawValue(DisplayMotionRendering value) { return json::rawValueOf(value); }
// Accepts "fps60" but not "prefer60", the reverse of renderingFrameRateFromRawValue.
inline std::optional<DisplayMotionRendering> displayMotionRenderingFromRawValue(std::string_view raw) { return json::enumFromRawValue<DisplayMotionRendering>(raw); }

template <> struct EnumTraits<DisplayConnection> {
    static constexpr std::string_view typeName = "DisplayConnection";
    // The capital P in "airPlay" counts, so "airplay" does not decode.
    static constexpr json::EnumCase<DisplayConnection> cases[] = {
        {DisplayConnection::display, "display"},
        {DisplayConnection::airPlay, "airPlay"},
    };
};
inline const char* rawValue(DisplayConnection value) { return json::rawValueOf(value); }
inline std::optional<DisplayConnection> displayConnectionFromRawValue(std::string_view raw) { return json::enumFromRawValue<DisplayConnection>(raw); }

template <> struct EnumTraits<RenderingWorkloadMode> {
    static constexpr std::string_view typeName = "RenderingWorkloadMode";
    // The string holds the mode only. The budget's level and timers are not part of it.
    static constexpr json::EnumCase<RenderingWorkloadMode> cases[] = {
        {RenderingWorkloadMode::dedicated, "dedicated"},
        {RenderingWorkloadMode::sharedLaptop, "sharedLaptop"},
    };
};
inline const char* rawValue(RenderingWorkloadMode value) { return json::rawValueOf(value); }
inline std::optional<RenderingWorkloadMode> renderingWorkloadModeFromRawValue(std::string_view raw) { return json::enumFromRawValue<RenderingWorkloadMode>(raw); }

template <> struct EnumTraits<LaptopPreviewRefresh> {
    static constexpr std::string_view typeName = "LaptopPreviewRefresh";
    // Both strings describe the preview, not the audience output.
    static constexpr json::EnumCase<LaptopPreviewRefresh> cases[] = {
        {LaptopPreviewRefresh::lightweight, "lightweight"},
        {LaptopPreviewRefresh::paused, "paused"},
    };
};
inline const char* rawValue(LaptopPreviewRefresh value) { return json::rawValueOf(value); }
inline std::optional<LaptopPreviewRefresh> laptopPreviewRefreshFromRawValue(std::string_view raw) { return json::enumFromRawValue<LaptopPreviewRefresh>(raw); }

} // namespace velorama
