#pragma once

// One target of one node following one source: the music, a performance-arc
// level, a clock phase, a MIDI controller, an OSC value, an LFO or a random
// value. The source is smoothed, shaped by a curve, scaled and offset,
// optionally inverted and limited, and combined with the target's own value.
// Absent optional fields stand for the values their users apply (offset 0,
// additive combining, no range, times derived from `smoothing`, and so on).

#include "craft/model/CraftCoding.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// The case's position is the source number of the compiled mapping.
enum class CraftMusicalSource {
    bass, mids, highs, energy, kick, onset, beat, build, preDrop, impact, peak, release, sub, lowMid, highMid,
    treble, rms, peakLevel, transient, spectralFlux, beatPhase, barPhase, midiCC, osc, lfo, random,
};

template <> struct EnumTraits<CraftMusicalSource> {
    static constexpr std::string_view typeName = "source";
    static constexpr json::EnumCase<CraftMusicalSource> cases[] = {
        {CraftMusicalSource::bass, "bass"},           {CraftMusicalSource::mids, "mids"},
        {CraftMusicalSource::highs, "highs"},         {CraftMusicalSource::energy, "energy"},
        {CraftMusicalSource::kick, "kick"},           {CraftMusicalSource::onset, "onset"},
        {CraftMusicalSource::beat, "beat"},           {CraftMusicalSource::build, "build"},
        {CraftMusicalSource::preDrop, "preDrop"},     {CraftMusicalSource::impact, "impact"},
        {CraftMusicalSource::peak, "peak"},           {CraftMusicalSource::release, "release"},
        {CraftMusicalSource::sub, "sub"},             {CraftMusicalSource::lowMid, "lowMid"},
        {CraftMusicalSource::highMid, "highMid"},     {CraftMusicalSource::treble, "treble"},
        {CraftMusicalSource::rms, "rms"},             {CraftMusicalSource::peakLevel, "peakLevel"},
        {CraftMusicalSource::transient, "transient"}, {CraftMusicalSource::spectralFlux, "spectralFlux"},
        {CraftMusicalSource::beatPhase, "beatPhase"}, {CraftMusicalSource::barPhase, "barPhase"},
        {CraftMusicalSource::midiCC, "midiCC"},       {CraftMusicalSource::osc, "osc"},
        {CraftMusicalSource::lfo, "lfo"},             {CraftMusicalSource::random, "random"},
    };
};

namespace craftMusicalSource {
inline constexpr size_t caseCount = 26;
inline constexpr uint32_t number(CraftMusicalSource source) { return static_cast<uint32_t>(source); }
} // namespace craftMusicalSource

// The case's position is the mode number of the compiled mapping.
enum class CraftModulationCombineMode { override, additive, multiplicative };

template <> struct EnumTraits<CraftModulationCombineMode> {
    static constexpr std::string_view typeName = "combineMode";
    static constexpr json::EnumCase<CraftModulationCombineMode> cases[] = {
        {CraftModulationCombineMode::override, "override"},
        {CraftModulationCombineMode::additive, "additive"},
        {CraftModulationCombineMode::multiplicative, "multiplicative"},
    };
};

struct CraftMusicalMapping {
    Uuid id;
    CraftMusicalSource source = CraftMusicalSource::bass;
    Uuid nodeID;
    std::string parameter;
    double amount = 0;
    double smoothing = 0;
    double curve = 0.5;
    bool isEnabled = true;
    std::optional<double> offset;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> attackSeconds;
    std::optional<double> releaseSeconds;
    std::optional<CraftModulationCombineMode> combineMode;
    std::optional<bool> isInverted;
    std::optional<uint8_t> midiChannel;
    std::optional<uint8_t> midiController;
    std::optional<std::string> oscPath;
    std::optional<double> lfoRate;
    std::optional<double> lfoPhase;
    std::optional<uint64_t> randomSeed;

    // A fresh, enabled mapping with curve 0.5 and no optional field.
    static CraftMusicalMapping make(CraftMusicalSource source, const Uuid& nodeID, std::string parameter, double amount,
                                    double smoothing);
};

bool operator==(const CraftMusicalMapping& a, const CraftMusicalMapping& b);

void writeJson(JsonWriter& writer, const CraftMusicalMapping& mapping);
void from_json(const Json& json, CraftMusicalMapping& mapping);

} // namespace velorama
