/*
 * Copies a media file under a hidden temporary name beside its destination, flushes it, and moves
 * it into place without replacing anything. copyContents finds the data ranges, copyRange has the
 * kernel copy each one, and copyRangeByReading takes over where the kernel refuses. A temporary
 * left by a killed copy is recognised later by isMediaTemporaryName, so the name built here and
 * the test there must stay in step.
 */
#include "craft/persistence/CraftMediaCopy.h"

#include "craft/persistence/CraftFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Uuid.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <vector>

namespace velorama {

namespace fs = std::filesystem;

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Plain reads and writes of one range, for the file systems that refuse
// copy_file_range between them.
void copyRangeByReading(int from, int to, off_t offset, off_t end, const fs::path& source, const fs::path& temporary)
{
    std::vector<char> buffer(1048576);
    while (offset < end) {
        const ssize_t n = ::pread(from, buffer.data(), size_t(std::min<off_t>(end - offset, off_t(buffer.size()))), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError("cannot read", source, errno);
        }
        if (n == 0) return;  // the file shrank; the size set at the end says what it was
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(to, buffer.data() + written, size_t(n - written), offset + written);
            if (w < 0) {
                if (errno == EINTR) continue;
                throwFileSystemError("cannot write", temporary, errno);
            }
            written += w;
        }
        offset += n;
    }
}

void copyRange(int from, int to, off_t offset, off_t end, const fs::path& source, const fs::path& temporary)
{
    while (offset < end) {
        loff_t in = offset, out = offset;
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(end - offset), 0);
        if (n > 0) {
            offset += n;
            continue;
        }
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            // Starts at the current offset, so bytes the kernel has already copied are not copied
            // again.
            copyRangeByReading(from, to, offset, end, source, temporary);
            return;
        }
        throwFileSystemError("cannot copy", source, errno);
    }
}

// Copies the data ranges only: a sparse file stays sparse, and its holes cost
// neither reading nor writing.
void copyContents(int from, int to, const fs::path& source, const fs::path& temporary)
{
    struct stat info {};
    if (::fstat(from, &info) != 0) throwFileSystemError("cannot read", source, errno);
    const off_t size = info.st_size;
    off_t offset = 0;
    // For a 10 MiB file with data at 0–1 and 8–9 MiB, the first pass copies 0–1, the second jumps
    // to 8 and copies to 9, and the third gets ENXIO and stops.
    while (offset < size) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            data = offset;              // no hole support: copy everything
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        copyRange(from, to, data, hole, source, temporary);
        offset = hole;
    }
    // A skipped hole at the end was not written, so this gives the copy its full length; a hole
    // reads as zeros.
    if (::ftruncate(to, size) != 0) throwFileSystemError("cannot write", temporary, errno);
}

} // namespace

void copyMediaIntoPlace(const fs::path& source, const fs::path& destination, std::string_view suffix)
{
    // The same folder normally means the same file system, which rename and link both need.
    const fs::path temporary =
        destination.parent_path() / ("." + Uuid::random().toString() + std::string(suffix));
    Descriptor from;
    from.fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from.fd < 0) throwFileSystemError("cannot open", source, errno);

    Descriptor to;
    to.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Still outside the try block: if the name was taken, the file there is not ours to unlink.
    if (to.fd < 0) throwFileSystemError("cannot create", temporary, errno);
    try {
        copyContents(from.fd, to.fd, source, temporary);
        // Flushed before the move, so that a crash does not leave the final name on contents that
        // were not yet stored.
        if (::fsync(to.fd) != 0) throwFileSystemError("cannot flush", temporary, errno);
        const int closed = ::close(to.fd);
        // Cleared before the result is checked, or the destructor would close the number again,
        // perhaps by then another thread's file.
        to.fd = -1;
        if (closed != 0) throwFileSystemError("cannot write", temporary, errno);
        // A media file is never replaced, even by one placed there by another process since our check.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL is what a file system without RENAME_NOREPLACE answers. link fails too if the
            // destination exists, so nothing is replaced this way either.
            if (errno != EINVAL) throwFileSystemError("cannot move", destination, errno);
            if (::link(temporary.c_str(), destination.c_str()) != 0) throwFileSystemError("cannot move", destination, errno);
            ::unlink(temporary.c_str());
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    Descriptor folder;
    folder.fd = ::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Makes the new name itself durable. Failure is ignored, as the file is already in place.
    if (folder.fd >= 0) ::fsync(folder.fd);
}

bool isMediaTemporaryName(std::string_view name)
{
    for (const std::string_view suffix : {mediaImportSuffix, mediaInstallSuffix}) {
        if (name.size() != 1 + 36 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) continue;
        const auto id = Uuid::fromString(name.substr(1, 36));
        // Comparing with toString rejects any other spelling of the same id, which this code would
        // not have written.
        if (id && id->toString() == name.substr(1, 36)) return true;
    }
    return false;
}

int removeStaleMediaTemporaries(const fs::path& root, double olderThanSeconds)
{
    return removeStaleFiles(root, true, olderThanSeconds, isMediaTemporaryName);
}

} // namespace velorama
