#pragma once

// The autosaved drafts of Craft documents and their short version history.
// Each document owns a folder named by its upper-case id in the Drafts
// folder, holding the latest draft in "current.json" and up to 20 versions
// named after the document's modifiedAt in milliseconds ("<ms>.json"). Every
// file is one whole envelope, compact, with "/" written "\/".
//
// Every call runs on the repository's own serial queue, one at a time, in
// call order; completions run on the main executor in call order.

#include "craft/model/CraftDocument.h"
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

class CraftDraftRepository {
public:
    static constexpr size_t versionLimit = 20;
    static constexpr int64_t versionByteLimit = 67108864;  // 64 MiB

    // The folder is `root`, else $XDG_DATA_HOME/Velorama/Craft/Drafts, made
    // with its parents; write temporaries a killed save left in the document
    // folders are removed. Throws the file system's error when it cannot be made.
    explicit CraftDraftRepository(MainExecutor& main, std::optional<std::filesystem::path> root = std::nullopt);
    ~CraftDraftRepository();
    CraftDraftRepository(const CraftDraftRepository&) = delete;
    CraftDraftRepository& operator=(const CraftDraftRepository&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path draftFolder(const Uuid& documentID) const;

    // The version name of a modification time given in seconds since 1970:
    // seconds × 1000 truncated toward zero, then ".json" ("-1500.json" before 1970).
    static std::string versionFileName(double secondsSince1970);

    // Writes the document as it is (neither normalised nor checked) to
    // "current.json", then as its version, then removes all but the 20 newest
    // versions by the files' modification times.
    void saveDraft(CraftDocument document, std::function<void(std::exception_ptr)> done);
    void saveDraftAndWait(const CraftDocument& document);

    // The documents of every version file that decodes, newest modifiedAt
    // first (equal times in file-name order). A document never drafted fails.
    void loadVersions(Uuid documentID, std::function<void(CraftOutcome<std::vector<CraftDocument>>)> done);
    std::vector<CraftDocument> loadVersionsAndWait(const Uuid& documentID);

    // Never fail: a missing file or folder is fine.
    void clearCurrentDraft(Uuid documentID, std::function<void()> done = {});
    void clearCurrentDraftAndWait(const Uuid& documentID);
    void deleteDrafts(Uuid documentID, std::function<void()> done = {});
    void deleteDraftsAndWait(const Uuid& documentID);

    static std::string encode(const CraftDocument& document);

private:
    void saveDraftNow(const CraftDocument& document);
    std::vector<CraftDocument> loadVersionsNow(const Uuid& documentID);

    std::filesystem::path root_;
    std::unique_ptr<CraftWorker> worker_;  // last: its queue drains before the rest goes
};

} // namespace velorama
