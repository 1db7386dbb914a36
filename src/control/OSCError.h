#pragma once

// Why an OSC datagram, argument or address was refused, or why the receiver
// could not start. The cases carry no text; `localizedDescription` gives the
// one sentence the control bridge shows.

#include <string>
#include <utility>
#include <variant>

namespace velorama {

struct OSCError {
    enum class Kind {
        unsupportedType,   // the type tag character is in `typeTag`
        truncated,
        unterminatedString,
        invalidUTF8,
        invalidTypeTag,
        unsupportedPath,
        missingArgument,
        invalidArgument,
        invalidPort,
    };

    Kind kind = Kind::truncated;
    char typeTag = 0;   // unsupportedType only

    static OSCError unsupportedType(char tag) { return {Kind::unsupportedType, tag}; }
    static OSCError of(Kind kind) { return {kind, 0}; }

    bool operator==(const OSCError&) const = default;
};

std::string localizedDescription(const OSCError& error);
// "unsupportedType(d)", "truncated", …: for test output and logs.
std::string describe(const OSCError& error);

// A value or the OSCError that prevented it. Parsing hostile datagrams fails
// often, so failures are values rather than exceptions.
template <class T> class OSCResult {
public:
    OSCResult(T value) : value_(std::move(value)) {}
    OSCResult(OSCError error) : value_(error) {}

    bool ok() const { return value_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(value_); }
    T& value() & { return std::get<0>(value_); }
    T&& value() && { return std::get<0>(std::move(value_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    OSCError error() const { return std::get<1>(value_); }

private:
    std::variant<T, OSCError> value_;
};

} // namespace velorama
