#include "craft/persistence/CraftJsonStyle.h"

#include "platform/JsonCoding.h"

namespace velorama::craftJson {

std::string sortedPretty(std::string_view compactJson)
{
    // Json keeps its objects in a sorted map; integers stay integers (a seed
    // of 2^64 - 1 included) and doubles come back in their shortest form.
    return Json::parse(compactJson).dump(2);
}

std::string escapingSlashes(std::string_view json)
{
    std::string escaped;
    escaped.reserve(json.size() + json.size() / 32);
    for (const char c : json) {
        if (c == '/') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

} // namespace velorama::craftJson
