#pragma once

// The error of the sourced-mesh readers, in the domain
// "local.tolvik.velorama.mesh". Codes 1 to 4 carry a user-facing description;
// codes 5 and 6 carry none, and what() then names only the domain and code.
// File-system and JSON errors are never wrapped in this type.

#include <optional>
#include <stdexcept>
#include <string>

namespace velorama {

class SourcedMeshError : public std::runtime_error {
public:
    static constexpr const char* domain = "local.tolvik.velorama.mesh";

    enum Code : int {
        payloadRejected = 1,        // readSourcedPayload refused the file
        manifestOutOfLimits = 2,    // counts, a material colour or a range out of limits
        unknownJourney = 3,         // the identifier is not a musical journey
        vertexStreamMismatch = 4,   // payload header differs from the manifest
        uniqueVerticesInvalid = 5,  // "uniqueVertices" with F != 1, U < 1 or U > V
        indexOutOfRange = 6,        // a VAM2 index not below U
    };

    // `fileName` is the file's last path component.
    static SourcedMeshError invalidPayload(const std::string& fileName);
    static SourcedMeshError invalidManifest();
    static SourcedMeshError unknownMusicalJourney();
    static SourcedMeshError invalidVertexStream(const std::string& modelName);
    static SourcedMeshError invalidUniqueVertices();
    static SourcedMeshError indexNotBelowUniqueCount();

    Code code() const { return code_; }
    // The localized description, absent for codes 5 and 6.
    const std::optional<std::string>& description() const { return description_; }

private:
    SourcedMeshError(Code code, std::optional<std::string> description);
    Code code_;
    std::optional<std::string> description_;
};

} // namespace velorama
