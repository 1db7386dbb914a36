#include "model/catalog/VisualSystemID.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velorama {
namespace {

constexpr const char* kRetired = "local.tolvik.velorama.visual.reactive-attractor";
constexpr const char* kSuccessor = "local.tolvik.velorama.visual.depth-point-cloud";

TEST(VisualSystemID, ConstructionRewritesOnlyTheExactRetiredIdentifier)
{
    struct Case {
        std::string input;
        std::string stored;
    };
    const Case cases[] = {
        {kRetired, kSuccessor},
        {kSuccessor, kSuccessor},
        // The same slug under the older prefix is a different, living identifier.
        {"local.velorama.visual.reactive-attractor", "local.velorama.visual.reactive-attractor"},
        {"LOCAL.TOLVIK.VELORAMA.VISUAL.REACTIVE-ATTRACTOR", "LOCAL.TOLVIK.VELORAMA.VISUAL.REACTIVE-ATTRACTOR"},
        {std::string(" ") + kRetired, std::string(" ") + kRetired},
        {std::string(kRetired) + " ", std::string(kRetired) + " "},
        {std::string(kRetired) + "-v2", std::string(kRetired) + "-v2"},
        {"", ""},
        {"local.tolvik.velorama.visual.no-such-world", "local.tolvik.velorama.visual.no-such-world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(VisualSystemID(c.input).rawValue(), c.stored);
    }
}

TEST(VisualSystemID, RetiredIdentifierEqualsAndHashesLikeItsSuccessor)
{
    const VisualSystemID retired(kRetired);
    const VisualSystemID successor(kSuccessor);
    EXPECT_EQ(retired, successor);
    EXPECT_EQ(std::hash<VisualSystemID>{}(retired), std::hash<VisualSystemID>{}(successor));

    std::unordered_set<VisualSystemID> set{retired, successor, VisualSystemID::geometry()};
    EXPECT_EQ(set.size(), 2u);
    // The prefix is part of the identity.
    EXPECT_NE(VisualSystemID("local.velorama.visual.geometry"),
              VisualSystemID("local.tolvik.velorama.visual.geometry"));
}

TEST(VisualSystemID, NamedConstantsCarryTheirPrefixes)
{
    EXPECT_EQ(VisualSystemID::geometry().rawValue(), "local.velorama.visual.geometry");
    EXPECT_EQ(VisualSystemID::particleUniverse().rawValue(), "local.velorama.visual.particle-universe");
    EXPECT_EQ(VisualSystemID::electricalStorm().rawValue(), "local.tolvik.velorama.visual.electrical-storm");
    EXPECT_EQ(VisualSystemID::ridovevGarden().rawValue(), "local.tolvik.velorama.visual.ruviraz-oviviz");
    EXPECT_EQ(VisualSystemID::dataAscension().rawValue(), "local.tolvik.velorama.visual.data-ascension");
    // Made once: every call hands out the same object.
    EXPECT_EQ(&VisualSystemID::tidalHorizon(), &VisualSystemID::tidalHorizon());
}

TEST(VisualSystemID, DecodesBothFormsThroughTheRewrite)
{
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"("local.tolvik.velorama.visual.tidal-horizon")", "local.tolvik.velorama.visual.tidal-horizon"},
        {R"({"rawValue": "local.tolvik.velorama.visual.tidal-horizon"})", "local.tolvik.velorama.visual.tidal-horizon"},
        {R"("local.tolvik.velorama.visual.reactive-attractor")", kSuccessor},
        {R"({"rawValue": "local.tolvik.velorama.visual.reactive-attractor"})", kSuccessor},
        {R"({"rawValue": "local.velorama.visual.geometry", "extra": 1})", "local.velorama.visual.geometry"},
        {R"("")", ""},
        {R"("some-unknown-world")", "some-unknown-world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto id = Json::parse(c.json).get<VisualSystemID>();
        EXPECT_EQ(id.rawValue(), c.expected);
        // Whatever form it was read from, it is written back as the bare string.
        EXPECT_EQ(Json(id), Json(c.expected));
    }
}

TEST(VisualSystemID, DecodingFailsWithTheKeyedAttemptsError)
{
    struct Case {
        const char* json;
        const char* messagePart;
    };
    const Case cases[] = {
        {"42", "rawValue"},
        {"null", "rawValue"},
        {"true", "rawValue"},
        {R"(["local.velorama.visual.geometry"])", "rawValue"},
        {"{}", "missing key \"rawValue\""},
        {R"({"RawValue": "local.velorama.visual.geometry"})", "missing key \"rawValue\""},
        {R"({"rawValue": 7})", "expected a string"},
        {R"({"rawValue": null})", "expected a string"},
        {R"({"rawValue": {"rawValue": "x"}})", "expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)decodeVisualSystemID(Json::parse(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

TEST(VisualSystemID, FieldOfAKeyedRecordHoldsAString)
{
    Json record;
    record["world"] = VisualSystemID(kRetired);
    EXPECT_EQ(record.dump(), R"({"world":"local.tolvik.velorama.visual.depth-point-cloud"})");
}

} // namespace
} // namespace velorama
