/*
 * Builds the shortcut rows shown in the help guide and gives them an identity, group headings and
 * a hash. Action names come from the general localization, except the help menu's own title, which
 * comes from the help tables like the headings. The groups' raw values are fixed English strings
 * used in ids and hashes, so they must stay apart from the translated headings.
 */
#include "ui/help/KeyboardShortcutReference.h"

#include "platform/Localization.h"
#include "ui/help/HelpStrings.h"

namespace velorama::ui {

// The group part is fixed but the action is localized, so the same row has a different id once its
// action is translated differently.
std::string KeyboardShortcutReference::id() const
{
    std::string identity(rawValue(group));
    identity += '-';
    identity += action;
    return identity;
}

std::vector<KeyboardShortcutReference> KeyboardShortcutReference::all()
{
    using G = Group;
    // The second and third navigation rows name the panels the menus give
    // Ctrl+1 and Ctrl+4 to, so the reference sends no one to the wrong panel.
    return {
        {localized("Next visual"), "N / Ctrl+Right", G::performance},
        {localized("Freeze"), "F / Ctrl+Shift+F", G::performance},
        {localized("Blackout"), "K / Ctrl+Shift+B", G::performance},
        {localized("Stop fullscreen output"), "Esc", G::navigationAndOutput},
        {localized("Show main window"), "Ctrl+0", G::navigationAndOutput},
        {localized("Music"), "Ctrl+1", G::navigationAndOutput},
        {localized("Screen"), "Ctrl+4", G::navigationAndOutput},
        {localized("Settings"), "Ctrl+,", G::navigationAndOutput},
        {localizedHelpString("menuTitle"), "Ctrl+Shift+/", G::navigationAndOutput},
        {localized("Save Visual"), "Ctrl+S", G::editing},
        {localized("Export Visual…"), "Ctrl+Shift+E", G::editing},
        {localized("Undo"), "Ctrl+Z", G::editing},
        {localized("Redo"), "Ctrl+Shift+Z", G::editing},
    };
}

std::string_view rawValue(KeyboardShortcutReference::Group group)
{
    switch (group) {
    case KeyboardShortcutReference::Group::performance: return "Performance";
    case KeyboardShortcutReference::Group::navigationAndOutput: return "Navigation & Output";
    case KeyboardShortcutReference::Group::editing: return "Editing";
    }
    // Reached just for a value outside the enum, which is then treated as the default group.
    return "Performance";
}

// The headings go through the help tables: the editing group reads "help.shortcuts.editing". A
// value outside the enum gives an empty heading.
std::string title(KeyboardShortcutReference::Group group)
{
    switch (group) {
    case KeyboardShortcutReference::Group::performance: return localizedHelpString("shortcuts.performance");
    case KeyboardShortcutReference::Group::navigationAndOutput: return localizedHelpString("shortcuts.navigation");
    case KeyboardShortcutReference::Group::editing: return localizedHelpString("shortcuts.editing");
    }
    return {};
}

} // namespace velorama::ui

// Mixes in the same three fields that operator== compares, so equal rows hash alike; a field added
// to the struct belongs here too if it should help tell rows apart. The shifts of the running seed
// make the order of the fields count.
size_t std::hash<velorama::ui::KeyboardShortcutReference>::operator()(
    const velorama::ui::KeyboardShortcutReference& row) const noexcept
{
    size_t seed = std::hash<std::string>{}(row.action);
    seed ^= std::hash<std::string>{}(row.shortcut) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<std::string_view>{}(velorama::ui::rawValue(row.group)) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
            (seed >> 2);
    return seed;
}
