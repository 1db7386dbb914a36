#pragma once

#include "platform/gpu/GpuTypes.h"

#include <memory>
#include <string>

namespace velorama::gpu {

class ReleaseQueue;

// A GPU buffer. Shared storage is mapped persistently and coherently: `contents()`
// stays valid for the buffer's life, CPU writes are seen by commands committed
// afterwards, and GPU writes are seen once their command buffer has completed.
// Writing memory the GPU is still reading is the caller's hazard (ring your buffers).
class Buffer {
public:
    Buffer(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, size_t length, StorageMode mode,
           void* mapped, std::string label);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    size_t length() const { return length_; }
    StorageMode storageMode() const { return mode_; }
    void* contents() const { return mapped_; }   // nothing for private storage
    const std::string& label() const { return label_; }

private:
    friend struct GlNames;
    std::shared_ptr<ReleaseQueue> releases_;
    uint32_t backendName_;
    size_t length_;
    StorageMode mode_;
    void* mapped_;
    std::unique_ptr<std::byte[]> hostCopy_;   // devices without GL keep shared contents here
    std::string label_;
};

} // namespace velorama::gpu
