#pragma once

// What the performance controls panel reads and calls of the running show:
// the workspace's tab, the session's freeze and blackout flags and its
// performance events, and the preferences document with the saved setups.
// The workspace window gives the panel the workspace itself; tests and
// benchmarks give it a port of their own. The MIDI and OSC tabs show their
// panes only over a port with a control bridge. Main thread only.

#include "app/coordinator/DirectWorkspace.h"
#include "preferences/DirectPreferences.h"
#include "preferences/DirectSetup.h"
#include "model/catalog/PerformanceEvent.h"
#include "model/performance/PerformanceEventSource.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/MainExecutor.h"

#include <string>

namespace velorama {
class DirectControlBridge;
}

namespace velorama::ui {

class DirectPerformPort {
public:
    virtual ~DirectPerformPort() = default;

    virtual DirectWorkspace::PerformTab performTab() const = 0;
    virtual void setPerformTab(DirectWorkspace::PerformTab tab) = 0;
    virtual bool isFrozen() const = 0;
    virtual bool isBlackout() const = 0;
    virtual void triggerEvent(PerformanceEvent event, PerformanceEventSource source) = 0;
    virtual DirectPreferences& preferences() = 0;
    // Starts loading the setup on the main loop and returns at once.
    virtual void loadSetup(DirectSetup setup) = 0;

    // The bridge the MIDI and OSC panes work over; none leaves those tabs empty.
    virtual DirectControlBridge* controls() { return nullptr; }
    // Where the panes' timers run; present whenever `controls` is.
    virtual MainExecutor* executor() { return nullptr; }
    // The world playing, whose parameters the panes offer.
    virtual VisualSystemID activeVisualSystemID() const { return {}; }
    // Puts the text on the desktop's clipboard.
    virtual void copyToClipboard(const std::string& text) { (void)text; }
};

} // namespace velorama::ui
