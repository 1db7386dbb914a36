#pragma once

// The sixteen kinds of Craft node, in declaration order: the picture sources
// (media, text, a built-in world), emitters and geometry, motion fields, a
// camera and picture effects. A kind's parameters are an ordered list: the
// compiler gives them GPU lanes in that order, and mappings, macros and
// keyframe tracks name them by key.

#include "platform/JsonCoding.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velorama {

enum class CraftNodeKind {
    media,
    text,
    particleEmitter,
    ribbonEmitter,
    sdfGeometry,
    forceField,
    flowField,
    fluidField,
    springChain,
    flock,
    camera,
    bloom,
    feedback,
    chromaticSplit,
    colorGrade,
    builtInVisual,
};

template <> struct EnumTraits<CraftNodeKind> {
    static constexpr std::string_view typeName = "kind";
    static constexpr json::EnumCase<CraftNodeKind> cases[] = {
        {CraftNodeKind::media, "media"},
        {CraftNodeKind::text, "text"},
        {CraftNodeKind::particleEmitter, "particleEmitter"},
        {CraftNodeKind::ribbonEmitter, "ribbonEmitter"},
        {CraftNodeKind::sdfGeometry, "sdfGeometry"},
        {CraftNodeKind::forceField, "forceField"},
        {CraftNodeKind::flowField, "flowField"},
        {CraftNodeKind::fluidField, "fluidField"},
        {CraftNodeKind::springChain, "springChain"},
        {CraftNodeKind::flock, "flock"},
        {CraftNodeKind::camera, "camera"},
        {CraftNodeKind::bloom, "bloom"},
        {CraftNodeKind::feedback, "feedback"},
        {CraftNodeKind::chromaticSplit, "chromaticSplit"},
        {CraftNodeKind::colorGrade, "colorGrade"},
        {CraftNodeKind::builtInVisual, "builtInVisual"},
    };
};

struct CraftParameterDefault {
    std::string_view name;
    double value;
};

namespace craftNodeKind {

inline constexpr std::array<CraftNodeKind, 16> allCases = {
    CraftNodeKind::media,       CraftNodeKind::text,          CraftNodeKind::particleEmitter,
    CraftNodeKind::ribbonEmitter, CraftNodeKind::sdfGeometry, CraftNodeKind::forceField,
    CraftNodeKind::flowField,   CraftNodeKind::fluidField,    CraftNodeKind::springChain,
    CraftNodeKind::flock,       CraftNodeKind::camera,        CraftNodeKind::bloom,
    CraftNodeKind::feedback,    CraftNodeKind::chromaticSplit, CraftNodeKind::colorGrade,
    CraftNodeKind::builtInVisual,
};

std::string_view rawValue(CraftNodeKind kind);
std::optional<CraftNodeKind> fromRawValue(std::string_view raw);
// The English name, which is also its localization key.
std::string_view englishName(CraftNodeKind kind);
std::string displayName(CraftNodeKind kind);
// The kind's parameters with their defaults, in lane order.
std::span<const CraftParameterDefault> parameters(CraftNodeKind kind);
std::map<std::string, double> defaultParameters(CraftNodeKind kind);
bool hasParameter(CraftNodeKind kind, std::string_view name);
// The position of `name` in the kind's parameter order, if it is one.
std::optional<size_t> parameterIndex(CraftNodeKind kind, std::string_view name);

// The sources that draw a picture of their own (at most four active), and the
// stateful physics fields (at most four active).
bool isMediaOrTextSource(CraftNodeKind kind);
bool isStatefulPhysicsField(CraftNodeKind kind);

} // namespace craftNodeKind
} // namespace velorama
