#pragma once

// How a Custom Visual moves with the music: each mapping reads one source
// (an audio band or feature, the clock, a semantic event, a MIDI controller,
// an OSC address, an LFO or a random sequence), shapes it by inversion,
// curve, amount, offset and range, smooths it, and drives one target by its
// combine mode. Plain values: nothing is clamped or defaulted here; the
// engine copes with any value and the library's gate refuses documents that
// break its limits.

#include "model/catalog/PerformanceEvent.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velorama {

class JsonWriter;

// Sources, one payload record per case, in declaration order. Names are
// free, case-sensitive strings: an unknown band or feature reads 0.
struct ModulationSource {
    struct AudioBand {
        std::string name;
        bool operator==(const AudioBand&) const = default;
    };
    struct AudioFeature {
        std::string name;
        bool operator==(const AudioFeature&) const = default;
    };
    struct BeatPhase {
        bool operator==(const BeatPhase&) const = default;
    };
    struct BeatPulse {
        bool operator==(const BeatPulse&) const = default;
    };
    struct BarPhase {
        bool operator==(const BarPhase&) const = default;
    };
    struct SemanticEvent {
        PerformanceEvent event = PerformanceEvent::build;
        bool operator==(const SemanticEvent&) const = default;
    };
    // Without a channel the value stored for any channel is read; no channel
    // and channel 0 are different sources.
    struct MidiCC {
        std::optional<uint8_t> channel;
        uint8_t controller = 0;
        bool operator==(const MidiCC&) const = default;
    };
    struct Osc {
        std::string path;
        bool operator==(const Osc&) const = default;
    };
    // rate in cycles per second, phase in cycles.
    struct Lfo {
        double rate = 0.0;
        double phase = 0.0;
        bool operator==(const Lfo&) const = default;
    };
    struct Random {
        uint64_t seed = 0;
        bool operator==(const Random&) const = default;
    };

    using Case = std::variant<AudioBand, AudioFeature, BeatPhase, BeatPulse, BarPhase, SemanticEvent, MidiCC, Osc, Lfo,
                              Random>;
    Case value;

    static ModulationSource audioBand(std::string name) { return {AudioBand{std::move(name)}}; }
    static ModulationSource audioFeature(std::string name) { return {AudioFeature{std::move(name)}}; }
    static ModulationSource beatPhase() { return {BeatPhase{}}; }
    static ModulationSource beatPulse() { return {BeatPulse{}}; }
    static ModulationSource barPhase() { return {BarPhase{}}; }
    static ModulationSource semanticEvent(PerformanceEvent event) { return {SemanticEvent{event}}; }
    static ModulationSource midiCC(std::optional<uint8_t> channel, uint8_t controller)
    {
        return {MidiCC{channel, controller}};
    }
    static ModulationSource osc(std::string path) { return {Osc{std::move(path)}}; }
    static ModulationSource lfo(double rate, double phase) { return {Lfo{rate, phase}}; }
    static ModulationSource random(uint64_t seed) { return {Random{seed}}; }

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const ModulationSource&) const = default;
};

struct ModulationTarget {
    struct GlobalIntensity {
        bool operator==(const GlobalIntensity&) const = default;
    };
    struct VisualParameter {
        std::string name;
        bool operator==(const VisualParameter&) const = default;
    };
    // A property of one layer of the same document, named by its identifier.
    struct LayerProperty {
        Uuid layerID;
        std::string property;
        bool operator==(const LayerProperty&) const = default;
    };

    using Case = std::variant<GlobalIntensity, VisualParameter, LayerProperty>;
    Case value;

    static ModulationTarget globalIntensity() { return {GlobalIntensity{}}; }
    static ModulationTarget visualParameter(std::string name) { return {VisualParameter{std::move(name)}}; }
    static ModulationTarget layerProperty(Uuid layerID, std::string property)
    {
        return {LayerProperty{layerID, std::move(property)}};
    }

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const ModulationTarget&) const = default;
};

enum class ModulationCurve { linear, easeIn, easeOut, smoothStep, exponential };
enum class ModulationCombineMode { override, additive, multiplicative };

inline constexpr std::array<ModulationCurve, 5> allModulationCurves{
    ModulationCurve::linear, ModulationCurve::easeIn, ModulationCurve::easeOut, ModulationCurve::smoothStep,
    ModulationCurve::exponential};
inline constexpr std::array<ModulationCombineMode, 3> allModulationCombineModes{
    ModulationCombineMode::override, ModulationCombineMode::additive, ModulationCombineMode::multiplicative};

template <> struct EnumTraits<ModulationCurve> {
    static constexpr std::string_view typeName = "ModulationCurve";
    static constexpr json::EnumCase<ModulationCurve> cases[] = {
        {ModulationCurve::linear, "linear"},         {ModulationCurve::easeIn, "easeIn"},
        {ModulationCurve::easeOut, "easeOut"},       {ModulationCurve::smoothStep, "smoothStep"},
        {ModulationCurve::exponential, "exponential"},
    };
};

template <> struct EnumTraits<ModulationCombineMode> {
    static constexpr std::string_view typeName = "ModulationCombineMode";
    static constexpr json::EnumCase<ModulationCombineMode> cases[] = {
        {ModulationCombineMode::override, "override"},
        {ModulationCombineMode::additive, "additive"},
        {ModulationCombineMode::multiplicative, "multiplicative"},
    };
};

inline const char* rawValue(ModulationCurve value) { return json::rawValueOf(value); }
inline const char* rawValue(ModulationCombineMode value) { return json::rawValueOf(value); }
// The case whose raw value equals raw exactly (letter case included), else nothing.
inline std::optional<ModulationCurve> modulationCurveFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<ModulationCurve>(raw);
}
inline std::optional<ModulationCombineMode> modulationCombineModeFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<ModulationCombineMode>(raw);
}

// Equal when all thirteen fields are; doubles compare numerically.
struct ModulationMapping {
    Uuid id;
    ModulationSource source;
    ModulationTarget target;
    double amount = 0.0;
    double offset = 0.0;
    // The engine takes the smaller of the two as floor and the larger as ceiling.
    double minimum = 0.0;
    double maximum = 0.0;
    double attackSeconds = 0.0;
    double releaseSeconds = 0.0;
    ModulationCurve curve = ModulationCurve::linear;
    ModulationCombineMode combineMode = ModulationCombineMode::override;
    bool isInverted = false;
    bool isEnabled = false;

    bool operator==(const ModulationMapping&) const = default;

    // The raw source value brought into 0…1 (NaN, infinite or at most 0 give
    // 0), inverted, curved, scaled by amount and moved by offset, then held in
    // the range. Non-finite numbers of the mapping count as the neutral ones:
    // range ends 0 and 1, amount and offset 0. Always finite.
    double shapedValue(double raw) const;
};

// A source or target is an object with one member named after its case; the
// payload sits in an inner object ("_0" for an unlabelled payload, empty for
// none). Reading ignores members that are no case name and fails with "Invalid
// number of keys found, expected one." when none or several remain. A mapping
// is an object of its thirteen fields, all required, written in field order.
void writeJson(JsonWriter& writer, const ModulationSource& value);
void writeJson(JsonWriter& writer, const ModulationTarget& value);
void writeJson(JsonWriter& writer, const ModulationMapping& value);
void from_json(const Json& json, ModulationSource& value);
void from_json(const Json& json, ModulationTarget& value);
void from_json(const Json& json, ModulationMapping& value);

} // namespace velorama
