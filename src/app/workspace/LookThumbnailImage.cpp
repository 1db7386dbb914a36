#include "app/workspace/LookThumbnailImage.h"

#include "composition/model/JpegReading.h"

namespace velorama::ui {

namespace {

// JpegErrors first, so libjpeg's jump handler finds it at the error manager's address.
struct ThumbnailJpegErrors {
    JpegErrors base;
    bool damaged = false;
};

// libjpeg reports a truncated or corrupt stream as a warning and carries on
// with grey: for a thumbnail that is a broken file, not a picture.
void noteWarning(j_common_ptr info, int level)
{
    if (level < 0) reinterpret_cast<ThumbnailJpegErrors*>(info->err)->damaged = true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Decodes into `image`, or gives false. The jump back from a libjpeg error
// lands here, where nothing is made after the jump's mark: the shared picture
// is its caller's.
bool decodeInto(std::span<const uint8_t> jpeg, LookThumbnailImage& image)
{
    ThumbnailJpegErrors errors;
    Decompressor d;
    d.info.err = jpegQuietErrors(errors.base);
    errors.base.manager.emit_message = noteWarning;
    if (setjmp(errors.base.jump)) return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    if (d.info.image_width == 0 || d.info.image_height == 0 || d.info.image_width > LookThumbnailImage::maximumSide ||
        d.info.image_height > LookThumbnailImage::maximumSide)
        return false;
    d.info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    image.width = d.info.output_width;
    image.height = d.info.output_height;
    image.rgba.resize(image.cost());
    const size_t stride = size_t(image.width) * 4;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = image.rgba.data() + size_t(d.info.output_scanline) * stride;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return !errors.damaged;
}

} // namespace

std::shared_ptr<const LookThumbnailImage> decodeLookThumbnail(std::span<const uint8_t> jpeg)
{
    if (jpeg.size() < 4) return nullptr;
    auto image = std::make_shared<LookThumbnailImage>();
    if (!decodeInto(jpeg, *image)) return nullptr;
    return image;
}

} // namespace velorama::ui
