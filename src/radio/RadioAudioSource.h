#pragma once

// One radio station as a music source of the audio source manager. Its start
// starts a RadioPlaybackEngine and returns only once audio plays or the
// attempt has failed: it looks at the engine's status every 0.1 s, at most
// 120 times, on the main loop, between looks leaving the engine free.
//
// The state follows the start only: failures the engine reports later reach
// the radio controller as updates, and this source stays `running` until
// stopped. A start fails with an AudioSourceError (startFailed, carrying the
// engine's message or "The station didn’t provide audio within 12 seconds.")
// after stopping the engine; a stop during the start stops the engine and
// ends the start with a TaskCancelledError.
//
// Main thread, except state(), which any thread may read.

#include "audio/AudioPCMIngress.h"
#include "audio/AudioSourceDescriptor.h"
#include "platform/MainExecutor.h"
#include "radio/RadioPlaybackEngine.h"
#include "radio/RadioPlaybackSource.h"
#include "radio/RadioStation.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace velorama {

// How often, and how many times, a start looks at the engine.
struct RadioSourcePolling {
    double intervalSeconds = 0.1;
    int maxPolls = 120;
};

class RadioAudioSource final : public RadioPlaybackSource, public std::enable_shared_from_this<RadioAudioSource> {
public:
    using Polling = RadioSourcePolling;

    // With a new engine made from the ingress, the stream settings and the update receiver.
    static std::shared_ptr<RadioAudioSource> make(MainExecutor& executor, RadioStation station,
                                                  RadioPlaybackOptions options,
                                                  std::shared_ptr<AudioPCMIngress> ingress,
                                                  RadioHTTPStreamSettings session,
                                                  RadioPlaybackEngine::UpdateHandler update,
                                                  RadioPlaybackEngine::Settings engineSettings = {},
                                                  Polling polling = {});

    RadioAudioSource(MainExecutor& executor, RadioStation station, RadioPlaybackOptions options,
                     std::unique_ptr<RadioPlaybackEngine> engine, Polling polling = {});
    ~RadioAudioSource() override;

    const AudioSourceDescriptor& descriptor() const override { return AudioSourceDescriptor::directRadio(); }
    AudioSourceState state() const override;
    void start(StartCompletion completion) override;
    void stop(StopCompletion completion) override;
    void applyOptions(const RadioPlaybackOptions& options, OptionsCompletion completion) override;

    const RadioStation& station() const { return station_; }
    const RadioPlaybackOptions& options() const { return options_; }
    RadioPlaybackEngine& engine() { return *engine_; }

private:
    void setState(AudioSourceState state);
    void poll(uint64_t attempt, int count);
    void pollResult(uint64_t attempt, int count, RadioPlaybackStatus status);
    void failStart(uint64_t attempt, const std::string& message);

    MainExecutor& executor_;
    RadioStation station_;
    RadioPlaybackOptions options_;
    std::unique_ptr<RadioPlaybackEngine> engine_;
    Polling polling_;

    mutable std::mutex mutex_;
    AudioSourceState snapshot_;

    uint64_t attempt_ = 0;             // raised by every start and stop
    StartCompletion pendingStart_;
    TaskHandle pollTimer_;
};

} // namespace velorama
