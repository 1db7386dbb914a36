#pragma once

// The editor's list of sources for a modulation mapping, and how a choice
// becomes a mapping's source: the six bands and six features by name, the
// clock, the three musical events, and a MIDI controller, OSC address, LFO or
// random sequence with the values a new one starts from.

#include "model/catalog/ModulationMapping.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace velorama {

enum class ModulationSourceChoice {
    sub, bass, lowMid, mid, highMid, treble,
    rms, peak, energy, transient, kick, flux,
    beatPhase, beatPulse, barPhase,
    build, drop, breakdown,
    midi, osc, lfo, random,
};

// In the order the editor lists them.
inline constexpr std::array<ModulationSourceChoice, 22> allModulationSourceChoices{
    ModulationSourceChoice::sub,       ModulationSourceChoice::bass,      ModulationSourceChoice::lowMid,
    ModulationSourceChoice::mid,       ModulationSourceChoice::highMid,   ModulationSourceChoice::treble,
    ModulationSourceChoice::rms,       ModulationSourceChoice::peak,      ModulationSourceChoice::energy,
    ModulationSourceChoice::transient, ModulationSourceChoice::kick,      ModulationSourceChoice::flux,
    ModulationSourceChoice::beatPhase, ModulationSourceChoice::beatPulse, ModulationSourceChoice::barPhase,
    ModulationSourceChoice::build,     ModulationSourceChoice::drop,      ModulationSourceChoice::breakdown,
    ModulationSourceChoice::midi,      ModulationSourceChoice::osc,       ModulationSourceChoice::lfo,
    ModulationSourceChoice::random,
};

// The choice's name: the band, feature, event or source it stands for.
std::string_view modulationSourceChoiceName(ModulationSourceChoice choice);

// 64 random bits; the application draws them from the kernel.
using RandomDraw = std::function<uint64_t()>;

// A random sequence's seed from 64 random bits: uniform over 1…2^64 − 1 (the
// draws 0 and 2^64 − 1 both give 1), never 0.
uint64_t modulationSeed(uint64_t draw);

// Sets the mapping's source to the one the choice stands for and nothing else:
// a MIDI controller 1 on any channel, the OSC path "/velorama/value", an LFO
// of rate 0.25 and phase 0, or a random sequence with a seed from `draw`.
void applyModulationSourceChoice(ModulationMapping& mapping, ModulationSourceChoice choice, const RandomDraw& draw);

} // namespace velorama
