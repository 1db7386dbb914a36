#pragma once

// The genres the station directory is browsed by. The raw value is the genre's
// identity, its JSON form and its path segment in the directory request; only
// an exact raw value (letter case included) names a genre.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class RadioGenre { electronic, house, techno, trance, dance, synthwave, chill, ambient, lofi, hiphop, rock, jazz, classical };

inline constexpr std::array<RadioGenre, 13> allRadioGenres = {
    RadioGenre::electronic, RadioGenre::house, RadioGenre::techno,  RadioGenre::trance, RadioGenre::dance,
    RadioGenre::synthwave,  RadioGenre::chill, RadioGenre::ambient, RadioGenre::lofi,   RadioGenre::hiphop,
    RadioGenre::rock,       RadioGenre::jazz,  RadioGenre::classical};

const char* rawValue(RadioGenre genre);
std::optional<RadioGenre> radioGenreFromRawValue(std::string_view raw);
// "Electronic", "House", … "Lo-fi", "Hip-hop", …, localized.
std::string displayName(RadioGenre genre);

void to_json(Json& j, RadioGenre genre);
void from_json(const Json& j, RadioGenre& genre);

} // namespace velorama
