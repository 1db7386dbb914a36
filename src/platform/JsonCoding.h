#pragma once

// Strict JSON coding helpers for value records. A field of the wrong type is a
// decoding error, never a silent conversion (2.7 does not become the integer 2,
// "true" does not become a bool), and non-finite numbers never reach an integer.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace velorama {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that JSON cannot hold (a non-finite number) met while encoding.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Uuid;

namespace json {

// Plain values.
double decodeDouble(const Json& value, std::string_view what = "value");
float decodeFloat(const Json& value, std::string_view what = "value");
int64_t decodeInt(const Json& value, std::string_view what = "value");
int decodeInt32(const Json& value, std::string_view what = "value");
bool decodeBool(const Json& value, std::string_view what = "value");
std::string decodeString(const Json& value, std::string_view what = "value");
// A 32-bit field: any JSON number within the float's range (1e300 is an error,
// not infinity).
float decodeFloat32(const Json& value, std::string_view what = "value");
// A UUID string of either letter case.
Uuid decodeUuid(const Json& value, std::string_view what = "value");

// Object members. require* throws when the key is missing; optional* returns
// nothing when the key is missing or null, and throws on a value of the wrong type.
const Json& requireMember(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
float requireFloat(const Json& object, std::string_view key);
int64_t requireInt(const Json& object, std::string_view key);
int requireInt32(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);

const Json* optionalMember(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);

// Enumerations coded by case name: a table of {value, "caseName"} pairs.
template <class E> struct EnumCase {
    E value;
    const char* name;
};

template <class E, size_t N>
const char* encodeEnum(E value, const EnumCase<E> (&cases)[N])
{
    for (const auto& c : cases)
        if (c.value == value) return c.name;
    throw std::logic_error("enumeration value without a case name");
}

template <class E, size_t N>
std::optional<E> enumFromName(std::string_view name, const EnumCase<E> (&cases)[N])
{
    for (const auto& c : cases)
        if (name == c.name) return c.value;
    return std::nullopt;
}

template <class E, size_t N>
E decodeEnum(const Json& value, const EnumCase<E> (&cases)[N], std::string_view what = "value")
{
    const std::string name = decodeString(value, what);
    if (auto e = enumFromName(name, cases)) return *e;
    throw DecodingError(std::string(what) + ": unknown case \"" + name + "\"");
}

} // namespace json

// An enumeration coded by raw value states its case table once, by specialising
// EnumTraits with `static constexpr std::string_view typeName` (named in decoding
// errors) and `static constexpr json::EnumCase<E> cases[]`. The generic to_json /
// from_json below then code it strictly: an unknown or wrongly-cased raw value is
// a DecodingError, never a fallback to some case.
template <class E> struct EnumTraits;

template <class E>
concept CodedEnum = std::is_enum_v<E> && requires {
    EnumTraits<E>::typeName;
    EnumTraits<E>::cases;
};

namespace json {

template <CodedEnum E> const char* rawValueOf(E value) { return encodeEnum(value, EnumTraits<E>::cases); }

// The case whose raw value equals raw exactly (letter case included), else nothing.
template <CodedEnum E> std::optional<E> enumFromRawValue(std::string_view raw)
{
    return enumFromName(raw, EnumTraits<E>::cases);
}

template <CodedEnum E> E decodeCodedEnum(const Json& value)
{
    return decodeEnum(value, EnumTraits<E>::cases, EnumTraits<E>::typeName);
}

} // namespace json

// Found by argument-dependent lookup for every enumeration of this namespace with
// a case table; more specialised than the library's integer coding of enums.
template <CodedEnum E> void to_json(Json& j, E value) { j = json::rawValueOf(value); }
template <CodedEnum E> void from_json(const Json& j, E& value) { value = json::decodeCodedEnum<E>(j); }

namespace json {

// Clamps a double into an integer range; NaN gives fallback. Use wherever a
// number from outside becomes an integer.
int64_t saturatingToInt(double value, int64_t lo, int64_t hi, int64_t fallback);

} // namespace json
} // namespace velorama
