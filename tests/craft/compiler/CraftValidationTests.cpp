/*
 * These tests cover the rules a document must meet and which rule speaks first when several are
 * broken. The table rows each build a document, run it through compileError and compare the
 * error's kind and text, or expect no error. The later tests call validate directly for the size
 * limits, which compile does not report in the same way, and check that solo removes nodes
 * together with their mappings and routes.
 */
#include "CraftCompilerTestSupport.h"

#include <functional>
#include <limits>

namespace velorama {
namespace {

using namespace craftCompiler;
using crafttest::compileError;
using crafttest::connect;
using crafttest::documentWith;
using K = CraftNodeKind;
using E = CraftError::Kind;

// One case of the table. The document comes from a function, so it is built when its row runs and
// not during static initialisation. The message is looked at only when kind is set.
struct Row {
    const char* name;
    std::function<CraftDocument()> make;
    std::optional<E> kind;  // nothing: compiles
    std::string message;
};

// Builds a document whose assets differ in id and claimed size; no files stand behind them. The
// rows use it around the budget: 2 * 1,073,741,824 = 2,147,483,648 bytes passes and one byte more
// is refused. Two maximal counts would wrap to -2 in a plain 64-bit sum and slip under the budget,
// so the sum has to saturate.
CraftDocument withMedia(std::initializer_list<int64_t> byteCounts)
{
    CraftDocument document = documentWith({});
    for (int64_t bytes : byteCounts) {
        CraftMediaAsset asset;
        asset.id = Uuid::random();
        asset.relativePath = "media/" + asset.id.toString() + ".png";
        asset.originalFilename = "a.png";
        asset.typeIdentifier = "public.png";
        asset.byteCount = bytes;
        // 64 characters is the length of a SHA-256 digest in hex.
        asset.sha256 = std::string(64, 'a');
        document.media.push_back(asset);
    }
    return document;
}

// Media, text and built-in visual nodes share one limit: the first row has two, two and one of
// them, which makes five against four.
const Row rows[] = {
    {"five media kinds", [] { return documentWith({K::media, K::text, K::builtInVisual, K::media, K::text}); },
     E::resourceLimit, "Craft supports four simultaneously active media or text sources"},
    {"one of five disabled",
     [] {
         auto d = documentWith({K::media, K::text, K::builtInVisual, K::media, K::text});
         d.nodes[4].isEnabled = false;
         return d;
     },
     std::nullopt, ""},
    {"four of five soloed",
     [] {
         // Solo on four nodes leaves the fifth inactive, so the limit counts what takes part and
         // not what the document holds.
         auto d = documentWith({K::media, K::text, K::builtInVisual, K::media, K::text});
         for (int i = 0; i < 4; ++i) d.nodes[i].solo = true;
         return d;
     },
     std::nullopt, ""},
    {"a disabled soloed node starts no solo",
     [] {
         // If the disabled node did start a solo, the others would drop out and the document would
         // compile. The sixth node brings the enabled ones to five, so the limit error shows that
         // its solo flag is ignored.
         auto d = documentWith({K::media, K::text, K::builtInVisual, K::media, K::text});
         d.nodes[0].solo = true;
         d.nodes[0].isEnabled = false;
         d.nodes.push_back(CraftNode::make(K::media));
         d.nodes[5].isEnabled = true;
         return d;
     },
     E::resourceLimit, "Craft supports four simultaneously active media or text sources"},
    {"four physics fields and force fields",
     [] { return documentWith({K::flowField, K::fluidField, K::springChain, K::flock, K::forceField, K::forceField}); },
     std::nullopt, ""},
    {"five physics fields",
     [] { return documentWith({K::flowField, K::fluidField, K::springChain, K::flock, K::flowField}); },
     E::resourceLimit, "Craft supports four independent stateful physics fields"},
    {"physics before duplicate ids",
     [] {
         // Breaks two rules at once, five physics fields and a repeated id. The expected error
         // fixes the order: the physics limit is checked first.
         auto d = documentWith({K::flowField, K::fluidField, K::springChain, K::flock, K::flowField, K::bloom});
         d.nodes[5].id = d.nodes[0].id;
         return d;
     },
     E::resourceLimit, "Craft supports four independent stateful physics fields"},
    {"duplicate ids",
     [] {
         auto d = documentWith({K::bloom, K::camera});
         d.nodes[1].id = d.nodes[0].id;
         return d;
     },
     E::invalidGraph, "node identifiers must be unique"},
    {"particles into force field",
     [] {
         auto d = documentWith({K::particleEmitter, K::forceField});
         connect(d, 0, "particles", 1, "particles");
         return d;
     },
     std::nullopt, ""},
    {"image into particles",
     [] {
         auto d = documentWith({K::media, K::forceField});
         connect(d, 0, "image", 1, "particles");
         return d;
     },
     E::invalidGraph, "image cannot feed particles"},
    {"any output into motion",
     [] {
         // The motion input takes an image, whereas the particles input in the row before refuses
         // one. A type check shared by the two ports would break one of these rows.
         auto d = documentWith({K::media, K::particleEmitter});
         connect(d, 0, "image", 1, "motion");
         return d;
     },
     std::nullopt, ""},
    {"into a media node",
     [] {
         // Bloom's image output is fine. The error comes from the other end, as a media node has
         // no "image" input.
         auto d = documentWith({K::bloom, K::media});
         connect(d, 0, "image", 1, "image");
         return d;
     },
     E::invalidGraph, "a connection references an unknown port"},
    {"two-node cycle",
     [] {
         auto d = documentWith({K::bloom, K::colorGrade});
         connect(d, 0, "image", 1, "image");
         connect(d, 1, "image", 0, "image");
         return d;
     },
     E::invalidGraph, "a recipe cycle requires an explicit Feedback node"},
    {"cycle through feedback",
     [] {
         // Bloom feeds feedback, feedback feeds the colour grade, and that feeds bloom again. The
         // loop is allowed because it passes through a feedback node; the two-node loop above has
         // none.
         auto d = documentWith({K::bloom, K::feedback, K::colorGrade});
         connect(d, 0, "image", 1, "image");
         connect(d, 1, "image", 2, "image");
         connect(d, 2, "image", 0, "image");
         return d;
     },
     std::nullopt, ""},
    {"self loop",
     [] {
         auto d = documentWith({K::bloom});
         connect(d, 0, "image", 0, "image");
         return d;
     },
     E::invalidGraph, "a recipe cycle requires an explicit Feedback node"},
    {"feedback self loop",
     [] {
         // The same shape as the self loop before it. Only the node kind differs, and that decides
         // the outcome.
         auto d = documentWith({K::feedback});
         connect(d, 0, "image", 0, "image");
         return d;
     },
     std::nullopt, ""},
    {"media at the budget", [] { return withMedia({1'073'741'824, 1'073'741'824}); }, std::nullopt, ""},
    {"one byte over", [] { return withMedia({1'073'741'824, 1'073'741'825}); }, E::resourceLimit,
     "media exceeds the 2 GB package budget"},
    {"saturating sum",
     [] { return withMedia({std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}); },
     E::resourceLimit, "media exceeds the 2 GB package budget"},
    {"seventy nodes keep sixty-four",
     [] {
         // compile accepts 70 nodes although validate refuses 65 when it is called directly, as
         // the next test shows. The row itself checks only that no error comes out.
         CraftDocument d = documentWith({});
         for (int i = 0; i < 70; ++i) d.nodes.push_back(CraftNode::make(K::camera));
         return d;
     },
     std::nullopt, ""},
};

TEST(CraftValidation, EachRuleReportsItsCaseAndMessage)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = compileError(row.make());
        if (!row.kind) {
            // The streamed text is evaluated only when the expectation fails, so error is not
            // dereferenced while it is empty.
            EXPECT_FALSE(error) << error->text();
            continue;
        }
        // Stops the whole test, so rows after a missing error are not run.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *row.kind);
        EXPECT_EQ(error->text(), row.message);
    }
}

// Calls validate on the raw document. Each document is just over one limit: 65 nodes against 64,
// then 129 edges against 128. The edges are identical copies between two nodes, so repeats count
// towards the limit too.
TEST(CraftValidation, LimitsOfUnnormalisedDocumentsComeFirst)
{
    CraftDocument document = documentWith({});
    for (int i = 0; i < 65; ++i) document.nodes.push_back(CraftNode::make(K::camera));
    try {
        validate(document);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL();
    } catch (const CraftError& error) {
        EXPECT_EQ(error.text(), "more than 64 recipe nodes");
    }
    document = documentWith({K::bloom, K::colorGrade});
    for (int i = 0; i < 129; ++i) connect(document, 0, "image", 1, "image");
    try {
        validate(document);
        FAIL();
    } catch (const CraftError& error) {
        EXPECT_EQ(error.text(), "more than 128 patch connections");
    }
    document = documentWith({K::bloom});
    // The edge is first made between existing nodes, then its destination is given an unknown id.
    connect(document, 0, "image", 0, "image");
    document.connections[0].destination.nodeID = Uuid::random();
    try {
        validate(document);
        FAIL();
    } catch (const CraftError& error) {
        EXPECT_EQ(error.text(), "a connection references a missing node");
    }
}

// Solo on nodes 1 and 2 leaves out node 0, and with it the edge and the mapping that touch it.
// What remains is numbered anew: the edge from node 1 to node 2 becomes route 0 to 1. The first
// authored mapping in the program is therefore the document's second one.
TEST(CraftValidation, SoloLeavesOutOtherNodesMappingsAndRoutes)
{
    CraftDocument document = documentWith({K::media, K::bloom, K::colorGrade});
    connect(document, 0, "image", 1, "image");
    connect(document, 1, "image", 2, "image");
    document.choreography.mappings.push_back(
        CraftMusicalMapping::make(CraftMusicalSource::bass, document.nodes[0].id, "opacity", 0.5, 0.2));
    document.choreography.mappings.push_back(
        CraftMusicalMapping::make(CraftMusicalSource::kick, document.nodes[1].id, "radius", 0.5, 0.2));
    document.nodes[1].solo = true;
    document.nodes[2].solo = true;
    const CompiledCraftProgram program = compile(document, 1);
    EXPECT_EQ(program.nodeIDs, (std::vector<Uuid>{document.nodes[1].id, document.nodes[2].id}));
    ASSERT_EQ(program.connections.size(), 1u);
    EXPECT_EQ(program.connections[0].route, (CraftU32x4{0, 1, 0, 0}));
    ASSERT_EQ(program.mappings.size(), 1u);
    EXPECT_EQ(program.authoredMappings[0].id, document.choreography.mappings[1].id);
    EXPECT_EQ(program.mappingTargetKeys.size(), 1u);
    // The document still has a media node, but it is not part of the solo, so it takes no media
    // slot.
    EXPECT_TRUE(program.mediaNodeIDs.empty());
}

} // namespace
} // namespace velorama
