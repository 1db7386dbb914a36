#pragma once

// The simple "music response" of a layer: for five layer properties, one
// ordinary modulation mapping from a music source, written with fixed presets
// and read back as a strength from 0 to 1. There is no record of its own: a
// layer property's response is its first mapping from a music source.

#include "model/catalog/ModulationMapping.h"

#include <array>
#include <string_view>

namespace velorama {

inline constexpr std::array<std::string_view, 5> musicResponseProperties{"scale", "opacity", "positionY",
                                                                         "rotationDegrees", "playbackRate"};

bool isMusicResponseProperty(std::string_view property);

// The bands "bass", "mid" and "treble", the features "music" and "energy", and
// the beat pulse.
bool isMusicResponseSource(const ModulationSource& source);

// A music-source mapping on exactly this layer property, enabled or not.
bool isMusicResponseMapping(const ModulationMapping& mapping, const Uuid& layerID, std::string_view property);

// The amount of a response at full strength; 1 for a property outside the five.
double musicResponseFullScaleAmount(std::string_view property);

// |amount| over the full-scale amount, held in 0…1; 0 when disabled.
double musicResponseStrength(const ModulationMapping& mapping, std::string_view property);

// Writes the preset of strength `strength` (already in 0…1) into the
// mapping: target, times, curve, combine mode, amount, offset and range;
// enabled. The id, source and inversion are left alone.
void applyMusicResponsePreset(ModulationMapping& mapping, const Uuid& layerID, std::string_view property,
                              double strength);

// The mapping a response switched on for the first time starts as: the
// "music" feature, a gentle multiplicative swing around the property's value.
ModulationMapping defaultMusicResponseMapping(const Uuid& id, const Uuid& layerID, std::string_view property);

} // namespace velorama
