/*
 * Turns styled text into an RGBA picture with premultiplied alpha and reports where the text box
 * lies in it. Fontconfig finds a font file, FreeType opens it, and HarfBuzz shapes each line into
 * glyph positions, from which the picture's size follows. Glyphs are drawn as 8-bit coverage into
 * a fill and an outline plane; for a shadow the two are merged and blurred. A last loop lays
 * shadow, fill and outline over each other in colour. Faces, font matches and working planes stay
 * in `Faces` between calls, so rasterize holds the object's mutex throughout.
 */
#include "rendering/media/TextRasterizer.h"

#include "rendering/media/GaussianBlur.h"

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
    // Reached when the value is none of the enumerators, for instance after a cast from a number.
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
    // Held for the whole lookup, since each TextRasterizer in the process goes through the same
    // configuration and the object's own mutex does not cover the others.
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
    // FcFontMatch answers with the closest font it has, even one of another family, so the answer
    // counts only if one of its names is the family asked for. A font can carry several names,
    // hence the loop over all of them.
    bool sameFamily = false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) sameFamily = true;
    // The string belongs to `match`; it is copied into the path before the pattern is destroyed.
    FcChar8* file = nullptr;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FontMatch{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return found;
}


// NaN and infinities become 0, since clamping alone would let NaN through.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// One 8-bit coverage plane of the picture.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t>& values;   // the rasteriser's storage, kept between calls
    Mask(int w, int h, std::vector<uint8_t>& storage) : width(w), height(h), values(storage)
    {
        // Clears what the previous text left in the storage; the capacity is kept, so a picture no
        // larger than before needs no allocation.
        values.assign(size_t(w) * size_t(h), 0);
    }

    // Merges a glyph into the plane, dropping pixels that fall outside. The larger coverage wins
    // instead of the sum: where 200 meets 120 the result is 200, so overlapping glyphs neither
    // overflow a byte nor thicken each other's edges.
    void blit(const FT_Bitmap& bitmap, int left, int top)
    {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + int(row);
            if (y < 0 || y >= height) continue;
            // Rows are `pitch` bytes apart, which can be more than the width because of padding.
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

// Four pixels' worth of one channel, for the compositing loop.
using Lanes = float __attribute__((vector_size(16)));
using PixelLanes = int32_t __attribute__((vector_size(16)));

// The colour is not premultiplied here; its alpha is multiplied in together with the coverage when
// it is laid over the pixels.
struct Paint {
    float red, green, blue, alpha;
};

// Puts a colour at the given coverages over the pixels so far (premultiplied).
inline void overLanes(const Paint& c, Lanes coverage, Lanes& r, Lanes& g, Lanes& b, Lanes& a)
{
    // Black at alpha 0.5 and full coverage over opaque white gives sa = 0.5, so each colour
    // channel becomes 0 + 1 × 0.5 = 0.5 and alpha 0.5 + 0.5 = 1.
    const Lanes sa = c.alpha * coverage;
    const Lanes keep = 1.0f - sa;
    r = c.red * sa + r * keep;
    g = c.green * sa + g * keep;
    b = c.blue * sa + b * keep;
    a = sa + a * keep;
}

// 0…1 to 0…255, rounded.
inline PixelLanes byteLanes(Lanes v)
{
    // The conversion truncates, so adding a half makes it round: 0.5 becomes 127.5 + 0.5 = 128.
    // Clamping first keeps each value within one byte, which the packing by shifts relies on.
    const Lanes zero{}, one = zero + 1.0f;
    v = v < zero ? zero : v;
    v = v > one ? one : v;
    return __builtin_convertvector(v * 255.0f + 0.5f, PixelLanes);
}

// Splits at line feeds and drops one carriage return before each: "a\r\nb\n" gives "a", "b" and an
// empty line. Even empty text gives one line, so the caller's `lines.size() - 1` cannot wrap
// around.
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

// `index` is the font's glyph number as shaping returns it, not a character code.
struct PlacedGlyph {
    unsigned index;
    double x;   // pen position from the line's start
    double y;   // offset from the baseline, y down
};

// `width` is the pen's end position, so it includes the tracking added after the last glyph.
struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    double width = 0.0;
};

} // namespace

// State that outlives one call. Nothing in here locks; rasterize reaches it with `mutex_` held.
struct TextRasterizer::Faces {
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    // fontconfig's answers, by family and weight: matching costs more than drawing a line.
    std::map<std::pair<std::string, int>, std::optional<FontMatch>> matches;
    // Working planes, kept so each text does not fault in fresh pages.
    std::vector<uint8_t> fillPlane, outlinePlane, inkPlane;
    std::vector<float> shadowPlane, shadowLine;
    GaussianBlur blur;

    // Misses are stored as well, so an absent family is looked up once and not for each text. The
    // returned reference stays valid because later insertions into a std::map do not move its
    // entries.
    const std::optional<FontMatch>& match(const std::string& family, int weight)
    {
        const auto key = std::make_pair(family, weight);
        if (const auto found = matches.find(key); found != matches.end()) return found->second;
        return matches.emplace(key, matchFamily(family, weight)).first->second;
    }

    Faces()
    {
        // A null library makes face() return null, and rasterize then gives back an empty raster.
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~Faces()
    {
        // Faces go before the library, which would release any face still open itself and leave
        // these pointers dangling.
        for (auto& [key, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // The face stays owned by the cache, so callers must not free it. A file that fails to open is
    // not remembered and is tried again on the next call.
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

// Asks fontconfig directly instead of going through the cache in `Faces`, so it works without
// taking `mutex_`.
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
    // Guards the caches, the shared planes and the size set on a cached face, all of which a
    // second call would overwrite.
    std::lock_guard lock(mutex_);
    ++rasterizeCount_;
    TextRaster raster;

    const int weight = openTypeWeight(style.weight);
    std::optional<FontMatch> match = faces_->match(style.fontName, weight);
    // Fallbacks are tried in their given order until one matches. If the matched file then fails
    // to open, no further family is tried.
    for (size_t i = 0; !match && i < fallbackFamilies_.size(); ++i) match = faces_->match(fallbackFamilies_[i], weight);
    FT_Face face = match ? faces_->face(*match) : nullptr;
    if (!face) return raster;
    raster.fontFile = match->file;

    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 12.5 becomes 800. The
    // size has to be set on each call, as the cached face still has that of the last text.
    const double fontSize = std::isfinite(style.fontSize) ? std::clamp(style.fontSize, 1.0, 4096.0) : 12.0;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(fontSize * 64.0)), 72, 72) != 0) return raster;
    const double ascender = double(face->size->metrics.ascender) / 64.0;
    // The descender is negative below the baseline, so subtracting it adds its depth. An ascender
    // of 15 and a descender of -5 give at least 20, even if the font states a smaller line height.
    const double lineHeight = std::max(double(face->size->metrics.height) / 64.0,
                                       ascender - double(face->size->metrics.descender) / 64.0);
    const double tracking = std::isfinite(style.tracking) ? style.tracking : 0.0;
    const double lineSpacing = std::isfinite(style.lineSpacing) ? style.lineSpacing : 0.0;

    // Shape every line.
    hb_font_t* font = hb_ft_font_create_referenced(face);
    // The shaper takes its scale from the face, so this has to follow the size set above.
    hb_ft_font_changed(font);
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<ShapedLine> lines;
    for (const std::string& text : splitLines(style.text)) {
        ShapedLine line;
        hb_buffer_reset(buffer);
        hb_buffer_add_utf8(buffer, text.c_str(), int(text.size()), 0, int(text.size()));
        // Sets direction, script and language, which shaping needs, from the line's own
        // characters.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double pen = 0.0;
        for (unsigned i = 0; i < count; ++i) {
            // After shaping, `codepoint` holds a glyph index. HarfBuzz counts in 1/64 pixel with y
            // up, so the vertical offset changes sign to suit rows that run down.
            line.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset / 64.0,
                                   -positions[i].y_offset / 64.0});
            pen += positions[i].x_advance / 64.0 + tracking;
        }
        // Strongly negative tracking can pull the pen back past the start; the width then counts
        // as 0.
        line.width = std::max(pen, 0.0);
        lines.push_back(std::move(line));
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);

    double boxWidth = 0.0;
    for (const auto& line : lines) boxWidth = std::max(boxWidth, line.width);
    // There is one gap fewer than there are lines: three lines of 20 with a spacing of 4 make 68.
    // Negative spacing can shrink this below zero, which the minimum of 1 catches.
    const double boxHeight = double(lines.size()) * lineHeight + double(lines.size() - 1) * lineSpacing;
    raster.boxWidth = std::max(boxWidth, 1.0);
    raster.boxHeight = std::max(boxHeight, 1.0);

    // The sign of the percentage picks the mode: positive draws the outline alone, negative
    // outline and fill, zero the fill alone. At a font size of 40, -5 gives an outline 2 pixels
    // wide with the fill kept.
    const bool stroked = style.stroke && std::isfinite(style.stroke->widthPercent) && style.stroke->widthPercent != 0.0;
    const double strokeWidth = stroked ? std::fabs(style.stroke->widthPercent) / 100.0 * fontSize : 0.0;
    const bool filled = !stroked || style.stroke->widthPercent < 0.0;
    // A shadow without blur still shows when it is moved off the glyphs.
    const bool shadowed = style.shadow && std::isfinite(style.shadow->blur) && style.shadow->blur >= 0.0 &&
                          style.shadow->color.alpha > 0.0 && std::isfinite(style.shadow->offsetX) &&
                          std::isfinite(style.shadow->offsetY) &&
                          (style.shadow->blur > 0.0 || style.shadow->offsetX != 0.0 || style.shadow->offsetY != 0.0);
    const double sigma = shadowed ? style.shadow->blur / 2.0 : 0.0;
    // Three sigmas cover nearly all of a Gaussian. A blur of 10 with offsets 3 and -4 gives
    // ceil(15) + 4 = 19 pixels, added on each side whichever way the shadow moves.
    const double shadowReach =
        shadowed ? std::ceil(3.0 * sigma) + std::ceil(std::max(std::fabs(style.shadow->offsetX),
                                                               std::fabs(style.shadow->offsetY)))
                 : 0.0;
    // Room for the outline, antialiasing, glyphs reaching outside their advance, and the shadow.
    const double pad = std::ceil(strokeWidth / 2.0) + std::ceil(fontSize * 0.25) + 2.0 + shadowReach;
    // With a 2-pixel outline, font size 40 and no shadow, the pad is 1 + 10 + 2 = 13, so a box
    // 100.4 wide gives 101 + 26 = 127 pixels.
    const double pictureWidth = std::ceil(raster.boxWidth) + 2.0 * pad;
    const double pictureHeight = std::ceil(raster.boxHeight) + 2.0 * pad;
    raster.boxX = pad;
    raster.boxY = pad;
    // Compared while still in double, because casting a value too large for int is undefined. The
    // raster returned here has its box and font file but an empty picture.
    if (pictureWidth > maximumSide || pictureHeight > maximumSide || pictureWidth * pictureHeight > double(maximumPixels))
        return raster;
    const int width = int(pictureWidth);
    const int height = int(pictureHeight);

    Mask fill(width, height, faces_->fillPlane);
    // Without a stroke this plane has no rows at all, and its values must not be read.
    Mask outline(width, stroked ? height : 0, faces_->outlinePlane);
    FT_Stroker stroker = nullptr;
    // The stroker takes the distance from the path to the outline's edge, half the stroke width,
    // in 1/64 pixel: 64 for a width of 2. If it cannot be created, the outline plane stays zero.
    if (stroked && FT_Stroker_New(faces_->library, &stroker) == 0)
        FT_Stroker_Set(stroker, FT_Fixed(std::lround(strokeWidth / 2.0 * 64.0)), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);

    // Works on a copy, because stroking and rendering both replace the glyph they are given, and
    // one glyph may be drawn into both planes.
    auto draw = [&](FT_Glyph glyph, double x, double y, Mask& mask, FT_Stroker with) {
        FT_Glyph copy = nullptr;
        if (FT_Glyph_Copy(glyph, &copy) != 0) return;
        if (with && FT_Glyph_Stroke(&copy, with, 1) != 0) {
            FT_Done_Glyph(copy);
            return;
        }
        // Splits the position into whole pixels, used to place the bitmap, and a fraction,
        // rendered into its antialiasing. An x of 12.3 gives 12 and 19/64. FreeType's y runs up,
        // so a y of 20.75 gives 20 and an origin of -48.
        const double whole = std::floor(x);
        const double wholeY = std::floor(y);
        FT_Vector origin{FT_Pos(std::lround((x - whole) * 64.0)), FT_Pos(-std::lround((y - wholeY) * 64.0))};
        // On success the outline copy is freed and `copy` points to the bitmap glyph; on failure
        // it still holds the outline. Either way one FT_Done_Glyph releases it.
        if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, &origin, 1) == 0) {
            auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(copy);
            mask.blit(bitmap->bitmap, int(whole) + bitmap->left, int(wholeY) - bitmap->top);
        }
        FT_Done_Glyph(copy);
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        const ShapedLine& line = lines[i];
        double start = pad;
        // A line of 60 in a box of 100 starts 20 further right when centred and 40 when
        // right-aligned; any other alignment starts at the pad.
        if (style.alignment == TextAlignmentValue::center) start += (raster.boxWidth - line.width) / 2.0;
        if (style.alignment == TextAlignmentValue::right) start += raster.boxWidth - line.width;
        const double baseline = pad + double(i) * (lineHeight + lineSpacing) + ascender;
        for (const PlacedGlyph& placed : line.glyphs) {
            // Embedded bitmaps are refused because the stroker needs outlines. A glyph that fails
            // to load leaves a gap, since the positions of the others were fixed during shaping.
            if (FT_Load_Glyph(face, placed.index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
            FT_Glyph glyph = nullptr;
            // Takes the glyph out of the face's single slot, which the next load overwrites.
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
        // The shadow falls from fill and outline together, the larger coverage counting where they
        // overlap. The merge needs its own plane because the other two are read again during
        // compositing.
        Mask ink(width, height, faces_->inkPlane);
        uint8_t* inked = ink.values.data();
        const size_t count = ink.values.size();
        if (filled) std::memcpy(inked, fill.values.data(), count);
        if (stroked) {
            const uint8_t* edge = outline.values.data();
            for (size_t p = 0; p < count; ++p) inked[p] = std::max(inked[p], edge[p]);
        }
        // Blurred in place, without the offset, which the row loop applies. A sigma of 0 hands
        // back the plain coverage scaled to 0…1.
        faces_->blur.blur(ink.values.data(), width, height, sigma, shadowPlane);
        // The shadow moves by whole pixels: an x offset of 2.6 shifts it 3 columns right, and a y
        // offset of 4 gives -4, four rows up.
        shiftX = int(std::lround(style.shadow->offsetX));
        shiftY = int(std::lround(-style.shadow->offsetY));   // y up → picture rows down
    }
    // A layer that is not drawn gets an all-zero colour; with alpha 0 it leaves the pixels beneath
    // unchanged, so the loop can run all three layers regardless.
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
    // Each layer goes over the one before at its colour's alpha times its
    // coverage; an uncovered layer leaves the pixel as it is, so the loop runs
    // without branches and the empty picture stays transparent black.
    auto paint = [](const TextRasterColor& c) { return Paint{float(c.red), float(c.green), float(c.blue), float(c.alpha)}; };
    const Paint shadowPaint = paint(hc);
    const Paint fillPaint = paint(filled ? fc : TextRasterColor{});
    const Paint strokePaint = paint(sc);
    std::vector<float>& shadowLine = faces_->shadowLine;
    shadowLine.assign(size_t(width), 0.0f);
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = size_t(y) * size_t(width);
        // The shadow under this row, moved by the offset.
        std::fill(shadowLine.begin(), shadowLine.end(), 0.0f);
        // Picture row y shows shadow row y - shiftY; rows shifted in from outside the plane stay
        // empty.
        if (shadowed && y - shiftY >= 0 && y - shiftY < height) {
            // Keeps both source and target inside the row. At width 100 a shift of 3 copies
            // columns 0 to 96 into 3 to 99, and a shift of -3 copies 3 to 99 into 0 to 96. A shift
            // of the full width or more copies nothing.
            const int from = std::max(0, shiftX), to = std::min(width, width + shiftX);
            if (from < to)
                std::memcpy(shadowLine.data() + from, shadowPlane.data() + size_t(y - shiftY) * size_t(width) + size_t(from - shiftX),
                            sizeof(float) * size_t(to - from));
        }
        const float* shadowRow = shadowLine.data();
        const uint8_t* fillRow = fill.values.data() + rowStart;
        // Without a stroke the fill row stands in merely as memory that can be read; a share of 0
        // turns its values into no coverage.
        const uint8_t* outlineRow = stroked ? outline.values.data() + rowStart : fillRow;
        const float outlineShare = stroked ? 1.0f / 255.0f : 0.0f;
        uint8_t* out = raster.picture.rgba.data() + rowStart * 4;
        // Four pixels at a time, packed little end first as R, G, B, A bytes.
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Lanes shade, inside, edge;
            for (int i = 0; i < 4; ++i) {
                shade[i] = shadowRow[x + i];
                inside[i] = float(fillRow[x + i]) * (1.0f / 255.0f);
                edge[i] = float(outlineRow[x + i]) * outlineShare;
            }
            Lanes r{}, g{}, b{}, a{};
            overLanes(shadowPaint, shade, r, g, b, a);
            overLanes(fillPaint, inside, r, g, b, a);
            overLanes(strokePaint, edge, r, g, b, a);
            // Bytes 1, 2, 3 and 255 pack to 0xFF030201, which lies in memory as 1, 2, 3, 255.
            const PixelLanes packed = byteLanes(r) | byteLanes(g) << 8 | byteLanes(b) << 16 | byteLanes(a) << 24;
            std::memcpy(out + size_t(x) * 4, &packed, sizeof packed);
        }
        // Handles the last one to three pixels when the width is no multiple of four: at width 10,
        // columns 8 and 9. The arithmetic has to match overLanes and byteLanes, or the right edge
        // would differ in colour.
        for (; x < width; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            auto over = [&](const Paint& c, float coverage) {
                const float sa = c.alpha * coverage;
                r = c.red * sa + r * (1.0f - sa);
                g = c.green * sa + g * (1.0f - sa);
                b = c.blue * sa + b * (1.0f - sa);
                a = sa + a * (1.0f - sa);
            };
            over(shadowPaint, shadowRow[x]);
            over(fillPaint, float(fillRow[x]) * (1.0f / 255.0f));
            over(strokePaint, float(outlineRow[x]) * outlineShare);
            uint8_t* pixel = out + size_t(x) * 4;
            pixel[0] = byte(r);
            pixel[1] = byte(g);
            pixel[2] = byte(b);
            pixel[3] = byte(a);
        }
    }
    return raster;
}

} // namespace velorama
