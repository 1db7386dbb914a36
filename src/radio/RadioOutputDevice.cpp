/*
 * Lists the sound server's sinks, picks the one to play on and moves a playing stream to another.
 * A stored sink name is looked up in the fresh list, and a move waits for the server's answer
 * under the client's lock. isRadioOutputFailure recognises the failures by their localized text,
 * so its strings must stay the same as those thrown.
 */
#include "radio/RadioOutputDevice.h"

#include "platform/Localization.h"
#include "platform/Clock.h"
#include "platform/audio/PulseError.h"
#include "radio/RadioFailure.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

namespace velorama {

std::vector<RadioOutputDevice> radioOutputDevices(PulseClient& client)
{
    std::vector<RadioOutputDevice> devices;
    try {
        for (const auto& sink : client.sinks()) {
            if (sink.name.empty() || sink.description.empty()) continue;
            devices.push_back({sink.index, sink.name, sink.description});
        }
    } catch (const std::exception&) {
        return {};
    }
    return devices;
}

std::string selectRadioOutput(PulseClient& client, const std::optional<std::string>& uid)
{
    if (!uid) return client.serverInfo().defaultSinkName;
    for (const auto& device : radioOutputDevices(client))
        if (device.uid == *uid) return device.uid;
    throw RadioFailure::message(localized("The selected radio output isn’t connected."));
}

bool isRadioOutputFailure(const std::string& message)
{
    if (message == localized("The selected radio output isn’t connected.")) return true;
    // The number in this message varies, so a marker takes its place and the text on either side
    // is compared. The length test requires at least one character between them and keeps head and
    // tail from overlapping.
    const std::string refused = localizedWith("Couldn’t use the selected radio output (%@).", "\x01");
    const size_t hole = refused.find('\x01');
    if (hole == std::string::npos) return false;
    const std::string head = refused.substr(0, hole), tail = refused.substr(hole + 1);
    return message.size() > head.size() + tail.size() && message.starts_with(head) && message.ends_with(tail);
}

void moveRadioOutput(PulseClient& client, uint32_t sinkInputIndex, const std::string& sinkName)
{
    struct Outcome {
        pa_threaded_mainloop* loop = nullptr;
        bool done = false;
        bool success = false;
    } outcome;
    // Stands if the wait runs out; the other failures replace it with the context's error.
    int error = PA_ERR_TIMEOUT;
    {
        PulseClient::Lock lock(client);
        client.throwIfDisconnectedLocked();
        outcome.loop = client.mainloop();
        pa_operation* operation = pa_context_move_sink_input_by_name(
            client.context(), sinkInputIndex, sinkName.c_str(),
            [](pa_context*, int success, void* userdata) {
                // Runs on the mainloop's thread; the signal wakes waitLocked, which then sees
                // done.
                auto* o = static_cast<Outcome*>(userdata);
                o->success = success != 0;
                o->done = true;
                pa_threaded_mainloop_signal(o->loop, 0);
            },
            &outcome);
        if (!operation) {
            error = pa_context_errno(client.context());
        } else {
            const bool finished = client.waitLocked([&] { return outcome.done; },
                                                    monotonicNow() + client.timeoutSeconds());
            // The callback writes to outcome on this stack frame, so an unanswered operation must
            // be cancelled before the function returns.
            if (!finished) pa_operation_cancel(operation);
            pa_operation_unref(operation);
            if (finished && outcome.success) return;
            if (finished) error = pa_context_errno(client.context());
        }
    }
    throw RadioFailure::message(localizedWith("Couldn’t use the selected radio output (%@).", std::to_string(error)));
}

} // namespace velorama
