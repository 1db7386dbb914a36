#pragma once

// The rules of the performance controls panel, read afresh from its port on
// every call. Next, Freeze and Blackout send their performance event from the
// interface; the two switches only mirror the session's flags and never write
// them. A setup's name starts loading it without waiting; its trash button
// removes every setup with that identifier in one change of the preferences
// document, which is saved before anyone hears of it. No confirmation.

#include "app/workspace/DirectPerformPort.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::ui {

class DirectPerformViewModel {
public:
    struct Switch {
        bool on = false;
        std::string text;          // "Freeze" / "Resume", "Blackout" / "Show visual"
        std::string_view symbol;   // system symbol name
    };

    DirectPerformViewModel(DirectPerformPort& port, std::function<void()> saveSetup)
        : port_(port), saveSetup_(std::move(saveSetup))
    {
    }

    DirectWorkspace::PerformTab tab() const { return port_.performTab(); }
    Switch freezeSwitch() const { return freezeSwitch(port_.isFrozen()); }
    Switch blackoutSwitch() const { return blackoutSwitch(port_.isBlackout()); }
    // In stored order; the hint shows only while there are none.
    const std::vector<DirectSetup>& setups() const { return port_.preferences().value().setups; }
    bool showsSetupHint() const { return setups().empty(); }

    void selectTab(DirectWorkspace::PerformTab tab) { port_.setPerformTab(tab); }
    void next() { port_.triggerEvent(PerformanceEvent::nextVisual, PerformanceEventSource::interface); }
    // A click on a switch, whatever it shows, toggles the session's flag.
    void toggleFreeze() { port_.triggerEvent(PerformanceEvent::freeze, PerformanceEventSource::interface); }
    void toggleBlackout() { port_.triggerEvent(PerformanceEvent::blackout, PerformanceEventSource::interface); }
    void saveSetup()
    {
        if (saveSetup_) saveSetup_();
    }
    void loadSetup(const DirectSetup& setup) { port_.loadSetup(setup); }
    void deleteSetup(const Uuid& id);

    static Switch freezeSwitch(bool frozen);
    static Switch blackoutSwitch(bool blackout);
    // "Delete " and the name, as one phrase.
    static std::string deleteLabel(const std::string& setupName);

    struct Shortcut {
        const char* title;   // localized when shown
        const char* key;     // shown verbatim
    };
    static const std::vector<Shortcut>& shortcuts();

private:
    DirectPerformPort& port_;
    std::function<void()> saveSetup_;
};

} // namespace velorama::ui
