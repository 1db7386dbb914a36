#pragma once

#include "audio/AudioPCMIngress.h"
#include "audio/AudioSource.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseRecordStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velorama {

// What the capture sources share: a recording stream on the sound server that
// writes every fragment into the ingress. The talk with the server runs on the
// source's own worker so the main thread never waits for it; the results, the
// state changes and the completions come back through the main executor.
//
// While running, a stream that ends without being asked to (the device was
// removed, the server died) turns the state into `failed` on the main thread, so
// the manager never shows a silent "running".
class PulseCaptureSource : public AudioSource {
public:
    // Fragments of about this many frames keep the capture latency low.
    static constexpr uint32_t kFragmentFrames = 256;

    // Returns at once: an open or stop under way, and the release of the capture,
    // finish on the worker's own thread; nothing reaches the executor afterwards.
    ~PulseCaptureSource() override;

    const AudioSourceDescriptor& descriptor() const override { return descriptor_; }
    AudioSourceState state() const override { return state_; }
    void start(StartCompletion completion) override;
    // Shows `stopped` at once; on the worker, after any start under way there, removes
    // our stream from the server, then completes on the main thread.
    void stop(StopCompletion completion) override;

    // Called on the main thread whenever `state` changes (also for a failure while running).
    void setStateHandler(std::function<void(const AudioSourceState&)> handler) { stateHandler_ = std::move(handler); }

    // A connection with its recording stream, writing into the ingress. Destroying
    // it removes the stream from the server (the stream goes before its client).
    struct Capture {
        std::shared_ptr<AudioPCMIngress> ingress;
        std::vector<int> channelIndices;   // read by the capture callback, fixed while it runs
        std::unique_ptr<PulseClient> client;
        std::unique_ptr<PulseRecordStream> stream;
        AudioRuntimeFormat format;

        // Makes the stream write every fragment into the ingress; call before it connects.
        void feedIngress();
    };

    // Runs on the worker: connects, opens and starts the stream (installing the
    // given failure handler before it connects) or throws AudioSourceError. It
    // must use only values it captured, never the source.
    using Opener = std::function<std::unique_ptr<Capture>(PulseRecordStream::FailureHandler onFailure)>;

protected:
    PulseCaptureSource(AudioSourceDescriptor descriptor, MainExecutor& executor, std::string workerLabel,
                       std::string category, Opener opener);

    // What the interface shows when a running capture ends by itself.
    virtual AudioSourceFailure failureWhileRunning(int pulseError) const;

    const Logger& log() const { return log_; }

private:
    struct Pending;
    void finishStart(uint64_t generation);
    void captureEnded(uint64_t generation, int pulseError);
    void setState(AudioSourceState state);
    void releaseCapture();

    const AudioSourceDescriptor descriptor_;
    MainExecutor& executor_;
    Opener opener_;
    Logger log_;
    AudioSourceState state_;
    std::function<void(const AudioSourceState&)> stateHandler_;
    StartCompletion startCompletion_;
    std::unique_ptr<Capture> capture_;
    uint64_t generation_ = 0;
    int endedWhilePreparing_ = 0;   // a stream failure that came before finishStart
    std::shared_ptr<Pending> pending_;        // shared with the worker and with posted work
    std::unique_ptr<SerialQueue> worker_;     // let go, never waited for, on destruction
};

} // namespace velorama
