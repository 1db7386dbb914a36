/*
 * Turns a model's JSON manifest into a Manifest and back, and works out how long the matching
 * payload must be. Decoding looks at presence and type alone, so a decoded manifest may still hold
 * negative counts or ranges past the end. expectedPayloadLength() is the step that rejects those,
 * and it has to pass before the counts are used as sizes or offsets. Failures of the first kind
 * are DecodingError, of the second SourcedMeshError.
 */
#include "rendering/NewJourneyManifest.h"

#include "rendering/SourcedMeshError.h"

namespace velorama::journey {

namespace {

const Json& requireArray(const Json& object, std::string_view key)
{
    const Json& value = json::requireMember(object, key);
    if (!value.is_array()) throw DecodingError(std::string(key) + ": expected an array, found " + value.type_name());
    return value;
}

std::vector<float> decodeFloats(const Json& array, std::string_view key)
{
    if (!array.is_array()) throw DecodingError(std::string(key) + ": expected an array, found " + array.type_name());
    std::vector<float> out;
    out.reserve(array.size());
    for (const Json& v : array) out.push_back(json::decodeFloat(v, key));
    return out;
}

// Only an absent value gives nothing; one that is present but of the wrong type still throws, so a
// mistyped manifest does not pass for one that left the key out.
std::optional<float> optionalFloat(const Json& object, std::string_view key)
{
    if (const Json* v = json::optionalMember(object, key)) return json::decodeFloat(*v, key);
    return std::nullopt;
}

std::optional<std::vector<float>> optionalFloats(const Json& object, std::string_view key)
{
    if (const Json* v = json::optionalMember(object, key)) return decodeFloats(*v, key);
    return std::nullopt;
}

Manifest::Material decodeMaterial(const Json& j)
{
    Manifest::Material m;
    m.name = json::optionalString(j, "name");
    m.color = decodeFloats(json::requireMember(j, "color"), "color");
    m.texture = json::optionalString(j, "texture");
    m.normal = json::optionalString(j, "normal");
    m.roughness = optionalFloat(j, "roughness");
    m.metallic = optionalFloat(j, "metallic");
    m.object = json::optionalString(j, "object");
    m.pivot = optionalFloats(j, "pivot");
    m.axis = optionalFloats(j, "axis");
    m.angularRate = optionalFloat(j, "angularRate");
    return m;
}

Manifest::Range decodeRange(const Json& j)
{
    return {json::requireInt(j, "start"), json::requireInt(j, "count"), json::requireInt(j, "material")};
}

// Writes no key at all for an absent value, so that decoding the result gives an absent value
// again.
template <class T> void encodeOptional(Json& j, const char* key, const std::optional<T>& value)
{
    if (value) j[key] = *value;
}

} // namespace

Manifest Manifest::decode(const Json& j)
{
    Manifest m;
    m.vertices = json::requireInt(j, "vertices");
    m.frames = json::requireInt(j, "frames");
    m.uniqueVertices = json::optionalInt(j, "uniqueVertices");
    for (const Json& material : requireArray(j, "materials")) m.materials.push_back(decodeMaterial(material));
    for (const Json& range : requireArray(j, "ranges")) m.ranges.push_back(decodeRange(range));
    return m;
}

Manifest Manifest::decodeText(std::string_view text)
{
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw DecodingError(std::string("manifest: ") + e.what());
    }
    // Stays outside the try block: decode() throws DecodingError of its own, which needs no
    // "manifest: " prefix.
    return decode(j);
}

Json Manifest::encode() const
{
    Json j = Json::object();
    j["vertices"] = vertices;
    j["frames"] = frames;
    encodeOptional(j, "uniqueVertices", uniqueVertices);
    Json ms = Json::array();
    for (const Material& m : materials) {
        Json o = Json::object();
        encodeOptional(o, "name", m.name);
        o["color"] = m.color;
        encodeOptional(o, "texture", m.texture);
        encodeOptional(o, "normal", m.normal);
        encodeOptional(o, "roughness", m.roughness);
        encodeOptional(o, "metallic", m.metallic);
        encodeOptional(o, "object", m.object);
        encodeOptional(o, "pivot", m.pivot);
        encodeOptional(o, "axis", m.axis);
        encodeOptional(o, "angularRate", m.angularRate);
        ms.push_back(std::move(o));
    }
    j["materials"] = std::move(ms);
    Json rs = Json::array();
    // The inner list of key and value pairs becomes a JSON object, not an array of arrays, because
    // each pair starts with a string.
    for (const Range& r : ranges) rs.push_back({{"start", r.start}, {"count", r.count}, {"material", r.material}});
    j["ranges"] = std::move(rs);
    return j;
}

// The checks run from the counts to what depends on them. With V at most 200,000 and F at most 32,
// the largest product is 48 · 200,000 · 32 = 307,200,000, far inside 64 bits. An empty list of
// ranges passes, and ranges may overlap or leave gaps.
int64_t Manifest::expectedPayloadLength() const
{
    if (vertices < 1 || vertices > maxVertices || frames < 1 || frames > maxFrames)
        throw SourcedMeshError::invalidManifest();
    for (const Material& m : materials)
        if (m.color.size() != 4) throw SourcedMeshError::invalidManifest();
    const int64_t materialCount = int64_t(materials.size());
    // A range must lie whole inside the V entries: with V = 300, start 290 and count 12 fail
    // because only 10 entries remain. A start equal to V gets past its own test, but then no count
    // of 1 or more fits.
    for (const Range& r : ranges) {
        // start <= V first, so V - start cannot overflow.
        if (r.start < 0 || r.start > vertices || r.count < 1 || r.count % 3 != 0 || r.count > vertices - r.start
            || r.material < 0 || r.material >= materialCount)
            throw SourcedMeshError::invalidManifest();
    }
    // Without unique vertices each frame carries its own V records: V = 300 and F = 2 give 16 +
    // 28,800 = 28,816 bytes.
    if (!uniqueVertices) return 16 + 48 * vertices * frames;
    // Here the U records are stored once and V counts the 4-byte indices into them: U = 100 and V
    // = 300 give 16 + 4,800 + 1,200 = 6,016 bytes. Such a payload holds a single frame, and U may
    // not exceed V.
    const int64_t u = *uniqueVertices;
    if (frames != 1 || u < 1 || u > vertices) throw SourcedMeshError::invalidUniqueVertices();
    return 16 + 48 * u + 4 * vertices;
}

} // namespace velorama::journey
