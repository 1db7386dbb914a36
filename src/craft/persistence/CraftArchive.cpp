/*
 * Packs a folder into a gzip-compressed tar file and unpacks such a file into a staging folder.
 * Writing goes to a temporary file that is renamed over the destination once complete, so a failed
 * write leaves an existing destination as it was. Extraction passes each entry through one
 * Extraction object, which checks its path and type and keeps running totals, before anything of
 * that entry reaches the disk. validateExtractedPackage() then counts again from what the staging
 * folder really holds. Failures surface mostly as CraftError, with limits and refused paths kept
 * apart from general archive failures.
 */
#include "craft/persistence/CraftArchive.h"

#include "craft/model/CraftError.h"
#include "craft/persistence/CraftMediaPath.h"
#include "platform/Uuid.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velorama {

namespace fs = std::filesystem;

namespace {

constexpr size_t blockSize = 1048576;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// Owns a file descriptor and closes it on every way out of a scope. -1 means there is nothing to
// close.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void fail() { throw CraftError::archiveFailure(); }
// Turns a failed library or system call into the one general archive error. Since it asks for
// ARCHIVE_OK at the call sites, a libarchive warning counts as a failure too.
void check(bool ok)
{
    if (!ok) fail();
}

// Every file and folder under root, relative to it, parents before children, in name order.
void collect(const fs::path& root, const fs::path& relative, std::vector<fs::path>& out)
{
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(root / relative, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        children.push_back(it->path().filename());
    check(!ec);
    // Directory iteration has no defined order; sorting makes the entry order depend on the names
    // alone.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const fs::path path = relative / child;
        out.push_back(path);
        struct stat info {};
        // lstat looks at a link itself, so a link to a folder is listed but not entered. This
        // keeps the walk inside root and out of link cycles; writeEntries() then refuses the link.
        check(::lstat((root / path).c_str(), &info) == 0);
        if (S_ISDIR(info.st_mode)) collect(root, path, out);
    }
}

void writeEntries(archive* writer, const fs::path& source)
{
    std::vector<fs::path> paths;
    collect(source, {}, paths);
    std::vector<char> buffer(blockSize);
    for (const auto& relative : paths) {
        const fs::path file = source / relative;
        struct stat info {};
        check(::lstat(file.c_str(), &info) == 0);
        check(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));  // nothing else belongs in a package
        Entry entry(archive_entry_new());
        check(entry != nullptr);
        archive_entry_set_pathname(entry.get(), relative.generic_string().c_str());
        archive_entry_set_filetype(entry.get(), S_ISDIR(info.st_mode) ? AE_IFDIR : AE_IFREG);
        // Fixed modes, so the permissions of the source files do not travel in the package.
        archive_entry_set_perm(entry.get(), S_ISDIR(info.st_mode) ? 0755 : 0644);
        archive_entry_set_size(entry.get(), S_ISREG(info.st_mode) ? info.st_size : 0);
        archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, 0);
        check(archive_write_header(writer, entry.get()) == ARCHIVE_OK);
        if (S_ISREG(info.st_mode)) {
            Descriptor in;
            // O_NOFOLLOW makes the open fail if the file was replaced by a link after the lstat
            // above.
            in.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            check(in.fd >= 0);
            int64_t left = info.st_size;
            while (left > 0) {
                // Reads at most the size already stated in the header, so a file that grew
                // meanwhile is cut there and the entry stays consistent.
                const ssize_t n = ::read(in.fd, buffer.data(), size_t(std::min<int64_t>(left, int64_t(buffer.size()))));
                if (n < 0 && errno == EINTR) continue;
                check(n > 0);  // a file that shrank mid-way would make the entry lie about its size
                check(archive_write_data(writer, buffer.data(), size_t(n)) == n);
                left -= n;
            }
        }
        check(archive_write_finish_entry(writer) == ARCHIVE_OK);
    }
}

// The state one extraction keeps across its entries.
struct Extraction {
    enum class Reason { none, unsafePath, tooManyEntries, tooLarge };
    Reason reason = Reason::none;
    int64_t entries = 0;
    uint64_t claimedBytes = 0;
    uint64_t writtenBytes = 0;
    std::set<std::string> paths;

    // Records the reason and throws it as a plain enum value, which extractCraftArchive() catches
    // apart from CraftError and turns into the matching error after cleaning up.
    [[noreturn]] void stop(Reason why)
    {
        reason = why;
        throw why;
    }

    // The entry's path relative to the staging folder, or a stop.
    std::string admit(archive_entry* entry)
    {
        const char* raw = archive_entry_pathname(entry);
        if (!raw) stop(Reason::unsafePath);
        std::string path = raw;
        if (path.starts_with("/") || path.starts_with("~") || path.find('\\') != std::string::npos) stop(Reason::unsafePath);
        std::string kept;
        size_t start = 0;
        // Rebuilds the path from its pieces, dropping empty ones and ".": "./media//a.png" becomes
        // "media/a.png". A ".." is refused even where it would stay inside, as in "a/../b". An
        // entry for the root, such as "./", ends up empty. The bound is <= so that the empty piece
        // after a trailing slash is visited and the loop still ends.
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            if (slash == std::string::npos) slash = path.size();
            const std::string piece = path.substr(start, slash - start);
            if (piece == "..") stop(Reason::unsafePath);
            if (!piece.empty() && piece != ".") kept += (kept.empty() ? "" : "/") + piece;
            start = slash + 1;
        }
        // Only files and folders: a link, hard link, device or pipe has no place in a package.
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            stop(Reason::unsafePath);
        // A second entry of a path would replace a file already checked.
        if (!kept.empty() && !paths.insert(kept).second) stop(Reason::unsafePath);

        // The root entry counts as well, though the caller skips it.
        if (++entries > craftArchive::entryLimit) stop(Reason::tooManyEntries);
        // A missing size counts as 0 here; copyData() counts the bytes that really arrive, so such
        // an entry is still limited.
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (size < 0) stop(Reason::tooLarge);
        // The overflow test keeps a huge claimed size from wrapping the sum to a small number that
        // would pass the limit.
        if (__builtin_add_overflow(claimedBytes, uint64_t(size), &claimedBytes) ||
            claimedBytes > uint64_t(craftArchive::expandedByteLimit))
            stop(Reason::tooLarge);
        return kept;
    }
};

void copyData(archive* reader, archive* disk, Extraction& state)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return;
        check(status == ARCHIVE_OK);
        // Counted before the block is written, across all entries of the archive, so the block
        // that crosses the limit does not reach the disk.
        state.writtenBytes += size;
        if (state.writtenBytes > uint64_t(craftArchive::expandedByteLimit)) state.stop(Extraction::Reason::tooLarge);
        // A few MB of gzip must not fill the temporary folder before the limits bite.
        const int64_t compressed = archive_filter_bytes(reader, -1);
        // The ratio is tested only past a starting amount, so a small, highly compressible package
        // is not refused. Both figures run over the whole archive, not one entry. This ends in
        // fail() rather than stop(), so the caller sees a general archive failure instead of a
        // size limit.
        if (state.writtenBytes > uint64_t(craftArchive::expansionCheckStart) &&
            state.writtenBytes > uint64_t(std::max<int64_t>(compressed, 0)) * craftArchive::expansionRatioLimit)
            fail();
        check(archive_write_data_block(disk, block, size, offset) == ARCHIVE_OK);
    }
}

} // namespace

void writeCraftArchive(const fs::path& sourceFolder, const fs::path& destination, int64_t byteLimit)
{
    // The temporary file sits in the destination's own folder, because rename cannot move a file
    // across file systems. The random part of the name keeps parallel writes apart, and O_EXCL
    // refuses a name that already exists.
    const fs::path temporary =
        destination.parent_path() / ("." + destination.filename().string() + "." + Uuid::random().toString() + ".tmp");
    Descriptor out;
    out.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) fail();
    try {
        WriteArchive writer(archive_write_new());
        check(writer != nullptr);
        check(archive_write_set_format_pax_restricted(writer.get()) == ARCHIVE_OK);
        check(archive_write_add_filter_gzip(writer.get()) == ARCHIVE_OK);
        check(archive_write_set_bytes_per_block(writer.get(), int(blockSize)) == ARCHIVE_OK);
        check(archive_write_open_fd(writer.get(), out.fd) == ARCHIVE_OK);
        writeEntries(writer.get(), sourceFolder);
        // Closing writes the end of the tar and gzip streams, so it has to come before the fsync
        // and the size check. The descriptor stays open, as libarchive does not close one passed
        // in this way.
        check(archive_write_close(writer.get()) == ARCHIVE_OK);
        check(::fsync(out.fd) == 0);
        struct stat written {};
        check(::fstat(out.fd, &written) == 0);
        if (written.st_size > byteLimit) throw CraftError::resourceLimit("package exceeds 2 GB");
        // The descriptor is cleared before the result is checked, so the destructor does not close
        // the same number twice. A failed close counts as a failed write and prevents the rename.
        const int closed = ::close(out.fd);
        out.fd = -1;
        check(closed == 0);
        check(::rename(temporary.c_str(), destination.c_str()) == 0);
    } catch (const CraftError& error) {
        ::unlink(temporary.c_str());
        // The size limit keeps its own error for the caller; anything else becomes a general
        // archive failure.
        if (error.kind() == CraftError::Kind::resourceLimit) throw;
        throw CraftError::archiveFailure();
    } catch (...) {
        ::unlink(temporary.c_str());
        throw CraftError::archiveFailure();
    }
    Descriptor folder;
    folder.fd = ::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself last through a crash. The result is ignored
    // because the package is already complete and in place.
    if (folder.fd >= 0) ::fsync(folder.fd);
}

void extractCraftArchive(const fs::path& package, const fs::path& staging)
{
    Extraction state;
    // The file being written when the extraction stops: the disk writer sets
    // a file to its claimed size as it lets go of it, so a stopped entry is
    // removed rather than left as a hole of that size.
    fs::path current;
    // The handlers call this after unwinding has destroyed the disk writer, so the writer can no
    // longer resize the file. Entries finished earlier stay in the staging folder.
    const auto removeCurrent = [&] {
        if (!current.empty()) ::unlink(current.c_str());
    };
    try {
        ReadArchive reader(archive_read_new());
        WriteArchive disk(archive_write_disk_new());
        check(reader && disk);
        check(archive_read_support_filter_gzip(reader.get()) == ARCHIVE_OK);
        check(archive_read_support_format_tar(reader.get()) == ARCHIVE_OK);
        // Every path handed to the writer is the staging folder joined with a
        // checked relative path, so it is absolute by design: the filter above
        // refuses absolute paths in the archive itself, and the writer refuses
        // links on the way and ".." pieces as a second line.
        check(archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                             ARCHIVE_EXTRACT_NO_OVERWRITE) == ARCHIVE_OK);
        check(archive_read_open_filename(reader.get(), package.c_str(), blockSize) == ARCHIVE_OK);
        while (true) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF) break;
            check(status == ARCHIVE_OK);
            const std::string relative = state.admit(entry);
            if (relative.empty()) continue;  // the root itself
            const fs::path target = staging / relative;
            archive_entry_set_pathname(entry, target.c_str());
            // Extracted items are open to their owner alone, whatever modes the archive states.
            archive_entry_set_perm(entry, archive_entry_filetype(entry) == AE_IFDIR ? 0700 : 0600);
            const bool isFile = archive_entry_filetype(entry) == AE_IFREG;
            check(archive_write_header(disk.get(), entry) == ARCHIVE_OK);
            if (isFile) {
                // Set only once the writer has accepted the header, so a file that was already
                // there and made the header fail is not removed.
                current = target;
                copyData(reader.get(), disk.get(), state);
            }
            check(archive_write_finish_entry(disk.get()) == ARCHIVE_OK);
            // Cleared after the entry is finished, so a later failure does not delete a complete
            // file.
            current.clear();
        }
        check(archive_write_close(disk.get()) == ARCHIVE_OK);
        check(archive_read_close(reader.get()) == ARCHIVE_OK);
    } catch (Extraction::Reason) {
        removeCurrent();
    } catch (const CraftError&) {
        removeCurrent();
        if (state.reason == Extraction::Reason::none) throw;
    }
    switch (state.reason) {
    case Extraction::Reason::none: return;
    case Extraction::Reason::unsafePath: throw CraftError::invalidMediaPath("archive entry");
    case Extraction::Reason::tooManyEntries: throw CraftError::resourceLimit("too many archive entries");
    case Extraction::Reason::tooLarge: throw CraftError::resourceLimit("expanded package exceeds 3 GB");
    }
}

// Works from the files on disk rather than the archive's claims. The iterator does not enter
// linked folders by default, and lstat reports a link as such, so a link is refused instead of
// followed. Folders count towards the entry limit but add no bytes. An item that cannot be
// examined raises a filesystem_error, not a CraftError.
void validateExtractedPackage(const fs::path& staging)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(staging, ec);
    if (ec) throw CraftError::archiveFailure();
    int64_t count = 0;
    uint64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) throw CraftError::archiveFailure();
        if (++count > craftArchive::entryLimit) throw CraftError::resourceLimit("too many archive entries");
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) throw fs::filesystem_error("cannot read", it->path(), std::error_code(errno, std::generic_category()));
        if (S_ISLNK(info.st_mode)) throw CraftError::invalidMediaPath(it->path().filename().string());
        if (S_ISREG(info.st_mode)) total += uint64_t(std::max<off_t>(info.st_size, 0));
        if (total > uint64_t(craftArchive::expandedByteLimit)) throw CraftError::resourceLimit("expanded package exceeds 3 GB");
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; without
    // this test a half-walked folder would pass as complete.
    if (ec) throw CraftError::archiveFailure();
}

} // namespace velorama
