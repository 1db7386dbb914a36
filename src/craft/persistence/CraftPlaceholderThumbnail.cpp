/*
 * Paints a fixed picture on a cairo image surface, repacks its pixels as tight RGB rows, then
 * hands them to the HEIC encoder and the atomic file writer. Drawing takes no input, so the
 * document passed to the writing function has no effect on the picture. Failures from cairo, the
 * encoder or the file write all surface as CraftError.
 */
#include "craft/persistence/CraftPlaceholderThumbnail.h"

#include "composition/VisualThumbnail.h"
#include "craft/model/CraftError.h"
#include "platform/AtomicFile.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace velorama {

namespace {

constexpr int placeholderQuality = 84;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

} // namespace

std::vector<uint8_t> drawPlaceholderThumbnail()
{
    constexpr int width = craftThumbnailWidth;
    constexpr int height = craftThumbnailHeight;
    // Four bytes a pixel, the fourth ignored: 3840 bytes a row.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // cairo reports a failed creation through the object's status, not a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw CraftError::archiveFailure();
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) throw CraftError::archiveFailure();
    cairo_t* c = context.get();

    cairo_set_source_rgb(c, 0.008, 0.006, 0.025);
    cairo_paint(c);
    // Overlapping dots add up.
    cairo_set_operator(c, CAIRO_OPERATOR_ADD);
    for (int i = 0; i < 160; ++i) {
        const double t = 0.618 * i;
        // The radius grows from 18 to 399.6 at i = 159. With y halved, centres stay within 80 to
        // 880 across and 70 to 470 down, so no dot, at most 13 wide, is cut off.
        const double r = 2.4 * i + 18;
        const double x = 480 + r * std::cos(t);
        const double y = 270 + 0.5 * r * std::sin(1.07 * t);  // y upwards from the bottom edge
        const double diameter = (i % 11) + 3;
        const bool even = i % 2 == 0;
        cairo_set_source_rgba(c, even ? 1.0 : 0.05, 0.08 + 0.04 * (i % 7), even ? 0.65 : 1.0, 0.24);
        cairo_new_path(c);
        cairo_arc(c, x, height - y, diameter / 2, 0, 2 * std::numbers::pi);
        cairo_fill(c);
    }
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(surface.get());

    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    if (!data) throw CraftError::archiveFailure();
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            uint32_t pixel;
            // Each pixel is a native-endian 32-bit word with red in bits 16 to 23, so reading it
            // whole and shifting works on either byte order. Rows step by cairo's stride.
            std::memcpy(&pixel, data + size_t(row) * stride + size_t(column) * 4, 4);
            uint8_t* out = rgb.data() + (size_t(row) * width + column) * 3;
            out[0] = uint8_t(pixel >> 16);
            out[1] = uint8_t(pixel >> 8);
            out[2] = uint8_t(pixel);
        }
    }
    return rgb;
}

void writePlaceholderThumbnail(const CraftDocument&, const std::filesystem::path& destination)
{
    std::string bytes;
    try {
        bytes = encodeThumbnailHeic(drawPlaceholderThumbnail(), craftThumbnailWidth, craftThumbnailHeight,
                                    placeholderQuality);
    } catch (const CraftError&) {
        throw;
    } catch (const std::exception&) {
        throw CraftError::archiveFailure();
    }
    // The writer's message is dropped; callers see only archiveFailure.
    std::string error;
    if (!writeFileAtomically(destination, bytes, error)) throw CraftError::archiveFailure();
}

} // namespace velorama
