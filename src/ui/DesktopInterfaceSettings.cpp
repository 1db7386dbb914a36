/*
 * Reads two desktop preferences through GSettings, checking that the schema and each key exist
 * before asking for a value. What is absent keeps the struct's defaults, and the cached accessor
 * reads once for the process.
 */
#include "ui/DesktopInterfaceSettings.h"

#include <gio/gio.h>

#include <cmath>

namespace velorama::ui {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";

bool hasKey(GSettingsSchema* schema, const char* key) { return g_settings_schema_has_key(schema, key); }

} // namespace

DesktopInterfaceSettings readDesktopInterfaceSettings()
{
    DesktopInterfaceSettings settings;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return settings;
    // Asking GSettings for a schema that is not installed aborts the process, so look first.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
    if (!schema) return settings;
    // The null backend and path select the default backend and the path the schema itself
    // declares.
    GSettings* gsettings = g_settings_new_full(schema, nullptr, nullptr);
    // GSettings treats a key the schema lacks as a fatal programming error, so each is looked up
    // first.
    if (hasKey(schema, "text-scaling-factor")) {
        const double scale = g_settings_get_double(gsettings, "text-scaling-factor");
        // GNOME allows 0.5 to 3; anything else is a broken setting.
        if (std::isfinite(scale) && scale >= 0.5 && scale <= 3.0) settings.textScale = float(scale);
    }
    // The key has the opposite sense: animations off means reduced motion.
    if (hasKey(schema, "enable-animations"))
        settings.reduceMotion = !g_settings_get_boolean(gsettings, "enable-animations");
    g_object_unref(gsettings);
    g_settings_schema_unref(schema);
    return settings;
}

const DesktopInterfaceSettings& desktopInterfaceSettings()
{
    static const DesktopInterfaceSettings settings = readDesktopInterfaceSettings();
    return settings;
}

} // namespace velorama::ui
