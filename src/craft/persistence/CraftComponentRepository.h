#pragma once

// The saved Craft components: one file per component, "<UPPER-UUID>.json"
// (keys sorted, pretty, "/" written "\/"), in the Components folder. Listed
// in name order as a file browser sorts names.
//
// Every call runs on the repository's own serial queue, one at a time, in
// call order; completions run on the main executor in call order.

#include "craft/persistence/CraftComponent.h"
#include "craft/persistence/CraftWorker.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class MainExecutor;

class CraftComponentRepository {
public:
    static constexpr int64_t componentByteLimit = 67108864;  // 64 MiB

    // The folder is `root`, else $XDG_DATA_HOME/Velorama/Craft/Components,
    // made with its parents. Throws the file system's error when it cannot be made.
    explicit CraftComponentRepository(MainExecutor& main, std::optional<std::filesystem::path> root = std::nullopt);
    ~CraftComponentRepository();
    CraftComponentRepository(const CraftComponentRepository&) = delete;
    CraftComponentRepository& operator=(const CraftComponentRepository&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path componentFile(const Uuid& id) const;

    // Writes the component atomically over any earlier file of its id. A
    // non-finite number fails the encoding; nothing is written then.
    void save(CraftComponent component, std::function<void(std::exception_ptr)> done);
    void saveAndWait(const CraftComponent& component);

    // Every ".json" file (hidden ones too) that reads as a component, sorted
    // by name with letter case ignored and digit runs compared by value;
    // equal names in file-name order. Links, files over 64 MiB and files
    // that do not decode are skipped; only an unlistable folder fails.
    void loadComponents(std::function<void(CraftOutcome<std::vector<CraftComponent>>)> done);
    std::vector<CraftComponent> loadComponentsAndWait();

    static std::string encode(const CraftComponent& component);

private:
    void saveNow(const CraftComponent& component);
    std::vector<CraftComponent> loadComponentsNow();

    std::filesystem::path root_;
    std::unique_ptr<CraftWorker> worker_;  // last: its queue drains before the rest goes
};

} // namespace velorama
