#pragma once

#include "platform/JsonCoding.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorama {

// The user-defaults document: one JSON object keyed by the dotted key strings
// the features use, values keeping their JSON types. Every write saves the whole
// document atomically (temporary file, fsync, rename), so a crash leaves the old
// or the new document, never half of one. Thread-safe.
//
// A document that exists but cannot be read is moved aside to
// "<name>.unreadable-<n>" before anything is written over it, so nothing is lost.
class DefaultsStore {
public:
    // Loads the file (a missing file is an empty document). An empty path keeps
    // the document in memory only, for tests and previews.
    explicit DefaultsStore(std::filesystem::path file);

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

    // Returns false when the document could not be saved (the value is still held in memory).
    bool set(std::string_view key, Json value);
    // Sets several keys with one save, so the file holds all of them or none.
    // Refuses the whole batch when any value is a non-finite number.
    bool setValues(std::vector<std::pair<std::string, Json>> values);
    bool remove(std::string_view key);

    Json snapshot() const;

    // Reads the file again, dropping what is held in memory.
    void reload();

private:
    bool saveLocked();
    void loadLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Json document_ = Json::object();
};

} // namespace velorama
