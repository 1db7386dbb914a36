/*
 * Compares connections, tells why one cannot stand, and moves them to and from JSON. The check
 * against a node list finds both end nodes and passes them to the pointer form, which holds the
 * rules. Reading accepts any text as a port name; whether the port exists, and whether the two
 * types fit, comes out only through craftConnectionProblem.
 */
#include "craft/model/CraftConnection.h"

#include "craft/model/CraftEquality.h"
#include "craft/model/CraftPorts.h"

#include <algorithm>

namespace velorama {

bool operator==(const CraftPortAddress& a, const CraftPortAddress& b)
{
    return a.nodeID == b.nodeID && craftTextEqual(a.port, b.port);
}

bool operator==(const CraftConnection& a, const CraftConnection& b)
{
    return a.id == b.id && a.source == b.source && a.destination == b.destination;
}

std::optional<std::string> craftConnectionProblem(const CraftConnection& connection, const CraftNode* sourceNode,
                                                  const CraftNode* destinationNode)
{
    // Must come first, since the look-ups below dereference both nodes.
    if (!sourceNode || !destinationNode) return "a connection references a missing node";
    // A port name has meaning only together with its node's kind, and the source is sought among
    // outputs, the destination among inputs. Swapping the two ends is therefore a different
    // question.
    const auto from = craftPorts::output(sourceNode->kind, connection.source.port);
    const auto to = craftPorts::input(destinationNode->kind, connection.destination.port);
    if (!from || !to) return "a connection references an unknown port";
    if (!craftPorts::canFeed(*from, *to))
        return std::string(craftPorts::name(*from)) + " cannot feed " + std::string(craftPorts::name(*to));
    return std::nullopt;
}

std::optional<std::string> craftConnectionProblem(const CraftConnection& connection, std::span<const CraftNode> nodes)
{
    // An unknown identifier, or an empty list, gives null, which the pointer form reports as a
    // missing node. Each call scans the list up to twice, so checking many connections this way
    // costs connections times nodes.
    auto find = [&](const Uuid& id) -> const CraftNode* {
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const CraftNode& n) { return n.id == id; });
        return it == nodes.end() ? nullptr : &*it;
    };
    return craftConnectionProblem(connection, find(connection.source.nodeID), find(connection.destination.nodeID));
}

void writeJson(JsonWriter& w, const CraftPortAddress& a)
{
    w.beginObject();
    craft::writeUuid(w, "nodeID", a.nodeID);
    w.key("port");
    w.string(a.port);
    w.endObject();
}

void writeJson(JsonWriter& w, const CraftConnection& c)
{
    w.beginObject();
    craft::writeUuid(w, "id", c.id);
    w.key("source");
    writeJson(w, c.source);
    w.key("destination");
    writeJson(w, c.destination);
    w.endObject();
}

void from_json(const Json& j, CraftPortAddress& a)
{
    if (!j.is_object()) throw DecodingError("port address: expected an object");
    a.nodeID = craft::requireUuid(j, "nodeID");
    a.port = json::requireString(j, "port");
}

// Both ends are required objects; a bad port address inside either one throws and fails the
// connection.
void from_json(const Json& j, CraftConnection& c)
{
    if (!j.is_object()) throw DecodingError("connection: expected an object");
    c.id = craft::requireUuid(j, "id");
    c.source = craft::requireRecord<CraftPortAddress>(j, "source");
    c.destination = craft::requireRecord<CraftPortAddress>(j, "destination");
}

} // namespace velorama
