#pragma once

// The one owner of the preferences document in memory and on disk:
// $XDG_DATA_HOME/Velorama/Duzezi/Preferences-v1.json. Every change of the
// document rewrites the whole file at once (atomically); `issue` holds the text
// of the last failure to restore or save it. Main thread only.
//
// Given a main executor, a save encodes on the calling thread and writes
// behind it: one writer thread takes the newest encoding (older ones waiting
// are dropped), so a click never waits for the disk's fsyncs and the file
// never goes back to an older document. A failed write reaches `issue` through
// the executor. `flush` waits for the writer; without an executor every save
// writes before it returns.
//
// A file that cannot be restored (too large, unreadable, undecodable, another
// version) is moved aside to "Preferences-v1.json.unreadable-<n>" before the
// new document is saved over it, so a newer version's setups are never lost.

#include "preferences/DirectPreferenceDocument.h"
#include "platform/Observable.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velorama {

class MainExecutor;
class SerialQueue;

class DirectPreferences {
public:
    static constexpr const char* fileName = "Preferences-v1.json";
    // Files this large or larger are refused when read, and never written.
    static constexpr uintmax_t sizeLimit = 4'194'304;

    // Loads the document from the folder (the default folder when none is
    // given) or starts from a new one, recording a restore failure in `issue`;
    // then sanitises `volume` and `radioDelayMilliseconds`, saving after each.
    // The executor must outlive the store.
    explicit DirectPreferences(std::optional<std::filesystem::path> folder = std::nullopt,
                               MainExecutor* executor = nullptr);
    // Waits for the pending write (bounded, as `flush`).
    ~DirectPreferences();
    DirectPreferences(const DirectPreferences&) = delete;
    DirectPreferences& operator=(const DirectPreferences&) = delete;

    // $XDG_DATA_HOME/Velorama/Duzezi
    static std::filesystem::path defaultFolder();

    const DirectPreferenceDocument& value() const { return value_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::optional<std::string>& issue() const { return issue_.get(); }

    // Changes the held document in place, then saves once and notifies the
    // observers of `value`, whatever the change was.
    void updateValue(const std::function<void(DirectPreferenceDocument&)>& change);
    // Replaces the document, then saves and notifies.
    void storeValueAndSave(DirectPreferenceDocument document);
    // Writes `value`; a failure is recorded in `issue` and the change stays in
    // memory. A successful save leaves `issue` as it was. An encoding failure
    // or a document over the size limit sets `issue` before this returns.
    void save();
    // Waits until the newest save is on disk, at most `timeoutSeconds`; false
    // when the writer was still busy then. A failure it met is posted to `issue`.
    bool flush(double timeoutSeconds = 5.0);
    // Whole-file writes so far, for tests and benchmarks.
    int writeCount() const;
    // Notifies only when the text changes.
    void setIssue(std::optional<std::string> issue);

    [[nodiscard]] Subscription observeValue(std::function<void()> fn) { return valueObservers_.subscribe(std::move(fn)); }
    [[nodiscard]] Subscription observeIssue(std::function<void(const std::optional<std::string>&)> fn)
    {
        return issue_.observe(std::move(fn));
    }

private:
    struct Writer;
    void restore();
    void write(std::string encoded);

    std::filesystem::path fileURL_;
    DirectPreferenceDocument value_;
    Observable<std::optional<std::string>> issue_;
    ObserverList<> valueObservers_;
    MainExecutor* executor_ = nullptr;
    std::shared_ptr<Writer> writer_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama
