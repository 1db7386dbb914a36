/*
 * Builds, edits and serialises whole visual documents. makeGenerated assembles a ready document
 * around one generated layer, and the append functions add further layers or mappings, taking a
 * new layer's stacking value from nextZIndex before the layer joins the list. These edits leave
 * modifiedAt untouched, so dating an edit is up to the caller. The writeJson overloads nest
 * layers, mappings and settings inside the document's object, and the from_json overloads read the
 * same keys back from a parsed tree.
 */
#include "model/catalog/VisualDocument.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/JsonWriter.h"
#include "platform/Localization.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace velorama {

namespace {

void member(JsonWriter& writer, std::string_view key, double value)
{
    writer.key(key);
    writer.number(value, key);
}

// The returned reference points into json, so it is usable only while that tree is alive and
// unchanged.
const Json& requireArray(const Json& json, std::string_view key)
{
    const Json& array = json::requireMember(json, key);
    if (!array.is_array()) throw DecodingError(std::string(key) + ": expected an array");
    return array;
}

// Creates one default element per entry and lets from_json overwrite each, so T must be default
// constructible. The result is a fresh vector: if an entry throws, the list the caller meant to
// assign is still as it was.
template <class T> std::vector<T> decodeList(const Json& json, std::string_view key)
{
    const Json& array = requireArray(json, key);
    std::vector<T> values(array.size());
    for (size_t i = 0; i < array.size(); ++i) from_json(array[i], values[i]);
    return values;
}

} // namespace

// Keeps fractions of a second. The system clock can be set back, so a later call may return a
// smaller value than an earlier one.
double currentDocumentTime()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

VisualDocument VisualDocument::makeGenerated(const VisualSystemID& world, const std::string& name)
{
    // Read once, so that createdAt and modifiedAt of a new document are exactly equal.
    const double now = currentDocumentTime();
    VisualDocument document;
    document.id = Uuid::random();
    document.name = name;
    document.origin = VisualDocumentOrigin::builtIn;
    document.createdAt = now;
    document.modifiedAt = now;
    document.canvasWidth = 1920;
    document.canvasHeight = 1080;
    document.layers.push_back(VisualLayer::makeGenerated(world, name));
    document.transition = {.durationSeconds = 0.72, .style = "crossfade", .prefersBarBoundary = true};
    document.automation = {
        .enabled = true, .minimumHoldBars = 8, .maximumHoldBars = 32, .dramaticTransitionConfidence = 0.82};
    return document;
}

int64_t VisualDocument::nextZIndex() const
{
    constexpr int64_t limit = 100000;
    if (layers.empty()) return 0;
    // Starts from a real layer rather than 0, so negative stacks work: layers at -5 and -3 give
    // -2.
    int64_t highest = layers.front().zIndex;
    for (const auto& layer : layers) highest = std::max(highest, layer.zIndex);
    // The maximum is tested before adding because signed overflow is undefined. With three layers,
    // one of them at the int64 maximum, the result is 3.
    const int64_t next = highest == std::numeric_limits<int64_t>::max() ? int64_t(layers.size()) : highest + 1;
    // A highest value of 99999 gives 100000, and a highest value of 100000 gives 100000 again.
    return std::min(next, limit);
}

void appendGeneratedLayer(VisualDocument& document, const Uuid& id, std::optional<std::string> name,
                          const VisualSystemID& world)
{
    // Only an absent name starts the catalogue search; an empty string counts as a given name and
    // is kept.
    if (!name) {
        for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
            if (descriptor.id == world) {
                name = descriptor.displayName;
                break;
            }
        }
    }
    // The name is still absent here when the catalogue does not list the world, and the localized
    // text steps in.
    VisualLayer layer = VisualLayer::makeGenerated(world, name ? *name : localized("Generated Visual"));
    // Replaces the random id from makeGenerated with the caller's, so the caller knows the layer's
    // id in advance.
    layer.id = id;
    // Must come before the push_back, or the new layer's own zIndex would count towards the
    // highest.
    layer.zIndex = document.nextZIndex();
    document.layers.push_back(std::move(layer));
}

// The kind is stored as given and not compared with the media, so the caller has to pass a
// matching pair.
void appendMediaLayer(VisualDocument& document, const Uuid& id, const MediaReference& media, VisualLayerKind kind,
                      double centreX, double centreY)
{
    VisualLayer layer;
    layer.id = id;
    layer.name = media.originalFilename;
    layer.kind = kind;
    layer.zIndex = document.nextZIndex();
    layer.transform.positionX = centreX;
    layer.transform.positionY = centreY;
    // Pulls a centre outside the allowed range back to its edge: a centreX of 5.0 is stored as
    // 4.0.
    layer.transform.clamp();
    layer.media = media;
    document.layers.push_back(std::move(layer));
}

// Ids are not checked for duplicates here; removeMapping later drops all mappings that share one.
void appendMapping(VisualDocument& document, const ModulationMapping& mapping) { document.modulation.push_back(mapping); }

// An id that no mapping has leaves the list as it is, without an error.
void VisualDocument::removeMapping(const Uuid& mappingID)
{
    std::erase_if(modulation, [&](const ModulationMapping& m) { return m.id == mappingID; });
}

void writeJson(JsonWriter& writer, const TransitionConfiguration& value)
{
    writer.beginObject();
    member(writer, "durationSeconds", value.durationSeconds);
    writer.key("style");
    writer.string(value.style);
    writer.key("prefersBarBoundary");
    writer.boolean(value.prefersBarBoundary);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const AutomationConfiguration& value)
{
    writer.beginObject();
    writer.key("enabled");
    writer.boolean(value.enabled);
    writer.key("minimumHoldBars");
    writer.integer(value.minimumHoldBars);
    writer.key("maximumHoldBars");
    writer.integer(value.maximumHoldBars);
    member(writer, "dramaticTransitionConfidence", value.dramaticTransitionConfidence);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const VisualDocument& value)
{
    writer.beginObject();
    writer.key("id");
    writer.string(value.id.toString());
    writer.key("name");
    writer.string(value.name);
    writer.key("origin");
    writer.string(rawValue(value.origin));
    if (value.author) {
        writer.key("author");
        writer.string(*value.author);
    }
    member(writer, "createdAt", value.createdAt);
    member(writer, "modifiedAt", value.modifiedAt);
    writer.key("canvasWidth");
    writer.integer(value.canvasWidth);
    writer.key("canvasHeight");
    writer.integer(value.canvasHeight);
    writer.key("layers");
    writer.beginArray();
    // Each nested overload writes a complete object of its own, so here it becomes one array
    // element and below, after a key, one member value.
    for (const auto& layer : value.layers) writeJson(writer, layer);
    writer.endArray();
    writer.key("modulation");
    writer.beginArray();
    for (const auto& mapping : value.modulation) writeJson(writer, mapping);
    writer.endArray();
    writer.key("transition");
    writeJson(writer, value.transition);
    writer.key("automation");
    writeJson(writer, value.automation);
    writer.key("tags");
    writer.beginArray();
    for (const auto& tag : value.tags) writer.string(tag);
    writer.endArray();
    writer.key("favorite");
    writer.boolean(value.favorite);
    writer.endObject();
}

void from_json(const Json& json, TransitionConfiguration& value)
{
    if (!json.is_object()) throw DecodingError("transition: expected an object");
    value.durationSeconds = json::requireDouble(json, "durationSeconds");
    value.style = json::requireString(json, "style");
    value.prefersBarBoundary = json::requireBool(json, "prefersBarBoundary");
}

void from_json(const Json& json, AutomationConfiguration& value)
{
    if (!json.is_object()) throw DecodingError("automation: expected an object");
    value.enabled = json::requireBool(json, "enabled");
    value.minimumHoldBars = json::requireInt(json, "minimumHoldBars");
    value.maximumHoldBars = json::requireInt(json, "maximumHoldBars");
    value.dramaticTransitionConfidence = json::requireDouble(json, "dramaticTransitionConfidence");
}

// Overwrites value step by step, so a throw leaves a mix of new and old fields. Callers that need
// all or nothing should decode into a separate document, as decodeVisualDocument does.
void from_json(const Json& json, VisualDocument& value)
{
    if (!json.is_object()) throw DecodingError("document: expected an object");
    value.id = json::decodeUuid(json::requireMember(json, "id"), "id");
    value.name = json::requireString(json, "name");
    value.origin = json::decodeCodedEnum<VisualDocumentOrigin>(json::requireMember(json, "origin"));
    value.author = json::optionalString(json, "author");
    value.createdAt = json::requireDouble(json, "createdAt");
    value.modifiedAt = json::requireDouble(json, "modifiedAt");
    value.canvasWidth = json::requireInt(json, "canvasWidth");
    value.canvasHeight = json::requireInt(json, "canvasHeight");
    value.layers = decodeList<VisualLayer>(json, "layers");
    value.modulation = decodeList<ModulationMapping>(json, "modulation");
    from_json(json::requireMember(json, "transition"), value.transition);
    from_json(json::requireMember(json, "automation"), value.automation);
    const Json& tags = requireArray(json, "tags");
    // Tags are appended in place, unlike the two lists above, which are replaced whole, so old
    // tags have to go first.
    value.tags.clear();
    value.tags.reserve(tags.size());
    for (const auto& tag : tags) value.tags.push_back(json::decodeString(tag, "tags"));
    value.favorite = json::requireBool(json, "favorite");
}

std::string encodeVisualDocument(const VisualDocument& document)
{
    // The size estimate grows with the content: two layers and three mappings give 1024 + 2048 +
    // 960 = 4032.
    JsonWriter writer(1024 + document.layers.size() * 1024 + document.modulation.size() * 320);
    writeJson(writer, document);
    return writer.take();
}

// Decodes into a local, so a failure reaches the caller as an exception and never as a half-filled
// document.
VisualDocument decodeVisualDocument(const Json& json)
{
    VisualDocument document;
    from_json(json, document);
    return document;
}

} // namespace velorama
