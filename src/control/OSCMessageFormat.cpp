// The OSC subset we accept: one message per datagram, a type tag string, the
// argument types i, f, s, T and F, no bundles and no address patterns. Then
// the address table that gives each accepted message its meaning.

#include "control/OSCReceiver.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace velorama {

namespace {

using K = OSCError::Kind;

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUTF8(const uint8_t* bytes, size_t length)
{
    // Always stands on the first byte of a character; the code below reads that character whole
    // before moving on.
    size_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        // The smallest code point that needs this many bytes. Anything lower is an overlong form:
        // C0 80 decodes to 0, below 0x80, and is refused.
        uint32_t minimum = 0;
        uint32_t codePoint = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, minimum = 0x80, codePoint = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, minimum = 0x800, codePoint = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, minimum = 0x10000, codePoint = b & 0x07;
        } else {
            return false;
        }
        // The character would run past the end. With two bytes left and a lead byte that needs two
        // more, 2 <= 2 refuses it before anything is read.
        if (length - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (c & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Needs four readable bytes at p. They are widened before shifting, since a byte promoted to int
// could overflow when moved up by 24.
uint32_t readBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Pattern characters such as * and ? are not in the set, so an address pattern is refused rather
// than matched.
bool isAddressCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
        || c == '_' || c == '.';
}

// The address set without the slash, so a parameter name cannot contain further path segments.
bool isParameterNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.';
}

// NaN fails both comparisons and would come out unchanged; callers pass values from floatArgument,
// which has already refused it.
float clampUnit(float v)
{
    if (v <= 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

OSCCommand command(auto value) { return OSCCommand{std::move(value)}; }

constexpr std::string_view parameterPrefix = "/velorama/parameter/";

} // namespace

// Reads one zero-terminated string and moves offset past its padding. On failure offset stays
// where it was; on success it is never beyond the end of the datagram.
OSCResult<std::string> OSCReceiver::readPaddedString(std::span<const uint8_t> datagram, size_t& offset)
{
    if (offset >= datagram.size()) return OSCError::of(K::truncated);
    const uint8_t* start = datagram.data() + offset;
    const size_t available = datagram.size() - offset;
    const void* nul = std::memchr(start, 0, available);
    if (!nul) return OSCError::of(K::unterminatedString);
    const size_t length = size_t(static_cast<const uint8_t*>(nul) - start);
    if (!isValidUTF8(start, length)) return OSCError::of(K::invalidUTF8);
    // Counts the terminator and rounds up to a multiple of four: length 3 takes 4 bytes, length 4
    // takes 8. Offsets start at 0 and grow by multiples of four, so this also keeps them aligned
    // within the datagram.
    const size_t next = offset + ((length + 4) & ~size_t(3));
    // The string ended but its padding is cut off. The contents of the padding are not checked.
    if (next > datagram.size()) return OSCError::of(K::truncated);
    offset = next;
    return std::string(reinterpret_cast<const char*>(start), length);
}

// Reads the address, then the type tags, then one argument for each tag, and returns at the first
// error, so no partly read message gets out.
OSCResult<OSCMessage> OSCReceiver::parseMessage(std::span<const uint8_t> datagram)
{
    size_t offset = 0;
    auto address = readPaddedString(datagram, offset);
    if (!address) return address.error();
    const std::string& path = address.value();
    // The leading slash also keeps bundles out, since they begin with "#bundle".
    if (path.empty() || path.front() != '/' || path.size() > 256) return OSCError::of(K::unsupportedPath);
    for (char c : path) {
        if (!isAddressCharacter(c)) return OSCError::of(K::unsupportedPath);
    }

    auto tags = readPaddedString(datagram, offset);
    if (!tags) return tags.error();
    const std::string& typeTags = tags.value();
    // A lone "," is valid and means no arguments.
    if (typeTags.empty() || typeTags.front() != ',') return OSCError::of(K::invalidTypeTag);

    OSCMessage message;
    // path refers to this same string and must not be read after the move.
    message.address = std::move(address).value();
    message.arguments.reserve(typeTags.size() - 1);
    for (size_t t = 1; t < typeTags.size(); ++t) {
        const char tag = typeTags[t];
        switch (tag) {
        case 'i':
        case 'f': {
            // offset is at most the datagram's size, so the subtraction cannot wrap.
            if (datagram.size() - offset < 4) return OSCError::of(K::truncated);
            const uint32_t bits = readBigEndian32(datagram.data() + offset);
            offset += 4;
            if (tag == 'i') {
                message.arguments.push_back(OSCValue::int32(int32_t(bits)));
            } else {
                // The bits are taken as an IEEE float without conversion: 0x42F00000 is 120. NaN
                // and infinity pass here and are left to the argument readers.
                message.arguments.push_back(OSCValue::float32(std::bit_cast<float>(bits)));
            }
            break;
        }
        case 's': {
            auto text = readPaddedString(datagram, offset);
            if (!text) return text.error();
            message.arguments.push_back(OSCValue::string(std::move(text).value()));
            break;
        }
        // The value is in the tag itself, so no bytes are consumed.
        case 'T': message.arguments.push_back(OSCValue::boolean(true)); break;
        case 'F': message.arguments.push_back(OSCValue::boolean(false)); break;
        // The length of an unknown argument is not known either, so nothing after it could be
        // located and the whole message is refused.
        default: return OSCError::unsupportedType(tag);
        }
    }
    if (offset > datagram.size()) return OSCError::of(K::truncated);
    // Bytes left after the last argument are ignored.
    return message;
}

// Like the three readers below, looks at the first argument alone; further ones are ignored. A
// string is not accepted.
OSCResult<bool> OSCReceiver::boolArgument(const std::vector<OSCValue>& arguments)
{
    if (arguments.empty()) return OSCError::of(K::missingArgument);
    const auto& v = arguments.front().value;
    if (auto* i = std::get_if<int32_t>(&v)) return *i != 0;
    if (auto* f = std::get_if<float>(&v)) return !(*f == 0.0f);   // NaN is true
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return OSCError::of(K::invalidArgument);
}

OSCResult<float> OSCReceiver::floatArgument(const std::vector<OSCValue>& arguments)
{
    if (arguments.empty()) return OSCError::of(K::missingArgument);
    const auto& v = arguments.front().value;
    // Integers beyond 24 bits may be rounded: 16777217 becomes 16777216.
    if (auto* i = std::get_if<int32_t>(&v)) return float(*i);
    if (auto* f = std::get_if<float>(&v)) {
        if (!std::isfinite(*f)) return OSCError::of(K::invalidArgument);
        return *f;
    }
    return OSCError::of(K::invalidArgument);
}

OSCResult<int32_t> OSCReceiver::int32Argument(const std::vector<OSCValue>& arguments)
{
    if (arguments.empty()) return OSCError::of(K::missingArgument);
    const auto& v = arguments.front().value;
    if (auto* i = std::get_if<int32_t>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) {
        // Range and finiteness before converting: a conversion of anything
        // else is undefined.
        if (!std::isfinite(*f)) return OSCError::of(K::invalidArgument);
        // 2.5 becomes 3 and -2.5 becomes -3. The double holds both limits of the next check
        // exactly.
        const double rounded = std::round(double(*f));   // halves away from zero
        // The upper limit is excluded because 2147483648 is one more than an int32_t can hold.
        if (!(rounded >= -2147483648.0 && rounded < 2147483648.0)) return OSCError::of(K::invalidArgument);
        return int32_t(rounded);
    }
    return OSCError::of(K::invalidArgument);
}

OSCResult<std::string> OSCReceiver::stringArgument(const std::vector<OSCValue>& arguments)
{
    if (arguments.empty()) return OSCError::of(K::invalidArgument);
    if (auto* s = std::get_if<std::string>(&arguments.front().value)) {
        // Counted in bytes, so text with multi-byte characters reaches the limit sooner. An empty
        // string is accepted.
        if (s->size() > 512) return OSCError::of(K::invalidArgument);
        return *s;
    }
    return OSCError::of(K::invalidArgument);
}

// Finds the meaning of an address by exact comparison, case included, and tries the open-ended
// parameter addresses last.
OSCResult<OSCCommand> OSCReceiver::makeCommand(const std::string& address, const std::vector<OSCValue>& arguments)
{
    using C = OSCCommand;
    struct Event {
        std::string_view address;
        PerformanceEvent event;
    };
    static constexpr Event events[] = {
        {"/velorama/next", PerformanceEvent::nextVisual},   {"/velorama/previous", PerformanceEvent::previousVisual},
        {"/velorama/freeze", PerformanceEvent::freeze},     {"/velorama/blackout", PerformanceEvent::blackout},
        {"/velorama/drop", PerformanceEvent::drop},         {"/velorama/build", PerformanceEvent::build},
        {"/velorama/breakdown", PerformanceEvent::breakdown},
    };
    for (const auto& e : events) {
        // The arguments are not looked at, so a trigger works with or without them, even with a
        // value of 0.
        if (address == e.address) return command(C::Performance{e.event});
    }
    if (address == "/velorama/auto") {
        auto on = boolArgument(arguments);
        if (!on) return on.error();
        return command(C::Auto{*on});
    }
    if (address == "/velorama/intensity") {
        auto value = floatArgument(arguments);
        if (!value) return value.error();
        // Out-of-range values are pulled in, not refused: 1.7 becomes 1 and -0.2 becomes 0.
        return command(C::Intensity{clampUnit(*value)});
    }
    if (address == "/velorama/visual/select") {
        auto name = stringArgument(arguments);
        if (!name) return name.error();
        return command(C::SelectVisual{*name});
    }
    if (address == "/velorama/bank/select") {
        auto name = stringArgument(arguments);
        if (!name) return name.error();
        return command(C::SelectBank{*name});
    }
    if (address == "/velorama/clock/bpm") {
        auto bpm = floatArgument(arguments);
        if (!bpm) return bpm.error();
        // Both limits are allowed. The comparisons alone would let NaN through, but floatArgument
        // has already refused it.
        if (*bpm < 30.0f || *bpm > 300.0f) return OSCError::of(K::invalidArgument);
        return command(C::ClockBPM{*bpm});
    }
    if (address == "/velorama/clock/beat") {
        auto beat = int32Argument(arguments);
        if (!beat) return beat.error();
        return command(C::ClockBeat{*beat});
    }
    // Start and stop are told apart by the address; arguments are ignored.
    if (address == "/velorama/clock/start") return command(C::ClockRunning{true});
    if (address == "/velorama/clock/stop") return command(C::ClockRunning{false});

    // The prefix ends in a slash, so "/velorama/parameter" alone does not match and ends as an
    // unsupported path.
    if (address.size() >= parameterPrefix.size() && address.compare(0, parameterPrefix.size(), parameterPrefix) == 0) {
        const std::string name = address.substr(parameterPrefix.size());
        // The name is checked before the value, so a bad name is reported even when the argument
        // is missing as well.
        if (name.empty() || name.size() > 128) return OSCError::of(K::invalidArgument);
        for (char c : name) {
            // "/velorama/parameter/a/b" yields the name "a/b" and is refused here for its slash.
            if (!isParameterNameCharacter(c)) return OSCError::of(K::invalidArgument);
        }
        auto value = floatArgument(arguments);
        if (!value) return value.error();
        return command(C::Parameter{name, clampUnit(*value)});
    }
    return OSCError::of(K::unsupportedPath);
}

} // namespace velorama
