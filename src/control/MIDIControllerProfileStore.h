#pragma once

// Keeps the controller profile in one JSON file, "Default MIDI Profile.json"
// under Application Support's Velorama/Controllers, on a serial queue of its
// own. Saves run in the order they were asked for, so the last one asked
// always wins. A file that could not be loaded is moved aside (see
// moveUnreadableFileAside) before the next save replaces it, so the user's
// mappings are never overwritten unseen.

#include "control/MIDIControllerProfile.h"
#include "platform/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velorama {

class MIDIControllerProfileStore final {
public:
    static constexpr uintmax_t maximumFileBytes = 4194304;
    static constexpr const char* fileName = "Default MIDI Profile.json";

    // The folder (default: Application Support's Velorama/Controllers) is
    // created with its parents; throws std::filesystem::filesystem_error when
    // that fails.
    explicit MIDIControllerProfileStore(std::optional<std::filesystem::path> folder = std::nullopt);
    ~MIDIControllerProfileStore();   // finishes the queued saves

    const std::filesystem::path& file() const { return file_; }

    // On the store's queue. Nothing when there is no file; throws
    // DecodingError for a file refused (a symbolic link, not a regular file,
    // over 4 MiB) or not decodable.
    std::optional<MIDIControllerProfile> load();
    // Loads on the store's queue and hands the result (or the failure's text)
    // to `done` there.
    void loadAsync(std::function<void(std::optional<MIDIControllerProfile>, std::string error)> done);
    // Encodes and writes atomically on the store's queue; a failure is logged
    // and leaves the previous file.
    void save(MIDIControllerProfile profile);
    // Waits until every save asked for so far has run.
    void flush();

private:
    std::optional<MIDIControllerProfile> loadOnQueue();

    std::filesystem::path file_;
    bool lastLoadFailed_ = false;   // the queue only
    SerialQueue queue_{"local.velorama.midi-profile"};
};

} // namespace velorama
