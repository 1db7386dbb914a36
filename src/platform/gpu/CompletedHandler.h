#pragma once

// What a command buffer runs once the GPU has finished it: any callable taking
// the buffer. A callable of up to `inlineSize` bytes that moves without
// throwing (a lambda holding two shared pointers and a reference) lives inside
// the handler, so adding one to a recording allocates nothing; a larger one
// goes to the heap. Handlers move but never copy.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace velorama::gpu {

class CommandBuffer;

class CompletedHandler {
public:
    static constexpr size_t inlineSize = 48;

    CompletedHandler() = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, CompletedHandler> && std::is_invocable_v<std::decay_t<F>&, CommandBuffer&>)
    CompletedHandler(F&& callable)   // NOLINT: converts like std::function
    {
        using Callable = std::decay_t<F>;
        if constexpr (storedInline<Callable>()) {
            ::new (static_cast<void*>(storage_)) Callable(std::forward<F>(callable));
            ops_ = &inlineOps<Callable>;
        } else {
            *reinterpret_cast<Callable**>(storage_) = new Callable(std::forward<F>(callable));
            ops_ = &heapOps<Callable>;
        }
    }

    CompletedHandler(CompletedHandler&& other) noexcept { take(other); }
    CompletedHandler& operator=(CompletedHandler&& other) noexcept
    {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    CompletedHandler(const CompletedHandler&) = delete;
    CompletedHandler& operator=(const CompletedHandler&) = delete;
    ~CompletedHandler() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    // Calling an empty handler does nothing.
    void operator()(CommandBuffer& buffer)
    {
        if (ops_) ops_->call(storage_, buffer);
    }

private:
    struct Ops {
        void (*call)(void* storage, CommandBuffer& buffer);
        void (*move)(void* from, void* to) noexcept;   // leaves `from` destroyed
        void (*destroy)(void* storage) noexcept;
    };

    template <class C>
    static constexpr bool storedInline()
    {
        return sizeof(C) <= inlineSize && alignof(C) <= alignof(std::max_align_t)
               && std::is_nothrow_move_constructible_v<C>;
    }

    template <class C>
    static constexpr Ops inlineOps{
        [](void* s, CommandBuffer& b) { (*static_cast<C*>(s))(b); },
        [](void* from, void* to) noexcept {
            ::new (to) C(std::move(*static_cast<C*>(from)));
            static_cast<C*>(from)->~C();
        },
        [](void* s) noexcept { static_cast<C*>(s)->~C(); },
    };

    template <class C>
    static constexpr Ops heapOps{
        [](void* s, CommandBuffer& b) { (**static_cast<C**>(s))(b); },
        [](void* from, void* to) noexcept { *static_cast<C**>(to) = *static_cast<C**>(from); },
        [](void* s) noexcept { delete *static_cast<C**>(s); },
    };

    void take(CompletedHandler& other) noexcept
    {
        if (!other.ops_) return;
        other.ops_->move(other.storage_, storage_);
        ops_ = std::exchange(other.ops_, nullptr);
    }
    void reset() noexcept
    {
        if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
    }

    alignas(std::max_align_t) unsigned char storage_[inlineSize];
    const Ops* ops_ = nullptr;
};

} // namespace velorama::gpu
