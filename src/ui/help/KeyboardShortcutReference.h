#pragma once

// The keyboard-shortcut reference the help guide shows. It describes keys that
// the menus and windows install; it installs none itself.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::ui {

struct KeyboardShortcutReference {
    enum class Group { performance, navigationAndOutput, editing };

    std::string action;   // localized
    std::string shortcut; // as the menus write it, never localized
    Group group = Group::performance;

    // The group's raw value, "-", then the action: "Editing-Undo".
    std::string id() const;
    bool operator==(const KeyboardShortcutReference&) const = default;

    // The thirteen rows in display order, made afresh in the current language.
    static std::vector<KeyboardShortcutReference> all();
};

// "Performance", "Navigation & Output", "Editing": identity only.
std::string_view rawValue(KeyboardShortcutReference::Group group);
// The group's heading, from the help texts.
std::string title(KeyboardShortcutReference::Group group);

} // namespace velorama::ui

template <> struct std::hash<velorama::ui::KeyboardShortcutReference> {
    size_t operator()(const velorama::ui::KeyboardShortcutReference& row) const noexcept;
};
