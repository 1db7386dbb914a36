/*
 * Builds the exceptions of the sourced-mesh readers: each factory pairs one code with a localized
 * description or with none, and the private constructor turns that pair into the text of what().
 */
#include "rendering/SourcedMeshError.h"

#include "platform/Localization.h"

namespace velorama {

namespace {
// Without a description the text is the domain and the number, so code 5 gives
// "local.tolvik.velorama.mesh error 5".
std::string whatOf(SourcedMeshError::Code code, const std::optional<std::string>& description)
{
    if (description) return *description;
    std::string text(SourcedMeshError::domain);
    text.append(" error ").append(std::to_string(int(code)));
    return text;
}
} // namespace

// The base class is initialised before the members, so whatOf reads `description` while it is
// still whole; only then is it moved into `description_`.
SourcedMeshError::SourcedMeshError(Code code, std::optional<std::string> description)
    : std::runtime_error(whatOf(code, description)), code_(code), description_(std::move(description))
{
}

// Names from files are joined after the localized fragment, never read as part of a key.
SourcedMeshError SourcedMeshError::invalidPayload(const std::string& fileName)
{
    return {payloadRejected, localized("Invalid sourced geometry: ") + fileName};
}

SourcedMeshError SourcedMeshError::invalidManifest()
{
    return {manifestOutOfLimits, localized("Invalid sourced geometry manifest")};
}

SourcedMeshError SourcedMeshError::unknownMusicalJourney()
{
    return {unknownJourney, localized("Unknown musical journey")};
}

SourcedMeshError SourcedMeshError::invalidVertexStream(const std::string& modelName)
{
    return {vertexStreamMismatch, localized("Invalid sourced vertex stream: ") + modelName};
}

SourcedMeshError SourcedMeshError::invalidUniqueVertices() { return {uniqueVerticesInvalid, std::nullopt}; }

SourcedMeshError SourcedMeshError::indexNotBelowUniqueCount() { return {indexOutOfRange, std::nullopt}; }

} // namespace velorama
