/*
 * Compares canvases and converts them to and from JSON; the writer and the reader share the same
 * five keys, so a change to one needs the same change in the other.
 */
#include "craft/model/CraftCanvas.h"

#include "craft/model/CraftEquality.h"

namespace velorama {

// The colour space name goes through craftTextEqual instead of the plain string comparison.
bool operator==(const CraftCanvas& a, const CraftCanvas& b)
{
    return a.width == b.width && a.height == b.height && a.frameRate == b.frameRate &&
           craftTextEqual(a.workingColorSpace, b.workingColorSpace) && a.extendedRange == b.extendedRange;
}

void writeJson(JsonWriter& writer, const CraftCanvas& canvas)
{
    writer.beginObject();
    writer.key("width");
    writer.integer(canvas.width);
    writer.key("height");
    writer.integer(canvas.height);
    writer.key("frameRate");
    writer.integer(canvas.frameRate);
    writer.key("workingColorSpace");
    writer.string(canvas.workingColorSpace);
    writer.key("extendedRange");
    writer.boolean(canvas.extendedRange);
    writer.endObject();
}

// Fields are replaced one by one, so an exception part-way leaves `canvas` with a mix of new and
// old values.
void from_json(const Json& json, CraftCanvas& canvas)
{
    if (!json.is_object()) throw DecodingError("canvas: expected an object");
    canvas.width = json::requireInt(json, "width");
    canvas.height = json::requireInt(json, "height");
    canvas.frameRate = json::requireInt(json, "frameRate");
    canvas.workingColorSpace = json::requireString(json, "workingColorSpace");
    canvas.extendedRange = json::requireBool(json, "extendedRange");
}

} // namespace velorama
