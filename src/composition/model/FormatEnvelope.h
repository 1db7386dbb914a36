#pragma once

// The versioned wrapper of every stored visual and bank: what kind of file it
// is, the format version that wrote it, the oldest reader version that can
// read it, and the payload as its own JSON object. All four members are
// required when reading; other members are ignored.

#include "platform/JsonCoding.h"
#include "platform/JsonWriter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velorama {

inline constexpr std::string_view visualFormatName = "local.velorama.visual";
inline constexpr std::string_view bankFormatName = "local.velorama.bank";
// What this build writes and the newest minimum reader version it reads.
inline constexpr int64_t currentFormatVersion = 1;
inline constexpr int64_t currentReaderVersion = 1;

template <class Payload> struct FormatEnvelope {
    std::string format;
    int64_t version = currentFormatVersion;
    int64_t minimumReaderVersion = currentFormatVersion;
    Payload payload;
};

// Members in field order; throws EncodingError (a non-finite number in the
// payload) without giving any text.
template <class Payload> void writeJson(JsonWriter& writer, const FormatEnvelope<Payload>& envelope)
{
    writer.beginObject();
    writer.key("format");
    writer.string(envelope.format);
    writer.key("version");
    writer.integer(envelope.version);
    writer.key("minimumReaderVersion");
    writer.integer(envelope.minimumReaderVersion);
    writer.key("payload");
    writeJson(writer, envelope.payload);
    writer.endObject();
}

template <class Payload> void from_json(const Json& json, FormatEnvelope<Payload>& envelope)
{
    if (!json.is_object()) throw DecodingError("envelope: expected an object");
    envelope.format = json::requireString(json, "format");
    envelope.version = json::requireInt(json, "version");
    envelope.minimumReaderVersion = json::requireInt(json, "minimumReaderVersion");
    from_json(json::requireMember(json, "payload"), envelope.payload);
}

// A bank file is read only when it says it is one and this build can read it.
template <class Payload> bool isReadableBankEnvelope(const FormatEnvelope<Payload>& envelope)
{
    return envelope.format == bankFormatName && envelope.minimumReaderVersion <= currentReaderVersion;
}

} // namespace velorama
