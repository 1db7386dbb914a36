#pragma once

// A Custom Visual: identity and titles, the canvas, the ordered layers, the
// modulation mappings, how the performance changes to it and how the
// automatic mode treats it. Plain values; a copy is independent of its
// source. The output receives the whole document for every frame and reads
// the layers; the session reads the origin, the layers, the automation and
// the modulation. Canvas bounds, layer counts and the other document rules
// are the library's gate's business, not these types'.
//
// Built-in documents carry the world's title as the document name and as the
// names of their generated layers, which is why renamed worlds rewrite them.

#include "model/catalog/ModulationMapping.h"
#include "model/catalog/VisualLayer.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class JsonWriter;

// builtIn documents come with the application and cannot be deleted.
enum class VisualDocumentOrigin { builtIn, user };

inline constexpr std::array<VisualDocumentOrigin, 2> allVisualDocumentOrigins{VisualDocumentOrigin::builtIn,
                                                                             VisualDocumentOrigin::user};

template <> struct EnumTraits<VisualDocumentOrigin> {
    static constexpr std::string_view typeName = "VisualDocumentOrigin";
    static constexpr json::EnumCase<VisualDocumentOrigin> cases[] = {
        {VisualDocumentOrigin::builtIn, "builtIn"},
        {VisualDocumentOrigin::user, "user"},
    };
};

inline const char* rawValue(VisualDocumentOrigin value) { return json::rawValueOf(value); }

// A default configuration holds the factory's values.
struct TransitionConfiguration {
    double durationSeconds = 0.72;
    std::string style = "crossfade";
    bool prefersBarBoundary = true;

    bool operator==(const TransitionConfiguration&) const = default;
};

struct AutomationConfiguration {
    bool enabled = true;
    int64_t minimumHoldBars = 8;
    int64_t maximumHoldBars = 32;
    double dramaticTransitionConfidence = 0.82;  // a fraction of 1

    bool operator==(const AutomationConfiguration&) const = default;
};

// Equal when all fourteen fields are, in turn: documents that differ only in
// modifiedAt differ, which is how the controller tells an edit that changed
// nothing. A default document has the nil identifier and zero timestamps;
// the factory and the controller make real ones.
struct VisualDocument {
    Uuid id;
    std::string name;
    VisualDocumentOrigin origin = VisualDocumentOrigin::user;
    std::optional<std::string> author;
    double createdAt = 0.0;   // seconds since 1970
    double modifiedAt = 0.0;  // seconds since 1970
    int64_t canvasWidth = 1920;
    int64_t canvasHeight = 1080;
    std::vector<VisualLayer> layers;  // document order; stacking follows zIndex
    std::vector<ModulationMapping> modulation;
    TransitionConfiguration transition;
    AutomationConfiguration automation;
    std::vector<std::string> tags;
    bool favorite = false;

    bool operator==(const VisualDocument&) const = default;

    // A built-in document of one generated layer showing `world` at its
    // default parameters, with fresh random identifiers and the current time:
    // a 1920×1080 canvas, a 0.72 s crossfade on a bar boundary, automation on
    // for 8 to 32 bars with a dramatic threshold of 0.82.
    static VisualDocument makeGenerated(const VisualSystemID& world, const std::string& name);

    // The zIndex of a layer added on top: the highest plus one, the number of
    // layers when that overflows, 0 without layers; never above the library's
    // limit of 100000 (equal values keep document order, so the new layer
    // still lies on top).
    int64_t nextZIndex() const;

    // Removes every mapping with the id, keeping the others in order.
    void removeMapping(const Uuid& mappingID);
};

// Layers and mappings made by the editing operations, appended at the end of
// the document's lists with the values every new layer starts with.

// Named `name`, else the world's catalogue name, else "Generated Visual".
void appendGeneratedLayer(VisualDocument& document, const Uuid& id, std::optional<std::string> name,
                          const VisualSystemID& world);
// Named after the media's original file; centred on (centreX, centreY) with
// the transform clamped.
void appendMediaLayer(VisualDocument& document, const Uuid& id, const MediaReference& media, VisualLayerKind kind,
                      double centreX, double centreY);
void appendMapping(VisualDocument& document, const ModulationMapping& mapping);

// Seconds since 1970 of the wall clock, as documents store them.
double currentDocumentTime();

// JSON objects keyed by the field names, written in field order; `author` is
// left out when absent and read as absent from a missing key or a null, every
// other key is required. Nothing is clamped or defaulted when reading.
// Writing throws EncodingError on a non-finite number and gives no text.
void writeJson(JsonWriter& writer, const TransitionConfiguration& value);
void writeJson(JsonWriter& writer, const AutomationConfiguration& value);
void writeJson(JsonWriter& writer, const VisualDocument& value);
void from_json(const Json& json, TransitionConfiguration& value);
void from_json(const Json& json, AutomationConfiguration& value);
void from_json(const Json& json, VisualDocument& value);

std::string encodeVisualDocument(const VisualDocument& document);
VisualDocument decodeVisualDocument(const Json& json);

} // namespace velorama
