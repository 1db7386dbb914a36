/*
 * Stores visuals as JSON files in a folder tree and treats those files as the truth, with the
 * preview pictures and the index derived from them. Opening settles the schema marker first, then
 * makes the folders, then opens the index. A save stamps, validates and encodes a document before
 * its file is replaced, and only then updates the derived data; a listing goes the other way, from
 * files through validation to a rebuilt index. Media arrives through a temporary copy that is
 * hashed while it is written and then renamed to a path built from its digest.
 */
#include "composition/VisualLibrary.h"

#include "composition/VisualThumbnail.h"
#include "composition/model/CompositionError.h"
#include "composition/model/VisualEnvelopeValidation.h"
#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/Sha256.h"
#include "platform/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace velorama {

namespace {

// The local static is built on first use, and the language makes that safe when two threads arrive
// together, as the library and picture queues can.
const Logger& logger()
{
    static const Logger instance("VisualLibrary");
    return instance;
}

constexpr std::string_view halationGarden = "local.tolvik.velorama.visual.halation-garden";
constexpr std::string_view mercuryPetals = "local.tolvik.velorama.visual.mercury-petals";
// The size of one read when media is copied or hashed, so memory use stays the same however large
// the file is.
constexpr size_t hashChunkBytes = 1048576;

// The error code comes from errno, so this has to be called straight after the failing system
// call, before another call can change it.
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Closes on every path; a failure to close a file only read is of no interest.
struct FileDescriptor {
    // A negative value means there is nothing to close; importMedia sets -1 after closing by
    // itself, so the destructor does not close the same number twice.
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    // A copy would own the same descriptor, and the second destructor would close a number that
    // may by then belong to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

FormatEnvelope<VisualDocument> visualEnvelope(VisualDocument document)
{
    return {std::string(visualFormatName), currentFormatVersion, currentFormatVersion, std::move(document)};
}

// The first "<base><n>" (n from 1) that does not exist.
fs::path firstFreeName(const fs::path& folder, const std::string& base)
{
    for (int n = 1;; ++n) {
        fs::path candidate = folder / (base + std::to_string(n));
        std::error_code ec;
        // The entry itself is examined, not what a link points to, so a dangling link also counts
        // as taken and its number is passed over.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

bool entryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Reads the source while hashing it and writing the bytes to `target`; stops
// as soon as more than `expectedBytes` arrive. Returns the digest and the count.
std::pair<Sha256::Digest, uint64_t> copyHashing(int source, int target, const fs::path& targetPath,
                                                uint64_t expectedBytes)
{
    // The digest and the byte count cover the same bytes, in the order they were read.
    Sha256 hash;
    std::vector<char> buffer(hashChunkBytes);
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("media could not be read", targetPath);
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        // Tested before the chunk is written, so the target never holds more than expected. With
        // 10 bytes expected and 12 read, total is 12 and nothing of that chunk is stored. A source
        // that ends early is not noticed here; importMedia compares the returned count.
        if (total > expectedBytes) throw CompositionError::resourceLimitExceeded(CompositionError::mediaSizeChanged);
        hash.update(buffer.data(), static_cast<size_t>(got));
        for (ssize_t written = 0; written < got;) {
            // A write may accept fewer bytes than offered, so the loop goes on from where the last
            // one stopped. The chunk was hashed once before the loop, so partial writes do not
            // affect the digest.
            const ssize_t put = ::write(target, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) continue;
                throwErrno("media could not be copied", targetPath);
            }
            written += put;
        }
    }
    return {hash.finish(), total};
}

} // namespace

// --- Coding and files ---------------------------------------------------------

std::string sortedPrettyJson(std::string_view compactJson)
{
    // nlohmann's object is a sorted map and its number output is the shortest
    // that reads back the same, so a round trip through it gives the library's form.
    return Json::parse(compactJson).dump(2);
}

// The limits are tested on the path and again on the opened descriptor; the second test counts,
// because it describes the very file that is then read. A size equal to byteLimit is accepted.
std::string readLibraryFile(const fs::path& file, uintmax_t byteLimit)
{
    const auto refuse = [&] {
        return CompositionError::resourceLimitExceeded(file.filename().string() + " is too large or unreadable");
    };
    // lstat does not follow links, so a link fails the regular-file test. A missing file ends in
    // the same refusal.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || uintmax_t(info.st_size) > byteLimit)
        throw refuse();
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the first look.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) throwErrno("library file could not be opened", file);
    // The entry may have been replaced between the look and the open.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || uintmax_t(info.st_size) > byteLimit) throw refuse();
    // The buffer is sized from the descriptor's own information, so bytes appended after this
    // point are not read and the limit still holds.
    std::string contents(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t got = ::read(fd.fd, contents.data() + done, contents.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("library file could not be read", file);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    // If the file became shorter while it was read, the zero bytes left at the end of the buffer
    // are cut off.
    contents.resize(done);
    return contents;
}

// Splits the name at each forbidden character and joins what remains: "a/b:c" gives the pieces
// "a", "b" and "c", and so "a-b-c".
std::string sanitizedVisualMediaFilename(std::string_view name)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // C1 controls are U+0080…U+009F, written C2 80…C2 9F.
        const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7F || c1) {
            // A C1 control takes two bytes. Without this step its second byte would start the next
            // piece and leave broken UTF-8 in the name.
            if (c1) ++i;
            pieces.emplace_back();
            continue;
        }
        pieces.back().push_back(name[i]);
    }
    std::string joined;
    for (const auto& piece : pieces) {
        // Empty pieces come from separators at either end or next to each other. Dropping them
        // turns "/a//b" into "a-b" rather than "-a--b".
        if (piece.empty()) continue;
        if (!joined.empty()) joined.push_back('-');
        joined += piece;
    }
    if (joined.empty()) return "media";
    // The cut counts whole user-perceived characters, so it does not split a multi-byte sequence.
    return firstGraphemes(joined, 240);
}

// Follows links, unlike readLibraryFile; importMedia checks that the entry is a regular file
// before it calls this. The result has the same form as the digest kept in a MediaReference.
std::string sha256OfMediaFile(const fs::path& file)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) throwErrno("media could not be opened", file);
    Sha256 hash;
    std::vector<char> buffer(hashChunkBytes);
    for (;;) {
        const ssize_t got = ::read(fd.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("media could not be read", file);
        }
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<size_t>(got));
    }
    return Sha256::hex(hash.finish());
}

// --- Opening ------------------------------------------------------------------

fs::path VisualLibrary::defaultRoot() { return paths::applicationSupport() / "Velorama"; }

VisualLibrary::VisualLibrary(fs::path root) : root_(std::move(root))
{
    // Has to come before the folders are made: in a new root without a marker, fresh empty folders
    // would be taken for another layout's content and moved into a backup.
    keepOrSetAsideLibrary();
    for (const fs::path& folder : {root_, visualsFolder(), mediaFolder(), banksFolder(), cacheFolder(), recoveryFolder()})
        fs::create_directories(folder);
    openIndex();
}

VisualLibrary::~VisualLibrary() = default;

// A library written under another marker is set aside whole instead of
// deleted: the user's visuals and media stay on disk, and the library starts
// empty as a new layout needs.
void VisualLibrary::keepOrSetAsideLibrary()
{
    // The root has to exist before a marker or a backup folder can be put in it.
    fs::create_directories(root_);
    const fs::path marker = root_ / "Library Schema";
    if (entryExists(marker)) {
        // An unreadable marker says nothing about the library: touch nothing.
        if (readLibraryFile(marker, libraryFileByteLimit) == schemaMarker) return;
    }
    // A missing marker leads here as well as a different one, so these entries are also set aside
    // when nothing says which layout wrote them. Earlier backups are not in the list and stay
    // where they are.
    std::vector<fs::path> present;
    for (const char* name : {"Visuals", "Media", "Banks", "Cache", "Recovery", "Library.sqlite3", "Library.sqlite3-wal",
                             "Library.sqlite3-shm"})
        if (entryExists(root_ / name)) present.push_back(root_ / name);
    if (!present.empty()) {
        // With "Library Backup 1" already there, this gives "Library Backup 2". The backup lies
        // inside the root, so the entries are renamed rather than copied.
        const fs::path backup = firstFreeName(root_, "Library Backup ");
        fs::create_directory(backup);
        for (const auto& path : present) fs::rename(path, backup / path.filename());
        logger().notice("The library was written by another layout; it was moved to " + backup.string());
    }
    std::string error;
    // Written last. If a move above throws, the marker still does not match, and the next opening
    // sets aside whatever is left.
    if (!writeFileAtomically(marker, schemaMarker, error))
        throw fs::filesystem_error(error, marker, std::make_error_code(std::errc::io_error));
}

// The index only mirrors the files, so a damaged one is moved aside and made
// again instead of leaving the whole library unavailable.
void VisualLibrary::openIndex()
{
    try {
        index_ = std::make_unique<VisualMetadataIndex>(indexFile());
        return;
    } catch (const MetadataIndexError& error) {
        // Other failures say nothing about damage, so they go to the caller and the database stays
        // in place.
        if (!error.damagedDatabase()) throw;
        const fs::path aside = firstFreeName(root_, "Library.sqlite3.corrupt-");
        std::error_code ec;
        fs::rename(indexFile(), aside, ec);
        // When the damaged file cannot be moved, the index error is reported rather than the
        // failed rename, as it is the cause.
        if (ec) throw error;
        // SQLite finds these files by the database's name, so they follow it, for example to
        // "Library.sqlite3.corrupt-1-wal". Left behind, they would sit beside the new database as
        // if they were its own.
        for (const char* companion : {"-wal", "-shm"}) {
            const fs::path path = root_ / (std::string("Library.sqlite3") + companion);
            if (entryExists(path)) fs::rename(path, fs::path(aside.string() + companion), ec);
        }
        logger().error("The library index was damaged; it was moved to " + aside.string() + " and is made again");
    }
    // Reached only after a damaged index was moved away. The new one starts without rows, and
    // loadVisuals is called for its rebuild; the list it returns is not needed.
    index_ = std::make_unique<VisualMetadataIndex>(indexFile());
    loadVisuals();
}

// --- Visuals ------------------------------------------------------------------

fs::path VisualLibrary::visualFile(const Uuid& id) const { return visualsFolder() / (lowerCaseIdentifier(id) + ".json"); }

// Shares its base name with the visual's JSON file, so both can be found from the identifier
// alone. The picture need not exist.
fs::path VisualLibrary::pictureFile(const Uuid& id) const { return cacheFolder() / (lowerCaseIdentifier(id) + ".heic"); }

VisualDocument VisualLibrary::saveVisual(const VisualDocument& document)
{
    // If the file cannot be saved, this throws before the picture is touched. The picture is drawn
    // from the stamped copy, not from the argument.
    VisualDocument saved = saveVisualFile(document);
    writePicture(saved, pictureFile(saved.id));
    return saved;
}

void VisualLibrary::writePicture(const VisualDocument& saved, const fs::path& file)
{
    // When nothing could be drawn, an earlier picture at this path is left as it is.
    if (const auto bytes = drawPicture(saved)) storePicture(saved, *bytes, file);
}

// The file is the visual: a missing picture does not undo it.
std::optional<std::string> VisualLibrary::drawPicture(const VisualDocument& saved)
{
    // An exception ends here as an empty result, so a drawing failure cannot reach the save that
    // asked for it.
    try {
        return encodeVisualThumbnail(saved);
    } catch (const std::exception& failure) {
        logger().error("The preview of " + lowerCaseIdentifier(saved.id) + " could not be written: " + failure.what());
        return std::nullopt;
    }
}

void VisualLibrary::storePicture(const VisualDocument& saved, const std::string& bytes, const fs::path& file)
{
    std::string error;
    if (!writeFileAtomically(file, bytes, error))
        logger().error("The preview of " + lowerCaseIdentifier(saved.id) + " could not be written: " + error);
}

VisualDocument VisualLibrary::saveVisualFile(const VisualDocument& document)
{
    VisualDocument stamped = document;
    stamped.modifiedAt = currentDocumentTime();
    const auto envelope = visualEnvelope(stamped);
    // Validation and encoding both come before the write, so a document that is refused leaves the
    // file from an earlier save unchanged.
    validateVisualEnvelope(envelope);
    const std::string text = encodeLibraryJson(envelope);
    std::string error;
    // The file name depends on the identifier alone, so saving the same visual again replaces its
    // file.
    if (!writeFileAtomically(visualFile(stamped.id), text, error))
        throw fs::filesystem_error(error, visualFile(stamped.id), std::make_error_code(std::errc::io_error));

    // The file is the visual: a missing index row does not undo it.
    try {
        index_->upsert(stamped);
    } catch (const std::exception& failure) {
        logger().error("The index row of " + lowerCaseIdentifier(stamped.id) + " could not be written: " + failure.what());
    }
    return stamped;
}

void VisualLibrary::deleteVisual(const VisualDocument& document)
{
    // Checked first, so a refused document loses neither file, picture nor row.
    if (document.origin != VisualDocumentOrigin::user)
        throw CompositionError::resourceLimitExceeded(CompositionError::builtInCannotBeDeleted);
    const fs::path file = visualFile(document.id);
    // A file that is already gone is no error. A removal that fails throws here and leaves the
    // picture and the row in place.
    if (entryExists(file)) fs::remove(file);
    std::error_code ignored;
    // The picture can be drawn again from a visual, so failing to remove it does not stop the
    // deletion.
    fs::remove(pictureFile(document.id), ignored);
    index_->remove(document);
}

// Looks at the folder itself and not at its subfolders. Hidden names are left out, and the
// extension has to match in case: "a.JSON" is not listed.
std::vector<fs::path> VisualLibrary::listedJsonFiles(const fs::path& folder) const
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (path.extension() != ".json") continue;
        files.push_back(path);
    }
    // Directory order on Linux depends on the file system; names give one order everywhere.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

std::vector<VisualDocument> VisualLibrary::loadVisuals()
{
    std::vector<VisualDocument> documents;
    for (const auto& file : listedJsonFiles(visualsFolder())) {
        try {
            const Json json = Json::parse(readLibraryFile(file, libraryFileByteLimit));
            auto envelope = json.get<FormatEnvelope<VisualDocument>>();
            // Checked as it was read, before the layers are changed, so the change below cannot
            // turn an invalid file into a valid one.
            validateVisualEnvelope(envelope);
            VisualDocument document = std::move(envelope.payload);
            // Layers with the first identifier are given the second in memory. The file keeps the
            // old one until the visual is saved again.
            for (auto& layer : document.layers)
                if (layer.visualSystemID && layer.visualSystemID->rawValue() == halationGarden)
                    layer.visualSystemID = VisualSystemID(mercuryPetals);
            auto renamed = visualEnvelope(std::move(document));
            // The changed document has to pass the same gate before it is listed or indexed.
            validateVisualEnvelope(renamed);
            documents.push_back(std::move(renamed.payload));
        } catch (const std::exception&) {
            // A file that cannot be read or admitted is not part of the library.
        }
    }
    // The sort is stable, so visuals with equal times keep the file-name order from
    // listedJsonFiles.
    std::stable_sort(documents.begin(), documents.end(),
                     [](const VisualDocument& a, const VisualDocument& b) { return a.modifiedAt > b.modifiedAt; });
    try {
        // Rebuilding from the admitted files also brings the index back in step after a row that
        // an earlier save failed to write.
        index_->rebuild(documents);
    } catch (const std::exception& failure) {
        logger().error(std::string("The library index could not be rebuilt: ") + failure.what());
    }
    return documents;
}

void VisualLibrary::clearRecoverySession()
{
    const fs::path file = recoveryFolder() / "Current Session.json";
    if (entryExists(file)) fs::remove(file);
}

// Works like loadVisuals but has no index to update; an envelope that is not readable is left out
// without an error.
std::vector<VisualBank> VisualLibrary::loadBanks()
{
    std::vector<VisualBank> banks;
    for (const auto& file : listedJsonFiles(banksFolder())) {
        try {
            const Json json = Json::parse(readLibraryFile(file, libraryFileByteLimit));
            auto envelope = json.get<FormatEnvelope<VisualBank>>();
            if (isReadableBankEnvelope(envelope)) banks.push_back(std::move(envelope.payload));
        } catch (const std::exception&) {
        }
    }
    std::stable_sort(banks.begin(), banks.end(),
                     [](const VisualBank& a, const VisualBank& b) { return a.modifiedAt > b.modifiedAt; });
    return banks;
}

// --- Media --------------------------------------------------------------------

// The copy is hashed as it is written, so the digest names exactly the bytes
// that were stored; a copy damaged by an earlier failure is recognised by its
// own digest and replaced.
MediaReference VisualLibrary::importMedia(const fs::path& source, const MediaInspection& inspection)
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) throwErrno("media could not be examined", source);
    // lstat describes the entry itself, so a link to a media file is refused too.
    if (!S_ISREG(info.st_mode)) throw MediaPipelineError(MediaPipelineError::Case::unreadable);
    // The inspection's width, length and type are copied into the reference, so a file whose size
    // has changed since then is not accepted.
    if (info.st_size != inspection.byteCount || info.st_size > mediaByteLimit)
        throw CompositionError::resourceLimitExceeded(CompositionError::mediaSizeChanged);

    const std::string originalName = source.filename().string();
    const std::string name = sanitizedVisualMediaFilename(originalName);
    // Checked before a byte is copied; the digest prefix is always 16 plain hex digits.
    validateMediaRelativePath(std::string(16, '0') + "/" + name);

    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (input.fd < 0) {
        // ELOOP is how O_NOFOLLOW reports a link, so it gets the same answer as the check above.
        if (errno == ELOOP) throw MediaPipelineError(MediaPipelineError::Case::unreadable);
        throwErrno("media could not be opened", source);
    }
    if (::fstat(input.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw MediaPipelineError(MediaPipelineError::Case::unreadable);

    // The copy is made inside the media folder, so the final step can be a rename. The leading dot
    // and random name keep it apart from the digest folders.
    const fs::path temporary = mediaFolder() / ("." + Uuid::random().toString() + ".import");
    // Removes the temporary copy on every way out, including when an identical file is already
    // stored. After a successful rename the path is gone and the removal does nothing.
    struct TemporaryGuard {
        const fs::path& path;
        ~TemporaryGuard()
        {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } guard{temporary};

    Sha256::Digest digest{};
    uint64_t copied = 0;
    {
        // O_EXCL refuses an entry that already exists, so the copy is not written into another
        // file.
        FileDescriptor output(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (output.fd < 0) throwErrno("media copy could not be created", temporary);
        std::tie(digest, copied) = copyHashing(input.fd, output.fd, temporary, uint64_t(inspection.byteCount));
        // The bytes are flushed before the rename, so the final name is not given to data that
        // failed to reach the disk.
        if (::fsync(output.fd) != 0) throwErrno("media copy could not be written", temporary);
        // A write error may show up only at close, so the result is checked. The descriptor is
        // given up in both cases.
        if (::close(output.fd) != 0) {
            output.fd = -1;
            throwErrno("media copy could not be written", temporary);
        }
        output.fd = -1;
    }
    // Catches a source that became shorter during the copy; a longer one was stopped in
    // copyHashing.
    if (copied != uint64_t(inspection.byteCount))
        throw CompositionError::resourceLimitExceeded(CompositionError::mediaSizeChanged);

    const std::string hex = Sha256::hex(digest);
    // A digest beginning 0123456789abcdef and the name "a.png" give "0123456789abcdef/a.png". The
    // same content under another name is stored beside it in the same folder.
    const std::string prefix = hex.substr(0, 16);
    const std::string relative = prefix + "/" + name;
    validateMediaRelativePath(relative);
    const fs::path folder = mediaFolder() / prefix;
    // A link here would lead the file out of the media folder, so it is refused before anything is
    // placed under it.
    if (entryExists(folder) && fs::is_symlink(fs::symlink_status(folder))) throw CompositionError::archiveFailure();
    fs::create_directories(folder);
    const auto destination = paths::containedPath(mediaFolder(), relative);
    if (!destination) throw CompositionError::invalidMediaPath(relative);

    bool keepExisting = false;
    if (entryExists(*destination)) {
        if (!fs::is_regular_file(fs::symlink_status(*destination))) throw CompositionError::archiveFailure();
        // The stored file is hashed again rather than trusted by its path. An equal digest keeps
        // it; a different digest with the same 16 leading digits is other content that belongs at
        // this path, so it is not overwritten.
        const std::string existing = sha256OfMediaFile(*destination);
        if (existing == hex) keepExisting = true;
        else if (existing.compare(0, 16, prefix) == 0) throw CompositionError::archiveFailure();
        // Otherwise the stored copy is damaged: the new one replaces it below.
    }
    // The rename replaces a damaged copy in one step, so readers see either the old file or the
    // whole new one.
    if (!keepExisting) fs::rename(temporary, *destination);

    MediaReference reference;
    reference.relativePath = relative;
    reference.originalFilename = originalName;
    reference.mediaTypeIdentifier = inspection.typeIdentifier;
    reference.byteCount = inspection.byteCount;
    reference.sha256 = hex;
    // Values the inspection did not find get neutral ones: one pixel each way, one frame and no
    // duration.
    reference.pixelWidth = inspection.pixelWidth.value_or(1);
    reference.pixelHeight = inspection.pixelHeight.value_or(1);
    reference.frameCount = inspection.frameCount.value_or(1);
    reference.durationSeconds = inspection.duration.value_or(0.0);
    reference.hasAlpha = inspection.hasAlpha;
    return reference;
}

} // namespace velorama
