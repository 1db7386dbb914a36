#include "radio/RadioFailure.h"
#include "radio/RadioGenre.h"
#include "radio/RadioStation.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

const char* kSentence = "Enter a direct HTTPS MP3 or AAC stream URL. Playlists and HLS aren’t supported.";

TEST(RadioStation, CustomStationAcceptsOnlyDirectCredentialFreeHttpsStreams)
{
    for (const char* refused : {
             "", "   ", "\n",
             "http://radio.example/stream.mp3",
             "https://user@radio.example/stream.mp3",
             "https://user:secret@radio.example/stream.mp3",
             "https://radio.example/live/INDEX.M3U8",
             "https://radio.example/live/index%2Em3u8", // the path is compared decoded
             "https:///stream.mp3",
             "radio.example/stream.mp3",
             "https://radio example/stream.mp3",
         }) {
        SCOPED_TRACE(refused);
        try {
            RadioStation::customStation(refused);
            ADD_FAILURE() << "accepted";
        } catch (const RadioFailure& failure) {
            EXPECT_STREQ(failure.sentence(), kSentence);
        }
    }

    struct Case {
        const char* typed;
        const char* id;
        const char* host;
    } accepted[] = {
        {"HTTPS://radio.example/stream.mp3", "HTTPS://radio.example/stream.mp3", "radio.example"},
        {"https://radio.example/stream?format=.m3u8", "https://radio.example/stream?format=.m3u8", "radio.example"},
        {"https://radio.example/list.pls", "https://radio.example/list.pls", "radio.example"},
        {"https://radio.example/list.m3u", "https://radio.example/list.m3u", "radio.example"},
        {"  https://cdn.radio.example:8443/a.aac \n", "https://cdn.radio.example:8443/a.aac", "cdn.radio.example"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.typed);
        const RadioStation station = RadioStation::customStation(c.typed);
        EXPECT_EQ(station.id, c.id);
        EXPECT_EQ(station.name, c.host);
        EXPECT_EQ(station.streamUrl.absoluteString(), c.id);
        EXPECT_EQ(station.streamType, "progressive");
        EXPECT_EQ(station.codec, "");
        EXPECT_EQ(station.bitrateKbps, 0);
        EXPECT_FALSE(station.homepageUrl || station.artworkUrl || station.country || station.countryCode);
    }
}

TEST(RadioStation, EqualityTakesEveryFieldAndJsonKeepsOptionalsOut)
{
    RadioStation station = RadioStation::customStation("https://radio.example/live.mp3");
    station.homepageUrl = Url::parse("https://radio.example/");
    station.country = "Norway";
    station.bitrateKbps = 128;

    RadioStation renamed = station;
    renamed.name = "Radio Example";
    EXPECT_NE(renamed, station);
    EXPECT_EQ(renamed.id, station.id);
    RadioStation copy = station;
    EXPECT_EQ(copy, station);
    EXPECT_EQ(std::hash<RadioStation>{}(copy), std::hash<RadioStation>{}(station));
    copy.countryCode = "NO";
    EXPECT_NE(copy, station);

    JsonWriter writer;
    writeJson(writer, station);
    const std::string encoded = writer.take();
    EXPECT_EQ(encoded, R"({"id":"https://radio.example/live.mp3","name":"radio.example",)"
                              R"("streamUrl":"https://radio.example/live.mp3","streamType":"progressive",)"
                              R"("homepageUrl":"https://radio.example/","codec":"","bitrateKbps":128,"country":"Norway"})");
    EXPECT_EQ(Json::parse(encoded).get<RadioStation>(), station);

    for (const char* key : {"id", "name", "streamUrl", "streamType", "codec", "bitrateKbps"}) {
        SCOPED_TRACE(key);
        Json missing = Json::parse(encoded);
        missing.erase(key);
        EXPECT_THROW(missing.get<RadioStation>(), DecodingError);
    }
    Json badUrl = Json::parse(encoded);
    badUrl["artworkUrl"] = "not a url";
    EXPECT_THROW(badUrl.get<RadioStation>(), DecodingError);
    Json nullOptional = Json::parse(encoded);
    nullOptional["country"] = nullptr;
    EXPECT_EQ(nullOptional.get<RadioStation>().country, std::nullopt);
}

TEST(RadioGenre, RawValuesAreExactAndInTableOrder)
{
    ASSERT_EQ(allRadioGenres.size(), 13u);
    EXPECT_EQ(radioGenreFromRawValue("house"), RadioGenre::house);
    EXPECT_EQ(allRadioGenres[1], RadioGenre::house);
    EXPECT_EQ(radioGenreFromRawValue("House"), std::nullopt);
    EXPECT_EQ(radioGenreFromRawValue("lo-fi"), std::nullopt);
    for (RadioGenre genre : allRadioGenres) EXPECT_EQ(radioGenreFromRawValue(rawValue(genre)), genre);
    EXPECT_EQ(displayName(RadioGenre::lofi), "Lo-fi");
    EXPECT_EQ(displayName(RadioGenre::hiphop), "Hip-hop");
    EXPECT_STREQ(rawValue(RadioGenre::classical), "classical");
    EXPECT_THROW(Json("House").get<RadioGenre>(), DecodingError);
}

} // namespace
