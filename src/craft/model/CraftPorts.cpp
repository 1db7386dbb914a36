/*
 * Answers which ports a node kind has and which connections between port types are allowed. A kind
 * is first mapped to one of five families, and the family picks a fixed list of inputs and
 * outputs. Looking up one port by name searches that same list, so the full lists and the single
 * lookups can't disagree. The lists are compile-time constants, so the spans handed out stay valid
 * for the whole run and need no freeing.
 */
#include "craft/model/CraftPorts.h"

#include <algorithm>

namespace velorama::craftPorts {

namespace {

// These names repeat the text that name() gives for the same type. Nothing ties the two together,
// so a rename has to touch both.
constexpr CraftPort image{"image", CraftPortType::image};
constexpr CraftPort geometry{"geometry", CraftPortType::geometry};
constexpr CraftPort particles{"particles", CraftPortType::particles};
constexpr CraftPort motion{"motion", CraftPortType::motion};

constexpr CraftPort imageOnly[] = {image};
constexpr CraftPort motionOnly[] = {motion};
constexpr CraftPort particlesThenImage[] = {particles, image};
constexpr CraftPort geometryThenImage[] = {geometry, image};
constexpr CraftPort particlesAndGeometry[] = {particles, geometry};

enum class Family { source, emitter, geometryShape, field, effect };

Family family(CraftNodeKind kind)
{
    switch (kind) {
    case CraftNodeKind::media:
    case CraftNodeKind::text:
    case CraftNodeKind::builtInVisual: return Family::source;
    case CraftNodeKind::particleEmitter:
    case CraftNodeKind::ribbonEmitter: return Family::emitter;
    case CraftNodeKind::sdfGeometry: return Family::geometryShape;
    case CraftNodeKind::forceField:
    case CraftNodeKind::flowField:
    case CraftNodeKind::fluidField:
    case CraftNodeKind::springChain:
    case CraftNodeKind::flock: return Family::field;
    case CraftNodeKind::camera:
    case CraftNodeKind::bloom:
    case CraftNodeKind::feedback:
    case CraftNodeKind::chromaticSplit:
    case CraftNodeKind::colorGrade: return Family::effect;
    }
    // A kind that no case names is treated as an effect, with one image in and one image out.
    return Family::effect;
}

// The match is exact and case-sensitive, so "Image" finds nothing. A source has an empty input
// list, for which every name gives nullopt.
std::optional<CraftPortType> find(std::span<const CraftPort> ports, std::string_view name)
{
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const CraftPort& p) { return p.name == name; });
    if (it == ports.end()) return std::nullopt;
    return it->type;
}

} // namespace

std::string_view name(CraftPortType type)
{
    switch (type) {
    case CraftPortType::image: return "image";
    case CraftPortType::geometry: return "geometry";
    case CraftPortType::particles: return "particles";
    case CraftPortType::motion: return "motion";
    case CraftPortType::scalar: return "scalar";
    }
    return "scalar";
}

std::span<const CraftPort> inputs(CraftNodeKind kind)
{
    switch (family(kind)) {
    case Family::source: return {};
    case Family::emitter:
    case Family::geometryShape: return motionOnly;
    case Family::field: return particlesAndGeometry;
    case Family::effect: return imageOnly;
    }
    return {};
}

std::span<const CraftPort> outputs(CraftNodeKind kind)
{
    switch (family(kind)) {
    case Family::source: return imageOnly;
    case Family::emitter: return particlesThenImage;
    case Family::geometryShape: return geometryThenImage;
    case Family::field: return motionOnly;
    case Family::effect: return imageOnly;
    }
    return {};
}

std::optional<CraftPortType> input(CraftNodeKind kind, std::string_view port) { return find(inputs(kind), port); }

std::optional<CraftPortType> output(CraftNodeKind kind, std::string_view port) { return find(outputs(kind), port); }

// The rule is one-way: particles may feed motion, but motion may not feed particles.
bool canFeed(CraftPortType source, CraftPortType destination)
{
    return source == destination || destination == CraftPortType::motion;
}

} // namespace velorama::craftPorts
