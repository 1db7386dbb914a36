#pragma once

// The settings window's model over a workspace on the coordinator rig: the
// preferences written behind on the rig's executor, the standard defaults and
// the analytics consent in temporary files, and an output reader the test
// controls (counted, optionally held until released).

#include "app/coordinator/CoordinatorRig.h"
#include "app/coordinator/WorkspaceRig.h"
#include "app/settings/DirectSettingsViewModel.h"
#include "output/ProfessionalOutputController.h"
#include "platform/DefaultsStore.h"
#include "services/DirectAnalytics.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velorama::testing {

// Answers with `devices`; while held, each read waits (at most 5 s) for release.
struct ControlledReader {
    std::vector<RadioOutputDevice> answer() const
    {
        std::unique_lock lock(mutex);
        ++reads;
        wake.wait_for(lock, std::chrono::seconds(5), [&] { return !held; });
        return devices;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        wake.notify_all();
    }
    void set(std::vector<RadioOutputDevice> list)
    {
        std::lock_guard lock(mutex);
        devices = std::move(list);
    }
    int count() const
    {
        std::lock_guard lock(mutex);
        return reads;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable wake;
    mutable int reads = 0;
    bool held = false;
    std::vector<RadioOutputDevice> devices;
};

struct SettingsRig : CoordinatorRig {
    SettingsRig()
    {
        outputController = std::make_unique<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            outputDefaults, screens, rig.clock, RenderingResolutionProfile::apple9AndAbove, nullptr, {}});
        preferences = std::make_unique<DirectPreferences>(std::nullopt, &rig.executor);
        DirectWorkspaceServices services;
        services.analytics = &analytics;
        services.outputController = outputController.get();
        workspace = std::make_unique<DirectWorkspace>(*coordinator, *preferences, services);
    }
    ~SettingsRig()
    {
        reader->release();
        model.reset();
        workspace.reset();
        outputController.reset();
    }

    ui::DirectSettingsServices services()
    {
        ui::DirectSettingsServices s;
        s.defaults = &standardDefaults;
        s.output = outputController.get();
        s.analytics = &analytics;
        s.outputReader = [reader = reader] { return reader->answer(); };
        return s;
    }
    ui::DirectSettingsViewModel& open()
    {
        model = std::make_unique<ui::DirectSettingsViewModel>(*workspace, services());
        return *model;
    }

    // Runs the executor until `done` holds, for at most five seconds of real time.
    template <class Done> bool pumpUntil(Done done, double seconds = 5.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            rig.executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Lets reads that were started finish and their results arrive.
    void drain()
    {
        for (int i = 0; i < 30; ++i) {
            rig.executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void advance(double seconds)
    {
        rig.clock.advance(seconds);
        drain();
    }

    DefaultsStore outputDefaults{xdg.root() / "output.json"};
    DefaultsStore standardDefaults{xdg.root() / "standard-defaults.json"};
    DefaultsStore analyticsDefaults{xdg.root() / "analytics.json"};
    RecordingDelivery delivery;
    DirectAnalytics analytics{analyticsDefaults, delivery, true};
    std::shared_ptr<ControlledReader> reader = std::make_shared<ControlledReader>();
    std::unique_ptr<ProfessionalOutputController> outputController;
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectWorkspace> workspace;
    std::unique_ptr<ui::DirectSettingsViewModel> model;
};

inline RadioOutputDevice device(uint32_t id, std::string uid, std::string name)
{
    return RadioOutputDevice{id, std::move(uid), std::move(name)};
}

} // namespace velorama::testing
