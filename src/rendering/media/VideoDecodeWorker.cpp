/*
 * Fills a short queue of decoded frames on one thread while the player's thread takes them out by
 * timeline position. Preparation opens the file, settles the clip and queues its first frame
 * before the status leaves preparing; the loop then sleeps until the queue has room, a restart
 * comes or a cancel ends it. The queue, the flags and the spare picture buffers are shared under
 * one mutex, and decoding runs outside it so the player hardly waits. A restart raises the epoch,
 * which the loop compares with its own copy before and after each decode.
 */
#include "rendering/media/VideoDecodeWorker.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
constexpr double timeTolerance = 1e-6;
}

VideoDecodeWorker::VideoDecodeWorker(std::filesystem::path file, ClipChooser chooser, Prepared prepared,
                                     Options options)
    : file_(std::move(file)),
      chooser_(std::move(chooser)),
      prepared_(std::move(prepared)),
      options_([&] {
          // With a capacity of 0 the loop's wait for room could never be met, and nothing after
          // the first frame would be decoded.
          options.queueCapacity = std::max<size_t>(options.queueCapacity, 1);
          return options;
      }())
{
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "vrama-video");
        run();
    });
}

VideoDecodeWorker::~VideoDecodeWorker() { cancel(); }

void VideoDecodeWorker::cancel()
{
    {
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and falling asleep.
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    // A call from the worker's own thread, such as from the chooser or the callback, must not join
    // itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
    spare_.clear();
}

VideoDecodeWorker::Status VideoDecodeWorker::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

VideoStreamInfo VideoDecodeWorker::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

VideoClip VideoDecodeWorker::clip() const
{
    std::lock_guard lock(mutex_);
    return clip_;
}

std::string VideoDecodeWorker::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void VideoDecodeWorker::setLooping(bool loops)
{
    // Read by decodeNext when a pass runs out, so a change takes effect at the clip's end.
    loops_ = loops;
    changed_.notify_all();
}

void VideoDecodeWorker::restart(std::optional<double> from)
{
    {
        std::lock_guard lock(mutex_);
        // Several restarts before the worker wakes become one seek, to the position given last.
        ++epoch_;
        restartFrom_ = from;
        for (auto& frame : queue_) spare_.push_back(std::move(frame.frame.rgba));
        queue_.clear();
        finished_ = false;
    }
    changed_.notify_all();
}

bool VideoDecodeWorker::takeFrame(double position, VideoTimelineFrame& into)
{
    {
        std::lock_guard lock(mutex_);
        // With frames at 0.00, 0.04, 0.08 and 0.12 and position 0.09, three are due: two are
        // dropped, 0.08 is handed over and 0.12 stays.
        size_t due = 0;
        while (due < queue_.size() && queue_[due].timelineTime <= position + timeTolerance) ++due;
        if (due == 0) return false;
        for (size_t i = 0; i + 1 < due; ++i) {
            spare_.push_back(std::move(queue_.front().frame.rgba));
            queue_.pop_front();
        }
        spare_.push_back(std::move(into.frame.rgba));
        into = std::move(queue_.front());
        queue_.pop_front();
        if (spare_.size() > options_.queueCapacity + 1) spare_.resize(options_.queueCapacity + 1);
    }
    changed_.notify_all();
    return true;
}

bool VideoDecodeWorker::isCaughtUp(double position) const
{
    std::lock_guard lock(mutex_);
    // A failed clip counts as caught up, so a player waiting on this does not wait for ever.
    if (status_ == Status::failed) return true;
    if (status_ == Status::preparing) return false;
    if (finished_) return true;
    return !queue_.empty() && queue_.back().timelineTime > position + timeTolerance;
}


bool VideoDecodeWorker::decodeNext(VideoDecoder& decoder, VideoTimelineFrame& next, uint64_t& pass)
{
    const double length = clip_.end - clip_.start;
    bool passIsEmpty = false;   // a pass that yields no frame at all ends the clip
    while (true) {
        if (decoder.nextFrame(next.frame) &&
            (length <= 0.0 || next.frame.presentationSeconds < clip_.end - timeTolerance)) {
            // For a clip from 2 to 5, a frame at 3.5 in pass 1 lies at 1 × 3 + 1.5 = 4.5. A first
            // frame that begins before the clip's start is held at the start of its pass.
            next.timelineTime =
                double(pass) * std::max(length, 0.0) + std::max(next.frame.presentationSeconds - clip_.start, 0.0);
            return true;
        }
        if (!loops_ || length <= 0.0 || passIsEmpty) return false;
        decoder.seek(clip_.start);
        ++pass;
        // If the new pass yields nothing either, the next round returns false instead of seeking
        // endlessly.
        passIsEmpty = true;
    }
}

void VideoDecodeWorker::run()
{
    std::string error;
    auto decoder = VideoDecoder::open(file_, options_.decoder, &error);
    VideoTimelineFrame first;
    uint64_t pass = 0;
    bool ready = false;
    if (decoder) {
        VideoClip clip = chooser_ ? chooser_(decoder->info()) : VideoClip{0.0, decoder->info().duration, false};
        if (!(clip.end > clip.start)) clip.loops = false;
        {
            std::lock_guard lock(mutex_);
            info_ = decoder->info();
            clip_ = clip;   // read by decodeNext on this thread only from here on
        }
        loops_ = clip.loops;
        decoder->seek(clip.start);
        ready = decodeNext(*decoder, first, pass);
        if (!ready) error = file_.filename().string() + ": no frame to show";
    }
    const Status outcome = ready ? Status::ready : Status::failed;
    uint64_t epoch = 0;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        status_ = outcome;
        error_ = error;
        if (ready) {
            queue_.push_back(std::move(first));
            finished_ = !(clip_.end > clip_.start);
        }
        epoch = epoch_;
    }
    changed_.notify_all();
    // Called without the mutex, so the callback may use the getters, which lock it.
    if (prepared_) prepared_(outcome);
    if (!ready) return;

    // A restart during the preparation found the first frame already at the clip's start.
    while (true) {
        VideoTimelineFrame next;
        bool seekToStart = false;
        std::optional<double> from;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return cancelled_ || epoch_ != epoch || (!finished_ && queue_.size() < options_.queueCapacity);
            });
            if (cancelled_) return;
            if (epoch_ != epoch) {
                epoch = epoch_;
                seekToStart = true;
                from = restartFrom_;
            }
            if (!spare_.empty()) {
                next.frame.rgba = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (seekToStart) {
            pass = 0;
            // std::clamp needs its upper bound no lower than the lower one, hence the start for an
            // empty clip.
            const double latest = clip_.end > clip_.start ? clip_.end : clip_.start;
            decoder->seek(from && std::isfinite(*from) ? std::clamp(*from, clip_.start, latest) : clip_.start);
        }
        const bool decoded = decodeNext(*decoder, next, pass);
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            // Tested before finished_ is touched, so an end reached on the old timeline does not
            // end the new one.
            if (epoch_ != epoch) {
                spare_.push_back(std::move(next.frame.rgba));   // a restart overtook this frame
                continue;
            }
            if (decoded) queue_.push_back(std::move(next));
            // An empty clip shows one frame; any other ends at its end.
            if (!decoded || !(clip_.end > clip_.start)) finished_ = true;
        }
        changed_.notify_all();
    }
}

} // namespace velorama
