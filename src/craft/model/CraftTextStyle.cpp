/*
 * Bounds, compares and codes the style of a text node. Reading stores the numbers as the JSON
 * gives them; normalize() is the separate step that brings them into range, so it has to run
 * before code counts on those ranges. Stroke, shadow and glow stay optional throughout: an absent
 * one is skipped by normalize() and gets no key in the JSON.
 */
#include "craft/model/CraftTextStyle.h"

#include "craft/model/CraftClamp.h"
#include "craft/model/CraftEquality.h"
#include "platform/UnicodeText.h"

namespace velorama {

void CraftTextStyle::normalize()
{
    fontName = firstGraphemes(fontName, fontNameLimit);
    // Tested after the cut, so a name that arrives empty and one the cut leaves empty both get the
    // default.
    if (fontName.empty()) fontName = std::string(defaultFontName);
    // A freshly built style supplies the fallbacks, so a default changed in the struct carries
    // over here. A NaN font size becomes 112, while 900 is clamped to 512.
    const CraftTextStyle defaults;
    fontSize = craftClamp(fontSize, 6, 512, defaults.fontSize);
    tracking = craftClamp(tracking, -20, 80, defaults.tracking);
    lineSpacing = craftClamp(lineSpacing, -20, 120, defaults.lineSpacing);
    red = craftClamp(red, 0, 1, defaults.red);
    green = craftClamp(green, 0, 1, defaults.green);
    blue = craftClamp(blue, 0, 1, defaults.blue);
    alpha = craftClamp(alpha, 0, 1, defaults.alpha);
    // Effects fall back to 0, since a default style holds no stroke, shadow or glow to take a
    // value from.
    if (stroke) stroke->width = craftClamp(stroke->width, 0, 24, 0);
    if (shadow) {
        shadow->blur = craftClamp(shadow->blur, 0, 80, 0);
        shadow->offsetX = craftClamp(shadow->offsetX, -100, 100, 0);
        shadow->offsetY = craftClamp(shadow->offsetY, -100, 100, 0);
    }
    if (glow) {
        glow->radius = craftClamp(glow->radius, 0, 100, 0);
        glow->intensity = craftClamp(glow->intensity, 0, 4, 0);
    }
}

// Numbers are compared exactly, so a style holding a NaN is not equal even to itself. Two absent
// effects are equal; an absent one and a present one differ, even if the present one has zero
// width.
bool operator==(const CraftTextStyle& a, const CraftTextStyle& b)
{
    return craftTextEqual(a.fontName, b.fontName) && a.fontWeight == b.fontWeight && a.fontSize == b.fontSize &&
           a.alignment == b.alignment && a.tracking == b.tracking && a.lineSpacing == b.lineSpacing &&
           a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha && a.stroke == b.stroke &&
           a.shadow == b.shadow && a.glow == b.glow;
}

void writeJson(JsonWriter& w, const CraftTextStyle& s)
{
    w.beginObject();
    w.key("fontName");
    w.string(s.fontName);
    craft::writeEnum(w, "fontWeight", s.fontWeight);
    w.key("fontSize");
    w.number(s.fontSize, "fontSize");
    craft::writeEnum(w, "alignment", s.alignment);
    w.key("tracking");
    w.number(s.tracking, "tracking");
    w.key("lineSpacing");
    w.number(s.lineSpacing, "lineSpacing");
    w.key("red");
    w.number(s.red, "red");
    w.key("green");
    w.number(s.green, "green");
    w.key("blue");
    w.number(s.blue, "blue");
    w.key("alpha");
    w.number(s.alpha, "alpha");
    if (s.stroke) {
        w.key("stroke");
        writeJson(w, *s.stroke);
    }
    if (s.shadow) {
        w.key("shadow");
        writeJson(w, *s.shadow);
    }
    if (s.glow) {
        w.key("glow");
        writeJson(w, *s.glow);
    }
    w.endObject();
}

// Fields are assigned one by one, so a throw part-way leaves the earlier ones already changed.
void from_json(const Json& j, CraftTextStyle& s)
{
    if (!j.is_object()) throw DecodingError("textStyle: expected an object");
    s.fontName = json::requireString(j, "fontName");
    s.fontWeight = craft::requireEnum<TextWeightValue>(j, "fontWeight");
    s.fontSize = craft::requireDouble(j, "fontSize");
    s.alignment = craft::requireEnum<TextAlignmentValue>(j, "alignment");
    s.tracking = craft::requireDouble(j, "tracking");
    s.lineSpacing = craft::requireDouble(j, "lineSpacing");
    s.red = craft::requireDouble(j, "red");
    s.green = craft::requireDouble(j, "green");
    s.blue = craft::requireDouble(j, "blue");
    s.alpha = craft::requireDouble(j, "alpha");
    s.stroke = craft::optionalRecord<TextStrokeStyle>(j, "stroke");
    s.shadow = craft::optionalRecord<TextShadowStyle>(j, "shadow");
    s.glow = craft::optionalRecord<TextGlowStyle>(j, "glow");
}

} // namespace velorama
