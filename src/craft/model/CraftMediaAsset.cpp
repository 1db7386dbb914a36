/*
 * Compares media asset records and carries them to and from JSON. The fields fall into two groups:
 * the required ones are written every time and must be present on reading, while the last four are
 * optional and keep the difference between absent and set. Orientation travels as an integer and
 * comes back through fromRaw(), which decides what is accepted.
 */
#include "craft/model/CraftMediaAsset.h"

#include "craft/model/CraftEquality.h"

namespace velorama {

std::optional<CraftMediaOrientation> craftMediaOrientation::fromRaw(int64_t raw)
{
    // The range is tested on the full 64-bit value, before the cast narrows it to the enum's int;
    // otherwise 4294967296 would wrap to 0 and pass as identity.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<CraftMediaOrientation>(raw);
}

bool operator==(const CraftMediaAsset& a, const CraftMediaAsset& b)
{
    // The optional fields compare with their presence, so an absent isMirrored differs from one
    // set to false.
    return a.id == b.id && craftTextEqual(a.relativePath, b.relativePath) &&
           craftTextEqual(a.originalFilename, b.originalFilename) && craftTextEqual(a.typeIdentifier, b.typeIdentifier) &&
           a.byteCount == b.byteCount && a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight &&
           a.frameCount == b.frameCount && a.duration == b.duration && a.hasAlpha == b.hasAlpha &&
           craftTextEqual(a.sha256, b.sha256) && a.orientation == b.orientation && a.isMirrored == b.isMirrored &&
           a.hasAudio == b.hasAudio && a.nominalFrameRate == b.nominalFrameRate;
}

void writeJson(JsonWriter& w, const CraftMediaAsset& m)
{
    w.beginObject();
    craft::writeUuid(w, "id", m.id);
    w.key("relativePath");
    w.string(m.relativePath);
    w.key("originalFilename");
    w.string(m.originalFilename);
    w.key("typeIdentifier");
    w.string(m.typeIdentifier);
    w.key("byteCount");
    w.integer(m.byteCount);
    w.key("pixelWidth");
    w.integer(m.pixelWidth);
    w.key("pixelHeight");
    w.integer(m.pixelHeight);
    w.key("frameCount");
    w.integer(m.frameCount);
    w.key("duration");
    writeJson(w, m.duration);
    w.key("hasAlpha");
    w.boolean(m.hasAlpha);
    w.key("sha256");
    w.string(m.sha256);
    // An absent optional leaves out its key altogether, so reading the record back gives an absent
    // value again.
    if (m.orientation) {
        w.key("orientation");
        w.integer(static_cast<int64_t>(*m.orientation));
    }
    // Tests presence, not the value: an isMirrored of false is still written.
    if (m.isMirrored) {
        w.key("isMirrored");
        w.boolean(*m.isMirrored);
    }
    if (m.hasAudio) {
        w.key("hasAudio");
        w.boolean(*m.hasAudio);
    }
    if (m.nominalFrameRate) {
        w.key("nominalFrameRate");
        w.number(*m.nominalFrameRate, "nominalFrameRate");
    }
    w.endObject();
}

void from_json(const Json& j, CraftMediaAsset& m)
{
    // Fields are assigned as they are read, so a throw further down leaves `m` partly overwritten.
    if (!j.is_object()) throw DecodingError("media asset: expected an object");
    m.id = craft::requireUuid(j, "id");
    m.relativePath = json::requireString(j, "relativePath");
    m.originalFilename = json::requireString(j, "originalFilename");
    m.typeIdentifier = json::requireString(j, "typeIdentifier");
    m.byteCount = json::requireInt(j, "byteCount");
    m.pixelWidth = json::requireInt(j, "pixelWidth");
    m.pixelHeight = json::requireInt(j, "pixelHeight");
    m.frameCount = json::requireInt(j, "frameCount");
    m.duration = craft::requireRecord<CraftTime>(j, "duration");
    m.hasAlpha = json::requireBool(j, "hasAlpha");
    m.sha256 = json::requireString(j, "sha256");
    // The target may already hold an orientation, which a record without the key would otherwise
    // leave in place.
    m.orientation.reset();
    if (const Json* raw = json::optionalMember(j, "orientation")) {
        m.orientation = craftMediaOrientation::fromRaw(json::decodeInt(*raw, "orientation"));
        // A number outside the range rejects the whole asset rather than counting as absent: 4
        // throws, while a missing key is accepted.
        if (!m.orientation) throw DecodingError("orientation: not one of 0...3");
    }
    m.isMirrored = json::optionalBool(j, "isMirrored");
    m.hasAudio = json::optionalBool(j, "hasAudio");
    m.nominalFrameRate = craft::optionalDouble(j, "nominalFrameRate");
}

} // namespace velorama
