/*
 * Reads the renderer string and video memory from the current GL context, then sorts the GPU into
 * a resolution class. The memory sources are tried in turn and brought to bytes, and the amount
 * stays unset when none gives a positive figure. Classification works on the report alone and
 * needs no context.
 */
#include "platform/window/GpuDeviceClass.h"

#include "platform/gpu/SoftwareRasterizer.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace velorama {

namespace {

constexpr GLenum dedicatedVideoMemoryNvx = 0x9047;   // KiB
constexpr GLenum textureFreeMemoryAti = 0x87FC;      // KiB, first of four values
constexpr uint64_t gib = uint64_t(1) << 30;

} // namespace

GpuMemoryReport readCurrentGpuMemoryReport()
{
    GpuMemoryReport report;
    if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) report.renderer = renderer;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        // Starts at zero so that a query which writes nothing leaves the memory unknown.
        GLint kib = 0;
        glGetIntegerv(dedicatedVideoMemoryNvx, &kib);
        if (kib > 0) report.videoMemoryBytes = uint64_t(kib) * 1024;
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint values[4] = {};
        glGetIntegerv(textureFreeMemoryAti, values);
        if (values[0] > 0) report.videoMemoryBytes = uint64_t(values[0]) * 1024;
    }
    // The Mesa query only exists for GLX contexts; an EGL context has no GLX display.
    if (!report.videoMemoryBytes && glXGetCurrentContext() && glXGetCurrentDisplay()) {
        Display* display = glXGetCurrentDisplay();
        if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_query_renderer")) {
            unsigned int megabytes = 0;
            // The Mesa figure is in mebibytes, hence the shift by 20: 4096 becomes 4 GiB.
            if (glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes) && megabytes > 0)
                report.videoMemoryBytes = uint64_t(megabytes) << 20;
        }
    }
    // GL can hold several error flags at once, so they are read until none is left.
    while (glGetError() != GL_NO_ERROR) {}   // an unsupported enum must not reach the renderer's error checks
    return report;
}

RenderingResolutionProfile classifyGpuDevice(const GpuMemoryReport& report)
{
    // Tested first, so that no memory figure can lift a software renderer out of the lowest class.
    if (gpu::isSoftwareRasterizer(report.renderer)) return RenderingResolutionProfile::belowApple7;
    if (!report.videoMemoryBytes) return RenderingResolutionProfile::apple7;
    const uint64_t bytes = *report.videoMemoryBytes;
    // Each limit belongs to the class above it: exactly 2 GiB is apple7, exactly 4 GiB is apple8
    // and exactly 8 GiB is apple9AndAbove.
    if (bytes < 2 * gib) return RenderingResolutionProfile::belowApple7;
    if (bytes < 4 * gib) return RenderingResolutionProfile::apple7;
    if (bytes < 8 * gib) return RenderingResolutionProfile::apple8;
    return RenderingResolutionProfile::apple9AndAbove;
}

} // namespace velorama
