/*
 * Writes a bank as one JSON object through a streaming writer and reads the same keys back from a
 * parsed tree.
 */
#include "model/catalog/VisualBank.h"

#include "platform/JsonWriter.h"

namespace velorama {

void writeJson(JsonWriter& writer, const VisualBank& value)
{
    writer.beginObject();
    writer.key("id");
    writer.string(value.id.toString());
    writer.key("name");
    writer.string(value.name);
    writer.key("visualIDs");
    writer.beginArray();
    for (const auto& id : value.visualIDs) writer.string(id.toString());
    writer.endArray();
    // Tests for presence, not content: an empty label is still written, so it stays distinct from
    // no label.
    if (value.colorLabel) {
        writer.key("colorLabel");
        writer.string(*value.colorLabel);
    }
    writer.key("createdAt");
    writer.number(value.createdAt, "createdAt");
    writer.key("modifiedAt");
    writer.number(value.modifiedAt, "modifiedAt");
    writer.endObject();
}

// Fills value in place, field by field, so a throw part-way leaves the earlier fields already
// replaced.
void from_json(const Json& json, VisualBank& value)
{
    if (!json.is_object()) throw DecodingError("bank: expected an object");
    value.id = json::decodeUuid(json::requireMember(json, "id"), "id");
    value.name = json::requireString(json, "name");
    const Json& ids = json::requireMember(json, "visualIDs");
    if (!ids.is_array()) throw DecodingError("visualIDs: expected an array");
    // The target may hold ids from earlier use; without the clear the decoded ones would be added
    // after them.
    value.visualIDs.clear();
    value.visualIDs.reserve(ids.size());
    for (const auto& id : ids) value.visualIDs.push_back(json::decodeUuid(id, "visualIDs"));
    value.colorLabel = json::optionalString(json, "colorLabel");
    value.createdAt = json::requireDouble(json, "createdAt");
    value.modifiedAt = json::requireDouble(json, "modifiedAt");
}

} // namespace velorama
