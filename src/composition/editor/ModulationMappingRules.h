#pragma once

// The modulation inspector's and mapping card's rules apart from drawing:
// which mappings a layer's Animate tab lists, the mapping a new one starts as,
// the target picker's options and the option a target shows as, the OSC path
// a commit stores, the MIDI steppers' values and the seed's text.

#include "model/catalog/VisualDocument.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::editor {

// Positions in the document's mappings, in list order, of those the layer
// lists: a layer-property mapping by the layer its target names; a world
// parameter or global intensity mapping only on the generated layer (when
// `layer` is given and generated). One pass; nothing is copied.
void modulationMappingsOfLayer(const VisualDocument& document, const Uuid& layerID, const VisualLayer* layer,
                               std::vector<size_t>& positions);

// What "Mapping" adds: "glow" of the world for a generated layer, else the
// "scale" of `layerID`, driven by the bass band (0.65, 0.35, 0…1, attack
// 0.02 s, release 0.18 s, linear, override, enabled, not inverted).
ModulationMapping newModulationMapping(const Uuid& layerID, const VisualLayer* layer);

struct ModulationTargetOption {
    std::string id;
    std::string title;   // shown as it stands
    ModulationTarget target;
};

// Stands in for the layer of layer-property options when a card has none.
const Uuid& placeholderLayerID();

// The six layer properties of the card's layer (or the placeholder); then,
// when the layer has a world, "Global Intensity" and the world's parameters in
// table order.
std::vector<ModulationTargetOption> modulationTargetOptions(const VisualLayer* layer);
// "visual.<name>", "layer.<property>" ("layer.rotation" for
// "rotationDegrees"; whichever layer it names) or "global.intensity".
std::string modulationTargetOptionID(const ModulationTarget& target);

// The path an OSC field's commit stores: given a "/" in front when it has none.
std::string oscPathForCommit(std::string_view text);

// The MIDI channel stepper counts 0 (any channel) and 1…16 (channel 0…15).
int midiChannelStepperValue(std::optional<uint8_t> channel);
std::optional<uint8_t> midiChannelForStepperValue(int value);

// The seed with the current locale's grouping, exactly for every 64-bit value.
std::string localizedSeedText(uint64_t seed);

} // namespace velorama::editor
