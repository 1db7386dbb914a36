#include "visuals/framework/GeneratedVisualBackendError.h"

#include "platform/Localization.h"

namespace velorama {

std::string GeneratedVisualBackendError::message(Kind kind, const std::string& payload)
{
    // The English fragments are the string-table keys; the payload is joined
    // afterwards so it is never read as part of a key or a format.
    switch (kind) {
    case Kind::missingShader:
        return localized("The GPU visual shader “") + payload + localized("” is unavailable.");
    case Kind::resourceAllocation:
        return localized("The GPU could not allocate ") + payload + ".";
    case Kind::encoderCreation:
        return localized("The GPU could not encode ") + payload + ".";
    }
    return payload;
}

GeneratedVisualBackendError::GeneratedVisualBackendError(Kind kind, std::string payload)
    : std::runtime_error(message(kind, payload)), kind_(kind), payload_(std::move(payload))
{
}

GeneratedVisualBackendError GeneratedVisualBackendError::missingShader(std::string name)
{
    return {Kind::missingShader, std::move(name)};
}

GeneratedVisualBackendError GeneratedVisualBackendError::resourceAllocation(std::string resource)
{
    return {Kind::resourceAllocation, std::move(resource)};
}

GeneratedVisualBackendError GeneratedVisualBackendError::encoderCreation(std::string work)
{
    return {Kind::encoderCreation, std::move(work)};
}

} // namespace velorama
