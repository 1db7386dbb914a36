/*
 * Derives what the output needs from visual layers: a source identity string, crop and placement
 * uniforms, the shown layers, their stacking order and the media raster size. The functions keep
 * no state between calls. Those that fill a caller's string or vector let its storage be reused,
 * and the returning forms wrap them.
 */
#include "output/VisualLayerOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velorama {

namespace {

void appendShortest(std::string& out, double value)
{
    // The shortest form of any double fits in 64 characters, so the result's error code is not
    // checked. The output does not depend on the locale.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

void writeOutputSourceIdentity(const VisualLayer& layer, std::string& out)
{
    out.clear();
    out += rawValue(layer.kind);
    out += '|';
    // With a hash present, moving the same media to another path keeps the identity. A layer
    // without media leaves this field empty, but the bars keep the later fields in place.
    if (layer.media) out += layer.media->sha256 ? *layer.media->sha256 : layer.media->relativePath;
    out += '|';
    out += layer.loops ? "true" : "false";
    out += '|';
    appendShortest(out, layer.startOffsetSeconds);
    out += '|';
    if (layer.endOffsetSeconds)
        appendShortest(out, *layer.endOffsetSeconds);
    else
        out += "end";
}

std::string outputSourceIdentity(const VisualLayer& layer)
{
    std::string out;
    writeOutputSourceIdentity(layer, out);
    return out;
}

OutputLayerCropUniforms outputCropUniforms(const VisualLayer& layer, double width, double height)
{
    const ContentSize content = layer.contentSize(ContentSize{width, height});
    const LayerTransform& t = layer.transform;
    const double radians = t.rotationDegrees * M_PI / 180.0;
    auto edge = [](double v) { return float(std::clamp(v, 0.0, 0.99)); };
    OutputLayerCropUniforms uniforms;
    // Content 960 wide on a 1920 canvas at scaleX 1.5 gives 0.75. The floor of 1 prevents division
    // by a zero canvas size.
    uniforms.geometry = {float(t.positionX), float(t.positionY),
                         float(content.width / std::max(width, 1.0) * t.scaleX),
                         float(content.height / std::max(height, 1.0) * t.scaleY)};
    uniforms.transform = {std::cos(float(radians)), std::sin(float(radians)), float(t.anchorX), float(t.anchorY)};
    uniforms.edges = {edge(layer.cropLeft), edge(layer.cropTop), edge(layer.cropRight), edge(layer.cropBottom)};
    uniforms.opacity = float(std::clamp(t.opacity, 0.0, 1.0));
    return uniforms;
}

bool isPlainWorldLayer(const VisualLayer& layer)
{
    return layer.kind == VisualLayerKind::generated && layer.transform == LayerTransform{} &&
           layer.blendMode == VisualBlendMode::normal && layer.cropLeft == 0.0 && layer.cropTop == 0.0 &&
           layer.cropRight == 0.0 && layer.cropBottom == 0.0;
}

void sortVisualLayersByZIndex(std::vector<VisualLayer>& layers)
{
    std::stable_sort(layers.begin(), layers.end(),
                     [](const VisualLayer& a, const VisualLayer& b) { return a.zIndex < b.zIndex; });
}

void sortVisualLayersByZIndex(std::vector<const VisualLayer*>& layers)
{
    // An insertion sort: stable, in place, and quick for the few layers of a document.
    for (size_t i = 1; i < layers.size(); ++i) {
        const VisualLayer* item = layers[i];
        size_t j = i;
        // The strict comparison stops at an equal z-index, which keeps ties in order: z-indices 2,
        // 1a, 1b become 1a, 1b, 2.
        for (; j > 0 && item->zIndex < layers[j - 1]->zIndex; --j) layers[j] = layers[j - 1];
        layers[j] = item;
    }
}

std::vector<const VisualLayer*> shownVisualLayers(const std::vector<VisualLayer>& layers)
{
    std::vector<const VisualLayer*> shown;
    shownVisualLayers(layers, shown);
    return shown;
}

// The pointers refer into `layers`, so they last only while that vector is neither resized nor
// destroyed.
void shownVisualLayers(const std::vector<VisualLayer>& layers, std::vector<const VisualLayer*>& out)
{
    out.clear();
    // Hidden layers count here too: if the only solo layer is invisible, nothing is shown.
    const bool anySolo = std::any_of(layers.begin(), layers.end(), [](const VisualLayer& l) { return l.isSolo; });
    for (const VisualLayer& layer : layers)
        if ((!anySolo || layer.isSolo) && layer.isVisible) out.push_back(&layer);
}

std::pair<int, int> layerRasterSize(int outputWidth, int outputHeight)
{
    const int w = std::max(outputWidth, 1), h = std::max(outputHeight, 1);
    const int longer = std::max(w, h);
    if (longer <= 1920) return {w, h};
    // 3840 × 2160 gives factor 0.5 and 1920 × 1080. For 5000 × 1 the short side rounds to 0 and is
    // raised to 1.
    const double factor = 1920.0 / longer;
    return {std::max(1, int(std::round(w * factor))), std::max(1, int(std::round(h * factor)))};
}

} // namespace velorama
