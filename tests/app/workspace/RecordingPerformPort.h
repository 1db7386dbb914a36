#pragma once

// A perform port that records every call and holds the session's flags and
// the tab as plain values the test sets; the preferences are the real store
// in a temporary folder.

#include "support/TempDir.h"
#include "app/workspace/DirectPerformPort.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velorama::testing {

class RecordingPerformPort final : public ui::DirectPerformPort {
public:
    DirectWorkspace::PerformTab performTab() const override { return tab; }
    void setPerformTab(DirectWorkspace::PerformTab value) override
    {
        calls.push_back(std::string("tab ") + std::string(DirectWorkspace::rawValue(value)));
        tab = value;
    }
    bool isFrozen() const override { return frozen; }
    bool isBlackout() const override { return blackout; }
    void triggerEvent(PerformanceEvent event, PerformanceEventSource source) override
    {
        calls.push_back(std::string(rawValue(event)) + " from " + rawValue(source));
    }
    DirectPreferences& preferences() override { return *store; }
    void loadSetup(DirectSetup setup) override
    {
        calls.push_back("load " + setup.name);
        loaded.push_back(std::move(setup));
    }

    DirectSetup addSetup(const std::string& name)
    {
        DirectSetup setup;
        setup.id = Uuid::random();
        setup.name = name;
        store->updateValue([&](DirectPreferenceDocument& d) { d.setups.push_back(setup); });
        return setup;
    }

    TempDir dir;
    std::unique_ptr<DirectPreferences> store = std::make_unique<DirectPreferences>(dir / "preferences");
    DirectWorkspace::PerformTab tab = DirectWorkspace::PerformTab::controls;
    bool frozen = false;
    bool blackout = false;
    std::vector<std::string> calls;
    std::vector<DirectSetup> loaded;
};

} // namespace velorama::testing
