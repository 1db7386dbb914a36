#pragma once

// Whether MIDI control messages are arriving: a dot and "Receiving controls"
// for half a second after the last message, then "Controller received", or
// "Move a control to test" before the first. It looks again every 0.2 s on
// the main executor while it lives (the view is made when shown and dropped
// when hidden), so the text also changes when no message comes.
//
// Main thread only. The bridge and the executor must outlive the view.

#include "platform/Clock.h"
#include "platform/MainExecutor.h"

#include <optional>
#include <string>

namespace velorama {
class DirectControlBridge;
}

namespace velorama::ui {

// Wall-clock seconds since 1970: the dates the bridge stamps MIDI input with.
class UnixDateClock final : public Clock {
public:
    double now() const override;
};

class DirectMIDIActivityView {
public:
    static constexpr double tickSeconds = 0.2;
    static constexpr double recentSeconds = 0.5;

    struct Reading {
        bool recent = false;
        std::string text;
        const char* symbol = "circle";
    };

    // `dates` gives the date of each tick; the wall clock unless told.
    DirectMIDIActivityView(DirectControlBridge& bridge, MainExecutor& executor, const Clock* dates = nullptr);

    static Reading reading(std::optional<double> lastInputAt, double now);
    // As of the latest tick.
    const Reading& current() const { return current_; }

    void draw() const;

private:
    void tick();

    DirectControlBridge& bridge_;
    const Clock& dates_;
    Reading current_;
    TaskHandle timeline_;
};

} // namespace velorama::ui
