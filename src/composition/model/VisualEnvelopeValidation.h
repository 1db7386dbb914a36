#pragma once

// The library's gate: every Custom Visual passes it before it is written and
// after it is read. The checks run in a fixed order and the first failure is
// the one reported, as a CompositionError. Ranges include both ends and fail
// for NaN and infinities; lengths are UTF-8 bytes.

#include "composition/model/FormatEnvelope.h"
#include "model/catalog/VisualDocument.h"

#include <optional>
#include <string_view>

namespace velorama {

// Throws CompositionError; never changes the envelope.
void validateVisualEnvelope(const FormatEnvelope<VisualDocument>& envelope);

// A clean path relative to the library's media folder: not empty, no leading
// "/" or "~", no backslash, at most 1024 bytes, and no empty, "." or ".."
// piece. Throws CompositionError::invalidMediaPath carrying the path.
void validateMediaRelativePath(std::string_view path);

bool layerTransformIsValid(const LayerTransform& transform);
// An absent effect is valid.
bool textStrokeIsValid(const std::optional<TextStrokeStyle>& stroke);
bool textShadowIsValid(const std::optional<TextShadowStyle>& shadow);
bool textGlowIsValid(const std::optional<TextGlowStyle>& glow);

} // namespace velorama
