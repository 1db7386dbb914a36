/*
 * Creates Craft nodes, brings them into their permitted form, answers which keys a mapping may
 * drive, and compares and serialises them. make and from_json are the two ways a node comes into
 * being; from_json keeps what the file says, so normalize has to run before code relies on ranges,
 * on a complete parameter set or on a built-in visual having a world. offersMappingKey looks at
 * the maps the node holds at that moment, which is why its answer can change once normalize has
 * filled in missing keys.
 */
#include "craft/model/CraftNode.h"

#include "craft/model/CraftClamp.h"
#include "craft/model/CraftEquality.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/UnicodeText.h"

#include <cmath>

namespace velorama {

namespace {

constexpr std::string_view visualPrefix = "visual:";

} // namespace

CraftNode CraftNode::make(CraftNodeKind kind, std::optional<std::string> name)
{
    CraftNode node;
    node.id = Uuid::random();
    node.kind = kind;
    // A name that is given is taken as it stands, even an empty one; only normalize trims it or
    // replaces it by the display name.
    node.name = name ? std::move(*name) : craftNodeKind::displayName(kind);
    node.parameters = craftNodeKind::defaultParameters(kind);
    if (kind == CraftNodeKind::builtInVisual) {
        // A new visual starts with the geometry world, while normalize gives the particle universe
        // to a node that names no world. The two defaults differ, so do not merge them.
        const VisualSystemID& world = VisualSystemID::geometry();
        node.visualSystemRawID = world.rawValue();
        node.visualParameters = VisualSystemCatalog::defaultParameters(world);
    } else if (kind == CraftNodeKind::text) {
        node.text = std::string(newText);
        node.textStyle = CraftTextStyle{};
    }
    return node;
}

// Works in place. Each step depends on `kind`, which stays as it is, and the world is settled
// before its parameters are resolved.
void CraftNode::normalize()
{
    // Trimmed again after the cut, which can leave white space at the new end.
    name = trimmedWhitespace(firstGraphemes(trimmedWhitespace(name), nameLimit));
    // Also catches a name made only of white space, which the trimming above reduces to nothing.
    if (name.empty()) name = craftNodeKind::displayName(kind);

    x = craftClamp(x, 0, 1, 0.5);
    y = craftClamp(y, 0, 1, 0.5);

    // Starts from the kind's defaults and lays the stored values over them, so missing keys are
    // filled in and unknown ones survive. A bloom node that stores radius 9 and an unknown key
    // "foo" 9 ends with threshold 0.55, radius 4, intensity 0.62, edr 0.72 and foo 9.
    std::map<std::string, double> cleaned = craftNodeKind::defaultParameters(kind);
    for (const auto& [key, value] : parameters) {
        // A value that is not a number has no sensible place in a range; it
        // counts as 0, whether or not the kind knows the key.
        if (!std::isfinite(value)) cleaned[key] = 0;
        else if (craftNodeKind::hasParameter(kind, key)) cleaned[key] = craftClamp(value, -4, 4);
        else cleaned[key] = value;
    }
    parameters = std::move(cleaned);

    // Applies to any kind that carries text. Unlike the name, the text is not trimmed, so its
    // leading and trailing white space is kept.
    if (text) *text = firstGraphemes(*text, textLimit);

    if (kind == CraftNodeKind::builtInVisual) {
        // Must come before the parameters are resolved, because they are looked up by this id. An
        // id that is neither missing nor the retired one is passed on unchanged.
        if (!visualSystemRawID) visualSystemRawID = VisualSystemID::particleUniverse().rawValue();
        else if (*visualSystemRawID == VisualSystemID::retiredRawValue)
            visualSystemRawID = std::string(VisualSystemID::successorRawValue);
        // Absent parameters are treated as an empty map, so a built-in visual leaves here with the
        // optional set.
        visualParameters = VisualSystemCatalog::resolvedParameters(VisualSystemID(*visualSystemRawID),
                                                                   visualParameters.value_or(std::map<std::string, double>{}));
    }

    // A style on any other kind is left untouched, neither removed nor cleaned.
    if (kind == CraftNodeKind::text) {
        if (!textStyle) textStyle = CraftTextStyle{};
        textStyle->normalize();
    }
}

// Tests the presence of a key, not its value. A node straight from from_json offers only the
// parameter keys its file listed; after normalize it offers all those of its kind.
bool offersMappingKey(const CraftNode& node, std::string_view key)
{
    if (node.parameters.find(std::string(key)) != node.parameters.end()) return true;
    if (node.kind == CraftNodeKind::builtInVisual) {
        if (key == "globalIntensity") return true;
        // Only the part after the prefix is looked up: "visual:speed" searches the world
        // parameters for "speed". The prefix keeps world parameters apart from node parameters of
        // the same name, such as a shared "scale".
        if (key.starts_with(visualPrefix) && node.visualParameters)
            return node.visualParameters->find(std::string(key.substr(visualPrefix.size()))) !=
                   node.visualParameters->end();
    }
    return node.kind == CraftNodeKind::media && key == "playbackRate";
}

// An absent flag and a flag set to false are different here, so a node without `solo` does not
// equal one whose `solo` is false.
bool operator==(const CraftNode& a, const CraftNode& b)
{
    return a.id == b.id && a.kind == b.kind && craftTextEqual(a.name, b.name) && a.isEnabled == b.isEnabled &&
           a.x == b.x && a.y == b.y && craftNumberMapEqual(a.parameters, b.parameters) &&
           a.mediaAssetID == b.mediaAssetID && craftTextEqual(a.text, b.text) && a.locked == b.locked &&
           a.solo == b.solo && a.textStyle == b.textStyle && craftTextEqual(a.visualSystemRawID, b.visualSystemRawID) &&
           craftNumberMapEqual(a.visualParameters, b.visualParameters);
}

// Optional fields are written because they are present, not because the kind uses them; text left
// on a media node is therefore saved too.
void writeJson(JsonWriter& w, const CraftNode& n)
{
    w.beginObject();
    craft::writeUuid(w, "id", n.id);
    craft::writeEnum(w, "kind", n.kind);
    w.key("name");
    w.string(n.name);
    w.key("isEnabled");
    w.boolean(n.isEnabled);
    w.key("x");
    w.number(n.x, "x");
    w.key("y");
    w.number(n.y, "y");
    craft::writeNumberMap(w, "parameters", n.parameters);
    if (n.mediaAssetID) craft::writeUuid(w, "mediaAssetID", *n.mediaAssetID);
    if (n.text) {
        w.key("text");
        w.string(*n.text);
    }
    if (n.locked) {
        w.key("locked");
        w.boolean(*n.locked);
    }
    if (n.solo) {
        w.key("solo");
        w.boolean(*n.solo);
    }
    if (n.textStyle) {
        w.key("textStyle");
        writeJson(w, *n.textStyle);
    }
    if (n.visualSystemRawID) {
        w.key("visualSystemRawID");
        w.string(*n.visualSystemRawID);
    }
    if (n.visualParameters) craft::writeNumberMap(w, "visualParameters", *n.visualParameters);
    w.endObject();
}

// Does not call normalize: positions outside 0...1, overlong names and missing parameters stay in
// the node until the caller does.
void from_json(const Json& j, CraftNode& n)
{
    if (!j.is_object()) throw DecodingError("node: expected an object");
    n.id = craft::requireUuid(j, "id");
    n.kind = craft::requireEnum<CraftNodeKind>(j, "kind");
    n.name = json::requireString(j, "name");
    n.isEnabled = json::requireBool(j, "isEnabled");
    n.x = craft::requireDouble(j, "x");
    n.y = craft::requireDouble(j, "y");
    n.parameters = craft::requireNumberMap(j, "parameters");
    n.mediaAssetID = craft::optionalUuid(j, "mediaAssetID");
    n.text = json::optionalString(j, "text");
    n.locked = json::optionalBool(j, "locked");
    n.solo = json::optionalBool(j, "solo");
    n.textStyle = craft::optionalRecord<CraftTextStyle>(j, "textStyle");
    // Read as plain text instead of an enum, so a node that names the retired world still decodes
    // and normalize can then put the successor in its place.
    n.visualSystemRawID = json::optionalString(j, "visualSystemRawID");
    n.visualParameters = craft::optionalNumberMap(j, "visualParameters");
}

} // namespace velorama
