#pragma once

// A patch from an output port of one node to an input port of another.

#include "craft/model/CraftCoding.h"
#include "craft/model/CraftNode.h"
#include "platform/Uuid.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace velorama {

struct CraftPortAddress {
    Uuid nodeID;
    std::string port;
};

struct CraftConnection {
    Uuid id;
    CraftPortAddress source;
    CraftPortAddress destination;
};

bool operator==(const CraftPortAddress& a, const CraftPortAddress& b);
bool operator==(const CraftConnection& a, const CraftConnection& b);

// Why the connection cannot stand, tested in this order, or nothing when it
// is well formed: "a connection references a missing node" (either node is
// null), "a connection references an unknown port", "<source type> cannot
// feed <destination type>". The nodes are the ones the connection names.
std::optional<std::string> craftConnectionProblem(const CraftConnection& connection, const CraftNode* sourceNode,
                                                  const CraftNode* destinationNode);
// The same against a node list, taking the first node with each identifier.
std::optional<std::string> craftConnectionProblem(const CraftConnection& connection, std::span<const CraftNode> nodes);

void writeJson(JsonWriter& writer, const CraftPortAddress& address);
void writeJson(JsonWriter& writer, const CraftConnection& connection);
void from_json(const Json& json, CraftPortAddress& address);
void from_json(const Json& json, CraftConnection& connection);

} // namespace velorama

template <> struct std::hash<velorama::CraftPortAddress> {
    size_t operator()(const velorama::CraftPortAddress& a) const noexcept
    {
        const size_t h = std::hash<velorama::Uuid>{}(a.nodeID);
        return h ^ (std::hash<std::string>{}(a.port) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
