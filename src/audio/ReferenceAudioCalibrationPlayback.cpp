/*
 * Opens the calibration recording twice and runs two threads over it: one writes to a sound server
 * stream, the other paces chunks into the ingress against the clock. start() opens, measures and
 * connects before it launches either thread, so a ReferenceCalibrationError leaves nothing
 * running. stop() cancels by two routes, the stream's own cancel for the player and cancelled_
 * with wake_ for the feeder, then joins both before it releases the stream and the client. The
 * threads share no reader; what aligns them is a clock time taken once the playback has begun.
 */
#include "audio/ReferenceAudioCalibrationPlayback.h"

#include "audio/AudioFileReader.h"
#include "platform/JsonCoding.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/ResourceLocator.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"
#include "platform/audio/PulsePlaybackStream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace velorama {

namespace {

constexpr const char* kRecording = "audio/Velorama Calibration.m4a";
// Enough buffering that a busy machine does not underrun, little enough that stop is prompt.
constexpr double kPlaybackLatencySeconds = 0.1;
// The player looks for a cancel once per chunk, which at 48000 Hz is about every 85 ms of sound.
constexpr int64_t kPlayerChunkFrames = 4096;
constexpr std::array<int, 2> kChannels{0, 1};

// Built on first use, which C++ makes thread-safe; the main, playback and feeding threads all log
// through it.
const Logger& log()
{
    static const Logger logger("audio.calibration");
    return logger;
}

std::string describe(ReferenceCalibrationError::Code code)
{
    // There is no default case, so a compiler can warn about a code without a text; a value
    // outside the enum ends in the empty string below.
    switch (code) {
    case ReferenceCalibrationError::Code::fileNoSuchFile:
        return localized("The file “Velorama Calibration.m4a” couldn’t be opened because there is no such file.");
    case ReferenceCalibrationError::Code::fileReadCorruptFile:
        return localized(
            "The file “Velorama Calibration.m4a” couldn’t be opened because it isn’t in the correct format.");
    case ReferenceCalibrationError::Code::fileReadUnknown:
        return localized("The file “Velorama Calibration.m4a” couldn’t be opened.");
    }
    return {};
}

ReferenceCalibrationError::Code codeFor(const AudioFileError& e)
{
    switch (e.kind()) {
    case AudioFileError::Kind::noSuchFile: return ReferenceCalibrationError::Code::fileNoSuchFile;
    case AudioFileError::Kind::corruptFile: return ReferenceCalibrationError::Code::fileReadCorruptFile;
    case AudioFileError::Kind::readFailed: return ReferenceCalibrationError::Code::fileReadUnknown;
    }
    return ReferenceCalibrationError::Code::fileReadUnknown;
}

} // namespace

ReferenceCalibrationError::ReferenceCalibrationError(Code code) : std::runtime_error(describe(code)), code_(code) {}

ReferenceCalibrationSegment referenceCalibrationSegment(double offset, double sampleRate, int64_t lengthFrames)
{
    ReferenceCalibrationSegment segment;
    // Writing !(sampleRate > 0) also catches NaN, which sampleRate <= 0 would let through. The
    // untouched segment has frameCount 0, which start() turns into an error.
    if (!std::isfinite(offset) || !(sampleRate > 0) || !std::isfinite(sampleRate)) {
        return segment;
    }
    lengthFrames = std::max<int64_t>(lengthFrames, 0);
    // For offset 10 at 48000 Hz in 8640000 frames (180 s): playback begins at 112 s, firstFrame is
    // 5376000, 3264000 frames are left, and the 35 s still wanted are 1680000 frames, so
    // frameCount is 1680000.
    segment.startSeconds = offset + ReferenceAudioCalibrationPlayback::kSegmentStartSeconds;
    segment.firstFrame =
        json::saturatingToInt(segment.startSeconds * sampleRate, 0, std::max<int64_t>(lengthFrames - 1, 0), 0);
    const int64_t left = std::max<int64_t>(lengthFrames - segment.firstFrame, 0);
    // An offset of 45 s or more leaves zero seconds, hence an empty segment.
    const double seconds = std::max(ReferenceAudioCalibrationPlayback::kSegmentSeconds - offset, 0.0);
    const int64_t wanted = json::saturatingToInt(seconds * sampleRate, 0, std::numeric_limits<int32_t>::max(), 0);
    segment.frameCount = std::min(left, wanted);
    return segment;
}

ReferenceAudioCalibrationPlayback::ReferenceAudioCalibrationPlayback(std::shared_ptr<AudioPCMIngress> ingress,
                                                                     const Clock& clock,
                                                                     std::optional<std::filesystem::path> recording)
    : ingress_(std::move(ingress)), clock_(clock), recording_(std::move(recording))
{
}

// Destroying a std::thread that is still joinable terminates the program, so both must be joined
// here.
ReferenceAudioCalibrationPlayback::~ReferenceAudioCalibrationPlayback() { stop(); }

AudioRuntimeFormat ReferenceAudioCalibrationPlayback::start(double offset)
{
    // The old threads use the stream and members replaced below, and assigning to a joinable
    // std::thread would terminate the program.
    stop();

    std::optional<std::filesystem::path> file = recording_ ? recording_ : resources::locate(kRecording);
    std::error_code ec;
    // With the error_code overload a failed lookup counts as no file instead of throwing a
    // filesystem_error that callers do not expect.
    if (!file || !std::filesystem::is_regular_file(*file, ec)) {
        throw ReferenceCalibrationError(ReferenceCalibrationError::Code::fileNoSuchFile);
    }

    std::unique_ptr<AudioFileReader> reader;
    try {
        reader = std::make_unique<AudioFileReader>(*file);
    } catch (const AudioFileError& e) {
        log().error(std::string("cannot open the calibration recording: ") + e.what());
        throw ReferenceCalibrationError(codeFor(e));
    }
    const double sampleRate = reader->sampleRate();
    const int channels = reader->channelCount();
    if (!(sampleRate > 0) || channels <= 0) {
        throw ReferenceCalibrationError(ReferenceCalibrationError::Code::fileReadCorruptFile);
    }
    const ReferenceCalibrationSegment segment = referenceCalibrationSegment(offset, sampleRate, reader->lengthFrames());
    if (segment.frameCount == 0) {
        throw ReferenceCalibrationError(ReferenceCalibrationError::Code::fileReadCorruptFile);
    }

    // The feeding reads a file of its own, opened here so that it is ready when the playback starts.
    std::unique_ptr<AudioFileReader> feedReader;
    try {
        feedReader = std::make_unique<AudioFileReader>(*file);
        feedReader->seek(segment.firstFrame);
    } catch (const AudioFileError& e) {
        // Playing without feeding would show a running calibration that the analysis never hears.
        log().error(std::string("the calibration cannot feed the analysis: ") + e.what());
        throw ReferenceCalibrationError(codeFor(e));
    }

    // The audible playback: the default output, from the segment's start to the recording's end.
    try {
        reader->seek(
            json::saturatingToInt(segment.startSeconds * sampleRate, 0, std::numeric_limits<int64_t>::max(), 0));
        client_ = std::make_unique<PulseClient>("Velorama");
        // The stream is built on *client_, which is why it is reset before the client wherever
        // both are released.
        playback_ = std::make_unique<PulsePlaybackStream>(
            *client_, "Velorama Calibration", PulseStreamFormat{static_cast<uint32_t>(sampleRate), channels});
        playback_->connect({}, kPlaybackLatencySeconds);
        playback_->waitUntilPlaying();
    } catch (const std::exception& e) {
        // Any failure in this block, a seek in the file included, reaches the caller as
        // fileReadUnknown; the real cause is kept in the log. No thread has started yet, so
        // dropping the stream and client is enough.
        log().error(std::string("cannot play the calibration recording: ") + e.what());
        playback_.reset();
        client_.reset();
        throw ReferenceCalibrationError(ReferenceCalibrationError::Code::fileReadUnknown);
    }
    {
        std::lock_guard lock(mutex_);
        // The stop() at the top left this true; unless it is cleared, the feeder's first
        // sleepUntil() returns false and nothing is fed.
        cancelled_ = false;
    }
    // The thread holds a raw stream pointer, valid because stop() joins it before resetting
    // playback_. The reader moves in and belongs to this thread alone.
    player_ = std::thread([stream = playback_.get(), reader = std::move(reader), channels] {
        std::vector<float> chunk(static_cast<size_t>(kPlayerChunkFrames * channels));
        try {
            while (!stream->isCancelled()) {
                int64_t frames = reader->read(chunk.data(), kPlayerChunkFrames);
                // Ends at the end of the recording, or when the stream takes fewer frames than it
                // was offered.
                if (frames == 0 || stream->write(chunk.data(), static_cast<size_t>(frames)) < size_t(frames)) {
                    break;
                }
            }
        } catch (const AudioFileError& e) {
            log().error(std::string("calibration playback ended: ") + e.what());
        }
    });

    // Chunks are stamped from the moment the audible playback starts, so the analysis lines up with what is heard.
    const double t0 = clock_.now();
    // Both are set before the thread exists, so a caller never sees the last run's count or a
    // false isFeeding() just because the feeder has not been scheduled yet.
    framesFed_.store(0, std::memory_order_release);
    feeding_.store(true, std::memory_order_release);
    // The handler is copied into the thread, so replacing it later neither races with this run nor
    // affects it.
    feeder_ = std::thread([this, reader = std::move(feedReader), segment, sampleRate, t0,
                           onFailure = feedFailureHandler_]() mutable {
        feed(*reader, segment, sampleRate, t0, onFailure);
    });
    log().info("calibration plays from " + std::to_string(segment.startSeconds) + " s, feeding " +
               std::to_string(segment.frameCount) + " frames");
    return AudioRuntimeFormat{sampleRate, channels, true};
}

void ReferenceAudioCalibrationPlayback::stop()
{
    {
        // Changed under the mutex so the feeder cannot test the flag, miss the notification and
        // then sleep on to its deadline.
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (playback_) {
        // Must come before the joins: the player loop otherwise goes on until the recording ends.
        playback_->cancel();
    }
    if (feeder_.joinable()) {
        feeder_.join();
    }
    if (player_.joinable()) {
        player_.join();
    }
    playback_.reset();
    client_.reset();
}

bool ReferenceAudioCalibrationPlayback::sleepUntil(double deadline)
{
    std::unique_lock lock(mutex_);
    // The flag is tested before the time, so a stop wins even when the deadline has already
    // passed.
    while (!cancelled_) {
        double due = deadline - clock_.now();
        if (due <= 0) {
            return true;
        }
        // The wait may end early or run on a different clock from clock_, so waking proves nothing
        // and the loop works out the remaining time again.
        wake_.wait_for(lock, std::chrono::duration<double>(due));
    }
    return false;
}

void ReferenceAudioCalibrationPlayback::feed(AudioFileReader& reader, ReferenceCalibrationSegment segment,
                                             double sampleRate, double t0, const FeedFailureHandler& onFailure)
{
    auto fail = [&](const std::string& reason) {
        log().error("calibration feeding ended: " + reason);
        if (onFailure) onFailure(reason);
    };
    // Clears feeding_ on every way out. It is declared outside the try block, so the flag is still
    // true while the failure handler runs.
    struct Done {
        std::atomic<bool>& feeding;
        ~Done() { feeding.store(false, std::memory_order_release); }
    } done{feeding_};
    try {
        const int channels = reader.channelCount();
        std::vector<float> buffer(static_cast<size_t>(kChunkFrames * channels));
        int64_t fed = 0;
        while (fed < segment.frameCount) {
            // Derived from the total fed, not from the previous deadline, so late wake-ups do not
            // add up. At 48000 Hz the second chunk is due 1024 / 48000 s, about 21.3 ms, after t0.
            const double dueAt = t0 + static_cast<double>(fed) / sampleRate;
            if (!sleepUntil(dueAt)) {
                return;
            }
            // The last chunk is cut to the segment: of 1680000 frames, 1640 full chunks leave 640.
            int64_t frames = reader.read(buffer.data(), std::min(kChunkFrames, segment.frameCount - fed));
            if (frames == 0) {
                return fail(localized("The calibration recording ended early."));
            }
            ingress_->writeInterleaved(buffer.data(), frames, static_cast<uint32_t>(channels), sampleRate,
                                       kChannels, dueAt);
            fed += frames;
            framesFed_.store(fed, std::memory_order_release);
        }
    } catch (const AudioFileError& e) {
        fail(localized("The calibration recording could not be read.") + " (" + e.what() + ")");
    }
}

} // namespace velorama
