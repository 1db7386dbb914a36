#pragma once

// A Custom Visual: identity and titles, the canvas, the ordered layers, the
// modulation mappings, how the performance changes to it and how the automatic
// mode treats it. Plain values; a copy is independent of its source. The
// output receives the whole document for every frame and reads the layers;
// the session reads the origin, the layers, the automation and the modulation.
//
// Built-in documents carry the world's title as the document name and as the
// names of their generated layers, which is why renamed worlds rewrite them.

#include "model/catalog/VisualBlendMode.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

enum class VisualDocumentOrigin {
    builtIn,
    user,
};

enum class VisualLayerKind { generated, image, animatedImage, video, text };

enum class VisualContentMode { fit, fill, stretch, original };

// Positions are fractions of the canvas, anchors fractions of the content,
// both with y from the top; rotation is clockwise. The default is the identity.
struct LayerTransform {
    double positionX = 0.5;
    double positionY = 0.5;
    double anchorX = 0.5;
    double anchorY = 0.5;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotationDegrees = 0.0;
    double opacity = 1.0;  // 0–1

    bool operator==(const LayerTransform&) const = default;
};

struct MediaReference {
    std::string relativePath;  // inside the managed media folder
    std::optional<std::string> sha256;
    double durationSeconds = 0.0;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;

    bool operator==(const MediaReference&) const = default;
};

enum class TextWeightValue { light, regular, medium, semibold, bold };
enum class TextAlignmentValue { left, center, right };

struct TextStrokeStyle {
    double width = 0.0;
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
    bool operator==(const TextStrokeStyle&) const = default;
};

struct TextShadowStyle {
    double blur = 0.0;
    double offsetX = 0.0, offsetY = 0.0;
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
    bool operator==(const TextShadowStyle&) const = default;
};

struct TextGlowStyle {
    double radius = 0.0;
    double intensity = 0.0;
    double red = 1.0, green = 1.0, blue = 1.0, alpha = 1.0;
    bool operator==(const TextGlowStyle&) const = default;
};

struct TextLayerContent {
    std::string text;
    std::string fontName;
    TextWeightValue fontWeight = TextWeightValue::regular;
    double fontSize = 48.0;
    TextAlignmentValue alignment = TextAlignmentValue::center;
    double tracking = 0.0;
    double lineSpacing = 0.0;
    double red = 1.0, green = 1.0, blue = 1.0, alpha = 1.0;
    std::optional<TextStrokeStyle> stroke;
    std::optional<TextShadowStyle> shadow;
    std::optional<TextGlowStyle> glow;

    bool operator==(const TextLayerContent&) const = default;
};

struct VisualLayer {
    std::string name;
    // Absent for layers that draw no world (media, text).
    std::optional<VisualSystemID> visualSystemID;
    Uuid id;
    VisualLayerKind kind = VisualLayerKind::generated;
    bool isVisible = true;
    bool isLocked = false;
    bool isSolo = false;
    int64_t zIndex = 0;
    LayerTransform transform;
    VisualBlendMode blendMode = VisualBlendMode::normal;
    VisualContentMode contentMode = VisualContentMode::fit;
    double cropLeft = 0.0, cropTop = 0.0, cropRight = 0.0, cropBottom = 0.0;  // fractions of the content
    std::optional<MediaReference> media;
    std::optional<TextLayerContent> text;
    VisualParameterValues visualParameters;
    double playbackRate = 1.0;
    double startOffsetSeconds = 0.0;
    std::optional<double> endOffsetSeconds;
    bool loops = true;

    bool operator==(const VisualLayer&) const = default;

    // A generated layer of `world` at its default parameters, with a fresh identifier.
    static VisualLayer makeGenerated(const VisualSystemID& world, const std::string& name);
};

struct TransitionConfiguration {
    double durationSeconds = 0.72;
    std::string style = "crossfade";
    bool prefersBarBoundary = true;

    bool operator==(const TransitionConfiguration&) const = default;
};

struct AutomationConfiguration {
    bool enabled = true;
    int64_t minimumHoldBars = 8;
    int64_t maximumHoldBars = 32;
    double dramaticTransitionConfidence = 0.82;

    bool operator==(const AutomationConfiguration&) const = default;
};

// One modulation mapping of a document. Only what the session needs to know
// of a mapping is here yet: whether it takes part. The sources, targets and
// shaping arrive with the modulation engine's evaluation.
struct ModulationMapping {
    Uuid id;
    bool isEnabled = true;

    bool operator==(const ModulationMapping&) const = default;
};

struct VisualDocument {
    std::string name;
    VisualDocumentOrigin origin = VisualDocumentOrigin::user;
    std::vector<VisualLayer> layers; // in document order; stacking follows zIndex
    Uuid id;
    std::optional<std::string> author;
    double createdAt = 0.0;   // seconds since 1970
    double modifiedAt = 0.0;  // seconds since 1970
    int64_t canvasWidth = 1920;
    int64_t canvasHeight = 1080;
    std::vector<ModulationMapping> modulation;
    TransitionConfiguration transition;
    AutomationConfiguration automation;
    std::vector<std::string> tags;
    bool favorite = false;

    bool operator==(const VisualDocument&) const = default;

    // A built-in document of one generated layer showing `world` at its
    // default parameters, with fresh random identifiers.
    static VisualDocument makeGenerated(const VisualSystemID& world, const std::string& name);
};

} // namespace velorama
