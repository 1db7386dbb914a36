#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velorama {

// Keeps an observer registered while it lives; dropping it unsubscribes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    bool active() const { return cancel_ != nullptr; }
    void reset()
    {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

// A list of observers called in the order they subscribed. Main-thread only.
//
// A notification walks the list in place and allocates nothing. Observers may
// subscribe, unsubscribe (themselves or others) and notify again while being
// called: each notification calls the observers registered when it began and
// still registered when their turn comes. An entry unsubscribed during a
// notification is only marked, and erased once the outermost one returns, so
// the function being called is never destroyed under itself. An observer may
// even destroy the list: the entries live in a shared block that a running
// notification keeps until it returns.
template <class... Args> class ObserverList {
public:
    ObserverList() : state_(std::make_shared<State>()) {}
    ~ObserverList() { state_->alive = false; }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> fn)
    {
        State& s = *state_;
        const uint64_t id = s.next++;
        // Each entry has its own place on the heap, so the one being called
        // stays put while a subscription made from inside it grows the list.
        s.entries.push_back(std::make_unique<Entry>(Entry{id, std::move(fn), true}));
        ++s.live;
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock(); state && state->alive) state->unsubscribe(id);
        });
    }

    void notify(const Args&... args)
    {
        const std::shared_ptr<State> state = state_;
        State& s = *state;
        ++s.depth;
        const Leave leave{s};
        const size_t count = s.entries.size();
        for (size_t i = 0; i < count && s.alive; ++i) {
            Entry& entry = *s.entries[i];
            if (entry.live) entry.fn(args...);
        }
    }

    bool empty() const { return state_->live == 0; }

private:
    struct Entry {
        uint64_t id;
        std::function<void(Args...)> fn;
        bool live;
    };

    struct State {
        std::vector<std::unique_ptr<Entry>> entries;   // in subscription order, so by rising id
        size_t live = 0;
        int depth = 0;   // notifications running
        bool deferred = false;
        bool alive = true;
        uint64_t next = 0;

        void unsubscribe(uint64_t id)
        {
            const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                             [](const std::unique_ptr<Entry>& e, uint64_t v) { return e->id < v; });
            if (it == entries.end() || (*it)->id != id || !(*it)->live) return;
            --live;
            if (depth > 0) {
                (*it)->live = false;
                deferred = true;
                return;
            }
            // Destroyed after the list is whole again: what the function
            // held may unsubscribe in turn.
            const std::unique_ptr<Entry> removed = std::move(*it);
            entries.erase(it);
        }

        void eraseUnsubscribed()
        {
            deferred = false;
            std::vector<std::unique_ptr<Entry>> removed;
            size_t kept = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (!entries[i]->live) removed.push_back(std::move(entries[i]));
                else if (kept++ != i) entries[kept - 1] = std::move(entries[i]);
            }
            entries.resize(kept);
        }
    };

    struct Leave {
        State& s;
        ~Leave()
        {
            if (--s.depth == 0 && s.deferred) s.eraseUnsubscribed();
        }
    };

    std::shared_ptr<State> state_;
};

// A value that tells its observers when it changes. Writing a value equal to the
// stored one notifies nobody; types without == notify on every write. `write`
// and `change` notify whether or not anything changed.
template <class T> class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Returns true when observers were notified. An equal value is not copied,
    // so republishing an unchanged text allocates nothing.
    bool set(const T& value) { return store(value); }
    bool set(T&& value) { return store(std::move(value)); }

    // Stores `value` and notifies, equal or not.
    void write(T value)
    {
        value_ = std::move(value);
        observers_.notify(value_);
    }

    // Changes the value in place with fn(T&), then notifies once.
    template <class Fn> void change(Fn&& fn)
    {
        std::forward<Fn>(fn)(value_);
        observers_.notify(value_);
    }

    [[nodiscard]] Subscription observe(std::function<void(const T&)> fn)
    {
        return observers_.subscribe(std::move(fn));
    }

private:
    template <class U> bool store(U&& value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) return false;
        }
        value_ = std::forward<U>(value);
        observers_.notify(value_);
        return true;
    }

    T value_{};
    // By reference: observers read the stored value, never a copy of it.
    ObserverList<const T&> observers_;
};

} // namespace velorama
