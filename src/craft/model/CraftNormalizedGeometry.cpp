/*
 * Converts points, rectangles and corner pins to and from JSON objects. A corner pin is built from
 * points in both directions, so a change to the point format changes the pin format as well.
 * Coordinates pass through without being limited to 0...1.
 */
#include "craft/model/CraftNormalizedGeometry.h"

namespace velorama {

void writeJson(JsonWriter& w, const CraftNormalizedPoint& p)
{
    w.beginObject();
    w.key("x");
    w.number(p.x, "x");
    w.key("y");
    w.number(p.y, "y");
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftNormalizedRect& r)
{
    w.beginObject();
    w.key("x");
    w.number(r.x, "x");
    w.key("y");
    w.number(r.y, "y");
    w.key("width");
    w.number(r.width, "width");
    w.key("height");
    w.number(r.height, "height");
    w.endObject();
}

// Each corner becomes a nested object through the point overload, so the pin holds four objects
// with x and y.
void writeJson(JsonWriter& w, const CraftCornerPin& pin)
{
    w.beginObject();
    w.key("topLeft");
    writeJson(w, pin.topLeft);
    w.key("topRight");
    writeJson(w, pin.topRight);
    w.key("bottomLeft");
    writeJson(w, pin.bottomLeft);
    w.key("bottomRight");
    writeJson(w, pin.bottomRight);
    w.endObject();
}

void from_json(const Json& j, CraftNormalizedPoint& p)
{
    if (!j.is_object()) throw DecodingError("point: expected an object");
    p.x = craft::requireDouble(j, "x");
    p.y = craft::requireDouble(j, "y");
}

// Width and height are required like the position; the defaults of 1 in the type do not stand in
// for missing keys.
void from_json(const Json& j, CraftNormalizedRect& r)
{
    if (!j.is_object()) throw DecodingError("rectangle: expected an object");
    r.x = craft::requireDouble(j, "x");
    r.y = craft::requireDouble(j, "y");
    r.width = craft::requireDouble(j, "width");
    r.height = craft::requireDouble(j, "height");
}

// Corners are matched by key, so their order in the file does not matter.
void from_json(const Json& j, CraftCornerPin& pin)
{
    if (!j.is_object()) throw DecodingError("corner pin: expected an object");
    pin.topLeft = craft::requireRecord<CraftNormalizedPoint>(j, "topLeft");
    pin.topRight = craft::requireRecord<CraftNormalizedPoint>(j, "topRight");
    pin.bottomLeft = craft::requireRecord<CraftNormalizedPoint>(j, "bottomLeft");
    pin.bottomRight = craft::requireRecord<CraftNormalizedPoint>(j, "bottomRight");
}

} // namespace velorama
