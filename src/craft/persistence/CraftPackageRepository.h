#pragma once

// The saved Craft visuals: one JSON envelope per document in the Documents
// folder ("<lower-case id>.json", keys sorted, pretty, "/" as is) and beside
// it, in the Thumbnails folder, one HEIC thumbnail ("<lower-case id>.heic").
// A save proves that the document compiles and keeps the envelope within
// 8 MiB; every stored file is size-checked before it is read.
//
// Every call runs on the repository's own serial queue, one at a time, in
// call order; completions run on the main executor in call order.

#include "craft/model/CraftDocument.h"
#include "craft/model/CraftPackageEnvelope.h"
#include "craft/persistence/CraftWorker.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class CraftMediaLibrary;
class MainExecutor;

class CraftPackageRepository {
public:
    static constexpr int64_t envelopeByteLimit = 8388608;  // 8 MiB, included
    static constexpr int64_t packageMediaByteLimit = 2147483648;  // 2 GiB of byteCount, included

    // Documents in `documentsRoot`, else $XDG_DATA_HOME/Velorama/Craft/Documents;
    // thumbnails in "Thumbnails" beside it. Both folders are made with their
    // parents; write temporaries a killed save left there are removed. Throws
    // the file system's error when a folder cannot be made.
    CraftPackageRepository(MainExecutor& main, CraftMediaLibrary& mediaLibrary,
                           std::optional<std::filesystem::path> documentsRoot = std::nullopt);
    ~CraftPackageRepository();
    CraftPackageRepository(const CraftPackageRepository&) = delete;
    CraftPackageRepository& operator=(const CraftPackageRepository&) = delete;

    const std::filesystem::path& documentsRoot() const { return documentsRoot_; }
    const std::filesystem::path& thumbnailsRoot() const { return thumbnailsRoot_; }
    CraftMediaLibrary& mediaLibrary() { return mediaLibrary_; }
    std::filesystem::path documentFile(const Uuid& id) const;
    std::filesystem::path thumbnailFile(const Uuid& id) const;

    // Normalises a copy, compiles it (its errors pass unchanged), writes the
    // envelope atomically, then the thumbnail bytes when given (an earlier
    // thumbnail stays otherwise). resourceLimit "craft.json exceeds 8 MB" for
    // a larger envelope, with nothing written. Folders are not made again.
    void save(CraftDocument document, std::optional<std::string> thumbnail, std::function<void(std::exception_ptr)> done);
    void saveAndWait(const CraftDocument& document, const std::optional<std::string>& thumbnail);

    // Every saved document that reads and passes the envelope check, newest
    // modifiedAt first (equal times in file-name order), as decoded. Files
    // that fail are skipped and left in place; only an unlistable folder fails.
    void loadDocuments(std::function<void(CraftOutcome<std::vector<CraftDocument>>)> done);
    std::vector<CraftDocument> loadDocumentsAndWait();

    // Writes a portable package (".vrama") of the document to `destination`,
    // replacing a file there only with a complete package. The package holds
    // "manifest.json", "craft.json" (the normalised document, as saved),
    // "Media/" with each asset's file at its relative path (each path once,
    // each file checked against its asset's checksum: missingMedia with its
    // original name otherwise), and "Thumbnail/preview.heic": the given bytes,
    // else the saved thumbnail, else the placeholder. Refused: a document that
    // does not compile; media whose byte counts add up to more than 2 GiB
    // ("package media exceeds 2 GB"); a craft.json over 8 MiB; a package over
    // 2 GiB ("package exceeds 2 GB"). The staging folder (private, in the
    // temporary folder) is removed on every exit.
    void exportPackage(CraftDocument document, std::filesystem::path destination, std::optional<std::string> thumbnail,
                       std::function<void(std::exception_ptr)> done);
    void exportPackageAndWait(const CraftDocument& document, const std::filesystem::path& destination,
                              const std::optional<std::string>& thumbnail);

    // Reads a package into a saved document with its media installed, and
    // returns the document (normalised). The package is bounded before it is
    // read (2 GiB: "package exceeds 2 GB"), extracted into a private staging
    // folder under the archive's limits, cross-checked against its manifest
    // (archiveFailure on any disagreement), compiled, its media checked and
    // installed, then saved with its preview. A package of the retired format
    // is legacyPackage. The document keeps its id, unless a saved document of
    // that id is newer: then the import gets a fresh id so as not to replace
    // newer work. The staging folder is removed on every exit.
    void importPackage(std::filesystem::path package, std::function<void(CraftOutcome<CraftDocument>)> done);
    CraftDocument importPackageAndWait(const std::filesystem::path& package);

    // The envelope text of a document as it is saved (and packed as "craft.json").
    static std::string encodeEnvelope(const CraftPackageEnvelope& envelope);
    // Decodes (DecodingError), then refuses another format (legacyPackage), a
    // minimum reader version above 3 and then a version other than 3
    // (unsupportedVersion with that number).
    static CraftPackageEnvelope decodeEnvelope(std::string_view bytes);

private:
    void saveNow(const CraftDocument& document, const std::optional<std::string>& thumbnail);
    std::vector<CraftDocument> loadDocumentsNow();
    CraftDocument importNow(const std::filesystem::path& package);
    void exportNow(const CraftDocument& document, const std::filesystem::path& destination,
                   const std::optional<std::string>& thumbnail);

    CraftMediaLibrary& mediaLibrary_;
    std::filesystem::path documentsRoot_;
    std::filesystem::path thumbnailsRoot_;
    std::unique_ptr<CraftWorker> worker_;  // last: its queue drains before the rest goes
};

} // namespace velorama
