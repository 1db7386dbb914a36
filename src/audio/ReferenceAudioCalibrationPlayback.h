#pragma once

#include "audio/AudioPCMIngress.h"
#include "audio/AudioSourceState.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace velorama {

class AudioFileReader;
class PulseClient;
class PulsePlaybackStream;

// Why a reference calibration could not start.
class ReferenceCalibrationError : public std::runtime_error {
public:
    enum class Code {
        fileNoSuchFile,        // the recording is not installed
        fileReadCorruptFile,   // unreadable, without rate or channels, or nothing left at the offset
        fileReadUnknown,       // the audible playback could not start
    };
    explicit ReferenceCalibrationError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// Where the calibration segment lies in a recording, for an offset into it.
struct ReferenceCalibrationSegment {
    double startSeconds = 0;   // where the audible playback begins
    int64_t firstFrame = 0;    // first frame fed to the analysis
    int64_t frameCount = 0;    // frames fed; 0 means nothing to play
};

// Plays 45 seconds of the shipped calibration recording, from 102 s in, on the
// default output, and at the same time feeds the same segment into the ingress in
// chunks of 1024 frames, each written when it is due and stamped with the host
// time at which it is due, so the analysis hears what the user hears at a live
// source's pace. An offset into the segment lets the caller pause (stop) and
// resume (start at the remembered offset).
//
// start() and stop() are called on the main thread. The feeding runs on a thread
// of its own and is the ingress's only writer while it runs (the manager stops the
// live source first); the audible playback runs on another and goes on past the
// segment until stop(). A feeding that breaks off (the recording cannot be read,
// or ends before the segment does) is reported through the feed-failure handler,
// so the analysis is never left without sound while the calibration shows as running.
class ReferenceAudioCalibrationPlayback {
public:
    // Runs at most once per start, on the feeding thread, with a sentence for the
    // user; never for a stop, and never after stop() has returned.
    using FeedFailureHandler = std::function<void(const std::string& reason)>;

    static constexpr double kSegmentStartSeconds = 102.0;
    static constexpr double kSegmentSeconds = 45.0;
    static constexpr int64_t kChunkFrames = 1024;

    // `recording` overrides the shipped "audio/Velorama Calibration.m4a" (tests).
    explicit ReferenceAudioCalibrationPlayback(std::shared_ptr<AudioPCMIngress> ingress,
                                               const Clock& clock = systemClock(),
                                               std::optional<std::filesystem::path> recording = std::nullopt);
    ~ReferenceAudioCalibrationPlayback();
    ReferenceAudioCalibrationPlayback(const ReferenceAudioCalibrationPlayback&) = delete;
    ReferenceAudioCalibrationPlayback& operator=(const ReferenceAudioCalibrationPlayback&) = delete;

    // Set before start().
    void setFeedFailureHandler(FeedFailureHandler handler) { feedFailureHandler_ = std::move(handler); }

    // Stops what runs, then starts playback and feeding at `offset` seconds into
    // the segment; returns the recording's format. Throws ReferenceCalibrationError,
    // also when the feeding's own reading of the recording cannot open it.
    AudioRuntimeFormat start(double offset);
    // Stops playback and feeding; returns once the feeding has ended. Never fails.
    void stop();

    bool isPlaying() const { return player_.joinable(); }
    // Frames fed into the ingress by the current (or last) start.
    int64_t framesFed() const { return framesFed_.load(std::memory_order_acquire); }
    // Whether the feeding of the current start is still under way.
    bool isFeeding() const { return feeding_.load(std::memory_order_acquire); }

private:
    void feed(AudioFileReader& reader, ReferenceCalibrationSegment segment, double sampleRate, double t0,
              const FeedFailureHandler& onFailure);
    // Waits until `deadline` on the clock; false when stop() came first.
    bool sleepUntil(double deadline);

    std::shared_ptr<AudioPCMIngress> ingress_;
    const Clock& clock_;
    std::optional<std::filesystem::path> recording_;
    FeedFailureHandler feedFailureHandler_;

    std::unique_ptr<PulseClient> client_;
    std::unique_ptr<PulsePlaybackStream> playback_;
    std::thread player_;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<int64_t> framesFed_{0};
    std::atomic<bool> feeding_{false};
};

// The segment for `offset` in a recording of `lengthFrames`
// frames at `sampleRate`. Non-finite offsets give an empty segment.
ReferenceCalibrationSegment referenceCalibrationSegment(double offset, double sampleRate, int64_t lengthFrames);

} // namespace velorama
