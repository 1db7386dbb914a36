/*
 * Loads and saves the rendering settings as one JSON value in the user defaults. Loading falls
 * through stages: strict decoding of the current key, then the earlier keys, then a field-by-field
 * reading of the same current value, then defaults. A migration goes through the ordinary save, so
 * it is encoded and checked like any other write.
 */
#include "rendering/DisplayRenderingSettingsStore.h"

namespace velorama {

namespace {

// The separator goes in only once the text is non-empty, so "a" and "b" give "a, b" and an empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

} // namespace

DisplayRenderingSettingsStore::DisplayRenderingSettingsStore(DefaultsStore& defaults)
    : defaults_(defaults), log_("rendering-settings")
{
}

DisplayRenderingSettings DisplayRenderingSettingsStore::load() const
{
    const std::optional<Json> current = defaults_.value(currentKey);
    if (current) {
        try {
            return current->get<DisplayRenderingSettings>();
        } catch (const std::exception& e) {
            log_.error("Stored rendering settings under " + std::string(currentKey) + " are unreadable (" + e.what() +
                       "); kept as " + std::string(unreadableKey));
            // Whatever replaces it next (a migration or a save), the user's document stays.
            if (defaults_.value(unreadableKey) != current) defaults_.set(unreadableKey, *current);
        }
    }

    // Order matters: the first key that decodes ends the search, so the audience key is consulted
    // only when the local one is absent or unreadable.
    for (std::string_view earlier : {localKey, audienceKey}) {
        const std::optional<Json> stored = defaults_.value(earlier);
        if (!stored) continue;
        try {
            DisplayRenderingSettings settings = stored->get<DisplayRenderingSettings>();
            log_.notice("Rendering settings taken over from " + std::string(earlier));
            // The result is not checked: if the write fails, the settings still apply to this run
            // and the next load migrates again.
            save(settings);
            return settings;
        } catch (const std::exception& e) {
            log_.notice("Earlier rendering settings under " + std::string(earlier) + " are unreadable (" + e.what() +
                        ")");
        }
    }

    if (!current) return DisplayRenderingSettings{};
    std::vector<std::string> unreadable;
    // The salvaged settings are returned but not written, so the current key keeps its value until
    // the next save.
    DisplayRenderingSettings readable = decodeReadableDisplayRenderingSettings(*current, unreadable);
    log_.error("Rendering settings kept what could be read; defaults used for: " + joined(unreadable));
    return readable;
}

bool DisplayRenderingSettingsStore::save(const DisplayRenderingSettings& settings) const
{
    Json encoded;
    try {
        encoded = settings;
        (void)encoded.dump();   // text that is not UTF-8 fails here, before the store holds it
    } catch (const std::exception& e) {
        log_.error(std::string("Rendering settings not saved: ") + e.what());
        return false;
    }
    return defaults_.set(currentKey, std::move(encoded));
}

} // namespace velorama
