/*
 * Writes files by way of a temporary sibling and a rename, and clears away temporaries that an
 * interrupted write left. The writer and the cleanup share temporaryPrefix and the six-character
 * suffix rule, so a change to the naming must reach both. The cleanup functions pass a name test
 * to removeStaleFiles, which picks the iterator and lets removeStaleEntries do the deleting.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// For "a.json" this gives ".a.json.", and a full temporary name looks like ".a.json.x7Kq2Z".
std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + "."; }

// mkstemp replaces the six X with letters and digits.
bool isRandomSuffix(std::string_view suffix)
{
    if (suffix.size() != 6) return false;
    for (const char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

template <typename Iterator>
int removeStaleEntries(Iterator it, double olderThanSeconds,
                       const std::function<bool(std::string_view name)>& isTemporary)
{
    // Taken from the file clock, because last_write_time values are on that clock and compare only
    // with it.
    const auto cutoff = fs::file_time_type::clock::now() -
                        std::chrono::duration_cast<fs::file_time_type::duration>(
                            std::chrono::duration<double>(olderThanSeconds));
    std::error_code ec;
    int removed = 0;
    for (; it != Iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (!isTemporary(path.filename().string())) continue;
        std::error_code entryError;
        // symlink_status looks at the link itself, so a link to a regular file is skipped. A
        // failed status is not a regular file either.
        if (!fs::is_regular_file(fs::symlink_status(path, entryError))) continue;
        const auto modified = fs::last_write_time(path, entryError);
        if (entryError || modified > cutoff) continue;
        // False without an error means the entry had already gone, so it is not counted.
        if (fs::remove(path, entryError)) ++removed;
    }
    return removed;
}

} // namespace

bool writeFileAtomically(const fs::path& file, std::string_view contents, std::string& error)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot create " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The same folder means the same file system, which rename needs to replace the file in one
    // step.
    std::string tmpl = (file.parent_path() / (temporaryPrefix(file) + "XXXXXX")).string();
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    const char* p = contents.data();
    size_t left = contents.size();
    bool ok = true;
    // write may take only part of the data, so the loop goes on from where it stopped; a signal
    // just repeats the call.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmpl.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) {
        error = std::string("cannot write ") + file.string() + ": " + std::strerror(errno);
        ::unlink(tmpl.c_str());
        return false;
    }
    // Make the rename itself durable.
    if (int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<fs::path> moveUnreadableFileAside(const fs::path& file)
{
    // Tries the numbers 1 to 999, then gives up and leaves the file in place.
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = file;
        aside += ".unreadable-" + std::to_string(n);
        std::error_code ec;
        // Checked without following links, so a dangling link also counts as a taken name.
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        fs::rename(file, aside, ec);
        if (ec) return std::nullopt;
        return aside;
    }
    return std::nullopt;
}

int removeStaleTemporaryFiles(const fs::path& file, double olderThanSeconds)
{
    const std::string prefix = temporaryPrefix(file);
    return removeStaleFiles(file.parent_path(), false, olderThanSeconds, [&](std::string_view name) {
        return name.starts_with(prefix) && isRandomSuffix(name.substr(prefix.size()));
    });
}

// The shortest match has 9 characters: in ".a.x7Kq2Z" the second dot is at index 9 - 7 = 2.
bool isAtomicWriteTemporaryName(std::string_view name)
{
    // ".<name>.XXXXXX" with a name of at least one character.
    return name.size() >= 9 && name[0] == '.' && name[name.size() - 7] == '.' &&
           isRandomSuffix(name.substr(name.size() - 6));
}

int removeStaleFiles(const fs::path& folder, bool recursive, double olderThanSeconds,
                     const std::function<bool(std::string_view name)>& isTemporary)
{
    // The error code makes a folder that cannot be opened return 0 instead of throwing.
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        return ec ? 0 : removeStaleEntries(std::move(it), olderThanSeconds, isTemporary);
    }
    fs::directory_iterator it(folder, ec);
    return ec ? 0 : removeStaleEntries(std::move(it), olderThanSeconds, isTemporary);
}

} // namespace velorama
