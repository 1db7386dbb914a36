/*
 * Turns each error case and its payload into the localized message shown to the user. The named
 * factories are the way in: they pass the private constructor a case, with 0 or an empty string
 * for whatever payload it does not use, so two errors of one case differ only in the payload that
 * case carries.
 */
#include "composition/model/CompositionError.h"

#include "platform/Localization.h"

namespace velorama {

namespace {

std::string describe(CompositionError::Case kind, int64_t version, const std::string& detail)
{
    using C = CompositionError::Case;
    switch (kind) {
    case C::unsupportedVersion:
        return localizedWith("This visual requires a newer Velorama format (version %@).", std::to_string(version));
    case C::invalidLayer: return localizedWith("The layer \u201C%@\u201D is invalid.", detail);
    case C::invalidMediaPath: return localizedWith("The visual contains an unsafe media path: %@.", detail);
    case C::resourceLimitExceeded: return localizedWith("The visual exceeds the import safety limit: %@.", detail);
    case C::packageMissing: return localizedWith("The visual package is missing %@.", detail);
    case C::unsupportedFormat: return localized("This is not a Velorama visual.");
    case C::invalidCanvas: return localized("The visual has an invalid canvas size.");
    case C::archiveFailure: return localized("The visual archive could not be read or written.");
    }
    // Not reached by any listed case; with no default label, the compiler can point out a new case
    // left without a message.
    return {};
}

} // namespace

// The base class is initialised first, so describe still reads detail before it is moved into
// detail_.
CompositionError::CompositionError(Case kind, int64_t version, std::string detail)
    : std::runtime_error(describe(kind, version, detail)), kind_(kind), version_(version), detail_(std::move(detail))
{
}

CompositionError CompositionError::unsupportedVersion(int64_t version) { return {Case::unsupportedVersion, version, {}}; }
CompositionError CompositionError::invalidLayer(std::string name) { return {Case::invalidLayer, 0, std::move(name)}; }
CompositionError CompositionError::invalidMediaPath(std::string path) { return {Case::invalidMediaPath, 0, std::move(path)}; }
CompositionError CompositionError::resourceLimitExceeded(std::string detail)
{
    return {Case::resourceLimitExceeded, 0, std::move(detail)};
}
CompositionError CompositionError::packageMissing(std::string detail) { return {Case::packageMissing, 0, std::move(detail)}; }
CompositionError CompositionError::unsupportedFormat() { return {Case::unsupportedFormat, 0, {}}; }
CompositionError CompositionError::invalidCanvas() { return {Case::invalidCanvas, 0, {}}; }
CompositionError CompositionError::archiveFailure() { return {Case::archiveFailure, 0, {}}; }

// Looks the text up again, whereas what() keeps the message built when the error was created.
std::string CompositionError::errorDescription() const { return describe(kind_, version_, detail_); }

} // namespace velorama
