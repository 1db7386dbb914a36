#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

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
template <class... Args> class ObserverList {
public:
    ObserverList() : alive_(std::make_shared<bool>(true)) {}
    ~ObserverList() { *alive_ = false; }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> fn)
    {
        const uint64_t id = next_++;
        observers_.emplace(id, std::move(fn));
        std::weak_ptr<bool> alive = alive_;
        return Subscription([this, id, alive] {
            if (auto a = alive.lock(); a && *a) observers_.erase(id);
        });
    }

    void notify(const Args&... args)
    {
        // Copy so an observer may unsubscribe itself or others while being called.
        auto snapshot = observers_;
        for (auto& [id, fn] : snapshot) {
            if (observers_.count(id)) fn(args...);
        }
    }

    bool empty() const { return observers_.empty(); }

private:
    std::shared_ptr<bool> alive_;
    std::map<uint64_t, std::function<void(Args...)>> observers_;
    uint64_t next_ = 0;
};

// A value that tells its observers when it changes. Writing a value equal to the
// stored one notifies nobody; types without == notify on every write.
template <class T> class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Returns true when observers were notified.
    bool set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) return false;
        }
        value_ = std::move(value);
        observers_.notify(value_);
        return true;
    }

    [[nodiscard]] Subscription observe(std::function<void(const T&)> fn)
    {
        return observers_.subscribe(std::move(fn));
    }

private:
    T value_{};
    ObserverList<T> observers_;
};

} // namespace velorama
