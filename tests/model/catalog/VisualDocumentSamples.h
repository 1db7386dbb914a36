#pragma once

// Documents that exercise every part of the Custom Visual model: each layer
// kind, each modulation source and target case, every text effect.

#include "model/catalog/VisualDocument.h"

#include <cstdint>
#include <limits>
#include <string>

namespace velorama::samples {

inline Uuid fixedID(uint8_t n)
{
    Uuid id;
    id.bytes.fill(n);
    id.bytes[6] = 0x40 | (n & 0x0f);
    id.bytes[8] = 0x80 | (n & 0x3f);
    return id;
}

// A document of named layers, each showing a world or none.
struct NamedLayer {
    std::string name;
    std::optional<VisualSystemID> world;
};

inline VisualDocument documentOf(std::string name, VisualDocumentOrigin origin, std::vector<NamedLayer> layers)
{
    VisualDocument document;
    document.name = std::move(name);
    document.origin = origin;
    for (auto& named : layers) {
        VisualLayer layer;
        layer.name = std::move(named.name);
        layer.visualSystemID = std::move(named.world);
        document.layers.push_back(std::move(layer));
    }
    return document;
}

inline VisualLayer layerOf(VisualLayerKind kind, uint8_t n, std::string name)
{
    VisualLayer layer;
    layer.id = fixedID(n);
    layer.name = std::move(name);
    layer.kind = kind;
    layer.zIndex = n;
    return layer;
}

inline MediaReference sampleMedia(std::string path, int64_t frames, double duration)
{
    return {.relativePath = std::move(path),
            .originalFilename = "Fog Bank.png",
            .mediaTypeIdentifier = "image/png",
            .byteCount = 123456,
            .sha256 = std::string(64, 'a'),
            .pixelWidth = 1000,
            .pixelHeight = 500,
            .frameCount = frames,
            .durationSeconds = duration,
            .hasAlpha = true};
}

inline TextLayerContent sampleText()
{
    TextLayerContent text = TextLayerContent::defaultContent();
    text.text = "Velorama\nlive";
    text.fontWeight = TextWeightValue::semibold;
    text.alignment = TextAlignmentValue::right;
    text.tracking = -1.5;
    text.lineSpacing = 4.25;
    text.stroke = TextStrokeStyle{2.5, 0.1, 0.2, 0.3, 0.9};
    text.shadow = TextShadowStyle{6, 3, -2, 0, 0, 0, 0.5};
    text.glow = TextGlowStyle{12, 0.8, 1, 0.5, 0.25, 0.75};
    return text;
}

inline ModulationMapping mappingOf(uint8_t n, ModulationSource source, ModulationTarget target)
{
    return {.id = fixedID(n),
            .source = std::move(source),
            .target = std::move(target),
            .amount = 0.75,
            .offset = -0.125,
            .minimum = 0.0,
            .maximum = 2.5,
            .attackSeconds = 0.02,
            .releaseSeconds = 0.4,
            .curve = allModulationCurves[n % allModulationCurves.size()],
            .combineMode = allModulationCombineModes[n % allModulationCombineModes.size()],
            .isInverted = n % 2 == 1,
            .isEnabled = n % 3 != 0};
}

inline VisualDocument fullDocument()
{
    VisualDocument document;
    document.id = fixedID(1);
    document.name = "Harbour Lights";
    document.origin = VisualDocumentOrigin::user;
    document.author = "Ana";
    document.createdAt = 1'700'000'000.125;
    document.modifiedAt = 1'700'000'123.5;
    document.canvasWidth = 3840;
    document.canvasHeight = 2160;

    VisualLayer generated = layerOf(VisualLayerKind::generated, 10, "World");
    generated.visualSystemID = VisualSystemID("local.tolvik.velorama.visual.tidal-horizon");
    generated.visualParameters = {{"speed", 0.25}, {"glow", 1.5}, {"density", -3}};
    generated.blendMode = VisualBlendMode::screen;
    VisualLayer image = layerOf(VisualLayerKind::image, 11, "Still");
    image.media = sampleMedia("ab/cd/still.png", 1, 0);
    image.media->sha256.reset();
    image.contentMode = VisualContentMode::fill;
    image.cropLeft = 0.1;
    image.cropTop = 0.2;
    image.cropRight = 0.05;
    image.cropBottom = 0.3;
    image.transform = {0.25, 0.75, 0, 1, 2, 0.5, -45, 0.6};
    VisualLayer animated = layerOf(VisualLayerKind::animatedImage, 12, "Loop");
    animated.media = sampleMedia("loop.gif", 24, 2.4);
    animated.isLocked = true;
    VisualLayer video = layerOf(VisualLayerKind::video, 13, "Clip");
    video.media = sampleMedia("clip.mp4", 250, 10);
    video.playbackRate = -1.5;
    video.startOffsetSeconds = 1.25;
    video.endOffsetSeconds = 0.0;
    video.loops = false;
    video.isSolo = true;
    VisualLayer text = layerOf(VisualLayerKind::text, 14, "Title");
    text.text = sampleText();
    text.isVisible = false;
    text.blendMode = VisualBlendMode::overlay;
    text.contentMode = VisualContentMode::original;
    document.layers = {generated, image, animated, video, text};

    using S = ModulationSource;
    using T = ModulationTarget;
    document.modulation = {
        mappingOf(20, S::audioBand("bass"), T::globalIntensity()),
        mappingOf(21, S::audioFeature("flux"), T::visualParameter("speed")),
        mappingOf(22, S::beatPhase(), T::layerProperty(fixedID(11), "rotation")),
        mappingOf(23, S::beatPulse(), T::globalIntensity()),
        mappingOf(24, S::barPhase(), T::globalIntensity()),
        mappingOf(25, S::semanticEvent(PerformanceEvent::previousVisual), T::globalIntensity()),
        mappingOf(26, S::midiCC(std::nullopt, 74), T::globalIntensity()),
        mappingOf(27, S::midiCC(uint8_t(15), 255), T::globalIntensity()),
        mappingOf(28, S::osc("/velorama/value"), T::globalIntensity()),
        mappingOf(29, S::lfo(0.25, 0.125), T::globalIntensity()),
        mappingOf(30, S::random(std::numeric_limits<uint64_t>::max()), T::globalIntensity()),
    };
    document.transition = {1.5, "cut", false};
    document.automation = {false, 40, 8, 0.5};
    document.tags = {"night", "Night", ""};
    document.favorite = true;
    return document;
}

} // namespace velorama::samples
