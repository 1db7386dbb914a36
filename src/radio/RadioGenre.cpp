/*
 * Translates genres to their raw text and display name, and raw text back to genres, through one
 * constant table. The enum lookups go through row, the text lookup scans the same table, and the
 * JSON functions build on both, so what to_json writes from_json reads back as the same genre.
 */
#include "radio/RadioGenre.h"

#include "platform/Localization.h"

namespace velorama {

namespace {

struct GenreRow {
    RadioGenre genre;
    const char* raw;
    const char* displayName;
};

constexpr GenreRow kGenres[] = {
    {RadioGenre::electronic, "electronic", "Electronic"}, {RadioGenre::house, "house", "House"},
    {RadioGenre::techno, "techno", "Techno"},             {RadioGenre::trance, "trance", "Trance"},
    {RadioGenre::dance, "dance", "Dance"},                {RadioGenre::synthwave, "synthwave", "Synthwave"},
    {RadioGenre::chill, "chill", "Chill"},                {RadioGenre::ambient, "ambient", "Ambient"},
    {RadioGenre::lofi, "lofi", "Lo-fi"},                  {RadioGenre::hiphop, "hiphop", "Hip-hop"},
    {RadioGenre::rock, "rock", "Rock"},                   {RadioGenre::jazz, "jazz", "Jazz"},
    {RadioGenre::classical, "classical", "Classical"},
};

const GenreRow& row(RadioGenre genre)
{
    for (const auto& r : kGenres)
        if (r.genre == genre) return r;
    // Reached for an enum value without a row, which would then pass as electronic; a new genre
    // therefore needs its row in the table as well.
    return kGenres[0];
}

} // namespace

const char* rawValue(RadioGenre genre) { return row(genre).raw; }

std::optional<RadioGenre> radioGenreFromRawValue(std::string_view raw)
{
    for (const auto& r : kGenres)
        if (raw == r.raw) return r.genre;
    return std::nullopt;
}

std::string displayName(RadioGenre genre) { return localized(row(genre).displayName); }

void to_json(Json& j, RadioGenre genre) { j = rawValue(genre); }

void from_json(const Json& j, RadioGenre& genre)
{
    const std::string raw = json::decodeString(j, "genre");
    auto decoded = radioGenreFromRawValue(raw);
    // Thrown before the assignment, so the caller's genre keeps its old value when the text is
    // unknown.
    if (!decoded) throw DecodingError("genre: unknown genre \"" + raw + "\"");
    genre = *decoded;
}

} // namespace velorama
