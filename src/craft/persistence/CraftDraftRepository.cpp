/*
 * Keeps drafts per document: saving writes the same envelope bytes to the current file and to a
 * version file, then prunes old versions, while loading decodes the version files. Saves and loads
 * go through the worker, so pruning does not run in the middle of a load. Two dates are in play:
 * pruning goes by the files' modification times, the loaded list by modifiedAt inside each
 * document.
 */
#include "craft/persistence/CraftDraftRepository.h"

#include "craft/model/CraftPackageEnvelope.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftJsonStyle.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view currentDraftName = "current.json";

// Keeps the current draft out of both the version list and the pruning, so it neither shows up
// twice nor gets deleted as an old version.
bool isVersionFile(const fs::path& entry)
{
    return entry.filename() != currentDraftName && entry.extension() == ".json";
}

double secondsSince1970(CraftDate date) { return double(date.time_since_epoch().count()); }

} // namespace

CraftDraftRepository::CraftDraftRepository(MainExecutor& main, std::optional<fs::path> root)
    : root_(root ? std::move(*root) : paths::applicationSupport() / "Velorama" / "Craft" / "Drafts")
{
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", root_, ec);
    for (fs::directory_iterator it(root_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so links are ruled out separately and the clean-up does not
        // follow one out of the root. A listing error just ends the clean-up; the repository still
        // opens.
        std::error_code entryError;
        if (it->is_directory(entryError) && !it->is_symlink(entryError))
            removeStaleWriteTemporaries(it->path(), 60);
    }
    worker_ = std::make_unique<CraftWorker>(main, "local.tolvik.velorama.craft-drafts");
}

CraftDraftRepository::~CraftDraftRepository() { worker_.reset(); }

fs::path CraftDraftRepository::draftFolder(const Uuid& documentID) const { return root_ / documentID.toString(); }

std::string CraftDraftRepository::versionFileName(double seconds)
{
    // 1700000000.25 gives "1700000000250.json", and -0.0004 gives "0.json". The bounds are tested
    // before the cast because converting a double outside the range of int64_t is undefined; the
    // upper literal rounds to 2^63, so >= is needed. Infinities land on the bounds and NaN fails
    // every test, leaving 0.
    const double milliseconds = std::trunc(seconds * 1000);
    int64_t name = 0;
    if (milliseconds >= 9223372036854775807.0)
        name = std::numeric_limits<int64_t>::max();
    else if (milliseconds <= -9223372036854775808.0)
        name = std::numeric_limits<int64_t>::min();
    else if (std::isfinite(milliseconds))
        name = int64_t(milliseconds);
    return std::to_string(name) + ".json";
}

std::string CraftDraftRepository::encode(const CraftDocument& document)
{
    JsonWriter writer;
    writeJson(writer, CraftPackageEnvelope::wrapping(document));
    return craftJson::escapingSlashes(writer.text());
}

void CraftDraftRepository::saveDraft(CraftDocument document, std::function<void(std::exception_ptr)> done)
{
    worker_->run([this, document = std::move(document)] { saveDraftNow(document); }, std::move(done));
}

void CraftDraftRepository::saveDraftAndWait(const CraftDocument& document)
{
    worker_->wait([&] { saveDraftNow(document); });
}

void CraftDraftRepository::loadVersions(Uuid documentID,
                                        std::function<void(CraftOutcome<std::vector<CraftDocument>>)> done)
{
    worker_->run<std::vector<CraftDocument>>([this, documentID] { return loadVersionsNow(documentID); }, std::move(done));
}

std::vector<CraftDocument> CraftDraftRepository::loadVersionsAndWait(const Uuid& documentID)
{
    return worker_->wait([&] { return loadVersionsNow(documentID); });
}

void CraftDraftRepository::clearCurrentDraft(Uuid documentID, std::function<void()> done)
{
    worker_->run([this, documentID] { clearCurrentDraftAndWait(documentID); },
                 [done = std::move(done)](std::exception_ptr) {
                     if (done) done();
                 });
}

void CraftDraftRepository::clearCurrentDraftAndWait(const Uuid& documentID)
{
    worker_->wait([&] {
        std::error_code ignored;
        // Removes just the current draft; the versions stay and still load.
        fs::remove(draftFolder(documentID) / currentDraftName, ignored);
    });
}

void CraftDraftRepository::deleteDrafts(Uuid documentID, std::function<void()> done)
{
    worker_->run([this, documentID] { deleteDraftsAndWait(documentID); },
                 [done = std::move(done)](std::exception_ptr) {
                     if (done) done();
                 });
}

void CraftDraftRepository::deleteDraftsAndWait(const Uuid& documentID)
{
    worker_->wait([&] {
        std::error_code ignored;
        // The folder goes too, so loading versions fails afterwards until a new save makes it
        // again.
        fs::remove_all(draftFolder(documentID), ignored);
    });
}

void CraftDraftRepository::saveDraftNow(const CraftDocument& document)
{
    const fs::path folder = draftFolder(document.id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", folder, ec);

    const std::string bytes = encode(document);
    // The current draft goes first: if the version cannot be written, the newest state is already
    // stored. Saving again with an unchanged modifiedAt overwrites the same version file and so
    // uses up no further slot.
    writeCraftFile(folder / currentDraftName, bytes);
    writeCraftFile(folder / versionFileName(secondsSince1970(document.modifiedAt)), bytes);

    struct Version {
        fs::path file;
        fs::file_time_type modified;
    };
    std::vector<Version> versions;
    for (const fs::path& entry : listFolderByName(folder)) {
        if (!isVersionFile(entry)) continue;
        std::error_code dateError;
        auto modified = fs::last_write_time(entry, dateError);
        // A date that cannot be read counts as the most distant past.
        if (dateError) modified = fs::file_time_type::min();
        versions.push_back({entry, modified});
    }
    // The file just written normally ranks first even if its modifiedAt is old. Equal times keep
    // the file-name order of the listing.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.modified > b.modified; });
    // With 23 versions, indexes 20 to 22 are deleted. A file that cannot be removed stays and
    // comes up again at the next save.
    for (size_t i = versionLimit; i < versions.size(); ++i) {
        std::error_code ignored;
        fs::remove(versions[i].file, ignored);
    }
}

std::vector<CraftDocument> CraftDraftRepository::loadVersionsNow(const Uuid& documentID)
{
    std::vector<CraftDocument> documents;
    for (const fs::path& entry : listFolderByName(draftFolder(documentID))) {
        if (!isVersionFile(entry)) continue;
        try {
            documents.push_back(
                craft::decodeRecord<CraftPackageEnvelope>(craft::parseJsonText(readLimitedFile(entry, versionByteLimit)))
                    .document);
        } catch (const std::exception&) {
            // Unreadable or not an envelope: skipped, left in place, still pruned in its turn.
        }
    }
    // File names sort by bytes, "1000.json" before "999.json", so the listing is no time order and
    // the dates have to be compared.
    std::stable_sort(documents.begin(), documents.end(),
                     [](const CraftDocument& a, const CraftDocument& b) { return a.modifiedAt > b.modifiedAt; });
    return documents;
}

} // namespace velorama
