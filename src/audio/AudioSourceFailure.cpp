/*
 * Picks the text shown for a failure by its case; the localized sentences are looked up at each
 * call and not stored.
 */
#include "audio/AudioSourceFailure.h"

#include "platform/Localization.h"

namespace velorama {

std::string AudioSourceFailure::errorDescription() const
{
    switch (case_) {
    case Case::unavailable:
    case Case::startFailed: return text_;
    case Case::permissionDenied: return localized("Permission was denied.");
    case Case::invalidFormat: return localized("The selected input has an unsupported audio format.");
    }
    return text_;
}

} // namespace velorama
