#pragma once

// Decoded pictures of imported media, ready to become textures: PNG, JPEG
// (turned upright by its EXIF orientation), HEIC and the first frame of a GIF.
// The size a file states is checked against the import limits before any
// pixel is decoded, and the picture is shrunk so its longest side is at most
// the size asked for, keeping its aspect. Any thread; files are opened without
// following a final symlink.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velorama {

// Rows of 8-bit RGBA with the colour premultiplied by alpha, top row first,
// tightly packed.
struct MediaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    size_t byteCount() const { return rgba.size(); }
};

// The longest side a media picture is shown at.
inline constexpr int mediaPictureMaximumSide = 2048;

// True when a stated size is one the import accepts: each side 1 … 16384 and
// at most 2^25 pixels.
bool mediaPictureSizeAllowed(int64_t width, int64_t height);

// The picture, or nothing when the file cannot be opened, is not one of the
// four formats, is damaged or states a size above the limits.
std::optional<MediaPicture> decodeMediaPicture(const std::filesystem::path& file,
                                               int maximumSide = mediaPictureMaximumSide);

// `picture` shrunk by area averaging so its longest side is at most
// `maximumSide` (each side at least 1); returned as it is when it already fits.
MediaPicture fittingMediaPicture(MediaPicture picture, int maximumSide);

} // namespace velorama
