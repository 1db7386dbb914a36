/*
 * Checks a visual document against fixed limits and throws a CompositionError at the first one
 * broken. The path runs from the envelope's format and reader version to the canvas, the layer
 * count, the document-wide settings, each layer in turn and finally the modulation mappings. The
 * predicates answer only true or false, and the throwing functions turn a false into an error, so
 * a predicate's failure does not tell which field was wrong. The one state shared between layers
 * is the set of ids already seen, which lives for a single call.
 */
#include "composition/model/VisualEnvelopeValidation.h"

#include "composition/model/CompositionError.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace velorama {

namespace {

// Both ends included; false for NaN and infinities.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }
// The limit must not be negative, or the range is empty and every value fails. Both signs pass: a
// limit of 4 accepts -4 and 4.
bool magnitudeAtMost(double value, double limit) { return within(value, -limit, limit); }
// Compares whole numbers exactly; going through double would round values beyond 2^53.
bool within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }
bool isColour(double r, double g, double b, double a)
{
    return within(r, 0.0, 1.0) && within(g, 0.0, 1.0) && within(b, 0.0, 1.0) && within(a, 0.0, 1.0);
}

// Worlds that older documents name although neither table lists them.
bool isKnownWorld(const VisualSystemID& world)
{
    if (VisualSystemCatalog::descriptor(world)) return true;
    if (ProceduralWorldCatalog::index(world)) return true;
    // Built once, by the first call that finds the world in neither table; the language makes that
    // initialisation thread-safe.
    static const std::unordered_set<VisualSystemID> extra{
        VisualSystemID("local.tolvik.velorama.visual.clockwork-sky"),
        VisualSystemID("local.tolvik.velorama.visual.depth-point-cloud"),
        VisualSystemID("local.tolvik.velorama.visual.fiber-nebula"),
    };
    return extra.contains(world);
}

bool documentSettingsAreValid(const VisualDocument& document)
{
    // The counts are tested before the loop over the tags, so that loop runs at most 256 times.
    if (document.modulation.size() > 1024) return false;
    if (document.name.size() > 512) return false;
    if (document.tags.size() > 256) return false;
    for (const auto& tag : document.tags)
        if (tag.size() > 256) return false;
    const auto& automation = document.automation;
    if (!within(automation.minimumHoldBars, int64_t(0), int64_t(10000))) return false;
    // The minimum is the lower bound here, so it has to be checked first. With a minimum of 8, a
    // maximum of 8 passes and 4 fails.
    if (!within(automation.maximumHoldBars, automation.minimumHoldBars, int64_t(10000))) return false;
    if (!within(automation.dramaticTransitionConfidence, 0.0, 1.0)) return false;
    if (!within(document.transition.durationSeconds, 0.0, 60.0)) return false;
    return document.transition.style.size() <= 128;
}

// An empty set of parameters passes, because all_of is true for an empty range.
bool parametersAreValid(const VisualParameterValues& parameters)
{
    if (parameters.size() > 512) return false;
    return std::all_of(parameters.begin(), parameters.end(),
                       [](const auto& entry) { return entry.first.size() <= 256 && within(entry.second, 0.0, 1.0); });
}

bool cropsAreValid(const VisualLayer& layer)
{
    for (double crop : {layer.cropLeft, layer.cropTop, layer.cropRight, layer.cropBottom})
        if (!within(crop, 0.0, 0.98)) return false;
    // Opposite crops must leave more than about 1% of the picture in each direction. Left 0.5 with
    // right 0.48 adds up to 0.98 and passes; 0.5 with 0.5 fails although each is allowed alone.
    return layer.cropLeft + layer.cropRight < 0.99 && layer.cropTop + layer.cropBottom < 0.99;
}

bool mediaIsWithinLimits(const MediaReference& media)
{
    // The byte limit is 2^31. A byte count and a duration of zero pass, while both sides and the
    // frame count must be at least 1. The number of pixels is not tested here; that limit belongs
    // to mediaPictureSizeAllowed.
    return within(media.byteCount, int64_t(0), int64_t(2147483648)) && within(media.pixelWidth, int64_t(1), int64_t(16384)) &&
           within(media.pixelHeight, int64_t(1), int64_t(16384)) && within(media.frameCount, int64_t(1), int64_t(100000)) &&
           within(media.durationSeconds, 0.0, 86400.0);
}

bool textIsValid(const TextLayerContent& text)
{
    // Lengths have only an upper limit, so an empty text or font name is accepted.
    return text.text.size() <= 65536 && text.fontName.size() <= 512 && within(text.fontSize, 1.0, 2048.0) &&
           magnitudeAtMost(text.tracking, 1000) && magnitudeAtMost(text.lineSpacing, 1000) &&
           isColour(text.red, text.green, text.blue, text.alpha) && textStrokeIsValid(text.stroke) &&
           textShadowIsValid(text.shadow) && textGlowIsValid(text.glow);
}

// Must be called with the same set for all layers of one document, since it adds this layer's id
// to the set.
void validateLayer(const VisualLayer& layer, std::unordered_set<Uuid>& seenIDs)
{
    auto fail = [&] { throw CompositionError::invalidLayer(layer.name); };
    // Only a generated layer that names a world is looked up; one without a world passes this
    // step.
    if (layer.kind == VisualLayerKind::generated && layer.visualSystemID && !isKnownWorld(*layer.visualSystemID)) fail();
    if (layer.name.empty() || layer.name.size() > 512) fail();
    // insert reports false for an id already present, so of two layers sharing an id the later one
    // is named in the error.
    if (!seenIDs.insert(layer.id).second) fail();
    if (!within(layer.zIndex, int64_t(-100000), int64_t(100000))) fail();
    if (!layerTransformIsValid(layer.transform)) fail();
    // Zero and negative rates are in range, down to -16.
    if (!magnitudeAtMost(layer.playbackRate, 16)) fail();
    if (!within(layer.startOffsetSeconds, 0.0, 86400.0)) fail();
    // The end must lie strictly after the start: a start of 5 with an end of 5 fails. A layer
    // without an end offset skips the test.
    if (layer.endOffsetSeconds &&
        (!within(*layer.endOffsetSeconds, 0.0, 86400.0) || !(*layer.endOffsetSeconds > layer.startOffsetSeconds)))
        fail();
    if (!parametersAreValid(layer.visualParameters)) fail();
    if (!cropsAreValid(layer)) fail();
    if (layer.media) {
        // Throws its own invalidMediaPath error, so a bad path is reported ahead of a size above
        // the limits.
        validateMediaRelativePath(layer.media->relativePath);
        if (!mediaIsWithinLimits(*layer.media))
            throw CompositionError::resourceLimitExceeded(CompositionError::mediaFileTooLarge);
    }
    if (layer.text && !textIsValid(*layer.text)) fail();
}

bool mappingIsValid(const ModulationMapping& mapping)
{
    // Finiteness is tested separately because an infinite maximum would satisfy the comparison
    // with the minimum. Equal bounds are allowed.
    return std::isfinite(mapping.amount) && std::isfinite(mapping.offset) && std::isfinite(mapping.minimum) &&
           std::isfinite(mapping.maximum) && mapping.maximum >= mapping.minimum &&
           within(mapping.attackSeconds, 0.0, 60.0) && within(mapping.releaseSeconds, 0.0, 60.0);
}

} // namespace

bool layerTransformIsValid(const LayerTransform& t)
{
    // The scale's lower bound excludes zero and negative values, so no layer collapses or is
    // mirrored through its scale. The rotation may reach 100 full turns either way.
    return magnitudeAtMost(t.positionX, 4) && magnitudeAtMost(t.positionY, 4) && within(t.anchorX, 0.0, 1.0) &&
           within(t.anchorY, 0.0, 1.0) && within(t.scaleX, 0.001, 100.0) && within(t.scaleY, 0.001, 100.0) &&
           magnitudeAtMost(t.rotationDegrees, 36000) && within(t.opacity, 0.0, 1.0);
}

bool textStrokeIsValid(const std::optional<TextStrokeStyle>& stroke)
{
    return !stroke || (within(stroke->width, 0.0, 128.0) && isColour(stroke->red, stroke->green, stroke->blue, stroke->alpha));
}

bool textShadowIsValid(const std::optional<TextShadowStyle>& shadow)
{
    return !shadow || (within(shadow->blur, 0.0, 256.0) && magnitudeAtMost(shadow->offsetX, 1024) &&
                       magnitudeAtMost(shadow->offsetY, 1024) &&
                       isColour(shadow->red, shadow->green, shadow->blue, shadow->alpha));
}

bool textGlowIsValid(const std::optional<TextGlowStyle>& glow)
{
    return !glow || (within(glow->radius, 0.0, 256.0) && within(glow->intensity, 0.0, 4.0) &&
                     isColour(glow->red, glow->green, glow->blue, glow->alpha));
}

void validateMediaRelativePath(std::string_view path)
{
    auto fail = [&] { throw CompositionError::invalidMediaPath(std::string(path)); };
    if (path.empty()) fail();
    // Relies on the empty test above having thrown, because front() on an empty view is undefined.
    if (path.front() == '/' || path.front() == '~') fail();
    if (path.find('\\') != std::string_view::npos) fail();
    if (path.size() > 1024) fail();
    size_t begin = 0;
    while (true) {
        const size_t slash = path.find('/', begin);
        const std::string_view piece = path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        // Empty pieces cover doubled and trailing slashes. For "clips/" the slash is at 5, begin
        // becomes 6, which is the length, and the last piece is empty, so the path fails.
        if (piece.empty() || piece == "." || piece == "..") fail();
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
}

void validateVisualEnvelope(const FormatEnvelope<VisualDocument>& envelope)
{
    if (envelope.format != visualFormatName) throw CompositionError::unsupportedFormat();
    // What counts is the oldest reader the envelope still allows, so a document from a newer
    // writer is accepted as long as that number is not above ours.
    if (envelope.minimumReaderVersion > currentReaderVersion)
        throw CompositionError::unsupportedVersion(envelope.minimumReaderVersion);
    const VisualDocument& document = envelope.payload;
    if (!within(document.canvasWidth, int64_t(16), int64_t(16384)) || !within(document.canvasHeight, int64_t(16), int64_t(16384)))
        throw CompositionError::invalidCanvas();
    // Tested before any walk over the layers, which bounds both the count below and the
    // reservation for the ids.
    if (document.layers.size() > 256) throw CompositionError::resourceLimitExceeded(CompositionError::tooManyLayers);
    const auto generated = std::count_if(document.layers.begin(), document.layers.end(),
                                         [](const VisualLayer& l) { return l.kind == VisualLayerKind::generated; });
    if (generated > 1) throw CompositionError::invalidLayer(CompositionError::oneGeneratedVisual);
    if (!documentSettingsAreValid(document)) throw CompositionError::invalidLayer(CompositionError::documentSettings);
    std::unordered_set<Uuid> seenIDs;
    seenIDs.reserve(document.layers.size());
    for (const auto& layer : document.layers) validateLayer(layer, seenIDs);
    for (const auto& mapping : document.modulation)
        if (!mappingIsValid(mapping)) throw CompositionError::invalidLayer(CompositionError::modulationMapping);
}

} // namespace velorama
