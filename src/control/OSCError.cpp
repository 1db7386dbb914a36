/*
 * Gives each OSCError two texts, both chosen by its kind: a localized sentence for people and a
 * fixed short name for logs and tests. The type tag is used for unsupportedType alone.
 */
#include "control/OSCError.h"

#include "platform/Localization.h"

namespace velorama {

std::string localizedDescription(const OSCError& error)
{
    using K = OSCError::Kind;
    switch (error.kind) {
    case K::unsupportedType:
        // The single tag character is made into a string to fill the placeholder.
        return localizedWith("The OSC message uses an unsupported argument type “%@”.", std::string(1, error.typeTag));
    case K::truncated: return localized("The OSC message is incomplete.");
    case K::unterminatedString: return localized("The OSC message contains an unterminated string.");
    case K::invalidUTF8: return localized("The OSC message contains text that isn’t valid UTF-8.");
    case K::invalidTypeTag: return localized("The OSC message has no valid type tag string.");
    case K::unsupportedPath: return localized("The OSC address isn’t supported.");
    case K::missingArgument: return localized("The OSC message is missing its argument.");
    case K::invalidArgument: return localized("The OSC argument isn’t valid.");
    case K::invalidPort: return localized("The OSC port can’t be used.");
    }
    // Reached only if kind holds a value outside the enum. Without a default case above, the
    // compiler can warn when a new kind is not handled.
    return localized("The OSC message isn’t valid.");
}

std::string describe(const OSCError& error)
{
    using K = OSCError::Kind;
    switch (error.kind) {
    // The tag is appended as it came: 'd' gives "unsupportedType(d)".
    case K::unsupportedType: return std::string("unsupportedType(") + error.typeTag + ")";
    case K::truncated: return "truncated";
    case K::unterminatedString: return "unterminatedString";
    case K::invalidUTF8: return "invalidUTF8";
    case K::invalidTypeTag: return "invalidTypeTag";
    case K::unsupportedPath: return "unsupportedPath";
    case K::missingArgument: return "missingArgument";
    case K::invalidArgument: return "invalidArgument";
    case K::invalidPort: return "invalidPort";
    }
    return "unknown";
}

} // namespace velorama
