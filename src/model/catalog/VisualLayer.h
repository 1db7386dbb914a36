#pragma once

// One layer of a Custom Visual: a generated world, a still or animated image,
// a video or a text, placed on the canvas by its transform, mixed by its
// blend mode and fitted by its content mode. Plain values; the types accept
// any combination of kind, media, text and world and any numbers, and the
// library's gate checks the bounds. Also the two size rules that place
// content on the canvas and the clip rules that turn play time into a
// position in the media.

#include "model/catalog/TextLayerContent.h"
#include "model/catalog/VisualBlendMode.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velorama {

class JsonWriter;

enum class VisualLayerKind { generated, image, animatedImage, video, text };
enum class VisualContentMode { fit, fill, stretch, original };

inline constexpr std::array<VisualLayerKind, 5> allVisualLayerKinds{
    VisualLayerKind::generated, VisualLayerKind::image, VisualLayerKind::animatedImage, VisualLayerKind::video,
    VisualLayerKind::text};
inline constexpr std::array<VisualContentMode, 4> allVisualContentModes{
    VisualContentMode::fit, VisualContentMode::fill, VisualContentMode::stretch, VisualContentMode::original};

template <> struct EnumTraits<VisualLayerKind> {
    static constexpr std::string_view typeName = "VisualLayerKind";
    static constexpr json::EnumCase<VisualLayerKind> cases[] = {
        {VisualLayerKind::generated, "generated"}, {VisualLayerKind::image, "image"},
        {VisualLayerKind::animatedImage, "animatedImage"}, {VisualLayerKind::video, "video"},
        {VisualLayerKind::text, "text"},
    };
};

template <> struct EnumTraits<VisualContentMode> {
    static constexpr std::string_view typeName = "VisualContentMode";
    static constexpr json::EnumCase<VisualContentMode> cases[] = {
        {VisualContentMode::fit, "fit"},
        {VisualContentMode::fill, "fill"},
        {VisualContentMode::stretch, "stretch"},
        {VisualContentMode::original, "original"},
    };
};

inline const char* rawValue(VisualLayerKind value) { return json::rawValueOf(value); }
inline const char* rawValue(VisualContentMode value) { return json::rawValueOf(value); }
inline std::optional<VisualLayerKind> visualLayerKindFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<VisualLayerKind>(raw);
}
inline std::optional<VisualContentMode> visualContentModeFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<VisualContentMode>(raw);
}

// Still and animated images (not video, text or worlds).
bool isImageLike(VisualLayerKind kind);

struct ContentSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const ContentSize&) const = default;
};

// The size at which content of `natural` size is shown inside `target` by
// `mode`. A natural size that is not positive gives the target.
ContentSize fittedSize(VisualContentMode mode, ContentSize natural, ContentSize target);

// Positions are fractions of the canvas, anchors fractions of the layer, y
// from the top; rotation is clockwise in degrees. The default is the content
// centred at its fitted size.
struct LayerTransform {
    double positionX = 0.5;
    double positionY = 0.5;
    double anchorX = 0.5;
    double anchorY = 0.5;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotationDegrees = 0.0;
    double opacity = 1.0;

    bool operator==(const LayerTransform&) const = default;

    // Pulls each component into its range (position −4…4, anchor 0…1, scale
    // 0.001…100, rotation ±36000, opacity 0…1); a NaN stays NaN.
    void clamp();
};

// A copied media file of the library.
struct MediaReference {
    std::string relativePath;  // inside the library's media folder
    std::string originalFilename;
    std::string mediaTypeIdentifier;  // the content's MIME type
    int64_t byteCount = 0;
    std::optional<std::string> sha256;  // 64 lower-case hex digits
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    int64_t frameCount = 0;
    double durationSeconds = 0.0;  // 0 without a duration
    bool hasAlpha = false;

    bool operator==(const MediaReference&) const = default;
};

// Equal when all 22 fields are; doubles compare numerically and parameters
// compare as a map (insertion order does not matter). A default layer has the
// nil identifier; the operations that make layers give each a random one.
struct VisualLayer {
    Uuid id;
    std::string name;
    VisualLayerKind kind = VisualLayerKind::generated;
    bool isVisible = true;
    bool isLocked = false;
    bool isSolo = false;
    // Drawn in ascending order, stable, so equal values keep document order.
    int64_t zIndex = 0;
    LayerTransform transform;
    VisualBlendMode blendMode = VisualBlendMode::normal;
    VisualContentMode contentMode = VisualContentMode::fit;
    double cropLeft = 0.0;  // fractions of the content cut away
    double cropTop = 0.0;
    double cropRight = 0.0;
    double cropBottom = 0.0;
    std::optional<MediaReference> media;
    std::optional<TextLayerContent> text;
    std::optional<VisualSystemID> visualSystemID;
    VisualParameterValues visualParameters;
    double playbackRate = 1.0;  // negative plays backwards
    double startOffsetSeconds = 0.0;
    std::optional<double> endOffsetSeconds;  // absent: the end of the media
    bool loops = true;

    bool operator==(const VisualLayer&) const = default;

    // A generated layer of `world` at its default parameters, with a fresh
    // identifier and the values every new layer starts with.
    static VisualLayer makeGenerated(const VisualSystemID& world, const std::string& name);

    // The content's natural size in pixels; generated layers and media layers
    // without media take `fallback`. A text's size is estimated from fixed
    // proportions of its font size per character and per line.
    ContentSize intrinsicContentSize(ContentSize fallback) const;
    // The size the content is shown at inside `target` by the content mode.
    ContentSize contentSize(ContentSize target) const;

    // A copy moved by modulated property values (a layer's share of the
    // modulation output): "positionX", "positionY", "scale" (the new mean of
    // the two scales, their ratio kept, always from this layer's scales),
    // "scaleX", "scaleY", "rotation" or "rotationDegrees", "opacity" and
    // "playbackRate". Non-finite values and other names are ignored. The
    // result's transform is clamped and its playback rate held in −4…4; a null
    // map gives an exact copy, unclamped. Entries apply in name order, so
    // "scaleX" and "scaleY" win over "scale", and "rotationDegrees" over
    // "rotation".
    VisualLayer applyingLayerProperties(const std::map<std::string, double>* properties) const;
};

struct ClipRange {
    double start = 0.0;
    double end = 0.0;
    bool operator==(const ClipRange&) const = default;
};

// The usable bounds of a clip in media of `durationSeconds`: at least 0.05 s
// long where the media allows, never past its end; (0, 0) without a usable
// duration.
ClipRange normalizedClipRange(double startOffsetSeconds, std::optional<double> endOffsetSeconds,
                              double durationSeconds);
// The position in the media to show after `elapsedSeconds` of play. The last
// 0.0001 s of a clip is never shown: a clip that does not loop holds there,
// and a backward clip starts there.
double clipPlaybackPosition(bool loops, bool backward, double elapsedSeconds, ClipRange clip);

// JSON objects keyed by the field names, in field order. `media`, `text`,
// `visualSystemID` and `endOffsetSeconds` (and a media's `sha256`) are left
// out when absent and read as absent from a missing key or a null; every
// other key is required. Writing throws EncodingError on a non-finite number.
void writeJson(JsonWriter& writer, const LayerTransform& value);
void writeJson(JsonWriter& writer, const MediaReference& value);
void writeJson(JsonWriter& writer, const VisualLayer& value);
void from_json(const Json& json, LayerTransform& value);
void from_json(const Json& json, MediaReference& value);
void from_json(const Json& json, VisualLayer& value);

} // namespace velorama
