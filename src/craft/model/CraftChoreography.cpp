/*
 * Supplies the default levels and display names of the performance states, and compares
 * choreographies and converts them to and from JSON. makeDefault goes through allCases and takes
 * each state's levels from defaultFor. The JSON functions for a choreography hand each mapping and
 * override to that record's own functions.
 */
#include "craft/model/CraftChoreography.h"

#include "platform/Localization.h"

namespace velorama {

// The English names are passed to localized() on each call; a value outside the enum gives an
// empty string.
std::string craftPerformanceState::displayName(CraftPerformanceState state)
{
    switch (state) {
    case CraftPerformanceState::silence: return localized("Silence");
    case CraftPerformanceState::groove: return localized("Groove");
    case CraftPerformanceState::build: return localized("Build");
    case CraftPerformanceState::preDrop: return localized("Pre-drop");
    case CraftPerformanceState::impact: return localized("Impact");
    case CraftPerformanceState::peak: return localized("Peak");
    case CraftPerformanceState::release: return localized("Release");
    }
    return {};
}

// The numbers after the state are intensity, motion, detail and exposure, in the member order of
// CraftStateOverride; reordering those members would silently swap levels. From build to preDrop,
// for instance, motion falls from 0.72 to 0.15 and intensity from 0.72 to 0.36.
CraftStateOverride CraftStateOverride::defaultFor(CraftPerformanceState state)
{
    switch (state) {
    case CraftPerformanceState::silence: return {state, 0.18, 0.2, 0.25, 0.42};
    case CraftPerformanceState::groove: return {state, 0.55, 0.58, 0.5, 0.55};
    case CraftPerformanceState::build: return {state, 0.72, 0.72, 0.68, 0.62};
    case CraftPerformanceState::preDrop: return {state, 0.36, 0.15, 0.58, 0.48};
    case CraftPerformanceState::impact: return {state, 1.0, 1.0, 0.9, 0.82};
    case CraftPerformanceState::peak: return {state, 0.88, 0.9, 0.82, 0.72};
    case CraftPerformanceState::release: return {state, 0.42, 0.38, 0.45, 0.5};
    }
    // Leaves all four levels at the member default of 0.
    return {state};
}

CraftChoreography CraftChoreography::makeDefault()
{
    CraftChoreography choreography;
    for (CraftPerformanceState state : craftPerformanceState::allCases)
        choreography.states.push_back(CraftStateOverride::defaultFor(state));
    return choreography;
}

// Levels compare exactly, with no tolerance.
bool operator==(const CraftStateOverride& a, const CraftStateOverride& b)
{
    return a.id == b.id && a.intensity == b.intensity && a.motion == b.motion && a.detail == b.detail &&
           a.exposure == b.exposure;
}

// Order counts in both lists, which suits mappings because they apply in sequence.
bool operator==(const CraftChoreography& a, const CraftChoreography& b)
{
    return a.mappings == b.mappings && a.states == b.states;
}

// The state is stored by its name under "id", so the enum's order doesn't affect saved files.
void writeJson(JsonWriter& w, const CraftStateOverride& s)
{
    w.beginObject();
    craft::writeEnum(w, "id", s.id);
    w.key("intensity");
    w.number(s.intensity, "intensity");
    w.key("motion");
    w.number(s.motion, "motion");
    w.key("detail");
    w.number(s.detail, "detail");
    w.key("exposure");
    w.number(s.exposure, "exposure");
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftChoreography& c)
{
    w.beginObject();
    craft::writeRecords(w, "mappings", c.mappings);
    craft::writeRecords(w, "states", c.states);
    w.endObject();
}

void from_json(const Json& j, CraftStateOverride& s)
{
    if (!j.is_object()) throw DecodingError("state override: expected an object");
    s.id = craft::requireEnum<CraftPerformanceState>(j, "id");
    s.intensity = craft::requireDouble(j, "intensity");
    s.motion = craft::requireDouble(j, "motion");
    s.detail = craft::requireDouble(j, "detail");
    s.exposure = craft::requireDouble(j, "exposure");
}

// The overrides are kept as the file lists them: neither a missing state is filled in from
// defaultFor nor a repeated one removed here.
void from_json(const Json& j, CraftChoreography& c)
{
    if (!j.is_object()) throw DecodingError("choreography: expected an object");
    c.mappings = craft::requireRecords<CraftMusicalMapping>(j, "mappings");
    c.states = craft::requireRecords<CraftStateOverride>(j, "states");
}

} // namespace velorama
