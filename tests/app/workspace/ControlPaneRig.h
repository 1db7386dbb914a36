#pragma once

// The MIDI and OSC panes' world: a coordinator over the real session, the
// control bridge as the workspace builds it (MIDI over JACK) with preferences
// and the controller profile in the rig's XDG folders, and helpers that pump
// the main loop with a bound of real time. The main loop's clock moves only
// when a test moves it.

#include "app/coordinator/AppCoordinatorControlPort.h"
#include "app/coordinator/CoordinatorRig.h"
#include "control/DirectControlBridge.h"
#include "platform/Clock.h"
#include "support/SanitizerSlowdown.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velorama::testing {

struct ControlPaneRig : CoordinatorRig {
    ControlPaneRig()
    {
        preferences = std::make_unique<DirectPreferences>();
        port = std::make_unique<AppCoordinatorControlPort>(*coordinator);
        bridge = std::make_unique<DirectControlBridge>(*port, *preferences, MIDIBackend::jack);
    }
    ~ControlPaneRig()
    {
        bridge.reset();
        settle();
    }

    MainExecutor& executor() { return rig.executor; }
    PerformanceSession& session() { return *rig.session; }
    VisualSystemID active() { return session().interface().activeVisualSystemID.get(); }

    bool pumpUntil(const std::function<bool()>& condition, double seconds = 5.0 * kSanitizerSlowdown)
    {
        const double end = monotonicNow() + seconds;
        for (;;) {
            rig.executor.pump();
            if (condition()) return true;
            if (monotonicNow() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void pumpFor(double seconds)
    {
        pumpUntil([] { return false; }, seconds);
    }

    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<AppCoordinatorControlPort> port;
    std::unique_ptr<DirectControlBridge> bridge;
};

} // namespace velorama::testing
