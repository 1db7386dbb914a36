/*
 * Looks up user-facing texts in one process-wide table guarded by a shared mutex. The first lookup
 * loads the table for the language named by the environment, and later lookups take only the
 * shared lock. The functions that fill in arguments or use dotted keys all go through localized,
 * while loadStringTable and clearStringTable replace the contents under the exclusive lock.
 */
#include "platform/Localization.h"

#include "platform/CurrentLanguage.h"
#include "platform/JsonCoding.h"
#include "platform/Logger.h"
#include "platform/ResourceLocator.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace velorama {

namespace {
struct Table {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::string> entries;
    // Also set when no file was found or parsing failed, so lookups do not retry the load.
    bool loaded = false;
};

Table& table()
{
    static Table t;
    return t;
}

std::string currentLanguage()
{
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        // "pt_BR.UTF-8" gives "pt", the list "de:fr" gives its first entry "de", and "C.UTF-8"
        // gives "C", which means English.
        s = s.substr(0, s.find_first_of(":._@"));
        if (s == "C" || s == "POSIX") return "en";
        return s.substr(0, s.find('_'));
    }
    return "en";
}

void loadInto(Table& t, const std::filesystem::path& file)
{
    std::unordered_map<std::string, std::string> entries;
    std::ifstream in(file);
    if (in) {
        try {
            const Json doc = Json::parse(in);
            for (auto it = doc.begin(); it != doc.end(); ++it)
                if (it.value().is_string()) entries[it.key()] = it.value().get<std::string>();
        } catch (const std::exception& e) {
            Logger("runtime").error(std::string("Unreadable string table ") + file.string() + ": " + e.what());
        }
    }
    // The caller holds the mutex exclusively. After a parse error the new map is empty, so the old
    // entries go and texts appear in English.
    t.entries = std::move(entries);
    t.loaded = true;
}
} // namespace

std::string currentLanguageCode() { return currentLanguage(); }

std::string localized(std::string_view english)
{
    Table& t = table();
    {
        std::shared_lock lock(t.mutex);
        if (t.loaded) {
            auto it = t.entries.find(std::string(english));
            return it == t.entries.end() ? std::string(english) : it->second;
        }
    }
    {
        std::unique_lock lock(t.mutex);
        // Another thread may have loaded the table between the two locks.
        if (!t.loaded) {
            const std::string lang = currentLanguage();
            if (auto file = lang == "en" ? std::nullopt : resources::locate("strings/" + lang + ".json"))
                loadInto(t, *file);
            else
                t.loaded = true;
        }
    }
    // The exclusive lock is released by now, as the mutex is not recursive. With loaded set, this
    // call returns from the shared branch.
    return localized(english);
}

std::string localizedWith(std::string_view english, std::string_view argument)
{
    std::string text = localized(english);
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

std::string localizedWith(std::string_view english, std::string_view first, std::string_view second)
{
    std::string text = localized(english);
    const auto at = text.find("%@");
    if (at == std::string::npos) return text;
    text.replace(at, 2, first);
    // The search resumes after the inserted text, so a "%@" inside the first argument is not taken
    // for the second placeholder.
    if (auto next = text.find("%@", at + first.size()); next != std::string::npos) text.replace(next, 2, second);
    return text;
}

std::string localizedKey(std::string_view key, std::string_view english)
{
    std::string text = localized(key);
    // A missing entry comes back as the key itself.
    return text == key ? std::string(english) : text;
}

void loadStringTable(const std::filesystem::path& file)
{
    Table& t = table();
    std::unique_lock lock(t.mutex);
    loadInto(t, file);
}

void clearStringTable()
{
    Table& t = table();
    std::unique_lock lock(t.mutex);
    t.entries.clear();
    // Stays true so that the next lookup does not load the environment's table again.
    t.loaded = true;
}

} // namespace velorama
