/*
 * Checks the tables that describe node kinds, the nodes that make() builds from them, and the
 * cleaning that normalize() applies to nodes and text styles. The tables supply parameter names
 * and default values; make() fills a node with them, and normalize() limits bad values and
 * restores missing ones. Built-in visuals carry a second set of parameters, which the visual
 * system catalog defines. The last node test checks which mapping keys a node offers, depending on
 * its kind and its parameters.
 */
#include "CraftTestSupport.h"

#include "craft/model/CraftPorts.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(CraftNodeKind, TablesHoldEveryKindInOrder)
{
    ASSERT_EQ(craftNodeKind::allCases.size(), 16u);
    // Positions in the tables are pinned here, so inserting or reordering a kind or parameter
    // fails even if the names stay the same.
    EXPECT_EQ(craftNodeKind::rawValue(craftNodeKind::allCases[15]), "builtInVisual");
    EXPECT_EQ(craftNodeKind::displayName(CraftNodeKind::sdfGeometry), "Procedural Geometry");
    EXPECT_EQ(craftNodeKind::displayName(CraftNodeKind::bloom), "HDR Bloom");
    const auto media = craftNodeKind::parameters(CraftNodeKind::media);
    ASSERT_EQ(media.size(), 9u);
    EXPECT_EQ(media[1].name, "scale");
    EXPECT_EQ(media[1].value, 0.75);
    EXPECT_EQ(media[8].name, "anchorY");
    const auto visual = craftNodeKind::parameters(CraftNodeKind::builtInVisual);
    ASSERT_EQ(visual.size(), 10u);
    EXPECT_EQ(visual[9].name, "intensity");
    EXPECT_EQ(visual[9].value, 0.78);
    EXPECT_EQ(craftNodeKind::parameterIndex(CraftNodeKind::chromaticSplit, "transient"), 2u);
    // An unknown name gives no index instead of 0, because 0 is the position of a real parameter.
    EXPECT_EQ(craftNodeKind::parameterIndex(CraftNodeKind::chromaticSplit, "opacity"), std::nullopt);
    for (CraftNodeKind kind : craftNodeKind::allCases)
        EXPECT_EQ(craftNodeKind::defaultParameters(kind).size(), craftNodeKind::parameters(kind).size());

    EXPECT_TRUE(craftPorts::inputs(CraftNodeKind::text).empty());
    ASSERT_EQ(craftPorts::outputs(CraftNodeKind::ribbonEmitter).size(), 2u);
    EXPECT_EQ(craftPorts::outputs(CraftNodeKind::ribbonEmitter)[0].type, CraftPortType::particles);
    EXPECT_EQ(craftPorts::outputs(CraftNodeKind::sdfGeometry)[0].name, "geometry");
    EXPECT_EQ(craftPorts::inputs(CraftNodeKind::flock)[1].type, CraftPortType::geometry);
    // The number itself is checked, so a change to the enum that moves scalar away from 4 fails
    // here.
    EXPECT_EQ(static_cast<uint32_t>(CraftPortType::scalar), 4u);
}

TEST(CraftNode, MakeGivesEachKindItsDefaults)
{
    const CraftNode text = CraftNode::make(CraftNodeKind::text);
    EXPECT_EQ(text.name, "Text");
    EXPECT_EQ(text.text, "VELORAMA");
    ASSERT_TRUE(text.textStyle);
    EXPECT_EQ(*text.textStyle, CraftTextStyle{});
    EXPECT_EQ(text.textStyle->fontName, "SF Pro Display");
    EXPECT_EQ(text.textStyle->fontWeight, TextWeightValue::bold);
    EXPECT_EQ(text.parameters.size(), 9u);

    const CraftNode visual = CraftNode::make(CraftNodeKind::builtInVisual, "Mine");
    // A given name replaces the kind's display name; without one, the text node above is called
    // "Text".
    EXPECT_EQ(visual.name, "Mine");
    EXPECT_EQ(visual.visualSystemRawID, "local.velorama.visual.geometry");
    EXPECT_EQ(visual.visualParameters, VisualSystemCatalog::defaultParameters(VisualSystemID::geometry()));
    EXPECT_FALSE(visual.textStyle);

    const CraftNode media = CraftNode::make(CraftNodeKind::media);
    // Fields that belong to other kinds stay absent, so a media node has neither text, style nor
    // visual system.
    EXPECT_FALSE(media.mediaAssetID || media.text || media.textStyle || media.visualSystemRawID || media.locked);
    EXPECT_NE(media.id, CraftNode::make(CraftNodeKind::media).id);
    EXPECT_EQ(media.x, 0.5);

    // A new node is already clean.
    for (CraftNodeKind kind : craftNodeKind::allCases) {
        CraftNode node = CraftNode::make(kind);
        // Each default must lie within the limits that normalize() applies. Otherwise a new node
        // would change on its first cleaning and no longer equal the original.
        CraftNode cleaned = node;
        cleaned.normalize();
        EXPECT_EQ(cleaned, node) << craftNodeKind::rawValue(kind);
    }
}

TEST(CraftNode, NormalizeNamesAndPositions)
{
    std::string combining;
    // Each pair is one visible character of 3 bytes in UTF-8: one for the letter, two for the
    // accent.
    for (int i = 0; i < 200; ++i) combining += "e\u0301";
    struct Case {
        std::string name;
        std::string expected;
    };
    // Names are trimmed, and an empty result becomes the kind's display name. The limit is 128
    // visible characters, so the accented name keeps 384 bytes. Cutting at 128 bytes would end
    // inside an accent, after 42 whole characters and 2 stray bytes.
    const Case cases[] = {
        {"   \n\t ", "Media"},
        {"", "Media"},
        {"  Logo \r\n", "Logo"},
        {std::string(200, 'a'), std::string(128, 'a')},
        {combining, combining.substr(0, 128 * 3)},
    };
    for (const auto& c : cases) {
        CraftNode node = CraftNode::make(CraftNodeKind::media);
        node.name = c.name;
        node.normalize();
        EXPECT_EQ(node.name, c.expected);
    }
    EXPECT_EQ(graphemeCount(combining.substr(0, 128 * 3)), 128u);

    CraftNode node = CraftNode::make(CraftNodeKind::camera);
    node.x = -2;
    // Out-of-range positions go to the nearest edge, but NaN has no nearest edge and goes to the
    // centre.
    node.y = std::nan("");
    node.normalize();
    EXPECT_EQ(node.x, 0);
    EXPECT_EQ(node.y, 0.5);
    node.x = 7;
    node.normalize();
    EXPECT_EQ(node.x, 1);
}

TEST(CraftNode, NormalizeParameters)
{
    // Finite values are limited to -4 through 4. Infinity becomes 0 like NaN and is not cut to 4.
    for (double opacity : {9.0, inf, std::nan(""), -6.0, 0.3}) {
        CraftNode node = CraftNode::make(CraftNodeKind::media);
        // Only two entries are given, so the nine media parameters must be completed. The unknown
        // "extra" is kept and not limited, which makes ten in the end.
        node.parameters = {{"opacity", opacity}, {"extra", 9}};
        node.normalize();
        const double expected = opacity == 9 ? 4 : opacity == -6 ? -4 : std::isfinite(opacity) ? opacity : 0;
        EXPECT_EQ(node.parameters.at("opacity"), expected) << opacity;
        EXPECT_EQ(node.parameters.at("extra"), 9);
        EXPECT_EQ(node.parameters.size(), 10u);
        EXPECT_EQ(node.parameters.at("anchorY"), 0.5);
    }

    CraftNode text = CraftNode::make(CraftNodeKind::text);
    text.text = std::string(5000, 'x');
    // A text node needs a style, so normalize() puts the default one back. The media node further
    // down has none and gets none, though its stray text is kept.
    text.textStyle.reset();
    text.normalize();
    EXPECT_EQ(text.text->size(), 4096u);
    EXPECT_EQ(text.textStyle, CraftTextStyle{});

    CraftNode media = CraftNode::make(CraftNodeKind::media);
    media.text = "kept";
    media.normalize();
    EXPECT_FALSE(media.textStyle);
    EXPECT_EQ(media.text, "kept");
}

TEST(CraftNode, NormalizeBuiltInVisualWorld)
{
    const VisualSystemID& universe = VisualSystemID::particleUniverse();
    const auto& defaults = VisualSystemCatalog::defaultParameters(universe);
    // Two different names are needed below. Taking them from the catalog keeps the test
    // independent of what the parameters are called.
    ASSERT_GE(defaults.size(), 2u);
    const std::string first = defaults.begin()->first;
    const std::string second = std::next(defaults.begin())->first;

    CraftNode node = CraftNode::make(CraftNodeKind::builtInVisual);
    // A missing id falls back to the particle universe, not to the geometry system that make()
    // chooses.
    node.visualSystemRawID.reset();
    // Visual parameters end at 1, so 1.7 is cut to 1.0, and NaN takes the default of that
    // parameter. Unlike the node's own parameters, foreign names are removed here, so the size
    // must match the catalog again.
    node.visualParameters = std::map<std::string, double>{{first, 1.7}, {second, std::nan("")}, {"foreign", 0.2}};
    node.normalize();
    EXPECT_EQ(node.visualSystemRawID, "local.velorama.visual.particle-universe");
    ASSERT_TRUE(node.visualParameters);
    EXPECT_EQ(node.visualParameters->at(first), 1.0);
    EXPECT_EQ(node.visualParameters->at(second), defaults.at(second));
    EXPECT_EQ(node.visualParameters->count("foreign"), 0u);
    EXPECT_EQ(node.visualParameters->size(), defaults.size());

    CraftNode retired = CraftNode::make(CraftNodeKind::builtInVisual);
    // This id is replaced by another one, and the missing parameters are then those of the
    // replacement, not of the id that was stored.
    retired.visualSystemRawID = "local.tolvik.velorama.visual.reactive-attractor";
    retired.visualParameters.reset();
    retired.normalize();
    EXPECT_EQ(retired.visualSystemRawID, "local.tolvik.velorama.visual.depth-point-cloud");
    EXPECT_EQ(retired.visualParameters,
              VisualSystemCatalog::defaultParameters(VisualSystemID("local.tolvik.velorama.visual.depth-point-cloud")));
}

TEST(CraftNode, OffersMappingKeys)
{
    CraftNode visual = CraftNode::make(CraftNodeKind::builtInVisual);
    const std::string worldKey = visual.visualParameters->begin()->first;
    CraftNode media = CraftNode::make(CraftNodeKind::media);
    CraftNode text = CraftNode::make(CraftNodeKind::text);
    struct Case {
        // The table points at the nodes above, so they must outlive it.
        const CraftNode* node;
        std::string key;
        bool offered;
    };
    // The prefix "visual:" reaches the parameters of the visual system and is offered only if the
    // node has that one. "playbackRate" comes with media nodes, while "globalIntensity" is refused
    // for them.
    const Case cases[] = {
        {&visual, "intensity", true},     {&visual, "globalIntensity", true}, {&visual, "visual:" + worldKey, true},
        {&visual, "visual:nothing", false}, {&visual, "playbackRate", false}, {&media, "playbackRate", true},
        {&media, "visual:" + worldKey, false}, {&media, "globalIntensity", false}, {&text, "playbackRate", false},
        {&text, "scale", true},           {&media, "unknown", false},
    };
    for (const auto& c : cases) EXPECT_EQ(offersMappingKey(*c.node, c.key), c.offered) << c.key;
    // A key found among the node's own parameters is offered whatever its kind, which turns the
    // refusal in the table into an acceptance.
    text.parameters["playbackRate"] = 1;
    EXPECT_TRUE(offersMappingKey(text, "playbackRate"));
}

TEST(CraftTextStyle, NormalizeTable)
{
    struct Case {
        const char* name;
        std::function<void(CraftTextStyle&)> set;
        std::function<void(const CraftTextStyle&)> check;
    };
    // NaN takes the field's default, such as 112 for the size, while finite values are cut to the
    // nearest limit. The style's own colour is limited to 0 through 1, but stroke and glow colours
    // keep values above 1: the stroke's red stays 5 and the glow's blue stays 2. Effects that were
    // not set are not created.
    const Case cases[] = {
        {"empty font", [](auto& s) { s.fontName = ""; }, [](const auto& s) { EXPECT_EQ(s.fontName, "SF Pro Display"); }},
        {"long font", [](auto& s) { s.fontName = std::string(300, 'f'); },
         [](const auto& s) { EXPECT_EQ(s.fontName, std::string(128, 'f')); }},
        {"small size", [](auto& s) { s.fontSize = 2; }, [](const auto& s) { EXPECT_EQ(s.fontSize, 6); }},
        {"large size", [](auto& s) { s.fontSize = 1000; }, [](const auto& s) { EXPECT_EQ(s.fontSize, 512); }},
        {"NaN size", [](auto& s) { s.fontSize = std::nan(""); }, [](const auto& s) { EXPECT_EQ(s.fontSize, 112); }},
        {"tracking", [](auto& s) { s.tracking = -50; }, [](const auto& s) { EXPECT_EQ(s.tracking, -20); }},
        {"line spacing", [](auto& s) { s.lineSpacing = 500; }, [](const auto& s) { EXPECT_EQ(s.lineSpacing, 120); }},
        {"colour", [](auto& s) { s.red = 3, s.alpha = -1, s.green = std::nan(""); },
         [](const auto& s) { EXPECT_EQ(s.red, 1); EXPECT_EQ(s.alpha, 0); EXPECT_EQ(s.green, 1); }},
        {"stroke", [](auto& s) { s.stroke = TextStrokeStyle{30, 5, 0, 0, 1}; },
         [](const auto& s) { EXPECT_EQ(s.stroke->width, 24); EXPECT_EQ(s.stroke->red, 5); }},
        {"shadow", [](auto& s) { s.shadow = TextShadowStyle{90, -250, 250, 0, 0, 0, 1}; },
         [](const auto& s) {
             EXPECT_EQ(s.shadow->blur, 80); EXPECT_EQ(s.shadow->offsetX, -100); EXPECT_EQ(s.shadow->offsetY, 100);
         }},
        {"glow", [](auto& s) { s.glow = TextGlowStyle{-3, 9, 2, 2, 2, 2}; },
         [](const auto& s) {
             EXPECT_EQ(s.glow->radius, 0); EXPECT_EQ(s.glow->intensity, 4); EXPECT_EQ(s.glow->blue, 2);
         }},
        {"weight kept", [](auto& s) { s.fontWeight = TextWeightValue::light; },
         [](const auto& s) { EXPECT_EQ(s.fontWeight, TextWeightValue::light); EXPECT_FALSE(s.glow); }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas shared by no other case, so without the trace a failure
        // would show a line but not the case name.
        SCOPED_TRACE(c.name);
        CraftTextStyle style;
        c.set(style);
        style.normalize();
        c.check(style);
    }
}

} // namespace
} // namespace velorama
