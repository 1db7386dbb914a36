#pragma once

// The process's default GPU device: the device of the render thread that owns
// the one GL context. The application shell installs it when the render
// thread starts and removes it before the device is destroyed; tests install
// a headless device. Objects that take "the system default device" read it
// once, at construction. Main (render) thread only.

namespace velorama::gpu {

class Device;

// Nothing when no device is installed.
Device* defaultDevice();
// Installs `device` (nothing removes the current one). The caller keeps ownership.
void setDefaultDevice(Device* device);

} // namespace velorama::gpu
