/*
 * Lists the sound server's inputs and opens one of them for recording. Listing turns each usable
 * source into a descriptor that carries the source's name in persistentDeviceUID; opening reads
 * that name back, looks the source up again and builds client, stream and ingress feed into one
 * Capture. The constructor only hands the base class a function that does the opening. A
 * PulseError leaves the opening path as an AudioSourceError, while the listing path logs it and
 * gives an empty list.
 */
#include "audio/InputDeviceAudioSource.h"

#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"

#include <pulse/def.h>


namespace velorama {

namespace {

// Listing runs on the main thread when the settings open: a short wait only.
constexpr double kListTimeoutSeconds = 2.0;

// Only a refusal of access gets its own failure kind; other server errors become a start failure
// carrying their text.
AudioSourceFailure failureFor(const PulseError& e)
{
    if (e.code() == PA_ERR_ACCESS) {
        return AudioSourceFailure::permissionDenied();
    }
    return AudioSourceFailure::startFailed(e.what());
}

// The unfinished Capture is owned by a unique_ptr, so a throw at any step releases what was built
// so far.
std::unique_ptr<PulseCaptureSource::Capture> openInputDevice(const AudioSourceDescriptor& descriptor,
                                                             std::shared_ptr<AudioPCMIngress> ingress,
                                                             const AudioChannelSelection& selection,
                                                             PulseRecordStream::FailureHandler onFailure)
{
    auto capture = std::make_unique<PulseCaptureSource::Capture>();
    capture->ingress = std::move(ingress);
    capture->channelIndices = selection.channelIndices;
    // From here on an empty name means the default input, whether the descriptor had no UID or an
    // empty one.
    const std::string deviceName = descriptor.persistentDeviceUID.value_or(std::string());
    try {
        capture->client = std::make_unique<PulseClient>("Velorama");

        std::optional<PulseSourceInfo> device;
        if (!deviceName.empty()) {
            device = capture->client->source(deviceName);
            if (!device) {
                throw AudioSourceError(AudioSourceFailure::startFailed(
                    localized("Could not select audio device (") + std::to_string(PA_ERR_NOENTITY) + ")."));
            }
        } else {
            // The default source is looked up only for its rate and channel count; connect below
            // still gets the empty name, not this one.
            std::string defaultName = capture->client->serverInfo().defaultSourceName;
            device = defaultName.empty() ? std::nullopt : capture->client->source(defaultName);
            if (!device) {
                throw AudioSourceError(AudioSourceFailure::unavailable(localized("No audio input is available.")));
            }
        }
        if (device->sampleRate == 0 || device->channelCount <= 0) {
            throw AudioSourceError(AudioSourceFailure::invalidFormat());
        }

        // The stream takes a reference to the client, so the client has to exist first.
        capture->stream = std::make_unique<PulseRecordStream>(
            *capture->client, "Velorama Input", PulseStreamFormat{device->sampleRate, device->channelCount});
        // Feed and failure handler are attached before connect, so they are in place when the
        // first fragment or failure can come.
        capture->feedIngress();
        capture->stream->setFailureHandler(std::move(onFailure));
        capture->stream->connect(deviceName, PulseCaptureSource::kFragmentFrames, /*followDevice=*/true);
        capture->stream->waitUntilRecording();
    } catch (const PulseError& e) {
        throw AudioSourceError(failureFor(e));
    }
    // The reported format is read back from the stream once it records, not copied from the
    // device's listing.
    PulseStreamFormat delivered = capture->stream->format();
    capture->format = AudioRuntimeFormat{static_cast<double>(delivered.sampleRate), delivered.channelCount, true};
    return capture;
}

AudioSourceDescriptor descriptorFor(const PulseSourceInfo& source)
{
    AudioSourceDescriptor d;
    // A source named "mic0" gets the id "pulse-source:mic0".
    d.id = std::string(kInputDeviceIdPrefix) + source.name;
    if (!source.description.empty()) {
        d.displayName = source.description;
    } else {
        // The pattern comes from our own string table; the number is put in by hand, never through printf.
        d.displayName = localized("Audio Input %u");
        // With index 3 the English pattern gives "Audio Input 3"; a pattern without the
        // placeholder is shown unchanged.
        auto at = d.displayName.find("%u");
        if (at != std::string::npos) {
            d.displayName.replace(at, 2, std::to_string(source.index));
        }
    }
    // Built-in inputs (on the main board) are microphones; everything else is an outside device.
    bool builtIn = source.formFactor == "internal" || source.bus == "pci" || source.bus == "platform";
    d.kind = builtIn ? AudioSourceKind::microphone : AudioSourceKind::coreAudioDevice;
    d.channelCount = source.channelCount;
    d.persistentDeviceID = source.index;
    d.persistentDeviceUID = source.name;
    return d;
}

} // namespace

InputDeviceAudioSource::InputDeviceAudioSource(AudioSourceDescriptor descriptor,
                                               std::shared_ptr<AudioPCMIngress> ingress,
                                               AudioChannelSelection selection, MainExecutor& executor)
    : PulseCaptureSource(descriptor, executor, "local.velorama.audio.input", "audio.input",
                         [descriptor, ingress = std::move(ingress),
                          selection = std::move(selection)](PulseRecordStream::FailureHandler onFailure) {
                             // The function keeps its own copies and passes the ingress on by
                             // copying the shared pointer, so it can run more than once.
                             return openInputDevice(descriptor, ingress, selection, std::move(onFailure));
                         })
{
}

std::vector<AudioSourceDescriptor> inputDeviceSources(PulseClient& client)
{
    std::vector<AudioSourceDescriptor> result;
    try {
        for (const PulseSourceInfo& source : client.sources()) {
            // A nameless source is left out because openInputDevice would take its empty name for
            // the default input.
            if (!source.isMonitor && source.channelCount >= 1 && !source.name.empty()) {
                result.push_back(descriptorFor(source));
            }
        }
    } catch (const PulseError& e) {
        Logger("audio.input").error(std::string("could not list input devices: ") + e.what());
        result.clear();
    }
    return result;
}

std::vector<AudioSourceDescriptor> inputDeviceSources()
{
    try {
        // Creating the client can throw before the other overload's own handler is reached, hence
        // the second catch here.
        PulseClient client("Velorama", {}, kListTimeoutSeconds);
        return inputDeviceSources(client);
    } catch (const PulseError& e) {
        Logger("audio.input").error(std::string("could not list input devices: ") + e.what());
        return {};
    }
}

} // namespace velorama
