/*
 * Each factory pairs a kind with the sentence that `what()` returns; `transfer` alone takes its
 * text from the caller and passes it on unlocalized, so the call site decides the wording.
 */
#include "radio/RadioPlatformError.h"

#include "platform/Localization.h"

namespace velorama {

RadioPlatformError RadioPlatformError::corruptData()
{
    return {Kind::corruptData, localized("The data couldn’t be read because it isn’t in the correct format.")};
}

RadioPlatformError RadioPlatformError::unknownRead()
{
    return {Kind::unknownRead, localized("The file couldn’t be opened.")};
}

RadioPlatformError RadioPlatformError::timedOut()
{
    return {Kind::timedOut, localized("The request timed out.")};
}

RadioPlatformError RadioPlatformError::transfer(const std::string& message)
{
    return {Kind::transfer, message};
}

} // namespace velorama
