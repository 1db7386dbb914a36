/*
 * Converts an 8-bit RGBA picture to the chosen PNG layout and writes it with libpng. All pixels
 * are converted in memory first, along with the palette if there is one, so a picture with too
 * many colours is refused before the file is opened. The header, palette and rows then follow in
 * the order libpng needs.
 */
#include "velorama-pack/PngFileWriter.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace velorama::pack {

void writePngFile(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
                  PngLayout layout)
{
    // The loops below index four bytes per pixel without further checks and rely on this.
    if (rgba.size() != size_t(width) * height * 4) throw std::runtime_error("The picture's bytes do not match its size");
    int colorType = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    size_t channels = 4;
    switch (layout) {
    case PngLayout::rgba8: break;
    case PngLayout::rgb8: colorType = PNG_COLOR_TYPE_RGB; channels = 3; break;
    case PngLayout::grey8: colorType = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PngLayout::greyAlpha8: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case PngLayout::rgba16: depth = 16; break;
    case PngLayout::palette8: colorType = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
    }

    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    std::map<uint32_t, uint8_t> paletteIndex;
    std::vector<uint8_t> rows(size_t(width) * height * channels * (depth / 8));
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint8_t* p = &rgba[i * 4];
        switch (layout) {
        case PngLayout::rgba8:
        case PngLayout::rgb8:
            for (size_t c = 0; c < channels; ++c) rows[i * channels + c] = p[c];
            break;
        // Grey layouts take the red channel as it is, with no weighting of green and blue, so the
        // input should already be grey.
        case PngLayout::grey8: rows[i] = p[0]; break;
        case PngLayout::greyAlpha8: rows[i * 2] = p[0]; rows[i * 2 + 1] = p[3]; break;
        case PngLayout::rgba16:
            // Repeating the byte multiplies it by 257, so 255 becomes 65535 and the full range is
            // kept. As both halves are equal, byte order does not matter.
            for (size_t c = 0; c < 4; ++c) rows[i * 8 + c * 2] = rows[i * 8 + c * 2 + 1] = p[c];
            break;
        case PngLayout::palette8: {
            // Alpha is part of the key, so one colour at two opacities takes two entries. Entries
            // are numbered in order of first appearance.
            const uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            auto found = paletteIndex.find(key);
            if (found == paletteIndex.end()) {
                // Checked before adding, so the highest index is 255 and the cast to a byte cannot
                // wrap.
                if (palette.size() == 256) throw std::runtime_error("A palette holds at most 256 colours");
                found = paletteIndex.emplace(key, uint8_t(palette.size())).first;
                palette.push_back(png_color{p[0], p[1], p[2]});
                paletteAlpha.push_back(p[3]);
            }
            rows[i] = found->second;
            break;
        }
        }
    }

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("Cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng cannot start writing");
    }
    // With no error handler given, libpng reports a failure by jumping back here. The vectors and
    // the file handle are created above this point, so the jump skips none of their destructors,
    // and the throw then releases them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("Cannot write " + path.string());
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout == PngLayout::palette8) {
        // Palette and alpha lists grow together, so entry n of one belongs to entry n of the
        // other. Both must be set before png_write_info, which writes them out.
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    const size_t stride = size_t(width) * channels * (depth / 8);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, &rows[y * stride]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

} // namespace velorama::pack
