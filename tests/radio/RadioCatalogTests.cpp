/*
 * Checks how RadioCatalog turns a genre and a region into a request, filters the directory's
 * answer and falls back to a cache file. Helpers build directory JSON, a local HTTPS server serves
 * it, and a temporary folder holds the cache, so a test can compare the request, the stations
 * returned and the bytes on disk. A live success replaces the cache file; a live failure is
 * answered from a usable cache and otherwise reaches the caller. Further tests cover cancellation,
 * answers posted to the main loop and how the region is read from a locale.
 */
#include "radio/RadioCatalog.h"

#include "platform/MainExecutor.h"
#include "platform/TaskCancelledError.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlatformError.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace velorama;
using velorama::testing::HttpsTestServer;
using velorama::testing::ScopedEnv;
using velorama::testing::TempDir;

namespace {

// Expected for a 500, a 204 and a body over the size limit alike, so the text doesn't tell them
// apart.
const char* kUnavailable = "The station directory is unavailable. Try again shortly.";
const char* kNoneSupported = "No supported stations are available in this genre.";
const char* kCorrupt = "The data couldn’t be read because it isn’t in the correct format.";
// Expected when the JSON is well formed but its apiVersion is 2; malformed JSON or a missing codec
// gives kCorrupt instead.
const char* kUnknownRead = "The file couldn’t be opened.";

// The defaults describe a station the catalogue accepts, so a test case overrides just the field
// it is about. Cases fill the members by position, so their order matters.
struct StationSpec {
    std::string id;
    std::string url = "https://radio.example/live.mp3";
    std::string codec = "MP3";
    std::string type = "progressive";
};

// Values are pasted in without JSON escaping, so they must not contain quotes or backslashes.
std::string stationJson(const StationSpec& s)
{
    return R"({"id":")" + s.id + R"(","name":"Station )" + s.id + R"(","streamUrl":")" + s.url +
           R"(","streamType":")" + s.type + R"(","codec":")" + s.codec + R"(","bitrateKbps":128,"country":"Nowhere"})";
}

std::string directory(const std::vector<StationSpec>& stations, int apiVersion = 1)
{
    // The "extra" member is one the catalogue doesn't need; answers that carry it must still be
    // accepted.
    std::string body = R"({"apiVersion":)" + std::to_string(apiVersion) + R"(,"extra":[1,2],"stations":[)";
    for (size_t i = 0; i < stations.size(); ++i) body += (i ? "," : "") + stationJson(stations[i]);
    return body + "]}";
}

// Ids count from zero: numbered(3, "h") gives h0, h1 and h2, with the default URL, codec and type.
std::vector<StationSpec> numbered(int count, const std::string& prefix)
{
    std::vector<StationSpec> list;
    for (int i = 0; i < count; ++i) list.push_back({prefix + std::to_string(i)});
    return list;
}

// Keeps the order, so comparing the ids also checks the order of the stations.
std::vector<std::string> ids(const std::vector<RadioStation>& stations)
{
    std::vector<std::string> out;
    for (const auto& s : stations) out.push_back(s.id);
    return out;
}

// Reads in binary mode so that comparisons are byte for byte. A file that can't be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the catalogue
    // can read the file straight away.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string failureText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Differs from all the expected messages, so a call that wrongly succeeds fails the
    // comparison.
    return "(no failure)";
}

} // namespace

// Runs each case twice, without and with a cache file, using a new folder and server each time so
// that no request or file carries over.
TEST(RadioCatalog, LiveAnswersAndTheirFailuresAgainstTheCache)
{
    struct Case {
        const char* name;
        RadioGenre genre;
        // The query carries a region for two-letter codes, in capitals: "us" is sent as US. "419"
        // and "de_DE" are sent without a region.
        std::optional<std::string> region;
        int status;
        std::string body;
        std::string query;                 // what the server must see after /v1/stations/
        // The name is built differently from the query: it keeps just the letters, in capitals.
        // "de_DE" gives rock-DEDE.json, "419" leaves nothing after the dash, and no region at all
        // gives "world".
        std::string cacheName;
        // At most eight stations are kept, in the order received: the "twelve" case sends r0 to
        // r11 and expects r0 to r7. An empty list marks a case whose live request fails.
        std::vector<std::string> accepted; // live success: the stations kept
        std::string failure;               // live failure without a cache (empty: success)
        bool stopped = false;
    };
    // Pads a valid directory with spaces to precisely the size limit. Trailing blanks are legal
    // JSON, so size is the one thing tested: this body is accepted, and the case that adds one
    // more space is refused.
    const std::string exactlyLimit = [] {
        std::string body = directory(numbered(2, "x"));
        return body + std::string(RadioCatalog::maxBodyBytes - body.size(), ' ');
    }();
    // The "filter" case fixes what counts as supported. The scheme and the codec ignore case, so
    // "HTTPS" and "aac" pass, as does "aac+". Plain http, a user name in the URL, OGG and the hls
    // type are dropped, and so is "Progressive", because the stream type must match in lower case.
    // If nothing is left, as in "none supported", the call fails instead of returning an empty
    // list.
    const std::vector<Case> cases = {
        {"us", RadioGenre::house, "us", 200, directory(numbered(3, "h")),
         "house?streamType=progressive&region=US", "house-US.json", {"h0", "h1", "h2"}, ""},
        {"none", RadioGenre::jazz, std::nullopt, 200, directory(numbered(1, "j")),
         "jazz?streamType=progressive", "jazz-world.json", {"j0"}, ""},
        {"419", RadioGenre::techno, "419", 200, directory(numbered(1, "t")),
         "techno?streamType=progressive", "techno-.json", {"t0"}, ""},
        {"twelve", RadioGenre::rock, "de_DE", 200, directory(numbered(12, "r")),
         "rock?streamType=progressive", "rock-DEDE.json", {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}, ""},
        {"filter", RadioGenre::chill, "GB", 200,
         directory({{"plain", "http://radio.example/a.mp3"},
                    {"caps", "HTTPS://radio.example/a.mp3"},
                    {"user", "https://me@radio.example/a.mp3"},
                    {"lower", "https://radio.example/a.aac", "aac"},
                    {"plus", "https://radio.example/a.aac", "aac+"},
                    {"ogg", "https://radio.example/a.ogg", "OGG"},
                    {"hls", "https://radio.example/a.mp3", "MP3", "hls"},
                    {"case", "https://radio.example/a.mp3", "MP3", "Progressive"}}),
         "chill?streamType=progressive&region=GB", "chill-GB.json", {"caps", "lower", "plus"}, ""},
        {"exactly 1 MiB", RadioGenre::ambient, "fr", 200, exactlyLimit,
         "ambient?streamType=progressive&region=FR", "ambient-FR.json", {"x0", "x1"}, ""},
        {"500", RadioGenre::house, "US", 500, directory(numbered(2, "h")), "house?streamType=progressive&region=US",
         "house-US.json", {}, kUnavailable},
        {"204", RadioGenre::house, "US", 204, "", "house?streamType=progressive&region=US", "house-US.json", {},
         kUnavailable},
        {"apiVersion 2", RadioGenre::jazz, std::nullopt, 200, directory(numbered(2, "j"), 2),
         "jazz?streamType=progressive", "jazz-world.json", {}, kUnknownRead},
        {"1 MiB + 1", RadioGenre::ambient, "fr", 200, exactlyLimit + " ", "ambient?streamType=progressive&region=FR",
         "ambient-FR.json", {}, kUnavailable},
        {"no codec", RadioGenre::lofi, std::nullopt, 200,
         R"({"apiVersion":1,"stations":[{"id":"a","name":"A","streamUrl":"https://r.example/a","streamType":"progressive","bitrateKbps":1}]})",
         "lofi?streamType=progressive", "lofi-world.json", {}, kCorrupt},
        {"not json", RadioGenre::lofi, std::nullopt, 200, "<html>", "lofi?streamType=progressive", "lofi-world.json",
         {}, kCorrupt},
        {"none supported", RadioGenre::trance, std::nullopt, 200, directory({{"o", "https://r.example/a", "OGG"}}),
         "trance?streamType=progressive", "trance-world.json", {}, kNoneSupported},
        {"stopped", RadioGenre::dance, std::nullopt, 200, "", "", "dance-world.json", {}, "", true},
    };
    // These ids occur in no live answer, so the result shows which source it came from.
    const std::string cached = directory(numbered(2, "cached"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withCache : {false, true}) {
            SCOPED_TRACE(withCache ? "with a cache" : "without a cache");
            TempDir dir;
            // Held by pointer so that the "stopped" case can shut the server down before the
            // fetch.
            auto server = std::make_unique<HttpsTestServer>([&](const HttpsTestServer::Request&) {
                HttpsTestServer::Response response;
                response.status = c.status;
                response.body = c.body;
                return response;
            });
            const std::string caFile = server->caFile().string();
            // The catalogue gets its own copy of the certificate file, so it doesn't depend on a
            // server that may be gone by then.
            std::filesystem::copy_file(caFile, dir / "ca.pem");
            // Taken while the server still exists. The /api/ prefix must survive in the request
            // path, which is checked at the end.
            const std::string base = server->url("/api/");
            if (c.stopped) server.reset();
            RadioCatalog catalog(*Url::parse(base), {(dir / "ca.pem").string()}, dir / "Radio");
            const auto file = dir / "Radio" / c.cacheName;
            // Checked before any fetch: the path follows from genre and region alone, whether or
            // not the file exists.
            EXPECT_EQ(catalog.cacheFile(c.genre, c.region), file);
            if (withCache) writeFile(file, cached);

            const bool liveSucceeds = !c.accepted.empty();
            if (liveSucceeds) {
                const auto answer = catalog.fetchStations(c.genre, c.region);
                EXPECT_EQ(ids(answer.stations), c.accepted);
                EXPECT_FALSE(answer.fromCache);
                // The raw body is stored, not the filtered list: in the "twelve" case the file
                // holds all twelve stations while the answer has eight. With a cache present, the
                // old content is replaced.
                EXPECT_EQ(readFile(file), c.body); // byte for byte, padding included
            } else if (withCache) {
                // The live failure isn't thrown here; fromCache is the sign that the stations may
                // be old.
                const auto answer = catalog.fetchStations(c.genre, c.region);
                EXPECT_EQ(ids(answer.stations), (std::vector<std::string>{"cached0", "cached1"}));
                EXPECT_TRUE(answer.fromCache);
                EXPECT_EQ(readFile(file), cached);
            } else {
                const std::string text = failureText([&] { catalog.fetchStations(c.genre, c.region); });
                if (c.stopped)
                    EXPECT_EQ(text, "Couldn't connect to server"); // libcurl's own message
                else
                    EXPECT_EQ(text, c.failure);
                // A failed fetch must not leave a file behind, or the next failure would be
                // answered from it.
                EXPECT_FALSE(std::filesystem::exists(file));
            }
            if (server) {
                ASSERT_EQ(server->requests().size(), 1u); // exactly one request, never a retry
                EXPECT_EQ(server->requests()[0].path, "/api/v1/stations/" + c.query);
            }
        }
    }
}

// When both the live request and the cache fail, the caller sees the live failure, and the bad
// file stays as it was.
TEST(RadioCatalog, AnUnusableCacheLeavesTheLiveFailure)
{
    TempDir dir;
    HttpsTestServer server([](const HttpsTestServer::Request&) { return HttpsTestServer::Response{500, "", {}}; });
    RadioCatalog catalog(*Url::parse(server.url("")), {server.caFile().string()}, dir / "Radio");
    const auto file = catalog.cacheFile(RadioGenre::house, std::nullopt);
    // Four ways for a cache to be unusable: broken JSON, a wrong apiVersion, no supported station,
    // and valid JSON made too large by blanks. The live limits therefore hold for cached bytes
    // too.
    for (const std::string& bad : {std::string("{"), directory(numbered(1, "v"), 3),
                                   directory({{"o", "https://r.example/a", "FLAC"}}),
                                   directory(numbered(1, "big")) + std::string(RadioCatalog::maxBodyBytes, ' ')}) {
        writeFile(file, bad);
        EXPECT_EQ(failureText([&] { catalog.fetchStations(RadioGenre::house, std::nullopt); }), kUnavailable);
        EXPECT_EQ(readFile(file), bad);
    }
}

TEST(RadioCatalog, ACallCancelledWhileTheAnswerArrivesEndsCancelled)
{
    TempDir dir;
    // Atomic because the server's handler sets it while the fetch, blocked on the test's thread,
    // reads it. Declared before the server, it also outlives the handler.
    std::atomic<bool> cancelled{false};
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        cancelled = true; // the user moved on while the directory answered
        return HttpsTestServer::Response{200, directory(numbered(1, "live")), {}};
    });
    RadioCatalog catalog(*Url::parse(server.url("")), {server.caFile().string()}, dir / "Radio");
    const auto file = catalog.cacheFile(RadioGenre::house, std::nullopt);
    const std::string cached = directory(numbered(1, "cached"));
    // With a usable cache in place, the test shows that a cancellation isn't treated as a live
    // failure to be covered by old stations. The complete live answer must not reach the file
    // either.
    writeFile(file, cached);
    EXPECT_THROW(catalog.fetchStations(RadioGenre::house, std::nullopt, [&] { return cancelled.load(); }),
                 TaskCancelledError);
    EXPECT_EQ(readFile(file), cached);
}

TEST(RadioCatalog, AnswersArePostedToTheMainLoop)
{
    TempDir dir;
    HttpsTestServer server([](const HttpsTestServer::Request&) {
        return HttpsTestServer::Response{200, directory(numbered(2, "m")), {}};
    });
    MainExecutor main; // outlives the catalogue's queue, which posts to it
    RadioCatalog catalog(*Url::parse(server.url("/")), {server.caFile().string()}, dir / "Radio");
    std::optional<RadioCatalog::Answer> live, cancelled;
    catalog.stations(RadioGenre::synthwave, "US", main, [&](RadioCatalog::Answer a) { live = std::move(a); });
    // Same genre and region as the call before, but cancelled from the outset; its callback must
    // still come, carrying a failure.
    catalog.stations(RadioGenre::synthwave, "US", main, [&](RadioCatalog::Answer a) { cancelled = std::move(a); },
                     [] { return true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The answers arrive through the main executor, so without pumping here neither callback would
    // run.
    while ((!live || !cancelled) && std::chrono::steady_clock::now() < deadline) {
        main.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(live && cancelled);
    EXPECT_FALSE(live->failure);
    EXPECT_EQ(ids(live->value.stations), (std::vector<std::string>{"m0", "m1"}));
    // Must hold before the rethrow below, which is undefined for a null pointer.
    ASSERT_TRUE(cancelled->failure);
    EXPECT_THROW(std::rethrow_exception(cancelled->failure), TaskCancelledError);
    EXPECT_EQ(server.requests().size(), 1u); // the cancelled call never asked
}

TEST(RadioCatalog, TheRegionIsTheTerritoryOfTheLocale)
{
    // The territory is what follows the underscore, up to a dot or an at sign: "sr_RS.UTF-8@latin"
    // gives RS. An empty territory, as in "en_", counts as none. "419" is returned as it stands,
    // although a fetch sends no region for it.
    const std::vector<std::pair<const char*, std::optional<std::string>>> locales = {
        {"en_US.UTF-8", "US"}, {"es_419", "419"}, {"de_AT@euro", "AT"}, {"sr_RS.UTF-8@latin", "RS"},
        {"C", std::nullopt},   {"POSIX", std::nullopt}, {"C.UTF-8", std::nullopt}, {"fr", std::nullopt},
        {"en_", std::nullopt}};
    for (const auto& [locale, region] : locales) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(RadioCatalog::regionOfLocale(locale), region);
    }

    // Looked up in the order LC_ALL, LC_MESSAGES, LANG, which is why BR is expected and not the US
    // of LANG.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "pt_BR.UTF-8");
    ScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(RadioCatalog::regionFromEnvironment(), "BR"); // an empty LC_ALL does not count
    // This value has no territory, yet the search stops here and doesn't go on to pt_BR.
    ScopedEnv posix("LC_ALL", "C.UTF-8");
    EXPECT_EQ(RadioCatalog::regionFromEnvironment(), std::nullopt); // the first non-empty decides
}
