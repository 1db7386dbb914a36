/*
 * Builds Craft errors, compares them and turns them into text for the user. The constructor is
 * private, so errors start from the named factories, which fill the payload their case uses and
 * leave the other at 0 or empty. The constructor then stores the finished message for what(),
 * while errorDescription() composes its text afresh on each call.
 */
#include "craft/model/CraftError.h"

#include "platform/Localization.h"
#include "platform/UnicodeText.h"

namespace velorama {

CraftError::CraftError(Kind kind, int64_t version, std::string text)
    : kind_(kind), version_(version), text_(std::move(text))
{
    // Has to run after the initialisers, since errorDescription() reads the three fields they set.
    // what() is noexcept and returns a bare pointer, so the text must live in the object.
    message_ = errorDescription();
}

CraftError CraftError::unsupportedVersion(int64_t version) { return {Kind::unsupportedVersion, version, {}}; }
CraftError CraftError::invalidGraph(std::string reason) { return {Kind::invalidGraph, 0, std::move(reason)}; }
CraftError CraftError::resourceLimit(std::string limit) { return {Kind::resourceLimit, 0, std::move(limit)}; }
CraftError CraftError::missingMedia(std::string what) { return {Kind::missingMedia, 0, std::move(what)}; }
CraftError CraftError::invalidMediaPath(std::string path) { return {Kind::invalidMediaPath, 0, std::move(path)}; }
CraftError CraftError::legacyPackage() { return {Kind::legacyPackage, 0, {}}; }
CraftError CraftError::archiveFailure() { return {Kind::archiveFailure, 0, {}}; }
CraftError CraftError::rendererUnavailable() { return {Kind::rendererUnavailable, 0, {}}; }

// message_ is left out because it is derived from the fields compared here.
bool operator==(const CraftError& a, const CraftError& b)
{
    return a.kind_ == b.kind_ && a.version_ == b.version_ && canonicallyEquivalent(a.text_, b.text_);
}

std::string CraftError::errorDescription() const
{
    switch (kind_) {
    case Kind::unsupportedVersion: {
        std::string text = localized("This Craft visual requires format version %lld.");
        const std::string number = std::to_string(version_);
        // The 4 is the length of %lld, so version 7 ends the sentence as "format version 7." A
        // translation without the placeholder gets the number appended instead.
        if (const size_t at = text.find("%lld"); at != std::string::npos) text.replace(at, 4, number);
        else text += number;
        return text;
    }
    case Kind::invalidGraph: return localizedWith("The recipe is invalid: %@", text_);
    case Kind::resourceLimit: return localizedWith("The visual exceeds its safe resource budget: %@", text_);
    case Kind::missingMedia: return localizedWith("The visual is missing media: %@", text_);
    case Kind::invalidMediaPath: return localizedWith("The package contains an unsafe media path: %@", text_);
    case Kind::legacyPackage: return localized("This visual uses the retired pre-Craft format and cannot be opened.");
    case Kind::archiveFailure: return localized("The Craft package could not be read or written.");
    case Kind::rendererUnavailable: return localized("The Craft GPU renderer is unavailable on this computer.");
    }
    return {};
}

} // namespace velorama
