/*
 * Compares, writes and reads one component as a JSON object. writeJson and from_json use the same
 * five keys, so a key changed in one must change in the other or stored components stop loading.
 */
#include "craft/persistence/CraftComponent.h"

#include "craft/model/CraftEquality.h"

namespace velorama {

bool operator==(const CraftComponent& a, const CraftComponent& b)
{
    // The lists compare in order, so the same nodes stored in a different order make the
    // components unequal.
    return a.id == b.id && craftTextEqual(a.name, b.name) && a.nodes == b.nodes && a.connections == b.connections &&
           a.mappings == b.mappings;
}

void writeJson(JsonWriter& w, const CraftComponent& c)
{
    w.beginObject();
    craft::writeUuid(w, "id", c.id);
    w.key("name");
    w.string(c.name);
    craft::writeRecords(w, "nodes", c.nodes);
    craft::writeRecords(w, "connections", c.connections);
    craft::writeRecords(w, "mappings", c.mappings);
    w.endObject();
}

void from_json(const Json& j, CraftComponent& c)
{
    if (!j.is_object()) throw DecodingError("component: expected an object");
    c.id = craft::requireUuid(j, "id");
    c.name = json::requireString(j, "name");
    c.nodes = craft::requireRecords<CraftNode>(j, "nodes");
    c.connections = craft::requireRecords<CraftConnection>(j, "connections");
    c.mappings = craft::requireRecords<CraftMusicalMapping>(j, "mappings");
}

} // namespace velorama
