/*
 * Turns JSON members into checked C++ values and writes some of them back. The require and
 * optional forms differ only in how they look the member up; where both exist they share one
 * decoder, so a range rule has one place to change. A failed check throws DecodingError, with the
 * key in its message, and that ends the reading of the enclosing record. The writers that take a
 * key emit key and value together and need an object already open in the writer.
 */
#include "craft/model/CraftCoding.h"

#include <cmath>
#include <limits>

namespace velorama::craft {

double decodeFiniteDouble(const Json& value, std::string_view what)
{
    const double number = json::decodeDouble(value, what);
    if (!std::isfinite(number)) throw DecodingError(std::string(what) + ": expected a finite number");
    return number;
}

double requireDouble(const Json& object, std::string_view key)
{
    return decodeFiniteDouble(json::requireMember(object, key), key);
}

std::optional<double> optionalDouble(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return decodeFiniteDouble(*value, key);
    return std::nullopt;
}

// Decodes at 64 bits and checks before narrowing; a direct cast would wrap 256 to 0.
uint8_t decodeUInt8(const Json& value, std::string_view what)
{
    const int64_t number = json::decodeInt(value, what);
    if (number < 0 || number > 255) throw DecodingError(std::string(what) + ": integer out of range");
    return static_cast<uint8_t>(number);
}

std::optional<uint8_t> optionalUInt8(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return decodeUInt8(*value, key);
    return std::nullopt;
}

std::optional<uint64_t> optionalUInt64(const Json& object, std::string_view key)
{
    const Json* value = json::optionalMember(object, key);
    if (!value) return std::nullopt;
    // The order of these tests matters. The JSON library reports an unsigned number as an integer
    // too, so unsigned values must leave here first; a number in parsed text that reaches the next
    // test is negative.
    if (value->is_number_unsigned()) return value->get<uint64_t>();
    if (value->is_number_integer()) throw DecodingError(std::string(key) + ": integer out of range");
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Accepts a whole number written as a float, such as 12.0 or 1e3, and refuses 12.5. The
        // bound lies just under 2^53, up to which a double holds each integer exactly; a larger
        // value may already have been rounded.
        if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d < 9.0e15) return static_cast<uint64_t>(d);
        throw DecodingError(std::string(key) + ": expected an integer");
    }
    throw DecodingError(std::string(key) + ": expected an integer, found " + value->type_name());
}

Uuid requireUuid(const Json& object, std::string_view key)
{
    return json::decodeUuid(json::requireMember(object, key), key);
}

std::optional<Uuid> optionalUuid(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return json::decodeUuid(*value, key);
    return std::nullopt;
}

// One bad value fails the whole map, and the error names the map, not the entry.
NumberMap decodeNumberMap(const Json& value, std::string_view what)
{
    if (!value.is_object()) throw DecodingError(std::string(what) + ": expected an object");
    NumberMap numbers;
    for (auto it = value.begin(); it != value.end(); ++it) numbers.emplace(it.key(), decodeFiniteDouble(*it, what));
    return numbers;
}

NumberMap requireNumberMap(const Json& object, std::string_view key)
{
    return decodeNumberMap(json::requireMember(object, key), key);
}

std::optional<NumberMap> optionalNumberMap(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return decodeNumberMap(*value, key);
    return std::nullopt;
}

// Returns a reference, not a copy, so the result is usable only while the enclosing JSON value
// lives.
const Json& requireObject(const Json& object, std::string_view key)
{
    const Json& value = json::requireMember(object, key);
    if (!value.is_object()) throw DecodingError(std::string(key) + ": expected an object, found " + value.type_name());
    return value;
}

const Json& requireArray(const Json& object, std::string_view key)
{
    const Json& value = json::requireMember(object, key);
    if (!value.is_array()) throw DecodingError(std::string(key) + ": expected an array, found " + value.type_name());
    return value;
}

void writeUuid(JsonWriter& writer, std::string_view key, const Uuid& id)
{
    writer.key(key);
    writer.string(id.toString());
}

// The map iterates in key order, so equal maps give the same text whatever order their entries
// were added in.
void writeNumberMap(JsonWriter& writer, std::string_view key, const NumberMap& values)
{
    writer.key(key);
    writer.beginObject();
    for (const auto& [name, value] : values) {
        writer.key(name);
        writer.number(value, name);
    }
    writer.endObject();
}

// Writes the value alone, so the caller writes the key first. Plain decimal digits keep values
// above 2^53 exact, which a detour through double would not.
void writeUInt64(JsonWriter& writer, uint64_t value) { writer.raw(std::to_string(value)); }

// Catches the library's base exception, because malformed text and an overflowing number raise
// different subclasses of it.
Json parseJsonText(std::string_view text)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw DecodingError(error.what());
    }
}

} // namespace velorama::craft
