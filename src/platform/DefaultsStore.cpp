#include "platform/DefaultsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorama {

namespace fs = std::filesystem;

namespace {

const Logger& log()
{
    static const Logger logger("defaults");
    return logger;
}

// What reading the file gave.
struct FileRead {
    enum class Outcome {
        missing,      // no document yet
        unreadable,   // there, but it cannot be opened or read: keep it, write nothing over it
        refused,      // read, but not a document we take: move it aside
        read,
    };
    Outcome outcome = Outcome::missing;
    Json document;
    std::string reason;
};

FileRead failedRead(FileRead::Outcome outcome, std::string reason)
{
    FileRead r;
    r.outcome = outcome;
    r.reason = std::move(reason);
    return r;
}

FileRead readDocument(const fs::path& file)
{
    // Non-blocking, so a FIFO in the file's place cannot hold the caller.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return failedRead(FileRead::Outcome::unreadable, std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info{};
    if (::fstat(fd, &info) != 0) return failedRead(FileRead::Outcome::unreadable, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failedRead(FileRead::Outcome::unreadable, "it is not a regular file");
    // Checked before anything is allocated for it.
    if (uintmax_t(info.st_size) > DefaultsStore::kMaximumFileBytes) {
        return failedRead(FileRead::Outcome::refused, "it is larger than " +
                                                          std::to_string(DefaultsStore::kMaximumFileBytes >> 20) +
                                                          " MiB");
    }
    std::string text(size_t(info.st_size), '\0');
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failedRead(FileRead::Outcome::unreadable, std::strerror(errno));
        if (n == 0) break;   // shrank under us: parse what is there
        have += size_t(n);
    }
    text.resize(have);

    try {
        // Refused while parsing, before a deep document is built: every save would
        // otherwise serialise it recursively.
        Json parsed = Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
            // The top-level object starts at depth 0: a container starting at depth n is level n + 1.
            const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
            if (opens && depth >= DefaultsStore::kMaximumDepth) {
                throw DecodingError("it is nested deeper than " + std::to_string(DefaultsStore::kMaximumDepth) +
                                    " levels");
            }
            return true;
        });
        if (!parsed.is_object()) throw DecodingError("the document is not a JSON object");
        FileRead r;
        r.outcome = FileRead::Outcome::read;
        r.document = std::move(parsed);
        return r;
    } catch (const std::exception& e) {
        return failedRead(FileRead::Outcome::refused, e.what());
    }
}

// Keeps the user's file: moves it aside before the next save replaces it.
void moveAside(const fs::path& file, const std::string& reason)
{
    const auto aside = moveUnreadableFileAside(file);
    log().error("Unreadable defaults " + file.string() + " (" + reason + "); kept as " +
                (aside ? aside->string() : std::string("nothing: it could not be moved")));
}

// A value every later save can write: JSON has no NaN or infinity (refused
// rather than stored as null), and text that is not UTF-8 would make every
// later save of the document fail.
bool isStorable(std::string_view key, const Json& value)
{
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        log().error("Refused a non-finite value for " + std::string(key));
        return false;
    }
    try {
        if (!value.is_number() && !value.is_boolean() && !value.is_null()) (void)value.dump();
        // Our keys are plain ASCII; only another key needs the UTF-8 check of a dump.
        const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) (void)Json(key).dump();
    } catch (const std::exception& e) {
        log().error("Refused a value for " + std::string(key) + ": " + e.what());
        return false;
    }
    return true;
}

} // namespace

DefaultsStore::DefaultsStore(fs::path file) : file_(std::move(file))
{
    std::lock_guard lock(mutex_);
    loadLocked();
    if (file_.empty()) return;
    saver_ = std::make_unique<SerialQueue>("local.velorama.defaults");
    saver_->async([file = file_] {
        if (int n = removeStaleTemporaryFiles(file, kStaleTemporaryFileSeconds); n > 0) {
            log().notice("Removed " + std::to_string(n) + " temporary files of interrupted saves");
        }
    });
}

DefaultsStore::~DefaultsStore()
{
    flush();
    saver_.reset();
}

fs::path DefaultsStore::standardFile() { return paths::defaultsFile(); }

DefaultsStore& DefaultsStore::standard()
{
    static DefaultsStore store(standardFile());
    return store;
}

void DefaultsStore::loadLocked()
{
    document_ = Json::object();
    unreadableKept_ = false;
    issue_.reset();
    if (file_.empty()) return;
    FileRead r = readDocument(file_);
    switch (r.outcome) {
    case FileRead::Outcome::missing: return;
    case FileRead::Outcome::read: document_ = std::move(r.document); return;
    case FileRead::Outcome::refused: moveAside(file_, r.reason); return;
    case FileRead::Outcome::unreadable:
        unreadableKept_ = true;
        issue_ = "Can't read " + file_.string() + " (" + r.reason + "); it is kept and nothing is saved over it.";
        log().error(*issue_);
        return;
    }
}

// On the saver, with the lock held: whether the file kept as unreadable may now be written.
bool DefaultsStore::retryUnreadableLocked()
{
    FileRead r = readDocument(file_);
    switch (r.outcome) {
    case FileRead::Outcome::unreadable: return false;
    case FileRead::Outcome::missing: break;
    case FileRead::Outcome::refused: moveAside(file_, r.reason); break;
    case FileRead::Outcome::read:
        // The user's document comes back, with what was changed meanwhile on top.
        for (auto& [key, value] : document_.items()) r.document[key] = value;
        document_ = std::move(r.document);
        break;
    }
    unreadableKept_ = false;
    log().notice("Defaults " + file_.string() + " can be read again");
    return true;
}

void DefaultsStore::reload()
{
    flush();
    std::lock_guard lock(mutex_);
    loadLocked();
}

void DefaultsStore::changedLocked()
{
    ++changes_;
    if (!saver_ || saveQueued_) return;
    saveQueued_ = true;
    saver_->async([this] { saveBehind(); });
}

void DefaultsStore::saveBehind()
{
    std::unique_lock lock(mutex_);
    // Changes that keep coming are saved together, at most every kSaveInterval.
    while (flushing_ == 0) {
        const double wait = nextSaveAt_ - monotonicNow();
        if (wait <= 0) break;
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
    saveQueued_ = false;
    const uint64_t upTo = changes_;
    if (unreadableKept_ && !retryUnreadableLocked()) {
        saved_ = upTo;
        lastSaveFailed_ = true;
        wake_.notify_all();
        return;
    }
    Json document = document_;
    lock.unlock();

    std::string error;
    bool ok = false;
    try {
        ok = writeFileAtomically(file_, document.dump() + "\n", error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) log().error("Couldn't save defaults: " + error);

    lock.lock();
    nextSaveAt_ = monotonicNow() + kSaveInterval;
    saved_ = std::max(saved_, upTo);
    lastSaveFailed_ = !ok;
    if (ok) {
        issue_.reset();
    } else {
        issue_ = "Couldn't save defaults: " + error;
    }
    wake_.notify_all();
}

bool DefaultsStore::flush()
{
    if (!saver_) return true;
    std::unique_lock lock(mutex_);
    const uint64_t target = changes_;
    ++flushing_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return saved_ >= target; });
    --flushing_;
    return !lastSaveFailed_;
}

std::optional<std::string> DefaultsStore::issue() const
{
    std::lock_guard lock(mutex_);
    return issue_;
}

std::optional<Json> DefaultsStore::value(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    auto it = document_.find(key);
    if (it == document_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return document_.contains(key);
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> DefaultsStore::doubleValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<int64_t> DefaultsStore::intValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decodeInt(*v);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool DefaultsStore::set(std::string_view key, Json value)
{
    if (!isStorable(key, value)) return false;
    std::lock_guard lock(mutex_);
    // A key already stored keeps its node: a value set many times a second
    // (a knob) then allocates nothing here.
    if (auto it = document_.find(key); it != document_.end()) {
        *it = std::move(value);
    } else {
        document_[std::string(key)] = std::move(value);
    }
    changedLocked();
    return !unreadableKept_ && !lastSaveFailed_;
}

bool DefaultsStore::setValues(std::vector<std::pair<std::string, Json>> values)
{
    // All or nothing: one refused value keeps the whole batch out.
    for (const auto& [key, value] : values)
        if (!isStorable(key, value)) return false;
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : values) document_[key] = std::move(value);
    changedLocked();
    return !unreadableKept_ && !lastSaveFailed_;
}

bool DefaultsStore::remove(std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (document_.erase(std::string(key)) == 0) return true;
    changedLocked();
    return !unreadableKept_ && !lastSaveFailed_;
}

Json DefaultsStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return document_;
}

} // namespace velorama
