#pragma once

// The subscriber table of a producer that feeds any number of subscriber
// streams (platform/SubscriberStream.h) with the same elements.
//
// subscribe() registers a new stream under a fresh identifier; the stream's
// termination handler holds the table weakly and removes that identifier, so
// a consumer that drops its stream is forgotten and a table that is gone is
// never touched. yield() hands an element to every stream registered at that
// moment; finishAll() ends every stream and empties the table.
//
// Thread-safe. The table is copy-on-write: yield() takes the current list
// under the lock (one reference count) and yields to it after releasing the
// lock, so no yield, and no termination handler, runs with the lock held, and
// broadcasting allocates nothing of its own. Hold it by shared_ptr (create()).

#include "platform/SubscriberStream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velorama {

template <class T> class StreamBroadcaster : public std::enable_shared_from_this<StreamBroadcaster<T>> {
public:
    static std::shared_ptr<StreamBroadcaster> create() { return std::shared_ptr<StreamBroadcaster>(new StreamBroadcaster()); }

    // A new subscriber stream. With `initial`, that element is yielded to the
    // new stream alone, right after it is registered.
    SubscriberStream<T> subscribe(StreamBufferPolicy policy, std::optional<T> initial = std::nullopt)
    {
        auto [stream, continuation] = makeSubscriberStream<T>(policy);
        uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            id = nextID_++;
            auto next = std::make_shared<List>(*entries_);
            next->push_back({id, continuation});
            entries_ = std::move(next);
        }
        std::weak_ptr<StreamBroadcaster> weak = this->shared_from_this();
        continuation.onTermination([weak, id] {
            if (auto self = weak.lock()) self->remove(id);
        });
        if (initial) continuation.yield(std::move(*initial));
        return std::move(stream);
    }

    // Hands `element` to every registered stream.
    void yield(const T& element) const
    {
        std::shared_ptr<const List> current;
        {
            std::lock_guard lock(mutex_);
            current = entries_;
        }
        for (const auto& entry : *current) entry.continuation.yield(element);
    }

    // Ends every registered stream (normally or with `error`) and forgets them.
    void finishAll(std::exception_ptr error = nullptr)
    {
        std::shared_ptr<const List> taken;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(entries_, std::make_shared<const List>());
        }
        for (const auto& entry : *taken) entry.continuation.finish(error);
    }

    size_t subscriberCount() const
    {
        std::lock_guard lock(mutex_);
        return entries_->size();
    }

private:
    struct Entry {
        uint64_t id;
        StreamContinuation<T> continuation;
    };
    using List = std::vector<Entry>;

    StreamBroadcaster() = default;

    void remove(uint64_t id)
    {
        std::shared_ptr<const List> old;   // released after the lock
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>();
        next->reserve(entries_->size());
        for (const auto& entry : *entries_) {
            if (entry.id != id) next->push_back(entry);
        }
        if (next->size() == entries_->size()) return;
        old = std::exchange(entries_, std::move(next));
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const List> entries_ = std::make_shared<const List>();
    uint64_t nextID_ = 1;
};

} // namespace velorama
