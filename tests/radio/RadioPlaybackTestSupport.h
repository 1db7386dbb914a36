#pragma once

// Shared pieces of the radio playback tests: a private sound server with a
// second sink, a streaming HTTPS station serving our own encoded tones, an
// engine whose updates are recorded, and a recorder of a sink's monitor.

#include "audio/AudioPCMIngress.h"
#include "audio/PCMFloatRingBuffer.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseRecordStream.h"
#include "radio/RadioPlaybackEngine.h"
#include "support/HttpsTestServer.h"
#include "support/PulseTestServer.h"
#include "support/RadioFixtures.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velorama::testing {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits at most `seconds` for `done`, longer under a sanitizer: the engine's
// threads, the sound server and the HTTPS station all run slower there.
inline bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (secondsSince(start) > seconds * kSanitizerSlowdown) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A 1 kHz tone (both channels) at 44.1 kHz, MP3 at 128 kbps.
inline const RadioFixture& toneMp3(double seconds)
{
    static std::vector<std::unique_ptr<RadioFixture>> made;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    for (const auto& f : made)
        if (f->seconds == seconds) return *f;
    made.push_back(std::make_unique<RadioFixture>(RadioFixture{"tone-1k-" + std::to_string(int(seconds * 10)), 44100, 2,
                                                               "-c:a libmp3lame -b:a 128k -f mp3", seconds, 1000}));
    return *made.back();
}

// The bytes of an encoding covering `seconds` of audio, cut from `bytes` (128 kbps).
inline std::string mp3Seconds(const std::vector<uint8_t>& bytes, double from, double seconds)
{
    const size_t perSecond = 16000;
    const size_t begin = std::min(bytes.size(), static_cast<size_t>(from * perSecond));
    const size_t end = std::min(bytes.size(), static_cast<size_t>((from + seconds) * perSecond));
    return std::string(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end));
}

// Pieces of about `pieceSeconds` of audio each, after a first one of
// `headStartSeconds` (what a station sends at once on connecting).
inline std::vector<std::string> mp3Pieces(const std::vector<uint8_t>& bytes, double pieceSeconds,
                                          double headStartSeconds = 0)
{
    std::vector<std::string> pieces;
    const size_t size = std::max<size_t>(1, static_cast<size_t>(pieceSeconds * 16000));
    const size_t head = std::min(bytes.size(), static_cast<size_t>(headStartSeconds * 16000));
    if (head > 0) pieces.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(head));
    for (size_t at = head; at < bytes.size(); at += size)
        pieces.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(std::min(bytes.size(), at + size)));
    return pieces;
}

inline HttpsTestServer::Response station(std::vector<std::string> pieces, double interval, bool stallAfter,
                                         std::vector<std::string> headers = {"Content-Type: audio/mpeg"})
{
    HttpsTestServer::Response r;
    r.streamed = true;
    r.headers = std::move(headers);
    r.pieces = std::move(pieces);
    r.pieceIntervalSeconds = interval;
    r.stallAfterPieces = stallAfter;
    return r;
}

inline RadioHTTPStreamSettings trusting(const HttpsTestServer& server)
{
    RadioHTTPStreamSettings settings;
    settings.caFile = server.caFile().string();
    return settings;
}

// The sink index each sink input plays on.
inline std::vector<uint32_t> sinksOfInputs(const PulseTestServer& server)
{
    std::vector<uint32_t> sinks;
    std::istringstream lines(server.pactl({"list", "short", "sink-inputs"}).output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint32_t input = 0, sink = 0;
        if (fields >> input >> sink) sinks.push_back(sink);
    }
    return sinks;
}

inline uint32_t sinkIndex(const PulseTestServer& server, const std::string& name)
{
    std::istringstream lines(server.pactl({"list", "short", "sinks"}).output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint32_t index = 0;
        std::string sinkName;
        if (fields >> index >> sinkName && sinkName == name) return index;
    }
    return UINT32_MAX;
}

inline int threadCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Updates as the engine sends them.
class UpdateLog {
public:
    RadioPlaybackEngine::UpdateHandler handler()
    {
        return [this](const RadioPlaybackUpdate& u) {
            std::lock_guard lock(mutex_);
            updates_.push_back({u, std::chrono::steady_clock::now()});
        };
    }
    std::vector<RadioPlaybackUpdate> updates() const
    {
        std::lock_guard lock(mutex_);
        std::vector<RadioPlaybackUpdate> out;
        for (const auto& e : updates_) out.push_back(e.update);
        return out;
    }
    size_t count(RadioPlaybackUpdate::Case kind) const
    {
        size_t n = 0;
        for (const auto& u : updates()) n += u.kind == kind;
        return n;
    }
    // When the first update of that kind arrived, if one did.
    std::optional<std::chrono::steady_clock::time_point> firstAt(RadioPlaybackUpdate::Case kind) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : updates_)
            if (e.update.kind == kind) return e.at;
        return std::nullopt;
    }
    bool waitFor(RadioPlaybackUpdate::Case kind, double seconds) const
    {
        return testing::waitFor([&] { return count(kind) > 0; }, seconds);
    }
    std::string failure() const
    {
        for (const auto& u : updates())
            if (u.kind == RadioPlaybackUpdate::Case::failed) return u.text;
        return "";
    }

private:
    struct Entry {
        RadioPlaybackUpdate update;
        std::chrono::steady_clock::time_point at;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> updates_;
};

// Records a sink's monitor as mono (the channels averaged).
class MonitorRecorder {
public:
    MonitorRecorder(const std::string& sink) : client_("Velorama tests")
    {
        stream_ = std::make_unique<PulseRecordStream>(client_, "monitor", PulseStreamFormat{44100, 2});
        stream_->setConsumer([this](const float* samples, size_t frames, const PulseStreamFormat& f, double at) {
            std::lock_guard lock(mutex_);
            if (firstAt_ == 0) firstAt_ = at - static_cast<double>(samples_.size()) / f.sampleRate;
            for (size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < f.channelCount; ++c) sum += samples[i * f.channelCount + c];
                samples_.push_back(sum / f.channelCount);
            }
        });
        stream_->connect(sink + ".monitor", 441, false);
        stream_->waitUntilRecording();
    }
    ~MonitorRecorder() { stream_->disconnect(); }
    void clear()
    {
        std::lock_guard lock(mutex_);
        samples_.clear();
        firstAt_ = 0;
    }
    std::vector<float> samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // Records for `seconds` from now and returns what came.
    std::vector<float> record(double seconds)
    {
        clear();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return samples();
    }

private:
    PulseClient client_;
    std::unique_ptr<PulseRecordStream> stream_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    double firstAt_ = 0;
};

inline double rmsDecibels(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return 10 * std::log10(std::max(1e-20, sum / std::max<size_t>(1, samples.size())));
}

// The median level of 50-ms windows: a level that a dropout does not move.
inline double medianWindowDecibels(const std::vector<float>& samples)
{
    std::vector<double> levels;
    for (size_t i = 0; i + 2205 <= samples.size(); i += 2205)
        levels.push_back(rmsDecibels(std::vector<float>(samples.begin() + long(i), samples.begin() + long(i + 2205))));
    if (levels.empty()) return -400;
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

// Frequency from rising zero crossings, at 44.1 kHz.
inline double zeroCrossingHz(const std::vector<float>& samples)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings * 44100.0 / std::max<size_t>(1, samples.size());
}

// The median of the frequencies of quarter-second windows.
inline double medianWindowHz(const std::vector<float>& samples)
{
    std::vector<double> found;
    for (size_t i = 0; i + 11025 <= samples.size(); i += 11025)
        found.push_back(zeroCrossingHz(std::vector<float>(samples.begin() + long(i), samples.begin() + long(i + 11025))));
    if (found.empty()) return 0;
    std::nth_element(found.begin(), found.begin() + long(found.size() / 2), found.end());
    return found[found.size() / 2];
}

} // namespace velorama::testing
