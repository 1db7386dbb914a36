// The export of CraftPackageRepository: a document and its media into one
// portable package file.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftArchive.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftJsonStyle.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftMediaPath.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/persistence/CraftPlaceholderThumbnail.h"
#include "craft/persistence/CraftStagingFolder.h"

#include <sys/stat.h>

#include <set>

namespace velorama {

namespace fs = std::filesystem;

namespace {

void makeFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", folder, ec);
}

} // namespace

// The document and the thumbnail bytes are moved into the job, so later edits by the caller do not
// reach the export.
void CraftPackageRepository::exportPackage(CraftDocument document, fs::path destination,
                                           std::optional<std::string> thumbnail,
                                           std::function<void(std::exception_ptr)> done)
{
    worker_->run(
        [this, document = std::move(document), destination = std::move(destination), thumbnail = std::move(thumbnail)] {
            exportNow(document, destination, thumbnail);
        },
        std::move(done));
}

void CraftPackageRepository::exportPackageAndWait(const CraftDocument& document, const fs::path& destination,
                                                  const std::optional<std::string>& thumbnail)
{
    worker_->wait([&] { exportNow(document, destination, thumbnail); });
}

// Builds the whole package in a staging folder and archives it as the last step, so an error in
// any earlier step leaves the destination untouched.
void CraftPackageRepository::exportNow(const CraftDocument& document, const fs::path& destination,
                                       const std::optional<std::string>& thumbnail)
{
    // Works on a normalised copy, the form importNow compares against the manifest. The compile
    // result is dropped; the call is made for the errors it can throw.
    CraftDocument normalised = document;
    normalised.normalize();
    (void)craftCompiler::compile(normalised, 0);

    CraftStagingFolder staging("craft-export-");
    const fs::path media = staging.path() / "Media";
    const fs::path thumbnailFolder = staging.path() / "Thumbnail";
    makeFolder(media);
    makeFolder(thumbnailFolder);

    int64_t total = 0;
    std::set<std::string> copied;
    for (const CraftMediaAsset& asset : normalised.media) {
        isSafeRelativeMediaPath(asset.relativePath);
        // Runs on the library's queue while this worker waits for the answer.
        const fs::path file = mediaLibrary_.localURLAndWait(asset);
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) throw CraftError::missingMedia(asset.originalFilename);
        // A stored file whose bytes no longer match the asset counts as missing, so a package is
        // not written with media that installNow would reject.
        if (sha256OfFile(file) != asset.sha256) throw CraftError::missingMedia(asset.originalFilename);
        // Every asset is counted, even one whose file is already in the package. Two assets
        // sharing a 300-byte file add 600, and importNow sums the same way, so its comparison with
        // totalMediaBytes holds.
        if (__builtin_add_overflow(total, asset.byteCount, &total) || total > packageMediaByteLimit)
            throw CraftError::resourceLimit("package media exceeds 2 GB");
        // Two assets of one file share its path: the file goes in once.
        if (!copied.insert(asset.relativePath).second) continue;
        const fs::path target = media / asset.relativePath;
        makeFolder(target.parent_path());
        // copy_options::none makes an existing target an error, which is why repeated paths must
        // be skipped above.
        fs::copy_file(file, target, fs::copy_options::none);
    }

    // The manifest is taken from normalised before that object is moved into the envelope.
    CraftPackageManifest manifest = CraftPackageManifest::describing(normalised);
    manifest.totalMediaBytes = total;
    JsonWriter manifestWriter;
    writeJson(manifestWriter, manifest);
    writeCraftFile(staging.path() / "manifest.json", craftJson::sortedPretty(manifestWriter.text()));

    // Saved now because the move on the next line leaves normalised unusable.
    const Uuid id = normalised.id;
    const std::string envelope = encodeEnvelope(CraftPackageEnvelope::wrapping(std::move(normalised)));
    // A reader refuses a larger craft.json: such a package would never open.
    if (int64_t(envelope.size()) > envelopeByteLimit) throw CraftError::resourceLimit("craft.json exceeds 8 MB");
    writeCraftFile(staging.path() / "craft.json", envelope);

    // The caller's thumbnail wins, then the one stored for this id, then a placeholder.
    const fs::path preview = thumbnailFolder / "preview.heic";
    if (thumbnail) {
        writeCraftFile(preview, *thumbnail);
    } else if (fs::exists(thumbnailFile(id))) {
        fs::copy_file(thumbnailFile(id), preview, fs::copy_options::none);
    } else {
        // Uses document, since normalised has been moved from by now.
        writePlaceholderThumbnail(document, preview);
    }

    writeCraftArchive(staging.path(), destination);
}

} // namespace velorama
