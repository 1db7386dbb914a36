/*
 * Builds a GIF89a stream in memory: header, logical screen, a two-colour table, one 1×1 image for
 * each entry of `frames`, and the trailer.
 */
#include "support/GifWriter.h"

namespace velorama::testing {

namespace {
// GIF stores 16-bit numbers low byte first: 300 becomes 0x2C, 0x01.
void little(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
} // namespace

std::vector<uint8_t> gifBytes(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrame>& frames)
{
    std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a'};
    little(gif, screenWidth);
    little(gif, screenHeight);
    gif.insert(gif.end(), {0x80, 0, 0});         // a global table of two colours
    gif.insert(gif.end(), {0, 0, 0, 255, 255, 255});
    for (const auto& frame : frames) {
        // Tests presence, not value: a delay of 0 still writes the extension.
        if (frame.delayHundredths) {
            gif.insert(gif.end(), {0x21, 0xF9, 4, 0});
            little(gif, *frame.delayHundredths);
            gif.insert(gif.end(), {0, 0});
        }
        gif.push_back(0x2C);
        little(gif, 0);
        little(gif, 0);
        little(gif, 1);
        little(gif, 1);
        gif.push_back(0);
        // Minimum code size 2: clear, pixel 0, end of information, in 3-bit codes.
        gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0});
    }
    // The trailer, written even when there are no frames.
    gif.push_back(0x3B);
    return gif;
}

} // namespace velorama::testing
