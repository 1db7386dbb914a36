#pragma once

// The user's own controls: a macro holds one value 0...1 and drives, through
// each of its bindings, one parameter of one node between a minimum and a
// maximum along a response curve.

#include "craft/model/CraftCoding.h"
#include "platform/Uuid.h"

#include <string>
#include <vector>

namespace velorama {

struct CraftMacroBinding {
    Uuid id;
    Uuid nodeID;
    std::string parameter;
    double minimum = 0;
    double maximum = 1;
    double curve = 0.5;

    // minimum + (maximum − minimum) × t^e, t the macro value clamped to 0...1;
    // e is 2 for a curve of 0 or below, else 2 − 1.55 × min(curve, 1).
    double response(double macroValue) const;
};

struct CraftMacro {
    static constexpr size_t nameLimit = 64;

    Uuid id;
    std::string name;
    double value = 0.5;
    std::vector<CraftMacroBinding> bindings;
};

bool operator==(const CraftMacroBinding& a, const CraftMacroBinding& b);
bool operator==(const CraftMacro& a, const CraftMacro& b);

void writeJson(JsonWriter& writer, const CraftMacroBinding& binding);
void writeJson(JsonWriter& writer, const CraftMacro& macro);
void from_json(const Json& json, CraftMacroBinding& binding);
void from_json(const Json& json, CraftMacro& macro);

} // namespace velorama
