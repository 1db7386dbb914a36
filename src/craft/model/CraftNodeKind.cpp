/*
 * Holds the fixed table of what each kind of node is called and which parameters it has, and
 * answers questions about it. Nearly everything goes through entry, which uses the enum value as
 * an index into `entries`; names, defaults and lane positions all come from that one row. The data
 * is constant, so the views and spans handed out stay valid for the whole run of the program.
 * Adding a kind means extending the enum, its raw names, allCases and this table in the same
 * order.
 */
#include "craft/model/CraftNodeKind.h"

#include "platform/Localization.h"

#include <algorithm>

namespace velorama::craftNodeKind {

namespace {

using P = CraftParameterDefault;

// The order within each of these lists is the lane order that parameterIndex reports. Inserting or
// swapping an entry moves the lanes of those after it, so append new parameters at the end.
constexpr P mediaParameters[] = {{"opacity", 1.0}, {"scale", 0.75}, {"rotation", 0.0}, {"x", 0.5},      {"y", 0.5},
                                 {"scaleX", 1.0},  {"scaleY", 1.0}, {"anchorX", 0.5},  {"anchorY", 0.5}};
// Same keys and order as for media; only the default scale differs, 0.8 instead of 0.75.
constexpr P textParameters[] = {{"opacity", 1.0}, {"scale", 0.8},  {"rotation", 0.0}, {"x", 0.5},      {"y", 0.5},
                                {"scaleX", 1.0},  {"scaleY", 1.0}, {"anchorX", 0.5},  {"anchorY", 0.5}};
constexpr P particleEmitterParameters[] = {
    {"amount", 0.55}, {"size", 0.35}, {"speed", 0.5}, {"spread", 0.58}, {"life", 0.62}};
constexpr P ribbonEmitterParameters[] = {
    {"amount", 0.42}, {"width", 0.38}, {"speed", 0.45}, {"curl", 0.55}, {"life", 0.68}};
constexpr P sdfGeometryParameters[] = {
    {"shape", 0.0}, {"scale", 0.54}, {"repeat", 0.35}, {"edge", 0.52}, {"rotation", 0.2}};
constexpr P forceFieldParameters[] = {{"strength", 0.55}, {"radius", 0.6}, {"falloff", 0.5}, {"x", 0.5}, {"y", 0.5}};
constexpr P flowFieldParameters[] = {
    {"strength", 0.48}, {"scale", 0.5}, {"speed", 0.38}, {"curl", 0.6}, {"advection", 0.58}};
constexpr P fluidFieldParameters[] = {
    {"pressure", 0.5}, {"vorticity", 0.58}, {"viscosity", 0.38}, {"advection", 0.62}, {"dissipation", 0.32}};
constexpr P springChainParameters[] = {
    {"stiffness", 0.62}, {"damping", 0.48}, {"length", 0.52}, {"segments", 0.45}, {"impulse", 0.5}};
constexpr P flockParameters[] = {
    {"cohesion", 0.48}, {"separation", 0.52}, {"alignment", 0.55}, {"speed", 0.42}, {"count", 0.48}};
constexpr P cameraParameters[] = {{"zoom", 0.5}, {"rotation", 0.5}, {"x", 0.5}, {"y", 0.5}, {"depth", 0.5}};
constexpr P bloomParameters[] = {{"threshold", 0.55}, {"radius", 0.48}, {"intensity", 0.62}, {"edr", 0.72}};
constexpr P feedbackParameters[] = {{"amount", 0.38}, {"decay", 0.72}, {"rotation", 0.5}, {"zoom", 0.5}};
constexpr P chromaticSplitParameters[] = {{"amount", 0.24}, {"angle", 0.5}, {"transient", 0.65}};
constexpr P colorGradeParameters[] = {{"hue", 0.5}, {"saturation", 0.62}, {"contrast", 0.55}, {"exposure", 0.5}};
// The first nine keys match the media list in name and position, with scale at 1.0 instead of
// 0.75; intensity follows as the tenth, at index 9.
constexpr P builtInVisualParameters[] = {{"opacity", 1.0}, {"scale", 1.0},   {"rotation", 0.0}, {"x", 0.5},
                                         {"y", 0.5},       {"scaleX", 1.0},  {"scaleY", 1.0},   {"anchorX", 0.5},
                                         {"anchorY", 0.5}, {"intensity", 0.78}};

// Refers to one of the constant arrays above without copying it.
struct KindEntry {
    std::string_view englishName;
    std::span<const P> parameters;
};

// Rows must stand in the order of the enum's declaration, since nothing but the position ties a
// row to its kind. Flock, for example, has the value 9 and so reads the tenth row. A row out of
// place would give a kind another's name and parameters.
constexpr KindEntry entries[] = {
    {"Media", mediaParameters},
    {"Text", textParameters},
    {"Particle Emitter", particleEmitterParameters},
    {"Ribbon Emitter", ribbonEmitterParameters},
    {"Procedural Geometry", sdfGeometryParameters},
    {"Force Field", forceFieldParameters},
    {"Flow Field", flowFieldParameters},
    {"Fluid Field", fluidFieldParameters},
    {"Spring Chain", springChainParameters},
    {"Flock", flockParameters},
    {"Camera", cameraParameters},
    {"HDR Bloom", bloomParameters},
    {"Feedback", feedbackParameters},
    {"Chromatic Split", chromaticSplitParameters},
    {"Color Grade", colorGradeParameters},
    {"Built-in Visual", builtInVisualParameters},
};

// `kind` must be one of the declared cases, because its number is used directly as the index.
const KindEntry& entry(CraftNodeKind kind) { return entries[static_cast<size_t>(kind)]; }

} // namespace

// The name used in files, which is not the shown one: sdfGeometry has the raw value "sdfGeometry"
// but the English name "Procedural Geometry".
std::string_view rawValue(CraftNodeKind kind) { return json::rawValueOf(kind); }

std::optional<CraftNodeKind> fromRawValue(std::string_view raw) { return json::enumFromRawValue<CraftNodeKind>(raw); }

std::string_view englishName(CraftNodeKind kind) { return entry(kind).englishName; }

// The English name serves as the lookup key, so rewording it in the table also calls for a change
// to the translations.
std::string displayName(CraftNodeKind kind) { return localized(entry(kind).englishName); }

std::span<const CraftParameterDefault> parameters(CraftNodeKind kind) { return entry(kind).parameters; }

// The map sorts by key, so lane order is lost: for media it begins with anchorX, although lane 0
// is opacity. Use parameters or parameterIndex where the order matters.
std::map<std::string, double> defaultParameters(CraftNodeKind kind)
{
    std::map<std::string, double> values;
    for (const auto& p : parameters(kind)) values.emplace(std::string(p.name), p.value);
    return values;
}

// A linear search, which is enough for lists of at most ten entries. Names must match exactly,
// including case: for bloom, "intensity" gives 2 and "Intensity" gives nothing.
std::optional<size_t> parameterIndex(CraftNodeKind kind, std::string_view name)
{
    const auto list = parameters(kind);
    const auto it = std::find_if(list.begin(), list.end(), [&](const P& p) { return p.name == name; });
    if (it == list.end()) return std::nullopt;
    return size_t(it - list.begin());
}

// Asks whether an index exists, not what it is; "threshold" of bloom is at index 0 and still
// counts as present.
bool hasParameter(CraftNodeKind kind, std::string_view name) { return parameterIndex(kind, name).has_value(); }

bool isMediaOrTextSource(CraftNodeKind kind)
{
    return kind == CraftNodeKind::media || kind == CraftNodeKind::text || kind == CraftNodeKind::builtInVisual;
}

// forceField is left out, unlike flowField and fluidField. A newly added kind is false here and in
// isMediaOrTextSource until it is listed.
bool isStatefulPhysicsField(CraftNodeKind kind)
{
    return kind == CraftNodeKind::flowField || kind == CraftNodeKind::fluidField ||
           kind == CraftNodeKind::springChain || kind == CraftNodeKind::flock;
}

} // namespace velorama::craftNodeKind
