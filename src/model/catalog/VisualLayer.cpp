/*
 * Works out how large a layer's content is, where it stands in time and how its properties are
 * overridden, and converts layers to and from JSON. For size, intrinsicContentSize finds the
 * natural size by kind and fittedSize adapts it to the target. For time, normalizedClipRange first
 * turns loose offsets into a valid range, which clipPlaybackPosition then maps elapsed seconds
 * into. Limits are applied by clamp and applyingLayerProperties, not while reading JSON, so
 * decoded values may lie outside them.
 */
#include "model/catalog/VisualLayer.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/UnicodeText.h"
#include "platform/JsonWriter.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// Clamps without touching NaN, which std::clamp leaves unspecified.
void clampInPlace(double& value, double low, double high)
{
    if (value < low) value = low;
    else if (value > high) value = high;
}

// Used for fixed fields and also for visualParameters, where the key is the parameter's own name.
void member(JsonWriter& writer, std::string_view key, double value)
{
    writer.key(key);
    writer.number(value, key);
}

// The text estimate: 0.58 of the font size per character of the longest
// line, 1.18 per line, plus tracking and line spacing.
ContentSize estimatedTextSize(const TextLayerContent& text)
{
    size_t lines = 0;
    size_t longest = 0;
    std::string_view rest = text.text;
    while (true) {
        // Each pass takes the text up to the next line feed. A trailing feed counts as one more,
        // empty line: "a", feed, "bb", feed gives three lines with a longest of 2, and empty text
        // gives one line of 0.
        const size_t feed = rest.find('\n');
        longest = std::max(longest, graphemeCount(rest.substr(0, feed)));
        ++lines;
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    const double characters = double(longest);
    const double lineCount = double(lines);
    // For "Hello" above "You" at font size 100, tracking 2 and line spacing 10, the width is 290 +
    // 10 = 300 and the height 236 + 10 = 246. Tracking counts by its magnitude, so negative
    // tracking widens the estimate as well.
    const double width = characters * text.fontSize * 0.58 + std::fabs(text.tracking) * characters;
    const double height = std::max(lineCount, 1.0) * text.fontSize * 1.18 + text.lineSpacing * std::max(lineCount - 1.0, 0.0);
    // Empty text would have a width of 0; the floor of 1 keeps the size usable as a divisor in
    // fittedSize.
    return {std::max(width, 1.0), std::max(height, 1.0)};
}

} // namespace

// Video does not count, although intrinsicContentSize sizes it from its media in the same way.
bool isImageLike(VisualLayerKind kind)
{
    return kind == VisualLayerKind::image || kind == VisualLayerKind::animatedImage;
}

ContentSize fittedSize(VisualContentMode mode, ContentSize natural, ContentSize target)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes,
    // before the divisions below.
    if (!(natural.width > 0) || !(natural.height > 0)) return target;
    switch (mode) {
    case VisualContentMode::stretch: return target;
    case VisualContentMode::original: return natural;
    case VisualContentMode::fit: {
        // The smaller ratio keeps the whole content inside the target: 400×300 in 1920×1080 has
        // ratios 4.8 and 3.6 and becomes 1440×1080.
        const double s = std::min(target.width / natural.width, target.height / natural.height);
        return {natural.width * s, natural.height * s};
    }
    case VisualContentMode::fill: {
        // The larger ratio covers the target and lets one side overhang: the same 400×300 becomes
        // 1920×1440.
        const double s = std::max(target.width / natural.width, target.height / natural.height);
        return {natural.width * s, natural.height * s};
    }
    }
    // Reached only when mode holds a value that matches none of the cases.
    return target;
}

// Returns an altered copy and leaves this layer as it is. Unknown property names are ignored. A
// null map gives an exact copy without clamping, whereas an empty map still has the limits
// applied.
VisualLayer VisualLayer::applyingLayerProperties(const std::map<std::string, double>* properties) const
{
    VisualLayer copy = *this;
    if (!properties) return copy;
    LayerTransform& t = copy.transform;
    // The map runs in name order, which settles overlaps: "scale" comes before "scaleX" and
    // "scaleY", so the single-axis values win, and "rotationDegrees" wins over "rotation".
    for (const auto& [name, value] : *properties) {
        // A NaN or infinite override is dropped, and the layer's own value stays in force.
        if (!std::isfinite(value)) continue;
        if (name == "positionX") {
            t.positionX = value;
        } else if (name == "positionY") {
            t.positionY = value;
        } else if (name == "scale") {
            // Scales both axes by one factor so that their mean magnitude becomes value. Scales of
            // 2 and 1 have a mean of 1.5, so a value of 3 doubles them to 4 and 2. The floor of
            // 0.001 prevents a division by zero when both are 0.
            const double mean =
                std::max((std::abs(transform.scaleX) + std::abs(transform.scaleY)) / 2.0, 0.001);
            t.scaleX = transform.scaleX * (value / mean);
            t.scaleY = transform.scaleY * (value / mean);
        } else if (name == "scaleX") {
            t.scaleX = value;
        } else if (name == "scaleY") {
            t.scaleY = value;
        } else if (name == "rotation" || name == "rotationDegrees") {
            t.rotationDegrees = value;
        } else if (name == "opacity") {
            t.opacity = value;
        } else if (name == "playbackRate") {
            copy.playbackRate = value;
        }
    }
    // Limits the whole transform, including fields that no property touched.
    t.clamp();
    clampInPlace(copy.playbackRate, -4.0, 4.0);
    return copy;
}

void LayerTransform::clamp()
{
    clampInPlace(positionX, -4.0, 4.0);
    clampInPlace(positionY, -4.0, 4.0);
    clampInPlace(anchorX, 0.0, 1.0);
    clampInPlace(anchorY, 0.0, 1.0);
    clampInPlace(scaleX, 0.001, 100.0);
    clampInPlace(scaleY, 0.001, 100.0);
    clampInPlace(rotationDegrees, -36000.0, 36000.0);
    clampInPlace(opacity, 0.0, 1.0);
}

// Takes the world's default parameters from the catalogue at creation and stores them in the
// layer. Fields not set here keep the defaults of VisualLayer.
VisualLayer VisualLayer::makeGenerated(const VisualSystemID& world, const std::string& name)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = name;
    layer.kind = VisualLayerKind::generated;
    layer.visualSystemID = world;
    layer.visualParameters = VisualSystemCatalog::defaultParameters(world);
    return layer;
}

// The fallback serves generated layers, which have no size of their own, and picture or video
// layers without media.
ContentSize VisualLayer::intrinsicContentSize(ContentSize fallback) const
{
    switch (kind) {
    case VisualLayerKind::generated: return fallback;
    case VisualLayerKind::image:
    case VisualLayerKind::animatedImage:
    case VisualLayerKind::video:
        if (!media) return fallback;
        // A recorded dimension of 0 or less counts as 1, so 0×1080 becomes 1×1080 and fittedSize
        // still has a positive size to divide by.
        return {double(std::max<int64_t>(media->pixelWidth, 1)), double(std::max<int64_t>(media->pixelHeight, 1))};
    case VisualLayerKind::text:
        // A text layer without content is 1×1 and does not take the fallback.
        if (!text) return {1.0, 1.0};
        return estimatedTextSize(*text);
    }
    return fallback;
}

// The target is also passed as the fallback, so a generated layer's natural size equals the target
// and the content mode makes no difference to it.
ContentSize VisualLayer::contentSize(ContentSize target) const
{
    return fittedSize(contentMode, intrinsicContentSize(target), target);
}

// Yields 0 <= start <= end <= duration for all input, with a clip of about 0.05 s or more unless
// the media itself is shorter. For 10 s of media, start 4 with end 2 gives 4 to 4.05, and start
// 9.99 without an end gives 9.95 to 10.
ClipRange normalizedClipRange(double startOffsetSeconds, std::optional<double> endOffsetSeconds,
                              double durationSeconds)
{
    const double duration = std::isfinite(durationSeconds) && durationSeconds >= 0 ? durationSeconds : 0.0;
    if (duration == 0) return {0.0, 0.0};
    // Media shorter than 0.05 s is used whole: with a duration of 0.02 the start falls to 0 and
    // the end to 0.02.
    const double shortest = std::min(duration, 0.05);
    double start = std::isfinite(startOffsetSeconds) && startOffsetSeconds > 0 ? startOffsetSeconds : 0.0;
    start = std::min(start, duration - shortest);
    const double given = endOffsetSeconds && std::isfinite(*endOffsetSeconds) ? *endOffsetSeconds : duration;
    // The inner minimum keeps the shortest end within the media, and the outer one cuts a given
    // end that lies beyond it.
    const double end = std::min(std::max(given, std::min(start + shortest, duration)), duration);
    return {start, end};
}

// For a clip from 2 to 5 at 7 s elapsed, looping gives 3 forward and 3.9999 backward. Without
// looping the clip has run out and holds at 4.9999 forward or at 2 backward.
double clipPlaybackPosition(bool loops, bool backward, double elapsedSeconds, ClipRange clip)
{
    // Keeps the position just short of the clip's end, for clips longer than this margin.
    constexpr double tail = 0.0001;
    const double span = clip.end - clip.start;
    // Also true for a reversed range or NaN bounds; fmod with a span of 0 would give NaN.
    if (!(span > 0)) return clip.start;
    double t = 0.0;
    // Negative or non-finite time leaves t at 0, the first position in the direction of play.
    if (std::isfinite(elapsedSeconds) && elapsedSeconds >= 0) {
        if (loops) t = std::fmod(elapsedSeconds, span);
        else t = span >= tail ? std::min(elapsedSeconds, span - tail) : 0.0;
    }
    // The limit matters when looping, since the remainder can fall within the last 0.0001 s. The
    // inner maximum covers clips shorter than that margin, which stay at their start.
    if (!backward) return std::min(clip.start + t, std::max(clip.start, clip.end - tail));
    // Near the end of a backward loop the subtraction can pass the start by up to the margin,
    // hence the maximum.
    return std::max(clip.start, clip.end - tail - t);
}

void writeJson(JsonWriter& writer, const LayerTransform& value)
{
    writer.beginObject();
    member(writer, "positionX", value.positionX);
    member(writer, "positionY", value.positionY);
    member(writer, "anchorX", value.anchorX);
    member(writer, "anchorY", value.anchorY);
    member(writer, "scaleX", value.scaleX);
    member(writer, "scaleY", value.scaleY);
    member(writer, "rotationDegrees", value.rotationDegrees);
    member(writer, "opacity", value.opacity);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const MediaReference& value)
{
    writer.beginObject();
    writer.key("relativePath");
    writer.string(value.relativePath);
    writer.key("originalFilename");
    writer.string(value.originalFilename);
    writer.key("mediaTypeIdentifier");
    writer.string(value.mediaTypeIdentifier);
    writer.key("byteCount");
    writer.integer(value.byteCount);
    if (value.sha256) {
        writer.key("sha256");
        writer.string(*value.sha256);
    }
    writer.key("pixelWidth");
    writer.integer(value.pixelWidth);
    writer.key("pixelHeight");
    writer.integer(value.pixelHeight);
    writer.key("frameCount");
    writer.integer(value.frameCount);
    member(writer, "durationSeconds", value.durationSeconds);
    writer.key("hasAlpha");
    writer.boolean(value.hasAlpha);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const VisualLayer& value)
{
    writer.beginObject();
    writer.key("id");
    writer.string(value.id.toString());
    writer.key("name");
    writer.string(value.name);
    writer.key("kind");
    writer.string(rawValue(value.kind));
    writer.key("isVisible");
    writer.boolean(value.isVisible);
    writer.key("isLocked");
    writer.boolean(value.isLocked);
    writer.key("isSolo");
    writer.boolean(value.isSolo);
    writer.key("zIndex");
    writer.integer(value.zIndex);
    writer.key("transform");
    writeJson(writer, value.transform);
    writer.key("blendMode");
    writer.string(rawValue(value.blendMode));
    writer.key("contentMode");
    writer.string(rawValue(value.contentMode));
    member(writer, "cropLeft", value.cropLeft);
    member(writer, "cropTop", value.cropTop);
    member(writer, "cropRight", value.cropRight);
    member(writer, "cropBottom", value.cropBottom);
    // Media, text and world are written whenever they are present, whatever the kind says, so
    // content that does not belong to the current kind is kept too.
    if (value.media) {
        writer.key("media");
        writeJson(writer, *value.media);
    }
    if (value.text) {
        writer.key("text");
        writeJson(writer, *value.text);
    }
    if (value.visualSystemID) {
        writer.key("visualSystemID");
        writer.string(value.visualSystemID->rawValue());
    }
    // Written even when there are no parameters, because the reader requires the key.
    writer.key("visualParameters");
    writer.beginObject();
    for (const auto& [parameter, number] : value.visualParameters) member(writer, parameter, number);
    writer.endObject();
    member(writer, "playbackRate", value.playbackRate);
    member(writer, "startOffsetSeconds", value.startOffsetSeconds);
    if (value.endOffsetSeconds) member(writer, "endOffsetSeconds", *value.endOffsetSeconds);
    writer.key("loops");
    writer.boolean(value.loops);
    writer.endObject();
}

// Stores the numbers unchanged: an opacity of 1.5 stays 1.5 until clamp is called.
void from_json(const Json& json, LayerTransform& value)
{
    if (!json.is_object()) throw DecodingError("transform: expected an object");
    value.positionX = json::requireDouble(json, "positionX");
    value.positionY = json::requireDouble(json, "positionY");
    value.anchorX = json::requireDouble(json, "anchorX");
    value.anchorY = json::requireDouble(json, "anchorY");
    value.scaleX = json::requireDouble(json, "scaleX");
    value.scaleY = json::requireDouble(json, "scaleY");
    value.rotationDegrees = json::requireDouble(json, "rotationDegrees");
    value.opacity = json::requireDouble(json, "opacity");
}

void from_json(const Json& json, MediaReference& value)
{
    if (!json.is_object()) throw DecodingError("media: expected an object");
    value.relativePath = json::requireString(json, "relativePath");
    value.originalFilename = json::requireString(json, "originalFilename");
    value.mediaTypeIdentifier = json::requireString(json, "mediaTypeIdentifier");
    value.byteCount = json::requireInt(json, "byteCount");
    value.sha256 = json::optionalString(json, "sha256");
    value.pixelWidth = json::requireInt(json, "pixelWidth");
    value.pixelHeight = json::requireInt(json, "pixelHeight");
    value.frameCount = json::requireInt(json, "frameCount");
    value.durationSeconds = json::requireDouble(json, "durationSeconds");
    value.hasAlpha = json::requireBool(json, "hasAlpha");
}

// Fills value in place, so a throw leaves the fields read so far replaced. The optional parts are
// reset first so that a reused layer does not keep media, text or a world that the JSON lacks.
void from_json(const Json& json, VisualLayer& value)
{
    if (!json.is_object()) throw DecodingError("layer: expected an object");
    value.id = json::decodeUuid(json::requireMember(json, "id"), "id");
    value.name = json::requireString(json, "name");
    value.kind = json::decodeCodedEnum<VisualLayerKind>(json::requireMember(json, "kind"));
    value.isVisible = json::requireBool(json, "isVisible");
    value.isLocked = json::requireBool(json, "isLocked");
    value.isSolo = json::requireBool(json, "isSolo");
    value.zIndex = json::requireInt(json, "zIndex");
    from_json(json::requireMember(json, "transform"), value.transform);
    value.blendMode = json::decodeCodedEnum<VisualBlendMode>(json::requireMember(json, "blendMode"));
    value.contentMode = json::decodeCodedEnum<VisualContentMode>(json::requireMember(json, "contentMode"));
    value.cropLeft = json::requireDouble(json, "cropLeft");
    value.cropTop = json::requireDouble(json, "cropTop");
    value.cropRight = json::requireDouble(json, "cropRight");
    value.cropBottom = json::requireDouble(json, "cropBottom");
    value.media.reset();
    // emplace creates a default object inside the optional and hands from_json a reference to it,
    // so no temporary is copied.
    if (const Json* media = json::optionalMember(json, "media")) from_json(*media, value.media.emplace());
    value.text.reset();
    if (const Json* text = json::optionalMember(json, "text")) from_json(*text, value.text.emplace());
    value.visualSystemID.reset();
    if (const Json* world = json::optionalMember(json, "visualSystemID")) value.visualSystemID = decodeVisualSystemID(*world);
    const Json& parameters = json::requireMember(json, "visualParameters");
    if (!parameters.is_object()) throw DecodingError("visualParameters: expected an object");
    value.visualParameters.clear();
    // Iterators are used because the keys are needed as parameter names. The end hint makes
    // insertion cheap when keys arrive in sorted order; in another order it costs only time.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        value.visualParameters.emplace_hint(value.visualParameters.end(), it.key(),
                                            json::decodeDouble(it.value(), it.key()));
    value.playbackRate = json::requireDouble(json, "playbackRate");
    value.startOffsetSeconds = json::requireDouble(json, "startOffsetSeconds");
    // Assigned directly, so an absent end clears an old one without a separate reset.
    value.endOffsetSeconds = json::optionalDouble(json, "endOffsetSeconds");
    value.loops = json::requireBool(json, "loops");
}

} // namespace velorama
