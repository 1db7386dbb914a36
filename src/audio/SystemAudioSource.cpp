/*
 * Opens a recording of the default output's monitor source and hands it to the base class as an
 * opener function. The opener finds the monitor, reads its format, creates and connects a stream
 * and waits until it records; each step needs the result of the one before. Server errors in these
 * steps are turned into failures that name the step, or into a permission failure when access was
 * refused.
 */
#include "audio/SystemAudioSource.h"

#include "platform/Localization.h"
#include "platform/audio/PulseError.h"

#include <pulse/def.h>

namespace velorama {

namespace {

// The server steps, each named for the user when it fails.
constexpr std::string_view kFindOutput = "create the system-audio tap";
constexpr std::string_view kReadFormat = "read the system-audio format";
constexpr std::string_view kCreateStream = "create the private system-audio device";
constexpr std::string_view kConnectStream = "connect the system-audio tap";
constexpr std::string_view kStartCapture = "start system-audio capture";

// Passes the body's result through and translates only PulseError; any other exception leaves
// unchanged.
template <typename Step>
auto runStep(std::string_view step, Step&& body)
{
    try {
        return body();
    } catch (const PulseError& e) {
        throw AudioSourceError(systemAudioStepFailure(step, e.code()));
    }
}

// The capture is owned locally until the return, so an exception at any step destroys whatever has
// been built so far.
std::unique_ptr<PulseCaptureSource::Capture> openSystemAudio(std::shared_ptr<AudioPCMIngress> ingress,
                                                             PulseRecordStream::FailureHandler onFailure)
{
    auto capture = std::make_unique<PulseCaptureSource::Capture>();
    capture->ingress = std::move(ingress);
    capture->channelIndices = {0, 1};

    // The "tap" here is the monitor source of whatever output the user listens to.
    std::string monitor = runStep(kFindOutput, [&] {
        capture->client = std::make_unique<PulseClient>("Velorama");
        std::string sinkName = capture->client->serverInfo().defaultSinkName;
        auto sink = sinkName.empty() ? std::nullopt : capture->client->sink(sinkName);
        if (!sink || sink->monitorSourceName.empty()) {
            // A missing default output, an unknown one and one without a monitor all end here, and
            // runStep reports them as a failure to find the output.
            throw PulseError(PA_ERR_NOENTITY);
        }
        return sink->monitorSourceName;
    });

    PulseStreamFormat format = runStep(kReadFormat, [&] {
        auto source = capture->client->source(monitor);
        if (!source) {
            throw PulseError(PA_ERR_NOENTITY);
        }
        return PulseStreamFormat{source->sampleRate, source->channelCount};
    });
    // Checked before the stream is created from this format, and outside runStep, so the caller
    // gets the invalid format failure without a step name.
    if (format.sampleRate == 0 || format.channelCount <= 0) {
        throw AudioSourceError(AudioSourceFailure::invalidFormat());
    }

    runStep(kCreateStream, [&] {
        capture->stream = std::make_unique<PulseRecordStream>(*capture->client, "Velorama System Audio", format);
    });
    // The ingress feed and the failure handler are in place before connecting, so they are ready
    // when the first audio or error arrives.
    capture->feedIngress();
    capture->stream->setFailureHandler(std::move(onFailure));
    capture->stream->followDefaultOutput();
    runStep(kConnectStream,
            [&] { capture->stream->connect(monitor, PulseCaptureSource::kFragmentFrames, /*followDevice=*/true); });
    runStep(kStartCapture, [&] { capture->stream->waitUntilRecording(); });

    // Read back from the recording stream, because the published format must describe what is
    // delivered rather than what was requested.
    PulseStreamFormat delivered = capture->stream->format();
    capture->format = AudioRuntimeFormat{static_cast<double>(delivered.sampleRate), delivered.channelCount, true};
    return capture;
}

} // namespace

AudioSourceFailure systemAudioStepFailure(std::string_view step, int pulseError)
{
    // A refused access gets its own failure whichever step hit it, so the step text is dropped.
    if (pulseError == PA_ERR_ACCESS) {
        return AudioSourceFailure::permissionDenied();
    }
    std::string status = pulseErrorText(pulseError) + ", " + std::to_string(pulseError);
    return AudioSourceFailure::startFailed(localized("Could not ") + localized(step) + " (" + status + ").");
}

SystemAudioSource::SystemAudioSource(std::shared_ptr<AudioPCMIngress> ingress, MainExecutor& executor)
    : PulseCaptureSource(AudioSourceDescriptor::systemAudio(), executor, "local.velorama.audio.system-tap",
                         "audio.system",
                         [ingress = std::move(ingress)](PulseRecordStream::FailureHandler onFailure) {
                             // The opener keeps its own shared reference and passes on a copy, so
                             // it can be called again for a later start.
                             return openSystemAudio(ingress, std::move(onFailure));
                         })
{
}

} // namespace velorama
