/*
 * Shapes a macro's value into a parameter value, and compares, writes and reads macros with their
 * bindings. response() works on one binding alone and takes the macro's value as an argument. The
 * JSON functions of a macro nest its bindings as a list of records, and writer and reader must
 * agree on the key names.
 */
#include "craft/model/CraftMacro.h"

#include "craft/model/CraftEquality.h"

#include <algorithm>
#include <cmath>

namespace velorama {

double CraftMacroBinding::response(double macroValue) const
{
    // std::clamp passes a NaN through, so it becomes 0 first and the result is then `minimum`.
    const double t = std::clamp(std::isnan(macroValue) ? 0.0 : macroValue, 0.0, 1.0);
    // A NaN curve fails the test and gets 2. At t = 0.5 the power is 0.25 for curve 0, about 0.43
    // for 0.5 and about 0.73 for 1, so a higher curve rises earlier.
    const double exponent = curve > 0 ? 2 - 1.55 * std::min(curve, 1.0) : 2;
    return minimum + (maximum - minimum) * std::pow(t, exponent);
}

bool operator==(const CraftMacroBinding& a, const CraftMacroBinding& b)
{
    return a.id == b.id && a.nodeID == b.nodeID && craftTextEqual(a.parameter, b.parameter) &&
           a.minimum == b.minimum && a.maximum == b.maximum && a.curve == b.curve;
}

bool operator==(const CraftMacro& a, const CraftMacro& b)
{
    // Bindings compare in list order, so the same ones in another sequence make two macros
    // unequal.
    return a.id == b.id && craftTextEqual(a.name, b.name) && a.value == b.value && a.bindings == b.bindings;
}

void writeJson(JsonWriter& w, const CraftMacroBinding& b)
{
    w.beginObject();
    craft::writeUuid(w, "id", b.id);
    craft::writeUuid(w, "nodeID", b.nodeID);
    w.key("parameter");
    w.string(b.parameter);
    w.key("minimum");
    w.number(b.minimum, "minimum");
    w.key("maximum");
    w.number(b.maximum, "maximum");
    w.key("curve");
    w.number(b.curve, "curve");
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftMacro& m)
{
    w.beginObject();
    craft::writeUuid(w, "id", m.id);
    w.key("name");
    w.string(m.name);
    w.key("value");
    w.number(m.value, "value");
    craft::writeRecords(w, "bindings", m.bindings);
    w.endObject();
}

void from_json(const Json& j, CraftMacroBinding& b)
{
    if (!j.is_object()) throw DecodingError("macro binding: expected an object");
    b.id = craft::requireUuid(j, "id");
    b.nodeID = craft::requireUuid(j, "nodeID");
    b.parameter = json::requireString(j, "parameter");
    // This function adds no range check of its own; response() limits the curve when it is used.
    b.minimum = craft::requireDouble(j, "minimum");
    b.maximum = craft::requireDouble(j, "maximum");
    b.curve = craft::requireDouble(j, "curve");
}

void from_json(const Json& j, CraftMacro& m)
{
    if (!j.is_object()) throw DecodingError("macro: expected an object");
    m.id = craft::requireUuid(j, "id");
    m.name = json::requireString(j, "name");
    m.value = craft::requireDouble(j, "value");
    m.bindings = craft::requireRecords<CraftMacroBinding>(j, "bindings");
}

} // namespace velorama
