/*
 * Removes saved setups from the preferences document through the port and supplies the wording and
 * symbols the panel draws. Switch and delete texts are returned already translated, while shortcut
 * titles stay as keys that the view translates when drawing.
 */
#include "app/workspace/DirectPerformViewModel.h"

#include "platform/Localization.h"

#include <algorithm>

namespace velorama::ui {

// Matches by ID, so another setup of the same name stays; an unknown ID removes nothing.
void DirectPerformViewModel::deleteSetup(const Uuid& id)
{
    port_.preferences().updateValue([&](DirectPreferenceDocument& document) {
        std::erase_if(document.setups, [&](const DirectSetup& setup) { return setup.id == id; });
    });
}

// The text names what a click will do, not the present state: while frozen it reads "Resume".
DirectPerformViewModel::Switch DirectPerformViewModel::freezeSwitch(bool frozen)
{
    return frozen ? Switch{true, localized("Resume"), "play.fill"} : Switch{false, localized("Freeze"), "pause.fill"};
}

DirectPerformViewModel::Switch DirectPerformViewModel::blackoutSwitch(bool blackout)
{
    return blackout ? Switch{true, localized("Show visual"), "sun.max.fill"}
                    : Switch{false, localized("Blackout"), "circle.fill"};
}

std::string DirectPerformViewModel::deleteLabel(const std::string& setupName)
{
    return localizedWith("Delete %@", setupName);
}

const std::vector<DirectPerformViewModel::Shortcut>& DirectPerformViewModel::shortcuts()
{
    static const std::vector<Shortcut> rows{
        {"Next world", "N"}, {"Freeze", "F"}, {"Blackout", "K"}, {"Close panel / exit preview", "Esc"}};
    return rows;
}

} // namespace velorama::ui
