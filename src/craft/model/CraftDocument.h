#pragma once

// A Craft visual: the root record the store edits, the normaliser cleans, the
// compiler compiles, the renderer plays and the package envelope wraps.
// Equality compares fields in order and stops at the first difference, so the
// store can afford it after every edit as its test of change.

#include "craft/model/CraftAnimationTrack.h"
#include "craft/model/CraftCanvas.h"
#include "craft/model/CraftChoreography.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftConnection.h"
#include "craft/model/CraftDate.h"
#include "craft/model/CraftMacro.h"
#include "craft/model/CraftMediaAsset.h"
#include "craft/model/CraftMotionPath.h"
#include "craft/model/CraftNode.h"
#include "craft/model/CraftQualityProfile.h"
#include "craft/model/CraftStarterTemplate.h"
#include "craft/model/CraftTimeline.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct CraftDocument {
    static constexpr std::string_view untitledName = "Untitled Craft";

    Uuid id;
    std::string name;
    std::optional<std::string> author;
    CraftDate createdAt{};
    CraftDate modifiedAt{};
    CraftCanvas canvas;
    std::vector<CraftNode> nodes;
    std::vector<CraftConnection> connections;
    std::vector<CraftMediaAsset> media;
    CraftTimeline timeline;
    CraftChoreography choreography;
    std::vector<CraftMacro> macros;
    std::vector<CraftAnimationTrack> animations;
    std::vector<CraftMotionPath> motionPaths;
    CraftQualityProfile quality;

    // A new, empty visual: a fresh id, the localized "Untitled Craft", both
    // dates now, the default canvas, timeline, choreography and quality.
    static CraftDocument make();

    // A new visual built from a template: the new-document values plus the
    // template's nodes (at their kind's defaults, with a few set values) and
    // mappings, and the template's name. Not normalised; it needs no repair.
    static CraftDocument starter(CraftStarterTemplate starterTemplate);

    // Brings the document inside every limit the compiler, renderer and GPU
    // records are sized for. Never fails; repairs what it can and drops what
    // points at nothing. Running it twice changes nothing the second time.
    void normalize();
};

bool operator==(const CraftDocument& a, const CraftDocument& b);

// Dates as ISO 8601 UTC text; `author` only when present.
void writeJson(JsonWriter& writer, const CraftDocument& document);
void from_json(const Json& json, CraftDocument& document);
std::string encodeCraftDocument(const CraftDocument& document);
// Throws DecodingError for text that does not parse or breaks a coding rule.
CraftDocument decodeCraftDocument(std::string_view text);

} // namespace velorama
