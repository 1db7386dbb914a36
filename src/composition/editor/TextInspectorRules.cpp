/*
 * Builds and edits the style values behind a text layer's inspector. Setters change the content
 * passed in, getters only read it, and nothing is kept between calls. Fill, stroke, shadow and
 * glow share the same four colour fields, so one set of templates serves them all, and a colour
 * handed to a setter passes storableTextColor before it is stored.
 */
#include "composition/editor/TextInspectorRules.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace velorama::editor {

namespace {

template <class Effect> TextColor colorOf(const Effect& effect)
{
    return {effect.red, effect.green, effect.blue, effect.alpha};
}

template <class Effect> void paint(Effect& effect, TextColor color)
{
    effect.red = color.red;
    effect.green = color.green;
    effect.blue = color.blue;
    effect.alpha = color.alpha;
}

// The effect, made with no numbers and its default colour when absent.
template <class Effect> Effect& editable(std::optional<Effect>& effect, const Effect& defaults)
{
    // Only the colour comes from the defaults: a shadow first touched through one number does not
    // pick up the 8, 4 and 4 of defaultTextShadow.
    if (!effect) {
        effect = Effect{};
        paint(*effect, colorOf(defaults));
    }
    return *effect;
}

template <class Effect> TextColor shownColor(const std::optional<Effect>& effect, const Effect& defaults)
{
    return colorOf(effect ? *effect : defaults);
}

template <class Effect> void setColor(std::optional<Effect>& effect, TextColor color)
{
    // No default colour is painted here, since the next line overwrites all four components.
    if (!effect) effect = Effect{};
    paint(*effect, storableTextColor(color));
}

} // namespace

std::optional<size_t> textFontIndex(std::string_view fontName)
{
    // The match is exact and case-sensitive: "Menlo" gives 3, "menlo" gives nothing.
    for (size_t i = 0; i < textFontNames.size(); ++i)
        if (fontName == textFontNames[i]) return i;
    return std::nullopt;
}

const char* textWeightTitle(TextWeightValue weight)
{
    switch (weight) {
    case TextWeightValue::light: return "Light";
    case TextWeightValue::regular: return "Regular";
    case TextWeightValue::medium: return "Medium";
    case TextWeightValue::semibold: return "Semibold";
    case TextWeightValue::bold: return "Bold";
    }
    // Reached only by a value outside the enumerators, such as one cast from an unexpected
    // integer.
    return "Regular";
}

const char* textAlignmentTitle(TextAlignmentValue alignment)
{
    switch (alignment) {
    case TextAlignmentValue::left: return "Left";
    case TextAlignmentValue::center: return "Center";
    case TextAlignmentValue::right: return "Right";
    }
    return "Center";
}

std::string committedText(std::string_view text)
{
    return firstGraphemes(text, textCharacterLimit);
}

TextStrokeStyle defaultTextStroke() { return {2, 1, 1, 1, 1}; }
TextShadowStyle defaultTextShadow() { return {8, 4, 4, 0, 0, 0, 0.65}; }
TextGlowStyle defaultTextGlow() { return {12, 0.7, 0.35, 0.85, 1, 1}; }

TextColor storableTextColor(TextColor color)
{
    // This test must come before the clamp, because std::clamp lets NaN through. One bad component
    // drops the whole colour instead of mixing it with the rest.
    for (double component : {color.red, color.green, color.blue, color.alpha})
        if (!std::isfinite(component)) return {};
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // For example {1.5, -0.2, 0.5, 1} becomes {1, 0, 0.5, 1}.
    return {unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha)};
}

TextColor fillColor(const TextLayerContent& content) { return colorOf(content); }
void setFillColor(TextLayerContent& content, TextColor color) { paint(content, storableTextColor(color)); }

void setStrokeValue(TextLayerContent& content, double TextStrokeStyle::*field, double value)
{
    // The effect is created before the field is written, so the given value replaces one of the
    // starting zeros.
    editable(content.stroke, defaultTextStroke()).*field = value;
}
void setShadowValue(TextLayerContent& content, double TextShadowStyle::*field, double value)
{
    editable(content.shadow, defaultTextShadow()).*field = value;
}
void setGlowValue(TextLayerContent& content, double TextGlowStyle::*field, double value)
{
    editable(content.glow, defaultTextGlow()).*field = value;
}

void setStrokeColor(TextLayerContent& content, TextColor color) { setColor(content.stroke, color); }
void setShadowColor(TextLayerContent& content, TextColor color) { setColor(content.shadow, color); }
void setGlowColor(TextLayerContent& content, TextColor color) { setColor(content.glow, color); }

// Reading an absent effect leaves it absent, so showing a colour does not switch the effect on.
TextColor strokeColor(const TextLayerContent& content) { return shownColor(content.stroke, defaultTextStroke()); }
TextColor shadowColor(const TextLayerContent& content) { return shownColor(content.shadow, defaultTextShadow()); }
TextColor glowColor(const TextLayerContent& content) { return shownColor(content.glow, defaultTextGlow()); }

} // namespace velorama::editor
