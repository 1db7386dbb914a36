/*
 * Reads JSON values into C++ types strictly: a value of the wrong type throws a DecodingError
 * carrying the caller's label, and strings or booleans are not turned into numbers. The require
 * functions find a member and decode it with its key as the label. The optional ones give nothing
 * for a missing or null member, yet still throw on a wrong type. saturatingToInt stands apart: it
 * clamps and does not throw.
 */
#include "platform/JsonCoding.h"

#include "platform/Uuid.h"

#include <cmath>
#include <limits>

namespace velorama::json {

namespace {
// Being noreturn lets decodeInt end in a call to it without a return value.
[[noreturn]] void fail(std::string_view what, const char* expected, const Json& got)
{
    throw DecodingError(std::string(what) + ": expected " + expected + ", found " + got.type_name());
}
} // namespace

double decodeDouble(const Json& value, std::string_view what)
{
    if (!value.is_number()) fail(what, "a number", value);
    return value.get<double>();
}

float decodeFloat(const Json& value, std::string_view what)
{
    return static_cast<float>(decodeDouble(value, what));
}

int64_t decodeInt(const Json& value, std::string_view what)
{
    if (value.is_number_integer()) {
        // Unsigned values count as integers too, and one above the int64_t maximum would turn
        // negative in the conversion: 9223372036854775807 passes, 9223372036854775808 throws.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
            throw DecodingError(std::string(what) + ": integer out of range");
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        // 3.0 is an integer written by a writer that only knows doubles; 3.5 is not.
        const double d = value.get<double>();
        // The bound lies just below 2^53, under which doubles hold every integer exactly, and it
        // keeps the cast in range. So 3.0 gives 3, while 1e16 throws.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
        throw DecodingError(std::string(what) + ": expected an integer");
    }
    fail(what, "an integer", value);
}

int decodeInt32(const Json& value, std::string_view what)
{
    const int64_t v = decodeInt(value, what);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw DecodingError(std::string(what) + ": integer out of range");
    return static_cast<int>(v);
}

float decodeFloat32(const Json& value, std::string_view what)
{
    const double d = decodeDouble(value, what);
    // Refuses finite values a float cannot hold, such as 1e39, which decodeFloat does not check.
    // Infinities and NaN pass through.
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        throw DecodingError(std::string(what) + ": number out of range");
    return static_cast<float>(d);
}

Uuid decodeUuid(const Json& value, std::string_view what)
{
    const std::string text = decodeString(value, what);
    auto id = Uuid::fromString(text);
    if (!id) throw DecodingError(std::string(what) + ": not a UUID");
    return *id;
}

bool decodeBool(const Json& value, std::string_view what)
{
    if (!value.is_boolean()) fail(what, "a boolean", value);
    return value.get<bool>();
}

std::string decodeString(const Json& value, std::string_view what)
{
    if (!value.is_string()) fail(what, "a string", value);
    return value.get<std::string>();
}

const Json& requireMember(const Json& object, std::string_view key)
{
    // Without this check, a lookup in an array or number would be reported as a missing key.
    if (!object.is_object()) fail(key, "an object holding it", object);
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError(std::string("missing key \"") + std::string(key) + "\"");
    // Refers into the object, so it is valid only while that object lives and keeps the member. A
    // null member is returned as well, and the decoders then reject its type.
    return *it;
}

double requireDouble(const Json& o, std::string_view k) { return decodeDouble(requireMember(o, k), k); }
float requireFloat(const Json& o, std::string_view k) { return decodeFloat(requireMember(o, k), k); }
int64_t requireInt(const Json& o, std::string_view k) { return decodeInt(requireMember(o, k), k); }
int requireInt32(const Json& o, std::string_view k) { return decodeInt32(requireMember(o, k), k); }
bool requireBool(const Json& o, std::string_view k) { return decodeBool(requireMember(o, k), k); }
std::string requireString(const Json& o, std::string_view k) { return decodeString(requireMember(o, k), k); }

const Json* optionalMember(const Json& object, std::string_view key)
{
    if (!object.is_object()) fail(key, "an object holding it", object);
    auto it = object.find(key);
    // Null and absent are treated alike here, unlike in requireMember.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<double> optionalDouble(const Json& o, std::string_view k)
{
    if (auto* v = optionalMember(o, k)) return decodeDouble(*v, k);
    return std::nullopt;
}

std::optional<int64_t> optionalInt(const Json& o, std::string_view k)
{
    if (auto* v = optionalMember(o, k)) return decodeInt(*v, k);
    return std::nullopt;
}

std::optional<bool> optionalBool(const Json& o, std::string_view k)
{
    if (auto* v = optionalMember(o, k)) return decodeBool(*v, k);
    return std::nullopt;
}

std::optional<std::string> optionalString(const Json& o, std::string_view k)
{
    if (auto* v = optionalMember(o, k)) return decodeString(*v, k);
    return std::nullopt;
}

int64_t saturatingToInt(double value, int64_t lo, int64_t hi, int64_t fallback)
{
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it. The fallback is returned as given, not clamped.
    if (std::isnan(value)) return fallback;
    if (value <= static_cast<double>(lo)) return lo;
    // Comparing as doubles before the cast keeps it in range. The int64_t maximum rounds up to
    // 2^63 as a double, and >= catches that value too. Between the bounds the fraction is dropped:
    // 2.9 within 0 to 10 gives 2.
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(value);
}

} // namespace velorama::json
