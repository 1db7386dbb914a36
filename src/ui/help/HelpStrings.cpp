/*
 * Turns a help key into text by way of a resource key and two tables read from JSON, the current
 * language's first and English second. The tables form one process-wide object behind a
 * reader-writer lock: lookups share the lock, while loading holds it alone. The first lookup loads
 * the shipped files unless loadHelpTables or resetHelpTables has filled the tables before it.
 */
#include "ui/help/HelpStrings.h"

#include "platform/JsonCoding.h"
#include "platform/CurrentLanguage.h"
#include "platform/Logger.h"
#include "platform/ResourceLocator.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace velorama::ui {

namespace {

using Entries = std::unordered_map<std::string, std::string>;

struct Tables {
    std::shared_mutex mutex;
    Entries language;
    Entries english;
    // Set after a load even when both files failed, so later lookups do not go back to the disk.
    bool loaded = false;
};

Tables& tables()
{
    static Tables t;
    return t;
}

Entries read(const std::optional<std::filesystem::path>& file)
{
    Entries entries;
    // No path gives an empty table without a log entry, unlike a file that cannot be opened or
    // parsed.
    if (!file || file->empty()) return entries;
    std::ifstream in(*file);
    if (!in) {
        Logger("runtime").error("Help texts missing: " + file->string());
        return entries;
    }
    try {
        const Json document = Json::parse(in);
        if (!document.is_object()) throw std::runtime_error("not an object");
        for (auto it = document.begin(); it != document.end(); ++it)
            if (it.value().is_string()) entries[it.key()] = it.value().get<std::string>();
    } catch (const std::exception& e) {
        Logger("runtime").error("Unreadable help texts " + file->string() + ": " + e.what());
    }
    return entries;
}

// The caller holds the unique lock. With "en" as the language its own table stays empty and
// lookups fall through to t.english.
void loadShipped(Tables& t)
{
    const std::string language = currentLanguageCode();
    t.english = read(resources::locate("help/en.json"));
    t.language = language == "en" ? Entries{} : read(resources::locate("help/" + language + ".json"));
    t.loaded = true;
}

} // namespace

const std::set<std::string, std::less<>>& helpMotionKeys()
{
    static const std::set<std::string, std::less<>> keys = {
        "safety.mac.location", "controls.step3", "cues.title", "cues.overview",
        "cues.keywords",       "cues.mac.location", "cues.step1", "cues.step2",
        "cues.step3",          "cues.step4",     "cues.tip",
    };
    return keys;
}

std::string helpResourceKey(std::string_view key)
{
    std::string resourceKey = "help.";
    resourceKey += key;
    // "cues.title" becomes "help.cues.title.motion", while "audio.title" becomes
    // "help.audio.title".
    if (helpMotionKeys().contains(key)) resourceKey += ".motion";
    return resourceKey;
}

std::string localizedHelpString(std::string_view key)
{
    const std::string resourceKey = helpResourceKey(key);
    Tables& t = tables();
    {
        std::shared_lock lock(t.mutex);
        if (t.loaded) {
            // The text is copied out under the shared lock, since a load may replace the table
            // right afterwards.
            if (auto it = t.language.find(resourceKey); it != t.language.end()) return it->second;
            if (auto it = t.english.find(resourceKey); it != t.english.end()) return it->second;
            return resourceKey;
        }
    }
    {
        std::unique_lock lock(t.mutex);
        // Checked again because another thread may have loaded the tables between the two locks.
        if (!t.loaded) loadShipped(t);
    }
    // The unique lock is released by now, as the second pass takes the shared one; with loaded
    // set, that pass returns.
    return localizedHelpString(key);
}

void loadHelpTables(const std::filesystem::path& language, const std::filesystem::path& english)
{
    Tables& t = tables();
    std::unique_lock lock(t.mutex);
    t.language = read(language);
    t.english = read(english);
    t.loaded = true;
}

void resetHelpTables()
{
    Tables& t = tables();
    std::unique_lock lock(t.mutex);
    loadShipped(t);
}

} // namespace velorama::ui
