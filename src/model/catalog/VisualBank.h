#pragma once

// A named, ordered list of library documents from which a performer picks
// visuals. Duplicates and ids of missing documents are kept as they are.

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama {

class JsonWriter;

// Equal when all six fields are. A default bank has the nil identifier and
// zero timestamps.
struct VisualBank {
    Uuid id;
    std::string name;
    std::vector<Uuid> visualIDs;  // bank order
    std::optional<std::string> colorLabel;
    double createdAt = 0.0;   // seconds since 1970
    double modifiedAt = 0.0;  // seconds since 1970

    bool operator==(const VisualBank&) const = default;
};

// A JSON object keyed by the field names, in field order; `colorLabel` is left
// out when absent and read as absent from a missing key or a null, every other
// key is required.
void writeJson(JsonWriter& writer, const VisualBank& value);
void from_json(const Json& json, VisualBank& value);

} // namespace velorama
