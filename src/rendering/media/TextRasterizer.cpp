#include "rendering/media/TextRasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <strings.h>

namespace velorama {

int openTypeWeight(TextWeightValue weight)
{
    switch (weight) {
    case TextWeightValue::light: return 300;
    case TextWeightValue::regular: return 400;
    case TextWeightValue::medium: return 500;
    case TextWeightValue::semibold: return 600;
    case TextWeightValue::bold: return 700;
    }
    return 400;
}

namespace {

// fontconfig's default configuration is shared by the process.
std::mutex fontconfigMutex;

struct FontMatch {
    std::filesystem::path file;
    int index = 0;
};

// The face of exactly `family` (letter case aside) nearest to the weight, or nothing.
std::optional<FontMatch> matchFamily(const std::string& family, int weight)
{
    if (family.empty()) return std::nullopt;
    std::lock_guard lock(fontconfigMutex);
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<FontMatch> found;
    bool sameFamily = false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) sameFamily = true;
    FcChar8* file = nullptr;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FontMatch{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return found;
}

uint8_t toByte(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return uint8_t(v * 255.0 + 0.5);
}

double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// One 8-bit coverage plane of the picture.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t>& values;   // the rasteriser's storage, kept between calls
    Mask(int w, int h, std::vector<uint8_t>& storage) : width(w), height(h), values(storage)
    {
        values.assign(size_t(w) * size_t(h), 0);
    }

    void blit(const FT_Bitmap& bitmap, int left, int top)
    {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + int(row);
            if (y < 0 || y >= height) continue;
            const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
            uint8_t* target = values.data() + size_t(y) * size_t(width);
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = left + int(column);
                if (x < 0 || x >= width) continue;
                target[x] = std::max(target[x], source[column]);
            }
        }
    }
};

// Box sizes of three passes that together approximate a Gaussian of `sigma`.
std::array<int, 3> gaussianBoxes(double sigma)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[size_t(i)] = i < m ? lower : upper;
    return sizes;
}

// A running-sum box blur of radius r along one axis (stride between samples,
// count samples per line, lines at lineStride apart).
void boxBlurLines(std::vector<float>& data, std::vector<float>& scratch, int count, int lines, size_t stride,
                  size_t lineStride, int radius)
{
    if (radius <= 0) return;
    const float scale = 1.0f / float(2 * radius + 1);
    scratch.resize(size_t(count));
    for (int line = 0; line < lines; ++line) {
        float* base = data.data() + size_t(line) * lineStride;
        for (int i = 0; i < count; ++i) scratch[size_t(i)] = base[size_t(i) * stride];
        // Outside the plane counts as empty.
        float sum = 0.0f;
        for (int i = 0; i <= std::min(radius, count - 1); ++i) sum += scratch[size_t(i)];
        for (int i = 0; i < count; ++i) {
            base[size_t(i) * stride] = sum * scale;
            const int add = i + radius + 1;
            const int remove = i - radius;
            if (add < count) sum += scratch[size_t(add)];
            if (remove >= 0) sum -= scratch[size_t(remove)];
        }
    }
}

// The same down the columns, all columns at once, row by row (sequential reads).
void boxBlurColumns(std::vector<float>& data, std::vector<float>& scratch, std::vector<float>& sums, int width,
                    int height, int radius)
{
    if (radius <= 0) return;
    const float scale = 1.0f / float(2 * radius + 1);
    const size_t w = size_t(width);
    scratch.assign(data.begin(), data.end());
    sums.assign(w, 0.0f);
    for (int i = 0; i <= std::min(radius, height - 1); ++i) {
        const float* row = scratch.data() + size_t(i) * w;
        for (size_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int y = 0; y < height; ++y) {
        float* out = data.data() + size_t(y) * w;
        for (size_t x = 0; x < w; ++x) out[x] = sums[x] * scale;
        if (const int add = y + radius + 1; add < height) {
            const float* row = scratch.data() + size_t(add) * w;
            for (size_t x = 0; x < w; ++x) sums[x] += row[x];
        }
        if (const int remove = y - radius; remove >= 0) {
            const float* row = scratch.data() + size_t(remove) * w;
            for (size_t x = 0; x < w; ++x) sums[x] -= row[x];
        }
    }
}

void gaussianBlur(const Mask& mask, double sigma, std::vector<float>& plane, std::vector<float>& scratch)
{
    plane.resize(mask.values.size());
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(mask.values[i]) * (1.0f / 255.0f);
    if (!(sigma > 0.0)) return;
    std::vector<float> sums;
    for (int size : gaussianBoxes(sigma)) {
        const int radius = (size - 1) / 2;
        boxBlurLines(plane, scratch, mask.width, mask.height, 1, size_t(mask.width), radius);
        boxBlurColumns(plane, scratch, sums, mask.width, mask.height, radius);
    }
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

struct PlacedGlyph {
    unsigned index;
    double x;   // pen position from the line's start
    double y;   // offset from the baseline, y down
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    double width = 0.0;
};

} // namespace

struct TextRasterizer::Faces {
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    // fontconfig's answers, by family and weight: matching costs more than drawing a line.
    std::map<std::pair<std::string, int>, std::optional<FontMatch>> matches;
    // Working planes, kept so each text does not fault in fresh pages.
    std::vector<uint8_t> fillPlane, outlinePlane, inkPlane;
    std::vector<float> shadowPlane, blurScratch;

    const std::optional<FontMatch>& match(const std::string& family, int weight)
    {
        const auto key = std::make_pair(family, weight);
        if (const auto found = matches.find(key); found != matches.end()) return found->second;
        return matches.emplace(key, matchFamily(family, weight)).first->second;
    }

    Faces()
    {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~Faces()
    {
        for (auto& [key, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face face(const FontMatch& match)
    {
        if (!library) return nullptr;
        const auto key = std::make_pair(match.file.string(), match.index);
        if (const auto found = faces.find(key); found != faces.end()) return found->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, match.file.c_str(), match.index, &face) != 0) return nullptr;
        faces.emplace(key, face);
        return face;
    }
};

TextRasterizer::TextRasterizer(std::vector<std::string> fallbackFamilies)
    : fallbackFamilies_(std::move(fallbackFamilies)), faces_(std::make_unique<Faces>())
{
}

TextRasterizer::~TextRasterizer() = default;

std::optional<std::filesystem::path> TextRasterizer::resolveFont(const std::string& family, TextWeightValue weight)
{
    const int w = openTypeWeight(weight);
    if (auto match = matchFamily(family, w)) return match->file;
    for (const auto& fallback : fallbackFamilies_)
        if (auto match = matchFamily(fallback, w)) return match->file;
    return std::nullopt;
}

TextRaster TextRasterizer::rasterize(const TextRasterStyle& style)
{
    std::lock_guard lock(mutex_);
    ++rasterizeCount_;
    TextRaster raster;

    const int weight = openTypeWeight(style.weight);
    std::optional<FontMatch> match = faces_->match(style.fontName, weight);
    for (size_t i = 0; !match && i < fallbackFamilies_.size(); ++i) match = faces_->match(fallbackFamilies_[i], weight);
    FT_Face face = match ? faces_->face(*match) : nullptr;
    if (!face) return raster;
    raster.fontFile = match->file;

    const double fontSize = std::isfinite(style.fontSize) ? std::clamp(style.fontSize, 1.0, 4096.0) : 12.0;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(fontSize * 64.0)), 72, 72) != 0) return raster;
    const double ascender = double(face->size->metrics.ascender) / 64.0;
    const double lineHeight = std::max(double(face->size->metrics.height) / 64.0,
                                       ascender - double(face->size->metrics.descender) / 64.0);
    const double tracking = std::isfinite(style.tracking) ? style.tracking : 0.0;
    const double lineSpacing = std::isfinite(style.lineSpacing) ? style.lineSpacing : 0.0;

    // Shape every line.
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_changed(font);
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<ShapedLine> lines;
    for (const std::string& text : splitLines(style.text)) {
        ShapedLine line;
        hb_buffer_reset(buffer);
        hb_buffer_add_utf8(buffer, text.c_str(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double pen = 0.0;
        for (unsigned i = 0; i < count; ++i) {
            line.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset / 64.0,
                                   -positions[i].y_offset / 64.0});
            pen += positions[i].x_advance / 64.0 + tracking;
        }
        line.width = std::max(pen, 0.0);
        lines.push_back(std::move(line));
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);

    double boxWidth = 0.0;
    for (const auto& line : lines) boxWidth = std::max(boxWidth, line.width);
    const double boxHeight = double(lines.size()) * lineHeight + double(lines.size() - 1) * lineSpacing;
    raster.boxWidth = std::max(boxWidth, 1.0);
    raster.boxHeight = std::max(boxHeight, 1.0);

    const bool stroked = style.stroke && std::isfinite(style.stroke->widthPercent) && style.stroke->widthPercent != 0.0;
    const double strokeWidth = stroked ? std::fabs(style.stroke->widthPercent) / 100.0 * fontSize : 0.0;
    const bool filled = !stroked || style.stroke->widthPercent < 0.0;
    // A shadow without blur still shows when it is moved off the glyphs.
    const bool shadowed = style.shadow && std::isfinite(style.shadow->blur) && style.shadow->blur >= 0.0 &&
                          style.shadow->color.alpha > 0.0 && std::isfinite(style.shadow->offsetX) &&
                          std::isfinite(style.shadow->offsetY) &&
                          (style.shadow->blur > 0.0 || style.shadow->offsetX != 0.0 || style.shadow->offsetY != 0.0);
    const double sigma = shadowed ? style.shadow->blur / 2.0 : 0.0;
    const double shadowReach =
        shadowed ? std::ceil(3.0 * sigma) + std::ceil(std::max(std::fabs(style.shadow->offsetX),
                                                               std::fabs(style.shadow->offsetY)))
                 : 0.0;
    // Room for the outline, antialiasing, glyphs reaching outside their advance, and the shadow.
    const double pad = std::ceil(strokeWidth / 2.0) + std::ceil(fontSize * 0.25) + 2.0 + shadowReach;
    const double pictureWidth = std::ceil(raster.boxWidth) + 2.0 * pad;
    const double pictureHeight = std::ceil(raster.boxHeight) + 2.0 * pad;
    raster.boxX = pad;
    raster.boxY = pad;
    if (pictureWidth > maximumSide || pictureHeight > maximumSide || pictureWidth * pictureHeight > double(maximumPixels))
        return raster;
    const int width = int(pictureWidth);
    const int height = int(pictureHeight);

    Mask fill(width, height, faces_->fillPlane);
    Mask outline(width, stroked ? height : 0, faces_->outlinePlane);
    FT_Stroker stroker = nullptr;
    if (stroked && FT_Stroker_New(faces_->library, &stroker) == 0)
        FT_Stroker_Set(stroker, FT_Fixed(std::lround(strokeWidth / 2.0 * 64.0)), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);

    auto draw = [&](FT_Glyph glyph, double x, double y, Mask& mask, FT_Stroker with) {
        FT_Glyph copy = nullptr;
        if (FT_Glyph_Copy(glyph, &copy) != 0) return;
        if (with && FT_Glyph_Stroke(&copy, with, 1) != 0) {
            FT_Done_Glyph(copy);
            return;
        }
        const double whole = std::floor(x);
        const double wholeY = std::floor(y);
        FT_Vector origin{FT_Pos(std::lround((x - whole) * 64.0)), FT_Pos(-std::lround((y - wholeY) * 64.0))};
        if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, &origin, 1) == 0) {
            auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(copy);
            mask.blit(bitmap->bitmap, int(whole) + bitmap->left, int(wholeY) - bitmap->top);
        }
        FT_Done_Glyph(copy);
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        const ShapedLine& line = lines[i];
        double start = pad;
        if (style.alignment == TextAlignmentValue::center) start += (raster.boxWidth - line.width) / 2.0;
        if (style.alignment == TextAlignmentValue::right) start += raster.boxWidth - line.width;
        const double baseline = pad + double(i) * (lineHeight + lineSpacing) + ascender;
        for (const PlacedGlyph& placed : line.glyphs) {
            if (FT_Load_Glyph(face, placed.index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
            FT_Glyph glyph = nullptr;
            if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
            const double x = start + placed.x;
            const double y = baseline + placed.y;
            if (filled) draw(glyph, x, y, fill, nullptr);
            if (stroker) draw(glyph, x, y, outline, stroker);
            FT_Done_Glyph(glyph);
        }
    }
    if (stroker) FT_Stroker_Done(stroker);

    // Shadow, then fill, then outline, each over the one before (premultiplied).
    std::vector<float>& shadowPlane = faces_->shadowPlane;
    int shiftX = 0;
    int shiftY = 0;
    if (shadowed) {
        Mask ink(width, height, faces_->inkPlane);
        for (size_t p = 0; p < ink.values.size(); ++p)
            ink.values[p] = std::max(filled ? fill.values[p] : uint8_t(0), stroked ? outline.values[p] : uint8_t(0));
        gaussianBlur(ink, sigma, shadowPlane, faces_->blurScratch);
        shiftX = int(std::lround(style.shadow->offsetX));
        shiftY = int(std::lround(-style.shadow->offsetY));   // y up → picture rows down
    }
    const TextRasterColor fc{unit(style.color.red), unit(style.color.green), unit(style.color.blue), unit(style.color.alpha)};
    const TextRasterColor sc = stroked ? TextRasterColor{unit(style.stroke->color.red), unit(style.stroke->color.green),
                                                         unit(style.stroke->color.blue), unit(style.stroke->color.alpha)}
                                       : TextRasterColor{};
    const TextRasterColor hc = shadowed ? TextRasterColor{unit(style.shadow->color.red), unit(style.shadow->color.green),
                                                          unit(style.shadow->color.blue), unit(style.shadow->color.alpha)}
                                        : TextRasterColor{};
    raster.picture.width = uint32_t(width);
    raster.picture.height = uint32_t(height);
    raster.picture.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            float shadowCoverage = 0.0f;
            if (shadowed) {
                const int sx = x - shiftX;
                const int sy = y - shiftY;
                if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                    shadowCoverage = shadowPlane[size_t(sy) * size_t(width) + size_t(sx)];
            }
            // Most of the picture is empty: it stays transparent black.
            const uint8_t outlineCoverage = stroked ? outline.values[p] : 0;
            if (shadowCoverage <= 0.0f && !fill.values[p] && !outlineCoverage) continue;
            double r = 0, g = 0, b = 0, a = 0;
            auto over = [&](const TextRasterColor& c, double coverage) {
                const double sa = c.alpha * coverage;
                if (!(sa > 0.0)) return;
                r = c.red * sa + r * (1.0 - sa);
                g = c.green * sa + g * (1.0 - sa);
                b = c.blue * sa + b * (1.0 - sa);
                a = sa + a * (1.0 - sa);
            };
            if (shadowCoverage > 0.0f) over(hc, shadowCoverage);
            if (filled && fill.values[p]) over(fc, fill.values[p] / 255.0);
            if (outlineCoverage) over(sc, outlineCoverage / 255.0);
            uint8_t* out = raster.picture.rgba.data() + p * 4;
            out[0] = toByte(r);
            out[1] = toByte(g);
            out[2] = toByte(b);
            out[3] = toByte(a);
        }
    }
    return raster;
}

} // namespace velorama
