/*
 * Sets up libjpeg errors that jump back to the reader, and finds the EXIF orientation among the
 * markers it saved.
 */
#include "composition/model/JpegReading.h"

#include <libexif/exif-data.h>

#include <cstring>

namespace velorama {

namespace {

// The cast holds only while manager is the first member of JpegErrors.
void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

} // namespace

jpeg_error_mgr* jpegQuietErrors(JpegErrors& errors)
{
    // Fills every handler, so the two replacements have to come after it.
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegQuiet;
    return manager;
}

// Finds nothing unless APP1 was saved with jpeg_save_markers before the header was read.
int jpegExifOrientation(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6) continue;
        // Other data, such as XMP, also travels in APP1, so the prefix decides.
        if (std::memcmp(marker->data, "Exif\0\0", 6) != 0) continue;
        ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
        if (!exif) continue;
        int orientation = 1;
        if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
            entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        exif_data_unref(exif);
        return orientation;
    }
    return 1;
}

} // namespace velorama
