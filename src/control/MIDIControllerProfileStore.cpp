/*
 * Loads and saves one controller profile file, with all file work run as tasks on one serial
 * queue. Load checks the file before decoding it, and save encodes the profile before it touches
 * the disk. The two share lastLoadFailed_: a failed load sets it, and the next save then moves the
 * old file aside before writing. Because only queue tasks use the flag, it needs no lock.
 */
#include "control/MIDIControllerProfileStore.h"

#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velorama {

namespace {
const Logger& logger()
{
    static const Logger log("MIDI");
    return log;
}
} // namespace

MIDIControllerProfileStore::MIDIControllerProfileStore(std::optional<std::filesystem::path> folder)
{
    const auto where = folder ? *folder : paths::applicationSupport() / "Velorama" / "Controllers";
    std::filesystem::create_directories(where);
    file_ = where / fileName;
}

// Queued tasks hold a bare this, so they must all have run before the members are destroyed.
MIDIControllerProfileStore::~MIDIControllerProfileStore() { flush(); }

std::optional<MIDIControllerProfile> MIDIControllerProfileStore::load()
{
    std::optional<MIDIControllerProfile> result;
    std::exception_ptr failure;
    // An exception is carried out of the queue task and rethrown below, so the caller gets it on
    // its own thread with its type intact.
    queue_.sync([&] {
        try {
            result = loadOnQueue();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    return result;
}

void MIDIControllerProfileStore::loadAsync(
    std::function<void(std::optional<MIDIControllerProfile>, std::string error)> done)
{
    queue_.async([this, done = std::move(done)] {
        try {
            auto profile = loadOnQueue();
            done(std::move(profile), {});
        } catch (const std::exception& e) {
            done(std::nullopt, e.what());
        }
    });
}

std::optional<MIDIControllerProfile> MIDIControllerProfileStore::loadOnQueue()
{
    struct stat info {};
    // lstat looks at the path itself; stat would follow a link, and the symbolic link check below
    // could never match.
    if (lstat(file_.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        lastLoadFailed_ = true;
        throw DecodingError("The controller profile can’t be inspected: " + std::string(std::strerror(errno)));
    }
    auto refuse = [&](const std::string& why) {
        lastLoadFailed_ = true;
        return DecodingError("The controller profile is unreadable: " + why);
    };
    if (S_ISLNK(info.st_mode)) throw refuse("it is a symbolic link");
    if (!S_ISREG(info.st_mode)) throw refuse("it is not a regular file");
    if (uintmax_t(info.st_size) > maximumFileBytes) throw refuse("it is larger than 4 MiB");
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw refuse("it can’t be opened");
    std::string text(size_t(info.st_size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cut to the bytes really read, so a short read leaves no zero padding for the parser.
    text.resize(size_t(in.gcount()));
    try {
        auto profile = decodeProfile(text);
        lastLoadFailed_ = false;
        return profile;
    } catch (const DecodingError&) {
        lastLoadFailed_ = true;
        throw;
    }
}

void MIDIControllerProfileStore::save(MIDIControllerProfile profile)
{
    queue_.async([this, profile = std::move(profile)] {
        std::string text;
        try {
            // Encoding comes first, so a profile that can't be encoded leaves the file on disk
            // untouched, even an unreadable one.
            text = encodeProfile(profile);
        } catch (const std::exception& e) {
            logger().error(std::string("The controller profile was not saved: ") + e.what());
            return;
        }
        if (lastLoadFailed_) {
            // Keep what could not be read for the user rather than overwrite it.
            if (!moveUnreadableFileAside(file_)) {
                logger().error("The unreadable controller profile could not be moved aside; it was not overwritten");
                return;
            }
            // Cleared once the old file is out of the way, so later saves don't try to move it
            // again.
            lastLoadFailed_ = false;
        }
        std::string error;
        if (!writeFileAtomically(file_, text, error)) {
            logger().error("The controller profile was not saved: " + error);
        }
    });
}

void MIDIControllerProfileStore::flush()
{
    queue_.sync([] {});
}

} // namespace velorama
