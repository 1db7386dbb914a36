/*
 * Decodes one picture file into tightly packed RGBA rows, shrunk to a longest side the caller
 * gives. decodeMediaPicture is the way in: it opens the file once, sniff picks the format from the
 * first bytes, and the matching decoder fills a MediaPicture that fittingMediaPicture then
 * reduces. GIF takes its own route through AnimatedPictureReader. The PNG, JPEG and HEIC decoders
 * check the header's size against the import limits before they allocate pixels, and report
 * failure as an empty optional. PNG and HEIC colours are multiplied by alpha before any scaling,
 * which the averaging there relies on.
 */
#include "composition/model/MediaPicture.h"

#include "composition/model/AnimatedPictureReader.h"
#include "composition/model/JpegReading.h"
#include "composition/model/MediaInspection.h"

#include <libheif/heif.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace velorama {

namespace {

// Scales the colour bytes in place by their alpha, rounding to nearest: 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Running it twice on the same pixels would darken them again.
void premultiply(std::vector<uint8_t>& rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) rgba[i + c] = uint8_t((rgba[i + c] * a + 127) / 255);
    }
}

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openNoFollow(const std::filesystem::path& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links among
    // the parent directories are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "rb");
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it, so it is closed by
    // hand only on failure.
    if (!file) ::close(fd);
    return File(file);
}

// ---- PNG

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Replaces libpng's default handler, which prints warnings to stderr; decoding simply carries on.
void pngWarning(png_structp, png_const_charp) {}

std::optional<MediaPicture> decodePng(FILE* file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::optional<MediaPicture> result;
    // Declared before setjmp so a longjmp out of libpng leaves them intact.
    MediaPicture picture;
    // Row pointers into picture.rgba, so that buffer must not be resized between filling them and
    // the end of png_read_image.
    std::vector<png_bytep> rows;
    if (info && !setjmp(png_jmpbuf(png))) {
        // Set before the header is read, so a side above the limit already fails inside
        // png_read_info and lands in the error path.
        png_set_user_limits(png, png_uint_32(mediaDimensionLimit), png_uint_32(mediaDimensionLimit));
        png_init_io(png, file);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        if (mediaPictureSizeAllowed(width, height)) {
            // These transforms bring every PNG colour type to 8-bit RGBA: palette, low-bit grey
            // and transparency chunks are expanded, 16-bit samples cut to 8 and grey spread to
            // RGB. The filler adds an opaque alpha only where the picture has none. All must be
            // requested before png_read_update_info, or the rows would not be the four bytes per
            // pixel the buffer is sized for.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            picture.width = int(width);
            picture.height = int(height);
            picture.rgba.assign(size_t(width) * height * 4, 0);
            rows.resize(height);
            for (png_uint_32 y = 0; y < height; ++y) rows[y] = &picture.rgba[size_t(y) * width * 4];
            png_read_image(png, rows.data());
            premultiply(picture.rgba);
            result = std::move(picture);
        }
    }
    // Reached on success, on refusal and after a longjmp alike. info may be null here if its
    // creation failed.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return result;
}

// ---- JPEG

// The orientation to apply: an invalid tag counts as upright.
int exifOrientation(const jpeg_decompress_struct& info)
{
    const int orientation = jpegExifOrientation(info);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The picture as the EXIF orientation says it should be seen (1 … 8).
MediaPicture oriented(MediaPicture in, int orientation)
{
    if (orientation == 1) return in;
    // Orientations 5 to 8 exchange rows and columns, so the output's width is the input's height.
    const bool swaps = orientation >= 5;
    MediaPicture out;
    out.width = swaps ? in.height : in.width;
    out.height = swaps ? in.width : in.height;
    out.rgba.resize(in.rgba.size());
    const int w = in.width, h = in.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int ox = x, oy = y;
            // Maps each source pixel to its place in the output. For orientation 6, a quarter turn
            // clockwise, a 4 by 2 picture becomes 2 by 4 and its top left pixel (0, 0) goes to (1,
            // 0), the top right.
            switch (orientation) {
            case 2: ox = w - 1 - x; break;
            case 3: ox = w - 1 - x; oy = h - 1 - y; break;
            case 4: oy = h - 1 - y; break;
            case 5: ox = y; oy = x; break;
            case 6: ox = h - 1 - y; oy = x; break;
            case 7: ox = h - 1 - y; oy = w - 1 - x; break;
            case 8: ox = y; oy = w - 1 - x; break;
            default: break;
            }
            std::memcpy(&out.rgba[(size_t(oy) * out.width + ox) * 4], &in.rgba[(size_t(y) * w + x) * 4], 4);
        }
    }
    return out;
}

std::optional<MediaPicture> decodeJpeg(FILE* file, int maximumSide)
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpegQuietErrors(errors);
    // Declared before setjmp so a longjmp out of libjpeg leaves them intact.
    MediaPicture picture;
    std::vector<uint8_t> line;
    bool created = false;
    std::optional<MediaPicture> result;
    if (!setjmp(errors.jump)) {
        jpeg_create_decompress(&info);
        created = true;
        jpeg_stdio_src(&info, file);
        // Must come before jpeg_read_header: libjpeg drops APP1 markers unless asked to keep them,
        // and the EXIF orientation is read from there.
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
            mediaPictureSizeAllowed(info.image_width, info.image_height)) {
            const int orientation = exifOrientation(info);
            // The largest DCT reduction that still leaves the longest side at or above the target.
            const unsigned longest = std::max(info.image_width, info.image_height);
            unsigned denominator = 1;
            // The division rounds up, as libjpeg does for its output size. With a longest side of
            // 4000 and a target of 500 the halvings give 2000, 1000 and 500, all at least 500, so
            // the denominator ends at 8. With a target of 600 it stops at 4, leaving 1000 for
            // fittingMediaPicture to finish.
            while (denominator < 8 && (longest + denominator * 2 - 1) / (denominator * 2) >= unsigned(maximumSide))
                denominator *= 2;
            info.scale_num = 1;
            info.scale_denom = denominator;
            // libjpeg-turbo's RGBA output writes alpha as 255, so JPEG pixels need no premultiply.
            info.out_color_space = JCS_EXT_RGBA;
            jpeg_start_decompress(&info);
            // The reduced size, which libjpeg has settled by the time jpeg_start_decompress
            // returns; image_width would still be the full size.
            picture.width = int(info.output_width);
            picture.height = int(info.output_height);
            picture.rgba.assign(size_t(picture.width) * picture.height * 4, 0);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = &picture.rgba[size_t(info.output_scanline) * picture.width * 4];
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            result = oriented(std::move(picture), orientation);
        }
    }
    if (created) jpeg_destroy_decompress(&info);
    return result;
}

// ---- HEIC

std::optional<MediaPicture> decodeHeic(FILE* file)
{
    // Through the descriptor already opened (no link followed), read as a
    // stream rather than copied whole into memory.
    const std::string descriptorPath = "/proc/self/fd/" + std::to_string(::fileno(file));
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context) return std::nullopt;
    if (heif_context_read_from_file(context.get(), descriptorPath.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                 heif_image_handle_release);
    // Checked on the handle so an oversized picture is refused before the costly decode.
    if (!mediaPictureSizeAllowed(heif_image_handle_get_width(handle.get()),
                                 heif_image_handle_get_height(handle.get())))
        return std::nullopt;
    heif_image* rawImage = nullptr;
    // With default options libheif applies the file's own rotation and mirroring, so no
    // orientation step follows as it does for JPEG.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // Checked again because the buffer below is sized from the decoded image, not from the handle.
    if (!plane || !mediaPictureSizeAllowed(width, height)) return std::nullopt;
    MediaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t(width) * height * 4);
    // Copied row by row because libheif's stride may be wider than width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(&picture.rgba[size_t(y) * width * 4], plane + size_t(y) * stride, size_t(width) * 4);
    premultiply(picture.rgba);
    return picture;
}

enum class Format { png, jpeg, heic, gif, unknown };

// Goes by content, never by the file name. The byte count guards each test, so a file too short
// for a signature cannot match it. Any file with "ftyp" at byte 4 counts as HEIC, and libheif then
// decides whether it can read it.
Format sniff(FILE* file)
{
    uint8_t head[16] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    // Back to the start, since the PNG and JPEG decoders read the whole file from this same
    // stream.
    std::fseek(file, 0, SEEK_SET);
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::png;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::jpeg;
    if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return Format::gif;
    if (got >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0) return Format::heic;
    return Format::unknown;
}

} // namespace

// The sides are tested first, so the product stays at or below 2^28. 8192 by 4096 is exactly 2^25
// and passes; 8192 by 4097 does not.
bool mediaPictureSizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= mediaDimensionLimit && height <= mediaDimensionLimit &&
           width * height <= mediaPixelLimit;
}

// Only ever shrinks: a picture that already fits is returned unchanged. 4000 by 3000 with a
// maximum of 1000 becomes 1000 by 750.
MediaPicture fittingMediaPicture(MediaPicture picture, int maximumSide)
{
    maximumSide = std::max(maximumSide, 1);
    const int longest = std::max(picture.width, picture.height);
    if (longest <= maximumSide) return picture;
    const double factor = double(maximumSide) / longest;
    // A very thin picture would round to nothing, so each side keeps at least one pixel: 5000 by 3
    // at 100 gives 100 by 1.
    const int width = std::max(1, int(std::lround(picture.width * factor)));
    const int height = std::max(1, int(std::lround(picture.height * factor)));
    MediaPicture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    // Each output pixel averages the source pixels whose centres fall in its box.
    std::vector<int> x0(width + 1), y0(height + 1);
    // Box edges, with each box ending where the next begins, so no source pixel is skipped or
    // counted twice. Shrinking 5 columns to 2 gives edges 0, 2 and 5, boxes of two and three
    // columns.
    for (int x = 0; x <= width; ++x) x0[x] = int(int64_t(x) * picture.width / width);
    for (int y = 0; y <= height; ++y) y0[y] = int(int64_t(y) * picture.height / height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t sum[4] = {};
            const int ys = y0[y], ye = std::max(y0[y + 1], ys + 1);
            const int xs = x0[x], xe = std::max(x0[x + 1], xs + 1);
            for (int sy = ys; sy < ye; ++sy) {
                const uint8_t* p = &picture.rgba[(size_t(sy) * picture.width + xs) * 4];
                for (int sx = xs; sx < xe; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            const uint32_t count = uint32_t((ye - ys) * (xe - xs));
            uint8_t* o = &out.rgba[(size_t(y) * width + x) * 4];
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3.
            for (int c = 0; c < 4; ++c) o[c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

std::optional<MediaPicture> decodeMediaPicture(const std::filesystem::path& path, int maximumSide)
{
    File file = openNoFollow(path);
    if (!file) return std::nullopt;
    std::optional<MediaPicture> picture;
    switch (sniff(file.get())) {
    case Format::png: picture = decodePng(file.get()); break;
    case Format::jpeg: picture = decodeJpeg(file.get(), maximumSide); break;
    case Format::heic: picture = decodeHeic(file.get()); break;
    case Format::gif: {
        // The reader opens the path itself, so this stream is closed first. Its frame 0 is
        // returned as it comes, without passing through fittingMediaPicture.
        file.reset();
        auto reader = AnimatedPictureReader::open(path);
        return reader ? reader->frame(0, maximumSide) : std::nullopt;
    }
    case Format::unknown: return std::nullopt;
    }
    if (!picture) return std::nullopt;
    // Brings PNG and HEIC down from full size, and JPEG the rest of the way after its coarse
    // reduction.
    return fittingMediaPicture(std::move(*picture), maximumSide);
}

} // namespace velorama
