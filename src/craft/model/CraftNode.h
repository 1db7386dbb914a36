#pragma once

// One node of a Craft graph. Connections, mappings, keyframe tracks, motion
// paths and macro bindings name it by `id`. The optional fields belong to some
// kinds only: the media asset of a media node, the text and style of a text
// node, the world and its parameters of a built-in visual node.

#include "craft/model/CraftCoding.h"
#include "craft/model/CraftNodeKind.h"
#include "craft/model/CraftTextStyle.h"
#include "platform/Uuid.h"

#include <map>
#include <optional>
#include <string>

namespace velorama {

struct CraftNode {
    static constexpr size_t nameLimit = 128;
    static constexpr size_t textLimit = 4096;
    static constexpr std::string_view newText = "VELORAMA";

    Uuid id;
    CraftNodeKind kind = CraftNodeKind::media;
    std::string name;
    bool isEnabled = true;
    double x = 0.5;
    double y = 0.5;
    std::map<std::string, double> parameters;
    std::optional<Uuid> mediaAssetID;
    std::optional<std::string> text;
    std::optional<bool> locked;
    std::optional<bool> solo;
    std::optional<CraftTextStyle> textStyle;
    std::optional<std::string> visualSystemRawID;
    std::optional<std::map<std::string, double>> visualParameters;

    // A fresh node of `kind` named `name` (the kind's display name without one),
    // enabled, centred, at its kind's defaults. A built-in visual embeds the
    // geometry world at its defaults; a text node says "VELORAMA" in the
    // default style.
    static CraftNode make(CraftNodeKind kind, std::optional<std::string> name = std::nullopt);

    // The clean-up every kept node passes: name trimmed and at most 128
    // characters (empty: the display name); position within 0...1; every kind
    // parameter present and within -4...4 (non-finite: 0), other keys kept;
    // text at most 4096 characters; a built-in visual's world named (the
    // retired world by its successor, none by the particle universe) with its
    // parameters resolved; a text node's style present and cleaned.
    void normalize();
};

// Whether a musical mapping may drive `key` of the node: any key of its
// parameters; on a built-in visual "globalIntensity" and "visual:" with a key
// of its world parameters; on a media node "playbackRate".
bool offersMappingKey(const CraftNode& node, std::string_view key);

bool operator==(const CraftNode& a, const CraftNode& b);

void writeJson(JsonWriter& writer, const CraftNode& node);
void from_json(const Json& json, CraftNode& node);

} // namespace velorama
