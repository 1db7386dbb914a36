#include "radio/RadioOutputDevice.h"

#include "platform/audio/PulseClient.h"

namespace velorama {

std::vector<RadioOutputDevice> radioOutputDevices(PulseClient& client)
{
    std::vector<RadioOutputDevice> devices;
    try {
        for (auto& sink : client.sinks())
            devices.push_back(RadioOutputDevice{sink.index, std::move(sink.name), std::move(sink.description)});
    } catch (const std::exception&) {
        return {};
    }
    return devices;
}

} // namespace velorama
