#pragma once

// The JSON rules every Craft record follows. Keys are the field names, written
// in field order; a required key that is missing, null or of the wrong type
// fails the record (and so the document); an optional key that is missing or
// null reads as absent and is never written as null; unknown keys are ignored;
// integers must fit their width; numbers must be finite; enumerations are
// their exact case names; UUIDs are written upper-case and read in either
// case. Reading never repairs a value: the document normaliser does that.

#include "platform/JsonCoding.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::craft {

using NumberMap = std::map<std::string, double>;

double decodeFiniteDouble(const Json& value, std::string_view what);
double requireDouble(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
uint8_t decodeUInt8(const Json& value, std::string_view what);
std::optional<uint8_t> optionalUInt8(const Json& object, std::string_view key);
std::optional<uint64_t> optionalUInt64(const Json& object, std::string_view key);
Uuid requireUuid(const Json& object, std::string_view key);
std::optional<Uuid> optionalUuid(const Json& object, std::string_view key);
NumberMap decodeNumberMap(const Json& value, std::string_view what);
NumberMap requireNumberMap(const Json& object, std::string_view key);
std::optional<NumberMap> optionalNumberMap(const Json& object, std::string_view key);
const Json& requireObject(const Json& object, std::string_view key);
const Json& requireArray(const Json& object, std::string_view key);

template <CodedEnum E> E requireEnum(const Json& object, std::string_view key)
{
    return json::decodeCodedEnum<E>(json::requireMember(object, key));
}

template <CodedEnum E> std::optional<E> optionalEnum(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return json::decodeCodedEnum<E>(*value);
    return std::nullopt;
}

// A record type T is read by `void from_json(const Json&, T&)`.
template <class T> T decodeRecord(const Json& value)
{
    T record;
    from_json(value, record);
    return record;
}

template <class T> T requireRecord(const Json& object, std::string_view key)
{
    return decodeRecord<T>(requireObject(object, key));
}

template <class T> std::optional<T> optionalRecord(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) {
        if (!value->is_object()) throw DecodingError(std::string(key) + ": expected an object");
        return decodeRecord<T>(*value);
    }
    return std::nullopt;
}

template <class T> std::vector<T> requireRecords(const Json& object, std::string_view key)
{
    const Json& array = requireArray(object, key);
    std::vector<T> records;
    records.reserve(array.size());
    for (const Json& element : array) {
        if (!element.is_object()) throw DecodingError(std::string(key) + ": expected an array of objects");
        records.push_back(decodeRecord<T>(element));
    }
    return records;
}

// Writing: one call per member, in field order.
void writeUuid(JsonWriter& writer, std::string_view key, const Uuid& id);
void writeNumberMap(JsonWriter& writer, std::string_view key, const NumberMap& values);
void writeUInt64(JsonWriter& writer, uint64_t value);

template <CodedEnum E> void writeEnum(JsonWriter& writer, std::string_view key, E value)
{
    writer.key(key);
    writer.string(json::rawValueOf(value));
}

// A record type T is written by `void writeJson(JsonWriter&, const T&)`.
template <class T> void writeRecords(JsonWriter& writer, std::string_view key, const std::vector<T>& records)
{
    writer.key(key);
    writer.beginArray();
    for (const T& record : records) writeJson(writer, record);
    writer.endArray();
}

// Reads a JSON text as one record; a text that does not parse, or a number
// beyond a double's range, is a DecodingError like any other bad record.
Json parseJsonText(std::string_view text);

} // namespace velorama::craft
