#pragma once

// A colour of the 2-D scene layer: straight (not premultiplied) red, green,
// blue and alpha, each 0 … 1. The renderer premultiplies when it tessellates.

namespace velorama {

struct SceneColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;

    static constexpr SceneColor clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr SceneColor white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

    constexpr SceneColor withAlpha(float a) const { return {red, green, blue, a}; }

    // `fraction` of the way from this colour to `other`, every component linearly.
    constexpr SceneColor blended(float fraction, const SceneColor& other) const
    {
        return {red + (other.red - red) * fraction, green + (other.green - green) * fraction,
                blue + (other.blue - blue) * fraction, alpha + (other.alpha - alpha) * fraction};
    }

    bool operator==(const SceneColor&) const = default;
};

} // namespace velorama
