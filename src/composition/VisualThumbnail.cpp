/*
 * Draws a visual's preview with Cairo and turns it into HEIC bytes through libheif. Control runs
 * from writeVisualThumbnail to encodeVisualThumbnail, which passes the pixels of
 * drawVisualThumbnail to encodeThumbnailHeic; each stage hands on a finished buffer, so the target
 * file is touched only once encoding has succeeded. The first generated layer decides the drawing:
 * its world's motif if there is one, otherwise dots placed by a digest. Nothing depends on time or
 * chance, so a document draws the same picture again.
 */
#include "composition/VisualThumbnail.h"

#include "composition/model/CompositionError.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

#include <cairo.h>
#include <libheif/heif.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

namespace velorama {

namespace {

struct Colour {
    double red, green, blue, alpha;
};

// The alpha values here serve the glow's stops only; setColour takes the three colour channels and
// gets its alpha from the caller.
constexpr std::array<Colour, 3> palette{{{0.56, 0.14, 1.0, 0.85}, {1.0, 0.05, 0.58, 0.8}, {0.0, 0.72, 1.0, 0.72}}};
constexpr double pi = std::numbers::pi;

// The index wraps around the palette, so 7 picks entry 1. It is unsigned, so callers with negative
// counters pass the absolute value.
void setColour(cairo_t* context, size_t index, double alpha)
{
    const Colour& c = palette[index % palette.size()];
    cairo_set_source_rgba(context, c.red, c.green, c.blue, alpha);
}

// The first match in layer order wins. The pointer refers into `document` and is valid only while
// its layers stay unchanged; it is null when no layer is generated.
const VisualLayer* firstGeneratedLayer(const VisualDocument& document)
{
    for (const auto& layer : document.layers)
        if (layer.kind == VisualLayerKind::generated) return &layer;
    return nullptr;
}

// Lays the dots along a flattened spiral: each step turns by 0.47 radians and moves 2.35 outwards,
// and the digest shifts angle, distance, size and opacity. The last dot, k = 179, lies 448.65 to
// 528.65 from the centre, so outer dots can be cut off at the edge. The centre 480, 270 is half
// the picture size and must follow it.
void drawDots(cairo_t* context, const Sha256::Digest& digest)
{
    for (int k = 0; k < 180; ++k) {
        const double a = digest[k % 32] / 255.0;
        // 7 and 32 share no factor, so this index visits all 32 digest bytes before repeating. For
        // k = 5 the dot uses byte 5 for `a` and byte 6 for `b`.
        const double b = digest[(3 + 7 * k) % 32] / 255.0;
        const double angle = 0.47 * k + 2 * pi * a;
        const double radius = 2.35 * k + 28 + 80 * b;
        const double diameter = 12 * a + 2;
        const double x = 480 + radius * std::cos(angle);
        const double y = 270 + 0.52 * radius * std::sin(angle);
        setColour(context, static_cast<size_t>(k % 3), 0.7 * b + 0.25);
        cairo_new_path(context);
        cairo_arc(context, x, y, diameter / 2, 0, 2 * pi);
        cairo_fill(context);
    }
}

// These deleters free the libheif objects on each early throw in encodeThumbnailHeic.
struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// Appends instead of assigning, so output that arrives in several pieces stays whole. `userdata`
// is the string given to heif_context_write.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

} // namespace

std::string encodeThumbnailHeic(const std::vector<uint8_t>& rgb, int width, int height, int quality)
{
    // The signs are tested first because a negative size would turn huge in the cast to size_t.
    // The buffer must be packed without row padding: 960 × 540 needs exactly 1,555,200 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        throw CompositionError::archiveFailure();
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) throw CompositionError::archiveFailure();
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        throw CompositionError::archiveFailure();
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    // The results of this and the following settings are not checked: an encoder that does not
    // know one of them still encodes, with its own default.
    heif_encoder_set_lossy_quality(encoder.get(), quality);
    // A preview is small and written on every save: the fast presets cost a
    // fraction of the default's time for a picture nobody inspects closely.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    // One small picture gains nothing from the encoder's thread pool: starting
    // and joining a pool per picture took most of its time, more so on a busy
    // machine, and a library's first opening writes one picture per world.
    heif_encoder_set_parameter_string(encoder.get(), "x265:pools", "none");
    // A single frame leaves nothing to encode in parallel with it.
    heif_encoder_set_parameter_string(encoder.get(), "x265:frame-threads", "1");

    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok)
        throw CompositionError::archiveFailure();
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8)
            .code != heif_error_Ok)
        throw CompositionError::archiveFailure();
    // libheif may pad its rows, so the stride can exceed the 2880 bytes of a 960 pixel row.
    // Copying the plane in one block would then shear the picture.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane) throw CompositionError::archiveFailure();
    const size_t row = size_t(width) * 3;
    for (int y = 0; y < height; ++y) std::memcpy(plane + size_t(y) * stride, rgb.data() + size_t(y) * row, row);

    // BT.709 primaries with the IEC 61966-2-1 curve are sRGB; the matrix tells how RGB becomes the
    // stored YCbCr. If the profile cannot be allocated, the picture is encoded without this tag.
    // The image keeps its own copy, so the profile is freed at once.
    if (heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc()) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image.get(), nclx);
        heif_nclx_color_profile_free(nclx);
    }

    // Null options mean the defaults, and no handle is asked for because the context holds just
    // this one picture.
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        throw CompositionError::archiveFailure();
    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendBytes;
    // appendBytes has filled `bytes` by the time this returns; a write that reports success but
    // delivers nothing counts as a failure too.
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok || bytes.empty())
        throw CompositionError::archiveFailure();
    return bytes;
}

// Draws with the operator already set on the context. For a world without a motif it returns false
// with nothing drawn, though the line cap and join are changed and the path is cleared, so the
// caller can draw something else instead.
bool drawThumbnailMotif(const VisualSystemID& world, cairo_t* context, double width, double height)
{
    const double cx = width / 2;
    const double cy = height / 2;
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(context);

    if (world == VisualSystemID::auroraField()) {
        // Eight waves, each a line through 73 points. At a height of 540 their middles run from y
        // = 108 to 429.3, with amplitudes of 22, 31 and 40 in turn. Stroking clears the path, so
        // each wave starts afresh.
        for (int i = 0; i < 8; ++i) {
            const double y0 = (0.085 * i + 0.2) * height;
            const double amplitude = 9 * (i % 3) + 22;
            for (int j = 0; j <= 72; ++j) {
                const double x = j / 72.0 * width;
                const double y = y0 + amplitude * std::sin(0.85 * i + 0.16 * j);
                if (j == 0) cairo_move_to(context, x, y);
                else cairo_line_to(context, x, y);
            }
            setColour(context, static_cast<size_t>(i), 0.62);
            cairo_set_line_width(context, 3 * (i % 3) + 5);
            cairo_stroke(context);
        }
        return true;
    }
    if (world == VisualSystemID::bassReactor()) {
        // Radii grow from 28 to 270, so at a height of 540 the outermost ring just reaches the top
        // and bottom edges, while opacity falls from 0.74 to 0.355.
        for (int i = 0; i < 12; ++i) {
            cairo_new_path(context);
            cairo_arc(context, cx, cy, 22 * i + 28, 0, 2 * pi);
            setColour(context, static_cast<size_t>(i), 0.74 - 0.035 * i);
            cairo_set_line_width(context, i % 3 == 0 ? 5 : 2);
            cairo_stroke(context);
        }
        return true;
    }
    if (world == VisualSystemID::feedbackBloom()) {
        // Each closed flower has i + 6 petals, six to ten. The angle 2t makes one full turn, and
        // the whole petal count brings the end back to the start. The radius swings between 0.34
        // and 0.9 of `w`: 30.6 to 81 for the first flower.
        for (int i = 0; i < 5; ++i) {
            const double w = 22 * i + 90;
            for (int j = 0; j <= 180; ++j) {
                const double t = j / 180.0 * pi;
                const double r = (0.28 * std::cos(2 * t * (i + 6)) + 0.62) * w;
                const double x = cx + r * std::cos(2 * t);
                const double y = cy + r * std::sin(2 * t);
                if (j == 0) cairo_move_to(context, x, y);
                else cairo_line_to(context, x, y);
            }
            cairo_close_path(context);
            setColour(context, static_cast<size_t>(i), 0.68);
            cairo_set_line_width(context, 3);
            cairo_stroke(context);
        }
        return true;
    }
    if (world == VisualSystemID::laserCathedral()) {
        // Beams fan out from one point slightly below the middle, odd ones to the bottom edge and
        // even ones to the top. With a width of 960, i = 2 ends at x = 636 and i = 7 at 1026,
        // beyond the edge.
        for (int i = -7; i <= 7; ++i) {
            // Leaves out the vertical beam in the centre.
            if (i == 0) continue;
            cairo_move_to(context, cx, 0.54 * height);
            cairo_line_to(context, cx + 78 * i, (i % 2 != 0) ? height : 0);
            // The absolute value gives mirrored beams the same colour and keeps the cast from
            // wrapping a negative number.
            setColour(context, static_cast<size_t>(std::abs(i)), 0.68);
            cairo_set_line_width(context, std::abs(i) % 3 == 0 ? 4 : 2);
            cairo_stroke(context);
        }
        for (int j = 1; j <= 5; ++j) {
            cairo_new_path(context);
            // Cairo's y axis points down, so angles 0 to pi draw the lower half circle. At a
            // height of 540 the fifth arc reaches y = 571.6 and is cut off at the bottom.
            cairo_arc(context, cx, 0.54 * height, 56 * j, 0, pi);
            setColour(context, static_cast<size_t>(j), 0.55);
            cairo_set_line_width(context, 3);
            cairo_stroke(context);
        }
        return true;
    }
    if (world == VisualSystemID::oscilloscopeSculpture()) {
        for (int i = 0; i < 6; ++i) {
            // The base lines lie 24 apart, from 72 above the centre to 48 below it. A slow sine
            // shared by all six curves bends the stack, and a faster one, shifted by 0.9 per
            // curve, makes them cross.
            const double yb = cy + 24 * (i - 3);
            for (int j = 0; j <= 128; ++j) {
                const double x = j / 128.0 * width;
                const double y = yb + 28 * std::sin(0.041 * j) + 52 * std::sin(0.9 * i + 0.17 * j);
                if (j == 0) cairo_move_to(context, x, y);
                else cairo_line_to(context, x, y);
            }
            setColour(context, static_cast<size_t>(i), 0.74);
            cairo_set_line_width(context, 3 + (i % 2));
            cairo_stroke(context);
        }
        return true;
    }
    return false;
}

std::vector<uint8_t> drawVisualThumbnail(const VisualDocument& document)
{
    constexpr int width = visualThumbnailWidth;
    constexpr int height = visualThumbnailHeight;
    // This format has 32-bit pixels with an unused top byte, so no premultiplied alpha has to be
    // undone later. On failure Cairo returns an error surface, not null, and it is destroyed like
    // any other.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw CompositionError::archiveFailure();
    }
    cairo_t* context = cairo_create(surface);

    cairo_set_source_rgba(context, 0.015, 0.018, 0.035, 1);
    cairo_paint(context);

    const VisualLayer* generated = firstGeneratedLayer(document);
    // Only the dots use this seed. Documents whose first generated layer names the same world
    // without a motif therefore get the same dots; without a world, the document's own id sets
    // them apart.
    std::string seed;
    if (generated && generated->visualSystemID) seed = generated->visualSystemID->rawValue();
    else seed = document.id.toString();
    const Sha256::Digest digest = Sha256::digest(seed);

    // The outer radius lies just beyond the 550.7 from the centre to a corner, so the gradient
    // spans the whole picture. The stops are translucent and let the dark fill show through.
    cairo_pattern_t* glow = cairo_pattern_create_radial(480, 270, 8, 480, 270, 556.8);
    const double stops[3] = {0, 0.5, 1};
    for (size_t i = 0; i < 3; ++i)
        cairo_pattern_add_color_stop_rgba(glow, stops[i], palette[i].red, palette[i].green, palette[i].blue,
                                          palette[i].alpha);
    cairo_pattern_set_extend(glow, CAIRO_EXTEND_PAD);
    cairo_set_source(context, glow);
    cairo_paint(context);
    cairo_pattern_destroy(glow);

    // From here on colours add up, so crossing lines grow brighter. The fill and glow need the
    // default operator and must be painted before this.
    cairo_set_operator(context, CAIRO_OPERATOR_ADD);
    const bool drewMotif = generated && generated->visualSystemID &&
                           drawThumbnailMotif(*generated->visualSystemID, context, width, height);
    if (!drewMotif) drawDots(context, digest);

    // Cairo keeps a context's first error, so this one check covers all the drawing above; it must
    // be read before the context is destroyed.
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    // Completes pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    if (!drawn) {
        cairo_surface_destroy(surface);
        throw CompositionError::archiveFailure();
    }

    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * stride);
        uint8_t* target = rgb.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Cairo stores the pixel as a native-endian integer, so shifts work on either byte
            // order: 0x00FF8010 gives 255, 128, 16.
            const uint32_t pixel = source[x];
            target[3 * x] = static_cast<uint8_t>(pixel >> 16);
            target[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            target[3 * x + 2] = static_cast<uint8_t>(pixel);
        }
    }
    cairo_surface_destroy(surface);
    return rgb;
}

std::string encodeVisualThumbnail(const VisualDocument& document)
{
    return encodeThumbnailHeic(drawVisualThumbnail(document), visualThumbnailWidth, visualThumbnailHeight, 82);
}

// An earlier picture at `file` survives a failure to draw or encode. The writer's own error text
// is dropped in favour of the general archive failure.
void writeVisualThumbnail(const VisualDocument& document, const std::filesystem::path& file)
{
    const std::string bytes = encodeVisualThumbnail(document);
    std::string error;
    if (!writeFileAtomically(file, bytes, error)) throw CompositionError::archiveFailure();
}

} // namespace velorama
