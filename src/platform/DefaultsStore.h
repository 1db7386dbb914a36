#pragma once

#include "platform/JsonCoding.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorama {

class SerialQueue;

// The user-defaults document: one JSON object keyed by the dotted key strings
// the features use, values keeping their JSON types. Thread-safe.
//
// Writes go behind: a change is in the document at once (every read sees it),
// and the store's own queue saves the latest document shortly after, at most
// every kSaveInterval seconds while changes keep coming, so a slider drag never
// waits for the disk. A save writes compact JSON atomically (temporary file,
// fsync, rename): a crash leaves the last saved document, never half of one.
// flush() waits for what is pending; destroying the store flushes.
//
// What is on disk is never lost:
// - a document that cannot be parsed, is not an object, is nested deeper than
//   kMaximumDepth or is larger than kMaximumFileBytes is moved aside to
//   "<name>.unreadable-<n>" before anything is written in its place;
// - a file that exists but cannot be opened or read (another user's, a folder)
//   stays as it is: the store names the reason in issue() and the log, and
//   saves nothing over it until it can be read again or is gone.
class DefaultsStore {
public:
    static constexpr double kSaveInterval = 0.25;
    static constexpr int kMaximumDepth = 64;
    static constexpr uintmax_t kMaximumFileBytes = 8u << 20;
    // Temporary files of interrupted saves older than this are removed when the store opens.
    static constexpr double kStaleTemporaryFileSeconds = 60.0;

    // Loads the file (a missing file is an empty document). An empty path keeps
    // the document in memory only, for tests and previews.
    explicit DefaultsStore(std::filesystem::path file);
    ~DefaultsStore();   // flushes
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // $XDG_CONFIG_HOME/velorama/defaults.json
    static std::filesystem::path standardFile();
    // The application's standard user defaults: one store on standardFile(),
    // made on first use and shared, so no two stores overwrite each other's keys.
    static DefaultsStore& standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<Json> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Typed reads: nothing when the key is missing or holds another type.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;   // any number
    std::optional<int64_t> intValue(std::string_view key) const;     // integral numbers only
    std::optional<std::string> stringValue(std::string_view key) const;

    // Never waits for the disk. False when the value is refused (a non-finite
    // number, text that is not UTF-8) and nothing changed, or when the store
    // already knows it cannot save (see issue()); the value is then held in memory.
    bool set(std::string_view key, Json value);
    // Sets several keys with one save, so the file holds all of them or none.
    // Refuses the whole batch when any value is a non-finite number.
    bool setValues(std::vector<std::pair<std::string, Json>> values);
    bool remove(std::string_view key);

    // Waits until every change made so far has been saved; false when that save failed.
    bool flush();

    // Why the document is not being saved (an unreadable file kept, a failed
    // save); nothing while all is well.
    std::optional<std::string> issue() const;

    Json snapshot() const;

    // Saves what is pending, then reads the file again, dropping what is held in memory.
    void reload();

private:
    void loadLocked();
    void changedLocked();
    void saveBehind();
    bool retryUnreadableLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;   // the saver's wait and flush()'s wait
    Json document_ = Json::object();
    uint64_t changes_ = 0;           // changes made so far
    uint64_t saved_ = 0;             // changes covered by the last save attempt
    bool saveQueued_ = false;
    int flushing_ = 0;               // callers waiting in flush(): the saver does not pause
    double nextSaveAt_ = 0;          // monotonic seconds
    bool lastSaveFailed_ = false;
    bool unreadableKept_ = false;    // the file exists but could not be read: never replaced
    std::optional<std::string> issue_;
    std::unique_ptr<SerialQueue> saver_;   // only for a store with a file; last, joined first
};

} // namespace velorama
