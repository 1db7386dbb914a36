/*
 * Gives the Craft stores their basic file operations: hashing, size-limited reading, sorted
 * listing and atomic writing. Failures leave as exceptions, mostly filesystem_error, and OpenFile
 * closes the descriptor on the way out. errno is passed on as an argument at the point of failure,
 * before building the exception can change it.
 */
#include "craft/persistence/CraftFiles.h"

#include "craft/model/CraftError.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velorama {

namespace fs = std::filesystem;

namespace {

constexpr size_t checksumChunk = 1048576;

struct OpenFile {
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0) ::close(fd);  // a failure to close a file we only read changes nothing
    }
};

} // namespace

void throwFileSystemError(std::string_view what, const fs::path& file, int error)
{
    throw fs::filesystem_error(std::string(what), file, std::error_code(error, std::generic_category()));
}

std::string sha256OfFile(const fs::path& file)
{
    OpenFile open;
    open.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (open.fd < 0) throwFileSystemError("cannot open", file, errno);
    Sha256 digest;
    std::vector<char> chunk(checksumChunk);
    while (true) {
        const ssize_t n = ::read(open.fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError("cannot read", file, errno);
        }
        if (n == 0) break;
        digest.update(chunk.data(), size_t(n));
    }
    return Sha256::hex(digest.finish());
}

std::string readLimitedFile(const fs::path& file, int64_t limit)
{
    const auto refuse = [&] {
        throw CraftError::resourceLimit(file.filename().string() + " is too large or unreadable");
    };
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) throwFileSystemError("cannot read", file, errno);
    // Checking before opening matters for pipes too: opening one for reading would block until a
    // writer came.
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > limit) refuse();

    // The descriptor refuses a link swapped in since the check; the size is
    // checked again on what was opened.
    OpenFile open;
    open.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (open.fd < 0) {
        if (errno == ELOOP) refuse();
        throwFileSystemError("cannot read", file, errno);
    }
    if (::fstat(open.fd, &info) != 0) throwFileSystemError("cannot read", file, errno);
    // This check is on the opened file itself, so the allocation below cannot exceed the limit.
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > limit) refuse();

    std::string bytes(size_t(info.st_size), '\0');
    size_t filled = 0;
    // A read may return less than asked for, so the loop goes on from filled. If 100 bytes were
    // recorded and the file shrank to 60, the read at 60 returns 0 and the result is cut to 60;
    // bytes appended since the size check are left out.
    while (filled < bytes.size()) {
        const ssize_t n = ::read(open.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError("cannot read", file, errno);
        }
        if (n == 0) break;
        filled += size_t(n);
    }
    bytes.resize(filled);
    return bytes;
}

std::vector<fs::path> listFolderByName(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw fs::filesystem_error("cannot list", folder, ec);
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("cannot list", folder, ec);
        entries.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // is caught here; without this a partial list would pass as complete.
    if (ec) throw fs::filesystem_error("cannot list", folder, ec);
    // Bytes decide, so "B.json" comes before "a.json".
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return entries;
}

void removeStaleWriteTemporaries(const fs::path& folder, double olderThanSeconds)
{
    removeStaleFiles(folder, false, olderThanSeconds, isAtomicWriteTemporaryName);
}

void writeCraftFile(const fs::path& file, std::string_view contents)
{
    std::error_code ec;
    if (!fs::is_directory(file.parent_path(), ec)) throwFileSystemError("cannot write", file, ENOENT);
    std::string error;
    if (!writeFileAtomically(file, contents, error)) {
        // Code 0 would mean success inside the exception, so EIO stands in when errno is not set.
        const int code = errno != 0 ? errno : EIO;
        throw fs::filesystem_error(error, file, std::error_code(code, std::generic_category()));
    }
}

} // namespace velorama
