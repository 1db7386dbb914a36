/*
 * Holds one non-owning pointer, null until set, with no locking around it.
 */
#include "platform/gpu/DefaultDevice.h"

namespace velorama::gpu {

namespace {
Device* installedDevice = nullptr;
}

Device* defaultDevice() { return installedDevice; }

void setDefaultDevice(Device* device) { installedDevice = device; }

} // namespace velorama::gpu
