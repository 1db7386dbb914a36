#pragma once

// The one owner of the preferences document in memory and on disk:
// $XDG_DATA_HOME/Velorama/Duzezi/Preferences-v1.json. Every change of the
// document rewrites the whole file at once (atomically); `issue` holds the text
// of the last failure to restore or save it. Main thread only.
//
// A file that cannot be restored (too large, unreadable, undecodable, another
// version) is moved aside to "Preferences-v1.json.unreadable-<n>" before the
// new document is saved over it, so a newer version's setups are never lost.

#include "preferences/DirectPreferenceDocument.h"
#include "platform/Observable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velorama {

class DirectPreferences {
public:
    static constexpr const char* fileName = "Preferences-v1.json";
    // Files this large or larger are refused when read, and never written.
    static constexpr uintmax_t sizeLimit = 4'194'304;

    // Loads the document from the folder (the default folder when none is
    // given) or starts from a new one, recording a restore failure in `issue`;
    // then sanitises `volume` and `radioDelayMilliseconds`, saving after each.
    explicit DirectPreferences(std::optional<std::filesystem::path> folder = std::nullopt);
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
    // memory. A successful save leaves `issue` as it was.
    void save();
    // Notifies only when the text changes.
    void setIssue(std::optional<std::string> issue);

    [[nodiscard]] Subscription observeValue(std::function<void()> fn) { return valueObservers_.subscribe(std::move(fn)); }
    [[nodiscard]] Subscription observeIssue(std::function<void(const std::optional<std::string>&)> fn)
    {
        return issue_.observe(std::move(fn));
    }

private:
    void restore();

    std::filesystem::path fileURL_;
    DirectPreferenceDocument value_;
    Observable<std::optional<std::string>> issue_;
    ObserverList<> valueObservers_;
};

} // namespace velorama
