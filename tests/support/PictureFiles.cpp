/*
 * Encodes JPEG and GIF pictures in memory with libjpeg, libexif and giflib, and writes byte
 * vectors to disk. Both encoders depend on call order: headers first, then metadata, then pixel
 * rows, then the closing call that completes the bytes.
 */
#include "support/PictureFiles.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <cstdlib>
#include <fstream>

namespace velorama::testing {

std::vector<uint8_t> jpegPictureBytes(int width, int height, const std::vector<uint8_t>& rgb,
                                      std::optional<int> orientation, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and may replace it as it grows, so buffer and size are final
    // only after jpeg_finish_compress().
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, which must therefore be set before.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation) {
        ExifData* exif = exif_data_new();
        exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
        ExifEntry* entry = exif_entry_new();
        // The entry must belong to a directory before it is initialized, because initializing
        // takes the byte order from the parent data. It also allocates the entry->data written
        // below.
        exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA, ExifShort(*orientation));
        unsigned char* exifBytes = nullptr;
        unsigned int exifSize = 0;
        exif_data_save_data(exif, &exifBytes, &exifSize);
        // A marker has to come after jpeg_start_compress() and before the first scanline. The
        // saved data already begins with the Exif header, so it serves as the APP1 payload
        // unchanged.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exifBytes, exifSize);
        std::free(exifBytes);
        exif_entry_unref(entry);
        exif_data_unref(exif);
    }
    for (int y = 0; y < height; ++y) {
        // libjpeg takes non-const rows but only reads them here. With a width of 4, row 2 starts
        // at byte 24.
        JSAMPROW line = const_cast<uint8_t*>(&rgb[size_t(y) * width * 3]);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress() leaves the memory destination's buffer to the caller.
    std::free(buffer);
    return bytes;
}

namespace {

// giflib's write callback: UserData is the vector given to EGifOpen(), and returning the full
// length reports success.
int appendBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

} // namespace

std::vector<uint8_t> gifPictureBytes(int screenWidth, int screenHeight,
                                     const std::vector<std::array<uint8_t, 3>>& palette,
                                     const std::vector<GifPictureFrame>& frames)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendBytes, &error);
    if (!gif) return {};
    // A GIF colour table has a power of two entries, at least 2: five colours give 8, the last
    // three black.
    int count = 2;
    while (count < int(palette.size())) count *= 2;
    std::vector<GifColorType> colours(size_t(count), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    // Must precede EGifPutScreenDesc(), which writes the version; graphics control blocks belong
    // to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    for (const GifPictureFrame& frame : frames) {
        GraphicsControlBlock control{};
        control.DisposalMode = frame.disposal;
        control.DelayTime = frame.delayHundredths;
        control.TransparentColor = frame.transparentIndex < 0 ? NO_TRANSPARENT_COLOR : frame.transparentIndex;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        // A graphics control block applies to the image that follows, so it goes before the
        // frame's descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        // The null map makes the frame use the global palette.
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
        for (int y = 0; y < frame.height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(&frame.indices[size_t(y) * frame.width]), frame.width);
    }
    // Writes the trailer, so bytes is a complete GIF only from here on.
    EGifCloseFile(gif, &error);
    // EGifPutScreenDesc() made its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return bytes;
}

GifPictureFrame solidGifFrame(int width, int height, uint8_t index, uint16_t delayHundredths)
{
    GifPictureFrame frame;
    frame.width = width;
    frame.height = height;
    // The cast makes the product a size_t before it can overflow an int.
    frame.indices.assign(size_t(width) * height, index);
    frame.delayHundredths = delayHundredths;
    return frame;
}

bool writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also sets the stream's fail state, so this one test covers both opening and
    // writing.
    return bool(file);
}

} // namespace velorama::testing
