/*
 * Stores outside files in the media folder and tells callers where an asset's file lies. The
 * public calls only queue work: each hands a lambda to the worker, which runs the matching private
 * method (importNow, installNow or localURLNow), so those methods share root_ and inspect_ without
 * a lock. An import derives the asset from the file, while an install holds the file to an asset
 * that already exists. Both check the relative path before joining it to root_, and both leave the
 * actual writing to copyMediaIntoPlace.
 */
#include "craft/persistence/CraftMediaLibrary.h"

#include "craft/model/CraftError.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaCopy.h"
#include "craft/persistence/CraftMediaPath.h"
#include "platform/Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace velorama {

namespace fs = std::filesystem;

namespace {

constexpr double staleTemporaryAge = 60;

// What the file system records about a file, read without following a link.
struct ResourceValues {
    bool isRegularFile = false;
    bool isSymbolicLink = false;
    int64_t fileSize = -1;
    std::optional<std::string> contentType;
};

ResourceValues readResourceValues(const fs::path& file)
{
    struct stat info {};
    // Because lstat does not follow links, a link reports itself here and never the file it points
    // to.
    if (::lstat(file.c_str(), &info) != 0) throwFileSystemError("cannot read", file, errno);
    ResourceValues values;
    values.isRegularFile = S_ISREG(info.st_mode);
    values.isSymbolicLink = S_ISLNK(info.st_mode);
    values.fileSize = int64_t(info.st_size);
    if (values.isRegularFile) values.contentType = mediaContentType(file);
    return values;
}

std::string lowerCased(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// True for a link too, even one whose target is gone, since lstat looks at the name itself.
bool pathExists(const fs::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0;
}

void makeFolder(const fs::path& folder)
{
    // create_directories reports a folder that already exists through its return value and not
    // through ec, so only real failures throw.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", folder, ec);
}

CraftMediaOrientation orientationOf(int quarterTurns)
{
    return craftMediaOrientation::fromRaw(quarterTurns).value_or(CraftMediaOrientation::identity);
}

} // namespace

CraftMediaLibrary::CraftMediaLibrary(MainExecutor& main, std::optional<fs::path> root, Inspect inspect)
    : root_(root ? std::move(*root) : paths::applicationSupport() / "Velorama" / "Craft" / "Media"),
      inspect_(std::move(inspect))
{
    // The folder is made and swept before the worker exists, so a failure here leaves the
    // constructor with no queue running, and no job can meet the sweep.
    makeFolder(root_);
    removeStaleMediaTemporaries(root_, staleTemporaryAge);
    worker_ = std::make_unique<CraftWorker>(main, "local.tolvik.velorama.craft-media");
}

// Queued jobs capture `this`, so the worker must go while root_ and inspect_ are still alive.
CraftMediaLibrary::~CraftMediaLibrary() { worker_.reset(); }

void CraftMediaLibrary::importMedia(fs::path source, Uuid ownerID,
                                    std::function<void(CraftOutcome<CraftImportedMedia>)> done)
{
    // The job runs after this call has returned, so it owns its copies of the path and the id. The
    // waiting form can capture by reference because its caller stays blocked until the job ends.
    worker_->run<CraftImportedMedia>([this, source = std::move(source), ownerID] { return importNow(source, ownerID); },
                                     std::move(done));
}

CraftImportedMedia CraftMediaLibrary::importMediaAndWait(const fs::path& source, const Uuid& ownerID)
{
    return worker_->wait([&] { return importNow(source, ownerID); });
}

void CraftMediaLibrary::installMedia(fs::path source, CraftMediaAsset asset, std::function<void(std::exception_ptr)> done)
{
    worker_->run([this, source = std::move(source), asset = std::move(asset)] { installNow(source, asset); },
                 std::move(done));
}

void CraftMediaLibrary::installMediaAndWait(const fs::path& source, const CraftMediaAsset& asset)
{
    worker_->wait([&] { installNow(source, asset); });
}

void CraftMediaLibrary::localURL(CraftMediaAsset asset, std::function<void(CraftOutcome<fs::path>)> done)
{
    worker_->run<fs::path>([this, asset = std::move(asset)] { return localURLNow(asset); }, std::move(done));
}

fs::path CraftMediaLibrary::localURLAndWait(const CraftMediaAsset& asset)
{
    return worker_->wait([&] { return localURLNow(asset); });
}

CraftImportedMedia CraftMediaLibrary::importNow(const fs::path& source, const Uuid& ownerID)
{
    // Inspection comes first so that its own, more specific error reaches the caller before the
    // general "unreadable" below.
    const MediaInspection inspection = inspect_(source);

    const ResourceValues values = readResourceValues(source);
    if (!values.isRegularFile || values.isSymbolicLink || !values.contentType)
        throw MediaPipelineError(MediaPipelineError::Case::unreadable);
    const std::string sourceName = lastPathComponent(source.native());
    // The limit itself is allowed: 1073741824 bytes pass and 1073741825 are refused.
    if (values.fileSize < 0 || values.fileSize > importByteLimit) throw CraftError::resourceLimit(sourceName + " is too large");

    const std::string checksum = sha256OfFile(source);
    // Owner, content and name fix the path, so importing the same file again for the same owner
    // leads to the same place. The checksum piece is only its first 16 characters.
    const std::string relativePath =
        lowerCased(ownerID.toString()) + "/" + checksum.substr(0, 16) + "/" + sanitizedMediaFilename(source.native());
    // Sanitising leaves dots alone, so a source name of ".." would arrive here unchanged and is
    // refused.
    isSafeRelativeMediaPath(relativePath);

    const fs::path destination = root_ / relativePath;
    makeFolder(destination.parent_path());
    // The path holds just part of the checksum, so a file already there is compared by its full
    // checksum. An equal one is reused without a copy.
    if (pathExists(destination)) {
        if (sha256OfFile(destination) != checksum) throw CraftError::archiveFailure();
    } else {
        copyMediaIntoPlace(source, destination, mediaImportSuffix);
    }

    CraftMediaAsset asset;
    // Each import gets a new id even when the stored file is reused, so several assets may share
    // one relative path.
    asset.id = Uuid::random();
    asset.relativePath = relativePath;
    asset.originalFilename = sourceName;
    asset.typeIdentifier = *values.contentType;
    asset.byteCount = values.fileSize;
    // Facts the inspection could not find become 1. installNow skips the comparison for a fact
    // that is absent, so such an asset can still be installed.
    asset.pixelWidth = inspection.pixelWidth.value_or(1);
    asset.pixelHeight = inspection.pixelHeight.value_or(1);
    asset.frameCount = inspection.frameCount.value_or(1);
    const double seconds = inspection.duration.value_or(0);
    // A NaN or infinite duration becomes 0 before the conversion to CraftTime.
    asset.duration = CraftTime::fromSeconds(std::isfinite(seconds) ? seconds : 0);
    asset.hasAlpha = inspection.hasAlpha;
    asset.sha256 = checksum;
    asset.orientation = orientationOf(inspection.rotationQuarterTurns);
    asset.isMirrored = inspection.isMirrored;
    asset.hasAudio = inspection.hasAudio;
    asset.nominalFrameRate = inspection.nominalFrameRate;
    return {std::move(asset), destination};
}

void CraftMediaLibrary::installNow(const fs::path& source, const CraftMediaAsset& asset)
{
    isSafeRelativeMediaPath(asset.relativePath);
    // Always throws, and the code below depends on that: contentType is dereferenced right after
    // the check that it is set.
    const auto missing = [&] { throw CraftError::missingMedia(asset.originalFilename); };

    const ResourceValues values = readResourceValues(source);
    if (!values.isRegularFile || values.isSymbolicLink || values.fileSize != asset.byteCount || !values.contentType)
        missing();
    if (!values.contentType->starts_with("image/") && !values.contentType->starts_with("video/")) missing();

    const MediaInspection inspection = inspect_(source);
    // A fact is compared only if the inspection found it.
    if (inspection.pixelWidth && *inspection.pixelWidth != asset.pixelWidth) missing();
    if (inspection.pixelHeight && *inspection.pixelHeight != asset.pixelHeight) missing();
    if (inspection.frameCount && *inspection.frameCount != asset.frameCount) missing();

    const fs::path destination = root_ / asset.relativePath;
    makeFolder(destination.parent_path());
    // Hashing reads the whole file, so it comes after the cheaper checks on size, type and
    // dimensions.
    if (sha256OfFile(source) != asset.sha256) missing();

    // A file already in place is this asset's only when it holds the asset's
    // bytes: a package must not be able to vouch for bytes planted at another
    // document's media path. A different file stays as it is.
    if (pathExists(destination)) {
        // A link at the destination is refused here, before hashing could follow it to some other
        // file.
        struct stat info {};
        if (::lstat(destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) missing();
        if (sha256OfFile(destination) != asset.sha256) missing();
        return;
    }
    copyMediaIntoPlace(source, destination, mediaInstallSuffix);
}

fs::path CraftMediaLibrary::localURLNow(const CraftMediaAsset& asset) const
{
    isSafeRelativeMediaPath(asset.relativePath);
    // Purely textual: "." and ".." are folded without touching the disk, so the file need not
    // exist and links are not resolved.
    const fs::path standardised = (root_ / asset.relativePath).lexically_normal();
    std::string rootPrefix = root_.lexically_normal().native();
    // The closing slash makes the prefix end at a folder boundary. Without it a root of "/d/Media"
    // would also accept "/d/MediaOld/x".
    if (rootPrefix.empty() || rootPrefix.back() != '/') rootPrefix += '/';
    if (!standardised.native().starts_with(rootPrefix)) throw CraftError::invalidMediaPath(asset.relativePath);
    return standardised;
}

} // namespace velorama
