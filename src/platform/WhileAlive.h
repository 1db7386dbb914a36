#pragma once

// Callbacks and tasks an owner hands out hold it weakly: the owner keeps a
// shared token for its life, and what it hands out runs only while the token
// does. Main-thread owners only; nothing here locks.

#include <memory>
#include <utility>

namespace velorama {

// Wraps fn so it does nothing once `lifetime` has expired.
template <class Fn> auto whileAlive(std::weak_ptr<int> lifetime, Fn fn)
{
    return [lifetime = std::move(lifetime), fn = std::move(fn)](auto&&... args) {
        if (lifetime.expired()) return;
        fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace velorama
