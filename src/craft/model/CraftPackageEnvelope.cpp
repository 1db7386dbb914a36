/*
 * Wraps a document with the format name and version numbers that tell a reader whether it can open
 * the package, and builds a manifest that sums up the document's media. Both types carry the same
 * three header fields and share one check, craftPackage::readProblem. Decoding only fills the
 * fields and does not run that check, so a caller has to ask readProblem after from_json and
 * before using the content.
 */
#include "craft/model/CraftPackageEnvelope.h"

#include "craft/model/CraftEquality.h"

#include <limits>

namespace velorama {

// The order decides which error is reported. The format comes first, because version numbers mean
// nothing in a foreign format. The minimum reader version comes next, so a file that is too new on
// both counts is reported with the version its reader needs. The last test demands equality, so an
// older file version is refused as well as a newer one.
std::optional<CraftError> craftPackage::readProblem(std::string_view fileFormat, int64_t fileVersion,
                                                    int64_t fileMinimumReaderVersion)
{
    if (fileFormat != format) return CraftError::legacyPackage();
    if (fileMinimumReaderVersion > version) return CraftError::unsupportedVersion(fileMinimumReaderVersion);
    if (fileVersion != version) return CraftError::unsupportedVersion(fileVersion);
    return std::nullopt;
}

// Sets only the document; the header fields keep the defaults of the type.
CraftPackageEnvelope CraftPackageEnvelope::wrapping(CraftDocument document)
{
    CraftPackageEnvelope envelope;
    envelope.document = std::move(document);
    return envelope;
}

std::optional<CraftError> CraftPackageEnvelope::readProblem() const
{
    return craftPackage::readProblem(format, version, minimumReaderVersion);
}

// The media count and the byte total are computed from the document at this moment, so a manifest
// has to be made again after its media change.
CraftPackageManifest CraftPackageManifest::describing(const CraftDocument& document)
{
    CraftPackageManifest manifest;
    manifest.documentID = document.id;
    manifest.mediaCount = int64_t(document.media.size());
    int64_t total = 0;
    for (const auto& asset : document.media) {
        // On overflow the builtin stores the wrapped sum in `total`, so the branch must replace
        // it. A sum overflows only when both numbers have the same sign, so the sign of byteCount
        // tells which limit was passed. With a total 10 below the maximum and an asset of 25
        // bytes, the sum would wrap to a negative number; the maximum is stored instead.
        if (__builtin_add_overflow(total, asset.byteCount, &total))
            total = asset.byteCount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    manifest.totalMediaBytes = total;
    return manifest;
}

std::optional<CraftError> CraftPackageManifest::readProblem() const
{
    return craftPackage::readProblem(format, version, minimumReaderVersion);
}

// The document stands last in the chain, so it is compared only if the header fields agree.
bool operator==(const CraftPackageEnvelope& a, const CraftPackageEnvelope& b)
{
    return craftTextEqual(a.format, b.format) && a.version == b.version &&
           a.minimumReaderVersion == b.minimumReaderVersion && a.document == b.document;
}

bool operator==(const CraftPackageManifest& a, const CraftPackageManifest& b)
{
    return craftTextEqual(a.format, b.format) && a.version == b.version &&
           a.minimumReaderVersion == b.minimumReaderVersion && a.documentID == b.documentID &&
           a.mediaCount == b.mediaCount && a.totalMediaBytes == b.totalMediaBytes;
}

void writeJson(JsonWriter& w, const CraftPackageEnvelope& e)
{
    w.beginObject();
    w.key("format");
    w.string(e.format);
    w.key("version");
    w.integer(e.version);
    w.key("minimumReaderVersion");
    w.integer(e.minimumReaderVersion);
    w.key("document");
    writeJson(w, e.document);
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftPackageManifest& m)
{
    w.beginObject();
    w.key("format");
    w.string(m.format);
    w.key("version");
    w.integer(m.version);
    w.key("minimumReaderVersion");
    w.integer(m.minimumReaderVersion);
    craft::writeUuid(w, "documentID", m.documentID);
    w.key("mediaCount");
    w.integer(m.mediaCount);
    w.key("totalMediaBytes");
    w.integer(m.totalMediaBytes);
    w.endObject();
}

// The whole document is decoded here, so content this reader cannot decode throws DecodingError
// before the envelope's readProblem can be asked. The craftPackage function needs just the three
// header values and can be called ahead of this.
void from_json(const Json& j, CraftPackageEnvelope& e)
{
    if (!j.is_object()) throw DecodingError("envelope: expected an object");
    e.format = json::requireString(j, "format");
    e.version = json::requireInt(j, "version");
    e.minimumReaderVersion = json::requireInt(j, "minimumReaderVersion");
    e.document = craft::requireRecord<CraftDocument>(j, "document");
}

// Count and total are taken as stored. Comparing the result with describing(document) shows
// whether a manifest still matches its document.
void from_json(const Json& j, CraftPackageManifest& m)
{
    if (!j.is_object()) throw DecodingError("manifest: expected an object");
    m.format = json::requireString(j, "format");
    m.version = json::requireInt(j, "version");
    m.minimumReaderVersion = json::requireInt(j, "minimumReaderVersion");
    m.documentID = craft::requireUuid(j, "documentID");
    m.mediaCount = json::requireInt(j, "mediaCount");
    m.totalMediaBytes = json::requireInt(j, "totalMediaBytes");
}

} // namespace velorama
