#pragma once

// A one-consumer stream of values handed from a producer on any thread to a
// consumer on the main loop or on a worker thread.
//
// makeSubscriberStream<T>(policy) gives the two ends:
//   StreamContinuation<T>  the producer's end (copyable). yield() never blocks
//                          and may be called from any thread, a real-time
//                          thread included (it takes one short lock; an
//                          unbounded or not yet full buffer may allocate).
//                          finish() ends the stream, normally or with an error.
//   SubscriberStream<T>    the consumer's end (move-only). Read it either
//                          through a MainExecutor (consumeOn: each element is
//                          handed to a callback on the main loop, FIFO) or by
//                          a blocking next() on a worker thread, cancellable
//                          from any thread.
//
// Buffering applies to elements yielded but not yet delivered:
//   unbounded()  keeps everything;
//   newest(n)    keeps the newest n, dropping the oldest undelivered element
//                to make room (yield reports droppedOldest);
//   oldest(n)    keeps the oldest n and refuses a new element while full
//                (yield reports refused).
//
// Termination: the producer may install a termination handler
// (onTermination). It runs exactly once, on the thread that ends the stream:
// when the producer finishes it, when the consumer cancels it, or when the
// consumer's end is destroyed. Installed after the stream ended, it runs at
// once. Producers keep continuations in a table and remove theirs from that
// handler, so a consumer that walks away is forgotten. No lock of the stream
// is held while it runs, so it may take the producer's own locks.
//
// Elements buffered before finish() are still delivered; then the consumer
// learns that the stream ended (and with which error, if any).
//
// A stream read through a MainExecutor must be dropped or cancelled on the
// main thread before that executor is destroyed.

#include "platform/MainExecutor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velorama {

struct StreamBufferPolicy {
    enum class Kind { unbounded, newest, oldest };
    Kind kind = Kind::unbounded;
    size_t limit = 0;

    static StreamBufferPolicy unbounded() { return {Kind::unbounded, 0}; }
    static StreamBufferPolicy newest(size_t count) { return {Kind::newest, count}; }
    static StreamBufferPolicy oldest(size_t count) { return {Kind::oldest, count}; }
};

enum class StreamYieldResult {
    enqueued,        // buffered for the consumer
    droppedOldest,   // buffered; the oldest undelivered element made room (newest n)
    refused,         // not buffered: the buffer is full (oldest n)
    terminated,      // not buffered: the stream has ended or its consumer left
};

namespace detail {

template <class T> struct StreamState : std::enable_shared_from_this<StreamState<T>> {
    explicit StreamState(StreamBufferPolicy p) : policy(p) {}

    using Handler = std::function<void(T)>;
    using FinishHandler = std::function<void(std::exception_ptr)>;

    std::mutex mutex;
    std::condition_variable ready;
    StreamBufferPolicy policy;
    std::deque<T> buffer;
    bool finished = false;          // the producer finished
    bool cancelled = false;         // the consumer cancelled or left
    std::exception_ptr error;
    std::function<void()> onTermination;
    bool terminationRan = false;

    // Main-loop delivery; set once by consumeOn.
    MainExecutor* executor = nullptr;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<FinishHandler> finishHandler;
    bool drainPosted = false;
    bool finishDelivered = false;

    // Called with the lock held; the caller runs what it returns after unlocking.
    std::function<void()> takeTerminationLocked()
    {
        if (terminationRan) return {};
        terminationRan = true;
        return std::exchange(onTermination, nullptr);
    }

    // Called with the lock held: whether the caller must post a drain.
    bool needsDrainLocked()
    {
        if (!executor || drainPosted || cancelled) return false;
        if (buffer.empty() && !(finished && !finishDelivered)) return false;
        drainPosted = true;
        return true;
    }

    void postDrain()
    {
        executor->post([self = this->shared_from_this()] { self->drain(); });
    }

    // On the main loop: delivers what is buffered, one element at a time, and
    // the end once the buffer is empty. A handler that cancels the stream
    // stops the delivery at once.
    void drain()
    {
        for (;;) {
            std::unique_lock lock(mutex);
            if (cancelled) {
                drainPosted = false;
                return;
            }
            if (!buffer.empty()) {
                T element = std::move(buffer.front());
                buffer.pop_front();
                auto h = handler;
                lock.unlock();
                if (h && *h) (*h)(std::move(element));
                continue;
            }
            drainPosted = false;
            if (finished && !finishDelivered) {
                finishDelivered = true;
                auto f = finishHandler;
                auto e = error;
                lock.unlock();
                if (f && *f) (*f)(e);
            }
            return;
        }
    }

    void cancel()
    {
        std::function<void()> termination;
        std::shared_ptr<Handler> oldHandler;
        std::shared_ptr<FinishHandler> oldFinish;
        {
            std::lock_guard lock(mutex);
            if (!cancelled) {
                cancelled = true;
                buffer.clear();
                oldHandler = std::move(handler);
                oldFinish = std::move(finishHandler);
                termination = takeTerminationLocked();
            }
        }
        ready.notify_all();
        if (termination) termination();
    }
};

} // namespace detail

template <class T> class StreamContinuation {
public:
    StreamContinuation() = default;

    // Hands an element to the consumer without blocking.
    StreamYieldResult yield(T element) const
    {
        if (!state_) return StreamYieldResult::terminated;
        auto& s = *state_;
        StreamYieldResult result = StreamYieldResult::enqueued;
        bool post = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.finished || s.cancelled) return StreamYieldResult::terminated;
            switch (s.policy.kind) {
            case StreamBufferPolicy::Kind::unbounded:
                break;
            case StreamBufferPolicy::Kind::newest:
                if (s.policy.limit == 0) return StreamYieldResult::refused;
                if (s.buffer.size() >= s.policy.limit) {
                    s.buffer.pop_front();
                    result = StreamYieldResult::droppedOldest;
                }
                break;
            case StreamBufferPolicy::Kind::oldest:
                if (s.buffer.size() >= s.policy.limit) return StreamYieldResult::refused;
                break;
            }
            s.buffer.push_back(std::move(element));
            post = s.needsDrainLocked();
        }
        s.ready.notify_one();
        if (post) s.postDrain();
        return result;
    }

    // Ends the stream; elements already buffered are still delivered. Later
    // calls and later yields do nothing.
    void finish(std::exception_ptr error = nullptr) const
    {
        if (!state_) return;
        auto& s = *state_;
        std::function<void()> termination;
        bool post = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.finished || s.cancelled) return;
            s.finished = true;
            s.error = std::move(error);
            termination = s.takeTerminationLocked();
            post = s.needsDrainLocked();
        }
        s.ready.notify_all();
        if (post) s.postDrain();
        if (termination) termination();
    }

    // The producer's clean-up when the stream ends for any reason; see above.
    void onTermination(std::function<void()> handler) const
    {
        if (!state_) return;
        auto& s = *state_;
        {
            std::lock_guard lock(s.mutex);
            if (!s.terminationRan) {
                s.onTermination = std::move(handler);
                return;
            }
        }
        if (handler) handler();
    }

    bool isTerminated() const
    {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->finished || state_->cancelled;
    }

private:
    template <class U> friend struct SubscriberStreamPair;
    template <class U> friend class SubscriberStream;
    explicit StreamContinuation(std::shared_ptr<detail::StreamState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::StreamState<T>> state_;
};

// Cancels a stream from any thread, for example to wake a worker blocked in next().
class StreamCanceller {
public:
    StreamCanceller() = default;
    explicit StreamCanceller(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    void operator()() const
    {
        if (cancel_) cancel_();
    }

private:
    std::function<void()> cancel_;
};

template <class T> class SubscriberStream {
public:
    using Handler = std::function<void(T)>;
    // Receives nullptr when the producer finished normally, else its error.
    using FinishHandler = std::function<void(std::exception_ptr)>;

    SubscriberStream() = default;
    SubscriberStream(SubscriberStream&& other) noexcept = default;
    SubscriberStream& operator=(SubscriberStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    SubscriberStream(const SubscriberStream&) = delete;
    SubscriberStream& operator=(const SubscriberStream&) = delete;
    ~SubscriberStream() { cancel(); }

    // Delivers every element, in order, to `onElement` on `executor`'s loop,
    // then `onFinish` once the producer has finished and the buffer is empty.
    // Call once, on the main thread. Nothing is delivered after cancel() or
    // after this end is destroyed, even if a delivery is already posted.
    void consumeOn(MainExecutor& executor, Handler onElement, FinishHandler onFinish = {})
    {
        if (!state_) return;
        auto& s = *state_;
        bool post = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.executor || s.cancelled) return;
            s.executor = &executor;
            s.handler = std::make_shared<Handler>(std::move(onElement));
            s.finishHandler = std::make_shared<FinishHandler>(std::move(onFinish));
            post = s.needsDrainLocked();
        }
        if (post) s.postDrain();
    }

    // Waits for the next element, at most `timeoutSeconds`. None when the
    // stream has ended (see isFinished and error), was cancelled, or the time
    // ran out. Not for a stream read through consumeOn.
    std::optional<T> next(double timeoutSeconds = std::numeric_limits<double>::infinity())
    {
        if (!state_) return std::nullopt;
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        auto available = [&] { return !s.buffer.empty() || s.finished || s.cancelled; };
        if (timeoutSeconds == std::numeric_limits<double>::infinity()) {
            s.ready.wait(lock, available);
        } else {
            const auto limit = std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0.0);
            s.ready.wait_for(lock, limit, available);
        }
        if (s.cancelled || s.buffer.empty()) return std::nullopt;
        T element = std::move(s.buffer.front());
        s.buffer.pop_front();
        return element;
    }

    // True once the producer has finished and every element was read.
    bool isFinished() const
    {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->finished && state_->buffer.empty();
    }

    // The error the producer finished with, if any.
    std::exception_ptr error() const
    {
        if (!state_) return nullptr;
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }

    // Stops the delivery, drops what is buffered and runs the producer's
    // termination handler if the stream had not ended. Thread-safe.
    void cancel()
    {
        if (state_) state_->cancel();
    }

    // A handle that cancels this stream from another thread.
    StreamCanceller canceller() const
    {
        std::weak_ptr<detail::StreamState<T>> weak = state_;
        return StreamCanceller([weak] {
            if (auto s = weak.lock()) s->cancel();
        });
    }

    bool isValid() const { return state_ != nullptr; }

private:
    template <class U> friend struct SubscriberStreamPair;
    explicit SubscriberStream(std::shared_ptr<detail::StreamState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T> struct SubscriberStreamPair {
    SubscriberStream<T> stream;
    StreamContinuation<T> continuation;

    static SubscriberStreamPair make(StreamBufferPolicy policy)
    {
        auto state = std::make_shared<detail::StreamState<T>>(policy);
        return SubscriberStreamPair{SubscriberStream<T>(state), StreamContinuation<T>(state)};
    }
};

// The two ends of a new stream. Typical use by a producer with subscribers:
//   auto [stream, continuation] = makeSubscriberStream<Command>(StreamBufferPolicy::unbounded());
//   const Uuid id = Uuid::random();
//   { lock; subscribers_[id] = continuation; }
//   continuation.onTermination([weak, id] { if (auto self = weak.lock()) self->removeSubscriber(id); });
//   return std::move(stream);
template <class T> SubscriberStreamPair<T> makeSubscriberStream(StreamBufferPolicy policy)
{
    return SubscriberStreamPair<T>::make(policy);
}

} // namespace velorama
