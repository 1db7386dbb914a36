#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace velorama::gpu {

// GL names whose owners are gone. Resources can be dropped on any thread, but
// GL objects may only be deleted where the device's context is current, so the
// destructor only queues the name and the device deletes it on its render thread.
class ReleaseQueue {
public:
    enum class Kind : uint8_t { buffer, texture, sampler, program, renderbuffer };
    struct Entry {
        Kind kind;
        uint32_t name;
        uint64_t textureID;   // lets the device forget framebuffers that used the texture
    };

    void push(Kind kind, uint32_t name, uint64_t textureID = 0)
    {
        if (name == 0) return;
        std::lock_guard lock(mutex_);
        entries_.push_back({kind, name, textureID});
    }

    std::vector<Entry> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace velorama::gpu
