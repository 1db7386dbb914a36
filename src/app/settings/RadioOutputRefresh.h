#pragma once

// Keeps the settings window's list of radio outputs current while its Audio
// tab is shown: a read at once, then one every `period` seconds on the
// executor's clock. Any other tab reads nothing and the list keeps its value.
// Each read (a round trip to the sound server) runs on a queue of its own; a
// result arriving after its run was cancelled is dropped.
//
// Main thread, except `Reader`, which runs on the queue. Destroying the
// refresh cancels the run and waits for a read in progress.

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "radio/RadioOutputDevice.h"

#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace velorama::ui {

class RadioOutputRefresh {
public:
    using Reader = std::function<std::vector<RadioOutputDevice>()>;
    static constexpr double period = 2.0;

    // `receive` gets each read's list on the main thread.
    RadioOutputRefresh(MainExecutor& executor, Reader reader,
                       std::function<void(std::vector<RadioOutputDevice>)> receive);
    ~RadioOutputRefresh();
    RadioOutputRefresh(const RadioOutputRefresh&) = delete;
    RadioOutputRefresh& operator=(const RadioOutputRefresh&) = delete;

    // Cancels the running refresh; starts a new one when `reading`.
    void restart(bool reading);
    void cancel() { restart(false); }
    bool isRunning() const { return task_.isActive(); }

    // The sound server's sinks (the usual server when `server` is empty),
    // through a connection made on first use and made again once it breaks.
    static Reader soundServerReader(std::string server = {});

private:
    struct State {
        uint64_t generation = 0;
    };
    void read(uint64_t generation);

    MainExecutor& executor_;
    std::shared_ptr<Reader> reader_;
    std::function<void(std::vector<RadioOutputDevice>)> receive_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    TaskHandle task_;
    SerialQueue queue_{"velorama.settings.outputs"};
};

} // namespace velorama::ui
