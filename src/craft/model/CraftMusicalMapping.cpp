/*
 * Makes, compares and serialises musical mappings. A mapping starts either in make, which gives it
 * a fresh id, or in from_json, which fills it from a JSON object. writeJson puts required fields
 * out unconditionally and an optional field only when it holds a value, so absence survives a
 * round trip instead of turning into a default. A new field has to be added to the comparison, the
 * writer and the reader together, or it is lost on saving or ignored when two mappings are
 * compared.
 */
#include "craft/model/CraftMusicalMapping.h"

#include "craft/model/CraftEquality.h"

namespace velorama {

namespace {

// Writes neither key nor value when the number is absent. The test is for presence, so a stored 0
// is still written.
void writeOptionalNumber(JsonWriter& w, std::string_view key, const std::optional<double>& value)
{
    if (!value) return;
    w.key(key);
    w.number(*value, key);
}

} // namespace

// The random id takes part in operator==, so two calls with identical arguments give mappings that
// compare unequal.
CraftMusicalMapping CraftMusicalMapping::make(CraftMusicalSource source, const Uuid& nodeID, std::string parameter,
                                              double amount, double smoothing)
{
    CraftMusicalMapping mapping;
    mapping.id = Uuid::random();
    mapping.source = source;
    mapping.nodeID = nodeID;
    mapping.parameter = std::move(parameter);
    mapping.amount = amount;
    mapping.smoothing = smoothing;
    mapping.curve = 0.5;
    mapping.isEnabled = true;
    return mapping;
}

// Optional fields compare by presence first: an absent offset differs from an offset of 0, even if
// both act alike when applied. Numbers must match exactly, with no tolerance, and a NaN in any of
// them makes a mapping unequal even to itself.
bool operator==(const CraftMusicalMapping& a, const CraftMusicalMapping& b)
{
    return a.id == b.id && a.source == b.source && a.nodeID == b.nodeID && craftTextEqual(a.parameter, b.parameter) &&
           a.amount == b.amount && a.smoothing == b.smoothing && a.curve == b.curve && a.isEnabled == b.isEnabled &&
           a.offset == b.offset && a.minimum == b.minimum && a.maximum == b.maximum &&
           a.attackSeconds == b.attackSeconds && a.releaseSeconds == b.releaseSeconds &&
           a.combineMode == b.combineMode && a.isInverted == b.isInverted && a.midiChannel == b.midiChannel &&
           a.midiController == b.midiController && craftTextEqual(a.oscPath, b.oscPath) && a.lfoRate == b.lfoRate &&
           a.lfoPhase == b.lfoPhase && a.randomSeed == b.randomSeed;
}

void writeJson(JsonWriter& w, const CraftMusicalMapping& m)
{
    w.beginObject();
    craft::writeUuid(w, "id", m.id);
    craft::writeEnum(w, "source", m.source);
    craft::writeUuid(w, "nodeID", m.nodeID);
    w.key("parameter");
    w.string(m.parameter);
    w.key("amount");
    w.number(m.amount, "amount");
    w.key("smoothing");
    w.number(m.smoothing, "smoothing");
    w.key("curve");
    w.number(m.curve, "curve");
    w.key("isEnabled");
    w.boolean(m.isEnabled);
    writeOptionalNumber(w, "offset", m.offset);
    writeOptionalNumber(w, "minimum", m.minimum);
    writeOptionalNumber(w, "maximum", m.maximum);
    writeOptionalNumber(w, "attackSeconds", m.attackSeconds);
    writeOptionalNumber(w, "releaseSeconds", m.releaseSeconds);
    if (m.combineMode) craft::writeEnum(w, "combineMode", *m.combineMode);
    // Tests whether the field is present, not whether it is true; an explicit false is written as
    // false.
    if (m.isInverted) {
        w.key("isInverted");
        w.boolean(*m.isInverted);
    }
    if (m.midiChannel) {
        w.key("midiChannel");
        w.integer(*m.midiChannel);
    }
    if (m.midiController) {
        w.key("midiController");
        w.integer(*m.midiController);
    }
    if (m.oscPath) {
        w.key("oscPath");
        w.string(*m.oscPath);
    }
    writeOptionalNumber(w, "lfoRate", m.lfoRate);
    writeOptionalNumber(w, "lfoPhase", m.lfoPhase);
    // A seed may exceed the largest int64_t, so it has a writer of its own instead of the integer
    // call used for the MIDI bytes.
    if (m.randomSeed) {
        w.key("randomSeed");
        craft::writeUInt64(w, *m.randomSeed);
    }
    w.endObject();
}

// Assigns field by field, so a throw part-way leaves `m` with a mix of new and old values; use it
// only after a normal return. Ranges are not limited here: amount, smoothing and curve arrive as
// the file has them.
void from_json(const Json& j, CraftMusicalMapping& m)
{
    if (!j.is_object()) throw DecodingError("mapping: expected an object");
    m.id = craft::requireUuid(j, "id");
    m.source = craft::requireEnum<CraftMusicalSource>(j, "source");
    m.nodeID = craft::requireUuid(j, "nodeID");
    m.parameter = json::requireString(j, "parameter");
    m.amount = craft::requireDouble(j, "amount");
    m.smoothing = craft::requireDouble(j, "smoothing");
    m.curve = craft::requireDouble(j, "curve");
    m.isEnabled = json::requireBool(j, "isEnabled");
    m.offset = craft::optionalDouble(j, "offset");
    m.minimum = craft::optionalDouble(j, "minimum");
    m.maximum = craft::optionalDouble(j, "maximum");
    m.attackSeconds = craft::optionalDouble(j, "attackSeconds");
    m.releaseSeconds = craft::optionalDouble(j, "releaseSeconds");
    m.combineMode = craft::optionalEnum<CraftModulationCombineMode>(j, "combineMode");
    m.isInverted = json::optionalBool(j, "isInverted");
    m.midiChannel = craft::optionalUInt8(j, "midiChannel");
    m.midiController = craft::optionalUInt8(j, "midiController");
    m.oscPath = json::optionalString(j, "oscPath");
    m.lfoRate = craft::optionalDouble(j, "lfoRate");
    m.lfoPhase = craft::optionalDouble(j, "lfoPhase");
    m.randomSeed = craft::optionalUInt64(j, "randomSeed");
}

} // namespace velorama
