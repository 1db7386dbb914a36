/*
 * Checks how a preferences store loads, clamps, refuses and saves its JSON document inside a
 * temporary XDG home. Constructing the store already reads the file and writes it back, so a test
 * that needs stored content puts it on disk first, then compares the value in memory, the reported
 * issue and the bytes on disk. Changes go through updateValue, and with no executor passed here
 * the save has finished or failed by the time that call returns. A failed save leaves the change
 * in memory and the reason in the issue. The last test skips the store and calls the encoder and
 * decoder directly.
 */
#include "preferences/DirectPreferences.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

using namespace velorama;
using velorama::testing::readFile;
using velorama::testing::ScopedXdgHome;
using velorama::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// The exact text of a default document. It is compared byte for byte, so member order, the absence
// of spaces and the form 0.7 are all part of the expectation, and a new default member has to be
// added here too. Optional members such as station or lastSetup are left out rather than written
// as null.
constexpr const char* kNewDocument =
    R"({"version":1,"genre":"house","sourceID":"direct-radio","favorites":[],"volume":0.7,"muted":false,)"
    R"("autoplay":false,"automaticRecovery":true,"radioDelayMilliseconds":0,"midiEnabled":false,"midiClock":true,)"
    R"("oscEnabled":false,"oscLAN":false,"oscPort":8000,"setups":[]})";

// The fixed start of the issue after a refused file; the cause that follows may vary. The
// apostrophe is a typographic one, so a plain ASCII one would not match.
constexpr const char* kRestorePrefix = "Couldn’t restore Duzezi preferences: ";

// A setup the decoder accepts, with its UUIDs already in upper case so that a rewrite leaves them
// unchanged. Each call parses afresh, so a test may edit its copy freely.
Json goodSetup()
{
    return Json::parse(R"({
        "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Friday", "sourceID": "system-audio",
        "station": {"id": "s1", "name": "One", "streamUrl": "https://one.example/live.mp3",
                    "streamType": "progressive", "codec": "MP3", "bitrateKbps": 128},
        "visualID": "local.tolvik.velorama.visual.moonwake", "parameters": {"glow": 0.25},
        "rotation": ["local.tolvik.velorama.visual.moonwake"], "excluded": [],
        "presets": {"local.tolvik.velorama.visual.moonwake": "0F8E5C2A-3B1D-4C6E-9A7F-112233445566"},
        "energy": 0.8, "automatic": true, "interval": 90, "autoStyle": "fixedOrder", "display": "builtIn",
        "midiProfileID": "A1B2C3D4-E5F6-4A7B-8C9D-AABBCCDDEEFF"})");
}

// Starts from the defaults and moves several members away from them. That is what lets a test tell
// a real read from a fallback: techno means the file was read, house means the defaults took over.
Json goodDocument()
{
    Json d = Json::parse(kNewDocument);
    d["genre"] = "techno";
    d["oscPort"] = 9000;
    d["setups"] = Json::array({goodSetup()});
    d["workloadMode"] = "sharedLaptop";
    d["sharingRenderingSettings"] = Json::parse(
        R"({"resolution":"p1080","fourKQuality":1,"motion":"hybrid","hdrEnabled":false,"hdrStrength":0.2,)"
        R"("protectPerformance":true,"fillPicture":false})");
    return d;
}

class DirectPreferencesTest : public ::testing::Test {
protected:
    ScopedXdgHome home;
    fs::path folder() const { return DirectPreferences::defaultFolder(); }
    fs::path file() const { return folder() / "Preferences-v1.json"; }
};

TEST_F(DirectPreferencesTest, FirstStartCreatesTheFolderAndTheNewDocument)
{
    ASSERT_EQ(folder(), home.root().path() / "data/Velorama/Duzezi");
    DirectPreferences preferences;
    EXPECT_EQ(preferences.fileURL(), file());
    EXPECT_EQ(readFile(file()), kNewDocument);
    EXPECT_EQ(preferences.issue(), std::nullopt);
    EXPECT_EQ(preferences.value().sourceID, "direct-radio");
}

TEST_F(DirectPreferencesTest, ReadsOrRefusesEachVariantOfAStoredDocument)
{
    // Each case edits a fresh good document and says whether the store should still read it. The
    // first group shows what is tolerated, such as missing or null optional members and unknown
    // ones; the second shows that one bad member, even deep inside a setup, refuses the whole
    // document.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool readable;
        // Cases that only care about being readable leave this out and get a check that does
        // nothing, so the call in the loop needs no test for an empty function.
        std::function<void(const DirectPreferenceDocument&)> check = [](const DirectPreferenceDocument&) {};
    } cases[] = {
        {"unchanged", [](Json&) {}, true,
         [](const DirectPreferenceDocument& d) {
             EXPECT_EQ(d.genre, RadioGenre::techno);
             ASSERT_EQ(d.setups.size(), 1u);
             EXPECT_EQ(d.setups[0].autoStyle, AutoStyle::fixedOrder);
             EXPECT_EQ(d.setups[0].station->bitrateKbps, 128);
             EXPECT_EQ(d.workloadMode, RenderingWorkloadMode::sharedLaptop);
             EXPECT_EQ(d.sharingRenderingSettings->motion, DisplayMotionRendering::hybrid);
         }},
        {"no sourceID", [](Json& d) { d.erase("sourceID"); }, true,
         [](const DirectPreferenceDocument& d) { EXPECT_EQ(d.sourceID, std::nullopt); }},
        {"null station", [](Json& d) { d["station"] = nullptr; }, true,
         [](const DirectPreferenceDocument& d) { EXPECT_EQ(d.station, std::nullopt); }},
        {"oscPort 0", [](Json& d) { d["oscPort"] = 0; }, true,
         [](const DirectPreferenceDocument& d) { EXPECT_EQ(d.oscPort, 0); }},
        {"unknown member", [](Json& d) { d["futureFeature"] = {{"x", 1}}; }, true},
        {"lower-case setup id", [](Json& d) { d["setups"][0]["id"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"; }, true},
        {"missing oscLAN", [](Json& d) { d.erase("oscLAN"); }, false},
        {"genre House", [](Json& d) { d["genre"] = "House"; }, false},
        {"oscPort 70000", [](Json& d) { d["oscPort"] = 70000; }, false},
        {"oscPort -1", [](Json& d) { d["oscPort"] = -1; }, false},
        {"oscPort 80.5", [](Json& d) { d["oscPort"] = 80.5; }, false},
        {"null setups", [](Json& d) { d["setups"] = nullptr; }, false},
        {"setup without excluded", [](Json& d) { d["setups"][0].erase("excluded"); }, false},
        {"setup autoStyle", [](Json& d) { d["setups"][0]["autoStyle"] = "random"; }, false},
        {"setup preset not a UUID", [](Json& d) { d["setups"][0]["presets"]["x"] = "nope"; }, false},
        {"workloadMode", [](Json& d) { d["workloadMode"] = "shared"; }, false},
        {"rendering settings member", [](Json& d) { d["sharingRenderingSettings"]["motion"] = "fps120"; }, false},
        {"station URL", [](Json& d) { d["setups"][0]["station"]["streamUrl"] = "not a url"; }, false},
        {"volume too large for a float", [](Json& d) { d["volume"] = 1e300; }, false},
        {"version 2", [](Json& d) { d["version"] = 2; }, false},
        {"not an object", [](Json& d) { d = Json::array(); }, false},
    };
    // Counts refusals because the home is shared by the whole loop and the kept copies pile up
    // with rising numbers. Readable cases must not advance it: "missing oscLAN" expects the suffix
    // 1, "genre House" 2, and the last case, "not an object", 15.
    int refusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = goodDocument();
        c.edit(stored);
        // Held in memory because constructing the store replaces the file; the refused branch
        // needs the original bytes to compare with the kept copy.
        const std::string bytes = stored.dump();
        writeFile(file(), bytes);

        DirectPreferences preferences;
        // No change has been made at this point, so what is read here is what the constructor
        // itself wrote. It parses in both branches, since a refused file has been replaced by the
        // default document.
        const Json rewritten = Json::parse(readFile(file()));
        if (c.readable) {
            EXPECT_EQ(preferences.issue(), std::nullopt);
            c.check(preferences.value());
            // The rewrite keeps what was read, drops what was not, and writes UUIDs upper case.
            EXPECT_FALSE(rewritten.contains("futureFeature"));
            EXPECT_EQ(rewritten["setups"][0]["id"], "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
            EXPECT_EQ(rewritten["genre"], "techno");
        } else {
            ++refusals;
            // Must stop the test when empty, because the next line dereferences the issue.
            ASSERT_TRUE(preferences.issue().has_value());
            // Searching backwards from position 0 can only match at the very start, so a result of
            // 0 means the issue begins with the prefix.
            EXPECT_EQ(preferences.issue()->rfind(kRestorePrefix, 0), 0u) << *preferences.issue();
            EXPECT_EQ(readFile(file()), kNewDocument);
            // The user's file is kept beside the new one, not overwritten.
            EXPECT_EQ(readFile(file().string() + ".unreadable-" + std::to_string(refusals)), bytes);
        }
    }
}

// Out-of-range numbers are pulled to the nearest limit instead of refusing the document: volume to
// 0 through 1, delay to 0 through 250. So 3.5 and 400 become 1 and 250, -2 and -5 both become 0,
// and 0.25 with 12.5 passes unchanged. The file must hold the limited values too.
TEST_F(DirectPreferencesTest, VolumeAndDelayAreClampedAndWrittenBack)
{
    struct Case {
        double volume, delay;
        float expectedVolume;
        double expectedDelay;
    } cases[] = {{3.5, 400, 1.0f, 250}, {-2, -5, 0.0f, 0}, {0.25, 12.5, 0.25f, 12.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        Json stored = goodDocument();
        stored["volume"] = c.volume;
        stored["radioDelayMilliseconds"] = c.delay;
        writeFile(file(), stored.dump());
        DirectPreferences preferences;
        EXPECT_EQ(preferences.issue(), std::nullopt);
        EXPECT_EQ(preferences.value().volume, c.expectedVolume);
        const Json onDisk = Json::parse(readFile(file()));
        // The float is widened to double for this comparison, which works because 1, 0 and 0.25
        // are exact in binary. A case such as 0.3 would fail here, as 0.3f widened is not the
        // double parsed from the text 0.3.
        EXPECT_EQ(onDisk["volume"].get<double>(), c.expectedVolume);
        EXPECT_EQ(onDisk["radioDelayMilliseconds"].get<double>(), c.expectedDelay);
    }
}

TEST_F(DirectPreferencesTest, ReadsBelowFourMebibytesOnly)
{
    const std::string document = goodDocument().dump();
    // The limit itself is already too large: one byte less is read, exactly the limit is refused.
    for (uintmax_t size : {DirectPreferences::sizeLimit - 1, DirectPreferences::sizeLimit}) {
        SCOPED_TRACE(size);
        // Spaces after the closing brace are valid JSON whitespace, so both files hold the same
        // document and differ only in size.
        writeFile(file(), document + std::string(size - document.size(), ' '));
        DirectPreferences preferences;
        EXPECT_EQ(preferences.issue().has_value(), size == DirectPreferences::sizeLimit);
        EXPECT_EQ(preferences.value().genre,
                  size == DirectPreferences::sizeLimit ? RadioGenre::house : RadioGenre::techno);
    }
}

TEST_F(DirectPreferencesTest, FailedSavesKeepTheChangeAndReportUntilTheNextFailure)
{
    // The folder's path is taken by a regular file.
    writeFile(folder(), "not a folder");
    // The constructor's own save already fails here, and it reports that through the issue instead
    // of throwing.
    DirectPreferences preferences;
    ASSERT_TRUE(preferences.issue().has_value());
    const std::string failure = *preferences.issue();
    EXPECT_NE(failure.find("Duzezi"), std::string::npos) << failure;

    // Counting starts after the constructor's failure, so that first report is not included in
    // either number.
    int valueNotifications = 0, issueNotifications = 0;
    auto v = preferences.observeValue([&] { ++valueNotifications; });
    auto i = preferences.observeIssue([&](const auto&) { ++issueNotifications; });
    preferences.updateValue([](DirectPreferenceDocument& d) { d.oscPort = 9100; });
    EXPECT_EQ(preferences.value().oscPort, 9100);
    EXPECT_EQ(preferences.issue(), failure);
    EXPECT_EQ(valueNotifications, 1);
    EXPECT_EQ(issueNotifications, 0); // the same text again is no change
    EXPECT_TRUE(fs::is_regular_file(folder()));

    // With the obstacle gone, the next save can create the folder. It writes the whole document,
    // which is why the port from the failed save reaches the disk together with the muted change.
    fs::remove(folder());
    preferences.updateValue([](DirectPreferenceDocument& d) { d.muted = true; });
    EXPECT_EQ(Json::parse(readFile(file()))["oscPort"], 9100);
    EXPECT_EQ(preferences.issue(), failure); // a good save leaves the last failure
    preferences.setIssue(std::nullopt);
    // Clearing the issue is the one notification. It also proves that neither the repeated failure
    // nor the good save in between told the observer anything.
    EXPECT_EQ(issueNotifications, 1);
}

TEST_F(DirectPreferencesTest, DocumentsThatCannotBeWrittenLeaveThePreviousFile)
{
    DirectPreferences preferences;
    const std::string before = readFile(file());

    preferences.updateValue([](DirectPreferenceDocument& d) {
        DirectSetup setup = goodSetup().get<DirectSetup>();
        // JSON has no form for NaN, so encoding fails before the file is touched, and the message
        // names the member that caused it.
        setup.parameters["glow"] = std::numeric_limits<double>::quiet_NaN();
        d.setups.push_back(setup);
    });
    ASSERT_TRUE(preferences.issue().has_value());
    EXPECT_NE(preferences.issue()->find("parameters"), std::string::npos) << *preferences.issue();
    EXPECT_EQ(readFile(file()), before);

    // A file the reader would refuse is never written.
    preferences.updateValue([](DirectPreferenceDocument& d) {
        // The setup with the NaN is still in memory, since a failed save keeps the change. Without
        // this clear, the next save would stop at the NaN again and never reach the size check.
        d.setups.clear();
        DirectSetup setup = goodSetup().get<DirectSetup>();
        // The name alone is as long as the limit, so the encoded document is certain to exceed it.
        setup.name = std::string(DirectPreferences::sizeLimit, 'n');
        d.setups.push_back(setup);
    });
    EXPECT_NE(preferences.issue()->find("too large"), std::string::npos) << *preferences.issue();
    EXPECT_EQ(readFile(file()), before);
    // The oversized setup stays in memory as well: one cleared, one added.
    EXPECT_EQ(preferences.value().setups.size(), 1u);
}

TEST(DirectPreferenceDocument, WritesShortestFloatsAndTableOrder)
{
    DirectPreferenceDocument document;
    EXPECT_EQ(encodePreferenceDocument(document), kNewDocument);

    // A float widened to double would print as 0.30000001192092896. The comma in the expected text
    // below makes sure that nothing follows 0.3.
    document.volume = 0.3f;
    document.setups.push_back(goodSetup().get<DirectSetup>());
    document.setups[0].energy = 0.1f;
    // Copied after the energy is set, so both setups hold the same values. This member and the
    // next are absent from a default document and appear only once they have a value.
    document.lastSetup = document.setups[0];
    document.laptopPreviewRefresh = LaptopPreviewRefresh::paused;
    const std::string text = encodePreferenceDocument(document);
    EXPECT_NE(text.find(R"("volume":0.3,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("energy":0.1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("setups":[{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"Friday","sourceID")"),
              std::string::npos);
    EXPECT_LT(text.find("\"setups\""), text.find("\"lastSetup\""));
    EXPECT_LT(text.find("\"lastSetup\""), text.find("\"laptopPreviewRefresh\""));
    // Reading what was written and writing it again gives the same bytes.
    EXPECT_EQ(encodePreferenceDocument(decodePreferenceDocument(text)), text);

    // Infinity has no JSON form either. Called directly the encoder throws, whereas in the store a
    // value that cannot be encoded ends up in the issue.
    document.volume = std::numeric_limits<float>::infinity();
    EXPECT_THROW(encodePreferenceDocument(document), EncodingError);
}

} // namespace
