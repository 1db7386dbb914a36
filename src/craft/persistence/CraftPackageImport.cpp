// The import of CraftPackageRepository: an untrusted package file into a
// saved document and installed media.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftArchive.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftMediaPath.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/persistence/CraftStagingFolder.h"

#include <sys/stat.h>

#include <cerrno>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// Upper bounds, 1 MiB and 16 MiB, for package files that are read whole into memory.
constexpr int64_t manifestByteLimit = 1048576;
constexpr int64_t previewByteLimit = 16777216;

// Only asks whether the name exists; a link counts as present without being followed.
bool isPresent(const fs::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0;
}

} // namespace

void CraftPackageRepository::importPackage(fs::path package, std::function<void(CraftOutcome<CraftDocument>)> done)
{
    worker_->run<CraftDocument>([this, package = std::move(package)] { return importNow(package); }, std::move(done));
}

CraftDocument CraftPackageRepository::importPackageAndWait(const fs::path& package)
{
    return worker_->wait([&] { return importNow(package); });
}

// Checks run from the outside in: the package file, its extracted layout, the manifest, the
// document, then each media file. The document is saved last, so an import that fails on the way
// leaves no new document, though media already installed stays in the library.
CraftDocument CraftPackageRepository::importNow(const fs::path& package)
{
    struct stat info {};
    if (::lstat(package.c_str(), &info) != 0) throwFileSystemError("cannot read", package, errno);
    // A folder, link or device is refused before anything tries to open it as an archive.
    if (!S_ISREG(info.st_mode)) throw CraftError::archiveFailure();
    if (info.st_size < 0 || info.st_size > craftArchive::packageByteLimit)
        throw CraftError::resourceLimit("package exceeds 2 GB");

    CraftStagingFolder staging("craft-import-");
    extractCraftArchive(package, staging.path());
    validateExtractedPackage(staging.path());

    const fs::path craftFile = staging.path() / "craft.json";
    const fs::path manifestFile = staging.path() / "manifest.json";
    if (!isPresent(craftFile)) {
        // composition.json without craft.json marks the older kind of package, which gets its own
        // error so the user can be told more than that the archive is damaged.
        if (isPresent(staging.path() / "composition.json")) throw CraftError::legacyPackage();
        throw CraftError::archiveFailure();
    }
    if (!isPresent(manifestFile)) throw CraftError::archiveFailure();

    const auto manifest = craft::decodeRecord<CraftPackageManifest>(
        craft::parseJsonText(readLimitedFile(manifestFile, manifestByteLimit)));
    // The format is settled before the version, because a version number means something only
    // within this format.
    if (manifest.format != craftPackage::format) throw CraftError::legacyPackage();
    // Compares the oldest reader the package accepts, not the version that wrote it, so a newer
    // package still opens if it asks for no more than craftPackage::version.
    if (manifest.minimumReaderVersion > craftPackage::version)
        throw CraftError::unsupportedVersion(manifest.minimumReaderVersion);

    CraftDocument document = decodeEnvelope(readLimitedFile(craftFile, envelopeByteLimit)).document;
    // Normalising has to precede the comparison below, as exportNow describes the normalised
    // document in the manifest.
    document.normalize();
    int64_t total = 0;
    // Byte counts come from the package, so the sum is checked for overflow and never wraps into a
    // total that happens to match.
    for (const auto& asset : document.media)
        if (__builtin_add_overflow(total, asset.byteCount, &total)) throw CraftError::archiveFailure();
    if (manifest.documentID != document.id || manifest.mediaCount != int64_t(document.media.size()) ||
        manifest.totalMediaBytes != total)
        throw CraftError::archiveFailure();
    (void)craftCompiler::compile(document, 0);

    const fs::path mediaFolder = (staging.path() / "Media").lexically_normal();
    // lexically_normal has tidied the folder, and the added slash keeps a sibling such as "Media2"
    // from passing the prefix test.
    const std::string mediaPrefix = mediaFolder.native() + "/";
    for (const auto& asset : document.media) {
        isSafeRelativeMediaPath(asset.relativePath);
        const fs::path candidate = (mediaFolder / asset.relativePath).lexically_normal();
        if (!candidate.native().starts_with(mediaPrefix) || !isPresent(candidate))
            throw CraftError::missingMedia(asset.originalFilename);
        // Waits on the library's queue for each asset in turn; installNow checks the bytes, and
        // its error ends the import.
        mediaLibrary_.installMediaAndWait(candidate, asset);
    }

    std::optional<std::string> preview;
    const fs::path previewFile = staging.path() / "Thumbnail" / "preview.heic";
    // The preview is optional; without one, saveNow writes no thumbnail.
    if (isPresent(previewFile)) preview = readLimitedFile(previewFile, previewByteLimit);

    // An older copy of one's own export must not replace newer local work.
    try {
        const CraftDocument saved = decodeEnvelope(readLimitedFile(documentFile(document.id), envelopeByteLimit)).document;
        // Only a strictly newer saved copy gives the import a fresh id. If the saved copy was
        // modified at 200 and the package at 100, both are kept; at equal times the import
        // overwrites the saved one.
        if (saved.modifiedAt > document.modifiedAt) document.id = Uuid::random();
    } catch (const std::exception&) {
        // Nothing saved under that id (or nothing readable): the import takes its place.
    }
    // Called directly, because this code already runs on the repository's worker.
    saveNow(document, preview);
    return document;
}

} // namespace velorama
