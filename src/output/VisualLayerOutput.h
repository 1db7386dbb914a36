#pragma once

// How the output reads a layer of a Custom Visual: which changes need the
// layer's media loaded again, where the composite pass places and crops it,
// which layer is the untouched world, the stacking order and the size of the
// raster the media layers are drawn into.

#include "model/catalog/VisualLayer.h"
#include "output/OutputLayerCropUniforms.h"

#include <string>
#include <utility>
#include <vector>

namespace velorama {

// Kind, media (its SHA-256, else its path), looping and the clip bounds,
// joined by "|": "video|<sha>|true|0.5|end". Numbers in their shortest
// decimal form. Transform, opacity, rate, crop and text are not in it.
std::string outputSourceIdentity(const VisualLayer& layer);
// The same written into `out` (emptied first), which keeps its storage.
void writeOutputSourceIdentity(const VisualLayer& layer, std::string& out);

// The layer's place in a canvas of `width` × `height`: content size by the
// content mode as fractions of the canvas times the scales, the clockwise
// rotation's cosine and sine with the anchor, the crop edges held to 0…0.99
// and the opacity held to 0…1.
OutputLayerCropUniforms outputCropUniforms(const VisualLayer& layer, double width, double height);

// A generated layer at exactly the identity transform, normal blend and no
// crop: the world drawn as it is. The content mode is not looked at.
bool isPlainWorldLayer(const VisualLayer& layer);

// Ascending z-index; equal ones keep their order.
void sortVisualLayersByZIndex(std::vector<VisualLayer>& layers);
// The same for a list of layers held elsewhere; allocates nothing.
void sortVisualLayersByZIndex(std::vector<const VisualLayer*>& layers);

// The layers the output shows, in document order: the solo ones when any
// layer is solo, else all, keeping the visible ones.
std::vector<const VisualLayer*> shownVisualLayers(const std::vector<VisualLayer>& layers);
// The same written into `out` (emptied first), which keeps its storage.
void shownVisualLayers(const std::vector<VisualLayer>& layers, std::vector<const VisualLayer*>& out);

// The media raster's size for an output: the output's own up to 1920 on the
// longer side, else scaled down to it (halves rounded away from zero).
std::pair<int, int> layerRasterSize(int outputWidth, int outputHeight);

} // namespace velorama
