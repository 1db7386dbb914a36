#pragma once

// Plays one radio station at a time: connects (RadioHTTPStream), separates the
// ICY metadata, decodes (RadioStreamDecoder) and schedules the PCM on a
// RadioPlaybackGraph built on the first decoded buffer, whose tap feeds the
// analysis ingress before the delay. A watchdog fails a station that never
// starts, stops sending, or an output that stops playing.
//
// An actor: start, stop, applyOptions, status and the watchdog's checks run
// one at a time on the engine's own worker thread. The public calls hop there
// and wait (from the worker itself they run inline). Two threads of its own,
// the runner (connection, decoding, scheduling) and the watchdog, do their
// work in steps on the worker and wait for stream events and back-pressure
// without holding it, so stop and applyOptions answer within milliseconds.
// Every step checks `generation` again: work of an older start ends quietly.
//
// Updates go to the handler on the worker thread; the handler must not call
// the engine back synchronously (hop elsewhere first).

#include "audio/AudioPCMIngress.h"
#include "platform/SerialQueue.h"
#include "radio/RadioHTTPStream.h"
#include "radio/RadioPlaybackGraph.h"
#include "radio/RadioPlaybackOptions.h"
#include "radio/RadioPlaybackUpdate.h"
#include "radio/RadioRenderProgress.h"
#include "radio/RadioStation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

// Every time constant of the engine, in seconds.
struct RadioPlaybackTiming {
    double watchdogInterval = 0.5;
    double firstAudioLimit = 12;        // connecting without audio
    double silenceLimit = 5;            // queue dry, nothing decoded
    double outputStallLimit = 5;        // audio queued, nothing completes
    double bufferingAfter = 0.25;       // nothing decoded for this long …
    double lowQueue = 0.05;             // … with less than this queued
    double stalledQueue = 0.1;          // queued audio that must be moving
    double aheadLimit = 2.0;            // most audio scheduled ahead of playback
    double backPressurePoll = 0.02;
    double eventPoll = 0.25;            // how long the runner waits per look at the stream
};

struct RadioPlaybackEngineSettings {
    RadioPlaybackTiming timing;
    RadioPlaybackGraph::Settings graph;
    std::string pulseServer;            // empty: the usual lookup
};

class RadioPlaybackEngine {
public:
    using UpdateHandler = std::function<void(const RadioPlaybackUpdate&)>;

    using Timing = RadioPlaybackTiming;
    using Settings = RadioPlaybackEngineSettings;

    RadioPlaybackEngine(std::shared_ptr<AudioPCMIngress> ingress, RadioHTTPStreamSettings session,
                        UpdateHandler update, Settings settings = {});
    // Stops, then ends the worker.
    ~RadioPlaybackEngine();
    RadioPlaybackEngine(const RadioPlaybackEngine&) = delete;
    RadioPlaybackEngine& operator=(const RadioPlaybackEngine&) = delete;

    // Stops what plays, then connects to `station`; returns at once.
    void start(const RadioStation& station, const RadioPlaybackOptions& options);
    // Ends the connection, the runner, the watchdog and the graph. Any state.
    void stop();
    // A different output moves the playing stream (failing with the output's
    // message, the stream staying where it was and the options unchanged); a
    // named output is checked against the sinks even without a graph. Volume
    // and delay apply clamped; all three are kept for the next graph.
    void applyOptions(const std::optional<std::string>& outputUID, float volume, double delayMilliseconds);
    RadioPlaybackStatus status();

    // Runs `work` on the engine's worker, after what is queued there.
    void async(std::function<void()> work) { worker_->async(std::move(work)); }

    const RadioPlaybackOptions& optionsForTesting();
    // Audio scheduled on the graph and not yet taken by the server, in seconds.
    double scheduledAheadSeconds();
    // The output stream's sink input on the server, when a graph plays.
    std::optional<uint32_t> sinkInputIndex();

private:
    struct Task;
    struct Connection;

    void startOnWorker(const RadioStation& station, const RadioPlaybackOptions& options);
    void stopOnWorker();
    void applyOptionsOnWorker(const std::optional<std::string>& outputUID, float volume, double delayMilliseconds);
    void failOnWorker(uint64_t generation, const std::string& message);
    void send(const RadioPlaybackUpdate& update) const;

    void runStream(const std::shared_ptr<Task>& task, RadioStation station, uint64_t generation);
    void runWatchdog(const std::shared_ptr<Task>& task, uint64_t generation);
    // On the worker, for the runner: the work of one step.
    template <class Fn> auto onWorker(const std::shared_ptr<Task>& task, Fn fn) -> decltype(fn());
    std::vector<RadioPCMBuffer> handleEvent(uint64_t generation, Connection& connection, RadioStreamEvent& event);
    bool scheduleIfRoom(uint64_t generation, RadioPCMBuffer& buffer);
    void buildGraph(const RadioPCMFormat& format);
    void tearDownEngine();
    void checkWatchdog(uint64_t generation);
    double bufferedSeconds() const;
    void checkCurrent(uint64_t generation) const;

    std::shared_ptr<AudioPCMIngress> ingress_;
    UpdateHandler update_;
    RadioHTTPStreamSettings session_;
    Settings settings_;

    // Worker state.
    RadioPlaybackStatus status_;
    std::unique_ptr<RadioPlaybackGraph> graph_;
    std::shared_ptr<RadioHTTPStream> httpStream_;
    std::shared_ptr<Task> runner_;
    std::shared_ptr<Task> watchdog_;
    uint64_t generation_ = 0;
    uint64_t scheduledFrames_ = 0;
    double renderSampleRate_ = 0;
    std::shared_ptr<RadioRenderProgress> renderProgress_;
    double lastDecodedAt_;
    double audioStartedAt_;
    bool isBuffering_ = false;
    std::optional<double> bufferingSince_;
    double startedAt_;
    RadioPlaybackOptions options_;

    std::unique_ptr<SerialQueue> worker_;
};

} // namespace velorama
