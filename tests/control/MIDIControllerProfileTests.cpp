// The mapping model's JSON form and the profile store's file.

#include "control/MIDIControllerProfileStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace velorama {
namespace {

// The id is fixed so that the JSON text can be compared whole. It is given in lower case here and
// expected in upper case in the output.
MIDIControlMapping mapping(ControlDestination d, MIDIMessageMatch m, MIDIControlBehavior b)
{
    MIDIControlMapping out;
    out.id = *Uuid::fromString("0a1b2c3d-0000-4000-8000-00000000000f");
    out.message = m;
    out.destination = std::move(d);
    out.behavior = b;
    return out;
}

std::string text(const Json& j) { return j.dump(); }

TEST(MIDIControllerProfile, CodesEachValueInItsExactForm)
{
    using D = ControlDestination;
    // A destination is an object with one key that names the case. A payload sits under "_0", and
    // a case without one holds an empty object.
    EXPECT_EQ(text(Json(D::performance(PerformanceEvent::blackout))), R"({"performance":{"_0":"blackout"}})");
    EXPECT_EQ(text(Json(D::visualParameter("speed"))), R"({"visualParameter":{"_0":"speed"}})");
    EXPECT_EQ(text(Json(D::intensity())), R"({"intensity":{}})");
    EXPECT_EQ(text(Json(D::autoMode())), R"({"autoMode":{}})");
    // An absent number is left out of the object and not written as null.
    EXPECT_EQ(text(Json(MIDIMessageMatch{MIDIMessageKind::pitchBend, 3, std::nullopt})),
              R"({"channel":3,"kind":"pitchBend"})");

    auto m = mapping(D::intensity(), {MIDIMessageKind::controlChange, 0, 7}, MIDIControlBehavior::absolute);
    m.devicePersistentID = "1081227834";
    EXPECT_EQ(text(Json(m)),
              R"({"behavior":"absolute","destination":{"intensity":{}},"devicePersistentID":"1081227834",)"
              R"("id":"0A1B2C3D-0000-4000-8000-00000000000F","message":{"channel":0,"kind":"controlChange","number":7},)"
              R"("valueTransform":{"curve":1.0,"inverted":false,"maximum":1.0,"minimum":0.0}})");

    MIDIControllerProfile profile;
    profile.id = m.id;
    profile.mappings = {m};
    const std::string file = encodeProfile(profile);
    // The order of keys is checked by their positions in the text, so it holds whatever the layout
    // between them.
    EXPECT_LT(file.find("\"deviceFingerprint\""), file.find("\"friendlyName\"")) << "keys sorted";
    EXPECT_LT(file.find("\"mappings\""), file.find("\"receivesClock\""));
    EXPECT_NE(file.find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_EQ(decodeProfile(file), profile);

    auto bad = m;
    // JSON has no form for NaN, so encoding must throw and not write a substitute.
    bad.valueTransform.curve = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW((void)Json(bad), EncodingError);
}

TEST(MIDIControllerProfile, RefusesDestinationsAndProfilesThatAreNotWhole)
{
    // A null message means that the error type alone is checked. The first three rows share one
    // text because no single known case is found: two keys, an unknown key, or none. The others
    // name a known case but hold a bad value.
    const std::pair<const char*, const char*> destinations[] = {
        {R"({"intensity":{},"autoMode":{}})", "Invalid number of keys found, expected one."},
        {R"({"volume":{}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"performance":{}})", nullptr},
        {R"({"performance":{"_0":"explode"}})", nullptr},
        {R"({"intensity":true})", nullptr},
    };
    for (const auto& [json, message] : destinations) {
        try {
            (void)Json::parse(json).get<ControlDestination>();
            ADD_FAILURE() << json << " was accepted";
        } catch (const DecodingError& e) {
            if (message) {
                EXPECT_STREQ(e.what(), message) << json;
            }
        }
    }
    MIDIControllerProfile profile;
    profile.mappings = {mapping(ControlDestination::autoMode(), {MIDIMessageKind::note, std::nullopt, 36},
                                MIDIControlBehavior::toggle)};
    Json j = profile;
    // A mapping without its transform is refused, with no default filled in.
    j["mappings"][0].erase("valueTransform");
    EXPECT_THROW(decodeProfile(j.dump()), DecodingError);
    Json other = profile;
    // Changed values and an unknown key are both accepted, but the next step shows that a known
    // key may not be missing.
    other["friendlyName"] = "Mine";
    other["receivesClock"] = false;
    other["unknown"] = 1;
    EXPECT_NO_THROW(decodeProfile(other.dump())) << "the fixed fields may hold other values";
    other.erase("receivesClock");
    EXPECT_THROW(decodeProfile(other.dump()), DecodingError);
}

struct StoreFixture : ::testing::Test {
    testing::TempDir dir;
    // The random id makes each call's profile differ from the last, so comparing profiles can tell
    // an old one from its replacement.
    MIDIControllerProfile profile()
    {
        MIDIControllerProfile p;
        p.id = Uuid::random();
        p.mappings = {mapping(ControlDestination::visualParameter("speed"), {MIDIMessageKind::controlChange, 1, 74},
                              MIDIControlBehavior::relativeTwosComplement)};
        return p;
    }
    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::filesystem::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

TEST_F(StoreFixture, SavesInOrderAndLoadsWhatItSaved)
{
    MIDIControllerProfileStore store(dir.path() / "Controllers");
    EXPECT_EQ(store.file().filename(), "Default MIDI Profile.json");
    EXPECT_EQ(store.load(), std::nullopt) << "no file: no profile, no error";
    auto p = profile();
    // Each save differs, so the loaded profile shows which one won: after the last round, takeover
    // is on and the device id is "99".
    for (int i = 0; i < 100; ++i) {
        p.softTakeoverEnabled = i % 2 == 1;
        p.mappings[0].devicePersistentID = std::to_string(i);
        store.save(p);
    }
    // Flushing before the load makes sure that the queued saves have reached the file.
    store.flush();
    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, p) << "the last save wins";
}

TEST_F(StoreFixture, RefusesLinksFoldersAndOversizedFiles)
{
    MIDIControllerProfileStore store(dir.path());
    std::string valid = encodeProfile(profile());
    // Padded with spaces to exactly the limit: still read.
    write(store.file(), valid + std::string(MIDIControllerProfileStore::maximumFileBytes - valid.size(), ' '));
    EXPECT_TRUE(store.load().has_value());
    // One byte over the limit. Trailing spaces are valid JSON whitespace, so size is the sole
    // difference from the accepted file above.
    write(store.file(), valid + std::string(MIDIControllerProfileStore::maximumFileBytes - valid.size() + 1, ' '));
    EXPECT_THROW(store.load(), DecodingError);

    std::filesystem::remove(store.file());
    // The link's target is a valid profile, so the refusal must come from the link and not from
    // what it holds.
    write(dir / "elsewhere.json", valid);
    std::filesystem::create_symlink(dir / "elsewhere.json", store.file());
    EXPECT_THROW(store.load(), DecodingError);
    std::filesystem::remove(store.file());
    std::filesystem::create_directory(store.file());
    EXPECT_THROW(store.load(), DecodingError);
}

TEST_F(StoreFixture, AnUnreadableProfileIsMovedAsideBeforeTheNextSave)
{
    MIDIControllerProfileStore store(dir.path());
    Json j = profile();
    // Two cases in one destination parse as JSON but don't decode, so the file is readable text
    // yet not a usable profile.
    j["mappings"][0]["destination"] = Json{{"intensity", Json::object()}, {"autoMode", Json::object()}};
    const std::string old = j.dump();
    write(store.file(), old);
    EXPECT_THROW(store.load(), DecodingError);
    auto replacement = profile();
    // Saving after the failed load must first move the old file aside, byte for byte, under the
    // "unreadable-1" suffix. The new profile then takes the usual name.
    store.save(replacement);
    store.flush();
    EXPECT_EQ(read(dir / "Default MIDI Profile.json.unreadable-1"), old);
    EXPECT_EQ(store.load(), replacement);

    auto bad = replacement;
    // Infinity can't be encoded. The save doesn't throw to the caller, and the earlier file must
    // still load as it was.
    bad.mappings[0].valueTransform.maximum = std::numeric_limits<float>::infinity();
    store.save(bad);
    store.flush();
    EXPECT_EQ(store.load(), replacement) << "a profile that can't be encoded leaves the file as it was";
}

} // namespace
} // namespace velorama
