#pragma once

// A reusable fragment of a Craft graph: named nodes with the patch
// connections among them and the musical mappings that drive them. Its JSON
// object has exactly the keys "id" (upper-case UUID text), "name", "nodes",
// "connections" and "mappings", all required when read; other keys are ignored.

#include "craft/model/CraftConnection.h"
#include "craft/model/CraftMusicalMapping.h"
#include "craft/model/CraftNode.h"
#include "platform/Uuid.h"

#include <string>
#include <vector>

namespace velorama {

struct CraftComponent {
    Uuid id;
    std::string name;
    std::vector<CraftNode> nodes;
    std::vector<CraftConnection> connections;
    std::vector<CraftMusicalMapping> mappings;
};

bool operator==(const CraftComponent& a, const CraftComponent& b);

void writeJson(JsonWriter& writer, const CraftComponent& component);
void from_json(const Json& json, CraftComponent& component);

} // namespace velorama
