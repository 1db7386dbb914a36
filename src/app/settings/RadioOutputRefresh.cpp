#include "app/settings/RadioOutputRefresh.h"

#include "platform/audio/PulseClient.h"

namespace velorama::ui {

RadioOutputRefresh::RadioOutputRefresh(MainExecutor& executor, Reader reader,
                                       std::function<void(std::vector<RadioOutputDevice>)> receive)
    : executor_(executor), reader_(std::make_shared<Reader>(std::move(reader))), receive_(std::move(receive))
{
}

RadioOutputRefresh::~RadioOutputRefresh()
{
    // A read still queued or running finds its generation gone stale.
    ++state_->generation;
    task_.cancel();
}

void RadioOutputRefresh::restart(bool reading)
{
    task_.cancel();
    const uint64_t generation = ++state_->generation;
    if (!reading) return;
    task_ = executor_.scheduleRepeating(period, [this, generation] { read(generation); }, 0.0);
}

void RadioOutputRefresh::read(uint64_t generation)
{
    std::weak_ptr<State> state = state_;
    queue_.async([this, &executor = executor_, reader = reader_, state, generation] {
        auto devices = (*reader)();
        // The executor outlives the window's content, the refresh does not:
        // the posted result checks the state before it touches `this`.
        executor.post([this, state, generation, devices = std::move(devices)]() mutable {
            const auto alive = state.lock();
            if (!alive || alive->generation != generation) return;
            receive_(std::move(devices));
        });
    });
}

RadioOutputRefresh::Reader RadioOutputRefresh::soundServerReader(std::string server)
{
    auto client = std::make_shared<std::unique_ptr<PulseClient>>();
    return [client, server = std::move(server)]() -> std::vector<RadioOutputDevice> {
        try {
            // A short wait: closing the window waits for a read in progress.
            if (!*client || !(*client)->isConnected()) *client = std::make_unique<PulseClient>("Velorama", server, 1.0);
        } catch (const std::exception&) {
            client->reset();
            return {};
        }
        return radioOutputDevices(**client);
    };
}

} // namespace velorama::ui
