#pragma once

// What reading a JPEG with libjpeg needs in every reader: errors that jump
// back to the reader instead of ending the process, no messages on stderr,
// and the EXIF orientation from the APP1 marker.

#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

namespace velorama {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Installs the error handlers on `errors` and returns its manager for
// `jpeg_decompress_struct::err`. The caller sets `errors.jump` with setjmp.
jpeg_error_mgr* jpegQuietErrors(JpegErrors& errors);

// The orientation tag (1–8 when valid) of the first EXIF block in the saved
// APP1 markers, as the file holds it; 1 when there is none.
int jpegExifOrientation(const jpeg_decompress_struct& info);

} // namespace velorama
