#pragma once

// Draws a styled text into an RGBA picture: lines split at line feeds and
// shaped with HarfBuzz over a FreeType face that fontconfig finds, each line
// aligned in the text's box, with optional outline and drop shadow. The box
// is the text's layout (the widest line by the lines' heights and spacing);
// the picture is the box with room around it for the outline and the shadow.
//
// Fonts: the family named in the style when fontconfig has one of exactly
// that name, else the first installed family of `fallbackFamilies`.
//
// One rasteriser may be used from any thread; calls run one at a time.

#include "model/catalog/TextLayerContent.h"
#include "rendering/RgbaPicture.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct TextRasterColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    bool operator==(const TextRasterColor&) const = default;
};

// An outline along the glyphs' contours. Its width is given the way a text
// attribute gives it: per cent of the font size, negative for outline and
// fill, positive for the outline alone. The outline is |width| ÷ 100 × font
// size pixels wide, centred on the contour.
struct TextRasterStroke {
    double widthPercent = 0.0;
    TextRasterColor color;
    bool operator==(const TextRasterStroke&) const = default;
};

// A shadow of the drawn glyphs: their coverage in `color`, blurred by `blur`
// pixels (a Gaussian of blur ÷ 2 standard deviation) and moved by the offset,
// given y up as a text attribute gives it (a negative offsetY moves it down).
// A shadow with neither blur nor offset would lie under the glyphs and is not drawn.
struct TextRasterShadow {
    double blur = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    TextRasterColor color;
    bool operator==(const TextRasterShadow&) const = default;
};

struct TextRasterStyle {
    std::string text;
    std::string fontName;
    TextWeightValue weight = TextWeightValue::regular;
    double fontSize = 12.0;   // pixels per em
    TextAlignmentValue alignment = TextAlignmentValue::center;
    double tracking = 0.0;      // pixels added after every glyph
    double lineSpacing = 0.0;   // pixels added between lines
    TextRasterColor color;
    std::optional<TextRasterStroke> stroke;
    std::optional<TextRasterShadow> shadow;
    bool operator==(const TextRasterStyle&) const = default;
};

struct TextRaster {
    // Premultiplied RGBA, top row first. Empty when the text would exceed the
    // picture limits; the box is still measured.
    RgbaPicture picture;
    // The text's box in the picture's pixels, from its top left corner; at
    // least 1 × 1.
    double boxX = 0.0;
    double boxY = 0.0;
    double boxWidth = 1.0;
    double boxHeight = 1.0;
    std::filesystem::path fontFile;   // the face drawn with; empty without one
};

// The OpenType weight of a weight value: light 300 … bold 700.
int openTypeWeight(TextWeightValue weight);

class TextRasterizer {
public:
    // A picture side and area the rasteriser never exceeds.
    static constexpr uint32_t maximumSide = 16384;
    static constexpr uint64_t maximumPixels = uint64_t(1) << 25;

    explicit TextRasterizer(std::vector<std::string> fallbackFamilies = {"Inter", "DejaVu Sans"});
    ~TextRasterizer();
    TextRasterizer(const TextRasterizer&) = delete;
    TextRasterizer& operator=(const TextRasterizer&) = delete;

    TextRaster rasterize(const TextRasterStyle& style);

    // The font file a family and weight resolve to, or nothing when neither
    // the family nor any fallback is installed.
    std::optional<std::filesystem::path> resolveFont(const std::string& family, TextWeightValue weight);

    // How many texts were drawn so far.
    uint64_t rasterizeCount() const { return rasterizeCount_.load(); }

private:
    struct Faces;

    std::vector<std::string> fallbackFamilies_;
    std::mutex mutex_;
    std::unique_ptr<Faces> faces_;
    std::atomic<uint64_t> rasterizeCount_{0};
};

} // namespace velorama
