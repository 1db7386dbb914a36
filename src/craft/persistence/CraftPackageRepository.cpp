/*
 * Keeps each document as a JSON envelope named after its id, with its thumbnail under the same
 * name in a sibling folder. Public calls queue their work on one worker, so saves, loads, exports
 * and imports do not overlap within a repository. Saving normalises, compiles and encodes before
 * it writes, and loading decodes each file and skips those that fail. Package import and export
 * share encodeEnvelope, decodeEnvelope and the file naming used here, so a stored document and a
 * package's craft.json have the same form.
 */
#include "craft/persistence/CraftPackageRepository.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftJsonStyle.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// In seconds. The sweep at start-up spares younger temporaries, which another running process may
// still be writing.
constexpr double staleTemporaryAge = 60;

// One spelling per id matters where file names are case-sensitive: a save and a later load must
// arrive at the same name.
std::string lowerCaseText(const Uuid& id)
{
    std::string text = id.toString();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

void makeFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("cannot create folder", folder, ec);
}

} // namespace

CraftPackageRepository::CraftPackageRepository(MainExecutor& main, CraftMediaLibrary& mediaLibrary,
                                               std::optional<fs::path> documentsRoot)
    : mediaLibrary_(mediaLibrary),
      documentsRoot_(documentsRoot ? std::move(*documentsRoot)
                                   : paths::applicationSupport() / "Velorama" / "Craft" / "Documents")
{
    // "Thumbnails" beside the documents folder, whatever its name.
    fs::path parent = documentsRoot_;
    // A trailing slash leaves the path without a file name. "/a/Documents/" first becomes
    // "/a/Documents", and its parent "/a" then gives "/a/Thumbnails"; without this step the
    // thumbnails would land inside the documents folder.
    if (!parent.has_filename()) parent = parent.parent_path();
    thumbnailsRoot_ = parent.parent_path() / "Thumbnails";
    makeFolder(documentsRoot_);
    makeFolder(thumbnailsRoot_);
    removeStaleWriteTemporaries(documentsRoot_, staleTemporaryAge);
    removeStaleWriteTemporaries(thumbnailsRoot_, staleTemporaryAge);
    // Created last, once both folders exist and have been swept, so no job can run against a
    // half-built repository.
    worker_ = std::make_unique<CraftWorker>(main, "local.tolvik.velorama.craft-documents");
}

// Stops the worker first, as its jobs use the members through `this`.
CraftPackageRepository::~CraftPackageRepository() { worker_.reset(); }

fs::path CraftPackageRepository::documentFile(const Uuid& id) const { return documentsRoot_ / (lowerCaseText(id) + ".json"); }

fs::path CraftPackageRepository::thumbnailFile(const Uuid& id) const
{
    return thumbnailsRoot_ / (lowerCaseText(id) + ".heic");
}

void CraftPackageRepository::save(CraftDocument document, std::optional<std::string> thumbnail,
                                  std::function<void(std::exception_ptr)> done)
{
    worker_->run([this, document = std::move(document), thumbnail = std::move(thumbnail)] { saveNow(document, thumbnail); },
                 std::move(done));
}

void CraftPackageRepository::saveAndWait(const CraftDocument& document, const std::optional<std::string>& thumbnail)
{
    worker_->wait([&] { saveNow(document, thumbnail); });
}

void CraftPackageRepository::loadDocuments(std::function<void(CraftOutcome<std::vector<CraftDocument>>)> done)
{
    worker_->run<std::vector<CraftDocument>>([this] { return loadDocumentsNow(); }, std::move(done));
}

std::vector<CraftDocument> CraftPackageRepository::loadDocumentsAndWait()
{
    return worker_->wait([&] { return loadDocumentsNow(); });
}

std::string CraftPackageRepository::encodeEnvelope(const CraftPackageEnvelope& envelope)
{
    JsonWriter writer;
    writeJson(writer, envelope);
    return craftJson::sortedPretty(writer.text());
}

CraftPackageEnvelope CraftPackageRepository::decodeEnvelope(std::string_view bytes)
{
    CraftPackageEnvelope envelope = craft::decodeRecord<CraftPackageEnvelope>(craft::parseJsonText(bytes));
    // Well-formed JSON is not enough: an envelope that reports a problem with itself is thrown as
    // that error, so callers only receive one this reader accepts.
    if (auto problem = envelope.readProblem()) throw *problem;
    return envelope;
}

// Also the last step of importNow. Everything that can reject the document happens before the
// first write, so a refused save leaves the earlier file as it was.
void CraftPackageRepository::saveNow(const CraftDocument& document, const std::optional<std::string>& thumbnail)
{
    CraftDocument normalised = document;
    normalised.normalize();
    (void)craftCompiler::compile(normalised, 0);
    // Copied out before normalised is moved into the envelope.
    const Uuid id = normalised.id;
    const std::string bytes = encodeEnvelope(CraftPackageEnvelope::wrapping(std::move(normalised)));
    // Reading applies the same limit, so a larger file could be saved but never loaded again.
    if (int64_t(bytes.size()) > envelopeByteLimit) throw CraftError::resourceLimit("craft.json exceeds 8 MB");
    writeCraftFile(documentFile(id), bytes);
    // Written after the document, so a failure here reports an error although the document itself
    // is already saved. With no thumbnail given, a stored one stays.
    if (thumbnail) writeCraftFile(thumbnailFile(id), *thumbnail);
}

std::vector<CraftDocument> CraftPackageRepository::loadDocumentsNow()
{
    std::vector<CraftDocument> documents;
    for (const fs::path& entry : listFolderByName(documentsRoot_)) {
        const std::string name = entry.filename().string();
        if (name.starts_with(".") || entry.extension() != ".json") continue;
        // Files whose name is not an id are passed over, so stray JSON in the folder is ignored.
        const auto id = Uuid::fromString(entry.stem().string());
        if (!id) continue;
        // The try sits inside the loop so that one bad file costs only its own entry and not the
        // whole list.
        try {
            documents.push_back(decodeEnvelope(readLimitedFile(documentFile(*id), envelopeByteLimit)).document);
        } catch (const std::exception&) {
            // Unreadable, too large or of another format: listed by nobody, left in place.
        }
    }
    // Newest first. The sort is stable, so documents modified at the same moment keep the order in
    // which the folder was listed.
    std::stable_sort(documents.begin(), documents.end(),
                     [](const CraftDocument& a, const CraftDocument& b) { return a.modifiedAt > b.modifiedAt; });
    return documents;
}

} // namespace velorama
