#include "platform/window/XrandrDisplays.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace velorama {

namespace {

std::optional<Edid> readEdid(Display* display, RROutput output, Atom edidAtom)
{
    if (edidAtom == None) return std::nullopt;
    unsigned char* data = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    // 256 longs cover a base block with its extensions (1 KiB); only the base block is read.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                             &remaining, &data) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (!data || format != 8) return std::nullopt;
    return Edid::parse(std::span<const uint8_t>(data, count));
}

// Xlib's own handler ends the process on any protocol error, and an output that
// is unplugged while we read it answers with one. Errors during a read are
// ignored instead: the item reads as missing, and the next screen change reads again.
int ignoreError(Display*, XErrorEvent*) { return 0; }

class ScopedErrorHandler {
public:
    ScopedErrorHandler() : previous_(XSetErrorHandler(ignoreError)) {}
    ~ScopedErrorHandler() { XSetErrorHandler(previous_); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    XErrorHandler previous_;
};

} // namespace

std::optional<std::vector<XrandrDisplay>> readXrandrDisplays(const std::string& displayName)
{
    const ScopedErrorHandler errors;   // outlives the connection: closing it flushes
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()),
                                                        XCloseDisplay);
    if (!display) return std::nullopt;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) || !XRRQueryVersion(display.get(), &major, &minor) ||
        major < 1 || (major == 1 && minor < 2))
        return std::nullopt;

    std::unique_ptr<XRRScreenResources, void (*)(XRRScreenResources*)> resources(
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())), XRRFreeScreenResources);
    if (!resources) return std::nullopt;
    const Atom edidAtom = XInternAtom(display.get(), RR_PROPERTY_RANDR_EDID, True);

    std::vector<XrandrDisplay> result;
    for (int i = 0; i < resources->noutput; ++i) {
        const RROutput output = resources->outputs[i];
        std::unique_ptr<XRROutputInfo, void (*)(XRROutputInfo*)> info(XRRGetOutputInfo(display.get(), resources.get(), output),
                                                                      XRRFreeOutputInfo);
        // A connected output without a CRTC is switched off: not part of the desktop.
        if (!info || info->connection != RR_Connected || info->crtc == None) continue;
        std::unique_ptr<XRRCrtcInfo, void (*)(XRRCrtcInfo*)> crtc(XRRGetCrtcInfo(display.get(), resources.get(), info->crtc),
                                                                  XRRFreeCrtcInfo);
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;

        XrandrDisplay entry;
        entry.outputName.assign(info->name, size_t(info->nameLen));
        entry.identity = displayIdentity(uint32_t(output), entry.outputName, readEdid(display.get(), output, edidAtom));
        entry.x = crtc->x;
        entry.y = crtc->y;
        entry.width = int(crtc->width);
        entry.height = int(crtc->height);
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace velorama
