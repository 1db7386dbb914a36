#include "radio/RadioPlaybackGraph.h"

#include "audio/AudioChannelSelection.h"
#include "platform/Clock.h"

#include <pthread.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace velorama {

namespace {

// Blocks written ahead of playback are held until heard: room for two seconds,
// far more than the server's buffer. The ring of completions is sized the same way.
constexpr double tapHoldSeconds = 2.0;
constexpr size_t completionSlots = 4096;

const AudioChannelSelection& allChannelsAveraged()
{
    static const AudioChannelSelection selection{};
    return selection;
}

} // namespace

RadioPlaybackGraph::RadioPlaybackGraph(std::unique_ptr<PulseClient> client, const std::string& sinkName,
                                       RadioPCMFormat format, std::shared_ptr<AudioPCMIngress> ingress,
                                       std::shared_ptr<RadioRenderProgress> progress, float volume,
                                       double delayMilliseconds, Settings settings)
    : client_(std::move(client)), format_(format), ingress_(std::move(ingress)), progress_(std::move(progress)),
      settings_(settings), gain_(volume), delayFrames_(0)
{
    const int channels = format_.channelCount;
    const auto maxDelay = static_cast<int64_t>(std::ceil(0.25 * format_.sampleRate));
    delayLines_.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(maxDelay + 1), 0.0f));
    setDelayMilliseconds(delayMilliseconds);
    interleaved_.resize(static_cast<size_t>(writeBlockFrames * channels));
    const auto slots = static_cast<size_t>(std::ceil(tapHoldSeconds * format_.sampleRate / tapBlockFrames)) + 8;
    tapBlocks_.resize(slots);
    tapSamples_.resize(slots * static_cast<size_t>(channels * tapBlockFrames));
    completions_.resize(completionSlots);

    stream_ = std::make_unique<PulsePlaybackStream>(
        *client_, "Radio", PulseStreamFormat{static_cast<uint32_t>(format_.sampleRate), channels});
    stream_->connect(sinkName, settings_.targetLatencySeconds);
    stream_->waitUntilPlaying();
    writer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "radio.output");
        writerLoop();
    });
}

RadioPlaybackGraph::~RadioPlaybackGraph()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    stream_->cancel();
    if (writer_.joinable()) writer_.join();
    stream_->disconnect();
    stream_.reset();
    client_.reset();
}

void RadioPlaybackGraph::schedule(RadioPCMBuffer buffer)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(buffer));
    }
    wake_.notify_one();
}

void RadioPlaybackGraph::setDelayMilliseconds(double ms)
{
    const double clamped = ms > 0 ? std::min(ms, 250.0) : 0.0;
    const auto frames = static_cast<int64_t>(std::llround(clamped / 1000.0 * format_.sampleRate));
    delayFrames_.store(std::min<int64_t>(frames, static_cast<int64_t>(delayLines_[0].size()) - 1),
                       std::memory_order_relaxed);
}

void RadioPlaybackGraph::writerLoop()
{
    const auto idle = std::chrono::duration<double>(settings_.idlePollSeconds);
    for (;;) {
        RadioPCMBuffer buffer;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, idle, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            if (queue_.empty()) {
                lock.unlock();
                // The queue ran dry: what waits in the server plays out even when it
                // is less than the server's start threshold, and what comes next
                // starts at once again.
                if (!needsTrigger_) {
                    stream_->trigger();
                    needsTrigger_ = true;
                }
                observe();
                continue;
            }
            buffer = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!writeBuffer(buffer)) return;
    }
}

bool RadioPlaybackGraph::writeBuffer(const RadioPCMBuffer& buffer)
{
    const int channels = format_.channelCount;
    const int64_t ringSize = static_cast<int64_t>(delayLines_[0].size());
    for (int64_t start = 0; start < buffer.frameLength; start += writeBlockFrames) {
        const int64_t pieceFrames = std::min(writeBlockFrames, buffer.frameLength - start);
        for (int64_t offset = start; offset < start + pieceFrames; offset += tapBlockFrames)
            holdTap(buffer, offset, std::min(tapBlockFrames, start + pieceFrames - offset),
                    writtenFrames_ + static_cast<uint64_t>(offset - start));
        const float gain = gain_.load(std::memory_order_relaxed);
        const int64_t delay = delayFrames_.load(std::memory_order_relaxed);
        for (int64_t i = 0; i < pieceFrames; ++i) {
            const int64_t at = (delayPosition_ + i) % ringSize;
            const int64_t from = (at - delay + ringSize) % ringSize;
            for (int c = 0; c < channels; ++c) {
                const float in = buffer.channel(c)[start + i];
                auto& line = delayLines_[static_cast<size_t>(c)];
                line[static_cast<size_t>(at)] = in;
                const float out = delay > 0 ? line[static_cast<size_t>(from)] : in;
                interleaved_[static_cast<size_t>(i * channels + c)] = out * gain;
            }
        }
        delayPosition_ = (delayPosition_ + pieceFrames) % ringSize;
        const size_t written = stream_->write(interleaved_.data(), static_cast<size_t>(pieceFrames));
        writtenFrames_ += written;
        if (needsTrigger_) {
            // The server may hold back a stream until its buffer is fuller than
            // it lets us fill it; playback starts with the first block.
            stream_->trigger();
            needsTrigger_ = false;
        }
        if (written < static_cast<size_t>(pieceFrames)) return false;   // cancelled, or the stream ended
        observe();
    }
    if (completionCount_ == completions_.size()) {
        // Never expected (the queue holds two seconds): count the oldest as done.
        const auto& oldest = completions_[completionHead_];
        progress_->recordCompletion(oldest.frames, monotonicNow());
        completionHead_ = (completionHead_ + 1) % completions_.size();
        --completionCount_;
    }
    completions_[(completionHead_ + completionCount_) % completions_.size()] = {
        writtenFrames_, static_cast<uint64_t>(buffer.frameLength)};
    ++completionCount_;
    observe();
    return true;
}

void RadioPlaybackGraph::holdTap(const RadioPCMBuffer& buffer, int64_t offset, int64_t frames, uint64_t firstFrame)
{
    if (tapCount_ == tapBlocks_.size()) {
        // The server holds more than we keep: hand on the oldest as if heard now.
        const double stamp = std::max(monotonicNow(), nextTapStamp_);
        deliverTap(tapHead_, stamp);
        nextTapStamp_ = stamp + static_cast<double>(tapBlocks_[tapHead_].frames) / format_.sampleRate;
        tapHead_ = (tapHead_ + 1) % tapBlocks_.size();
        --tapCount_;
    }
    const size_t slot = (tapHead_ + tapCount_) % tapBlocks_.size();
    const int channels = format_.channelCount;
    float* base = tapSamples_.data() + slot * static_cast<size_t>(channels * tapBlockFrames);
    for (int c = 0; c < channels; ++c)
        std::copy_n(buffer.channel(c) + offset, frames, base + c * tapBlockFrames);
    tapBlocks_[slot] = {firstFrame, frames};
    ++tapCount_;
}

void RadioPlaybackGraph::deliverTap(size_t slot, double stamp)
{
    const int channels = format_.channelCount;
    const float* base = tapSamples_.data() + slot * static_cast<size_t>(channels * tapBlockFrames);
    std::array<const float*, 2> pointers{base, base + tapBlockFrames};
    AudioPCMBufferView view;
    view.channelData = pointers.data();
    view.channelCount = channels;
    view.frameLength = tapBlocks_[slot].frames;
    view.sampleRate = format_.sampleRate;
    ingress_->writeBuffer(view, allChannelsAveraged(), stamp);
}

void RadioPlaybackGraph::observe()
{
    if (tapCount_ == 0 && completionCount_ == 0) return;
    const auto position = stream_->position();
    if (!position) return;
    const double rate = format_.sampleRate;
    while (tapCount_ > 0) {
        const auto& block = tapBlocks_[tapHead_];
        const double start = static_cast<double>(block.firstFrame) / rate;
        if (start > position->playedSeconds) break;
        // The server's clock estimate wobbles a little; the stamps must still run
        // forward. They may not be held to follow on from the previous block: an
        // output whose clock runs faster than ours plays a block in less than its
        // nominal time, and stamps held apart by that time would fall further
        // behind the sound with every block.
        const double stamp = std::max(position->observedAt + start - position->playedSeconds, nextTapStamp_);
        deliverTap(tapHead_, stamp);
        nextTapStamp_ = stamp + 1.0 / rate;
        tapHead_ = (tapHead_ + 1) % tapBlocks_.size();
        --tapCount_;
    }
    while (completionCount_ > 0) {
        const auto& pending = completions_[completionHead_];
        if (pending.endFrame > position->readFrames) break;
        progress_->recordCompletion(pending.frames, position->observedAt);
        completionHead_ = (completionHead_ + 1) % completions_.size();
        --completionCount_;
    }
}

} // namespace velorama
