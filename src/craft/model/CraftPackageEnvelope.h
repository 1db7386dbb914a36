#pragma once

// What a Craft document travels in on disk. The envelope states the format and
// its version beside the document, so a reader refuses a file it does not
// understand before looking at the document; a portable package adds a
// manifest describing its contents, for the importer to check them against.
// Every key of both records is required.

#include "craft/model/CraftCoding.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftError.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

namespace craftPackage {
inline constexpr std::string_view format = "local.tolvik.velorama.craft";
inline constexpr int64_t version = 3;
inline constexpr int64_t minimumReaderVersion = 3;

// Whether a reader of this system may go on with a file of this format and
// these versions: another format is legacyPackage; a file asking for a newer
// reader is unsupportedVersion with that minimum; any version but 3 is
// unsupportedVersion with that version.
std::optional<CraftError> readProblem(std::string_view format, int64_t version, int64_t minimumReaderVersion);
} // namespace craftPackage

struct CraftPackageEnvelope {
    std::string format = std::string(craftPackage::format);
    int64_t version = craftPackage::version;
    int64_t minimumReaderVersion = craftPackage::minimumReaderVersion;
    CraftDocument document;

    // The envelope this system writes around `document`.
    static CraftPackageEnvelope wrapping(CraftDocument document);
    std::optional<CraftError> readProblem() const;
};

struct CraftPackageManifest {
    std::string format = std::string(craftPackage::format);
    int64_t version = craftPackage::version;
    int64_t minimumReaderVersion = craftPackage::minimumReaderVersion;
    Uuid documentID;
    int64_t mediaCount = 0;
    int64_t totalMediaBytes = 0;

    // The manifest of a package of `document`: its id, how many assets and
    // the sum of their byte counts (saturating rather than wrapping).
    static CraftPackageManifest describing(const CraftDocument& document);
    std::optional<CraftError> readProblem() const;
};

bool operator==(const CraftPackageEnvelope& a, const CraftPackageEnvelope& b);
bool operator==(const CraftPackageManifest& a, const CraftPackageManifest& b);

void writeJson(JsonWriter& writer, const CraftPackageEnvelope& envelope);
void writeJson(JsonWriter& writer, const CraftPackageManifest& manifest);
void from_json(const Json& json, CraftPackageEnvelope& envelope);
void from_json(const Json& json, CraftPackageManifest& manifest);

} // namespace velorama
