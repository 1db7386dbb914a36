/*
 * Checks which node connections are accepted, the exact message for those that are not, and how
 * port addresses compare and hash.
 */
#include "craft/model/CraftConnection.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace velorama {
namespace {

TEST(CraftConnection, WellFormednessInOrder)
{
    const std::vector<CraftNode> nodes = {
        CraftNode::make(CraftNodeKind::media),       CraftNode::make(CraftNodeKind::particleEmitter),
        CraftNode::make(CraftNodeKind::forceField),  CraftNode::make(CraftNodeKind::bloom),
        CraftNode::make(CraftNodeKind::sdfGeometry),
    };
    // These references point into the vector, which is const and so can't reallocate under them.
    const Uuid& media = nodes[0].id;
    const Uuid& emitter = nodes[1].id;
    const Uuid& force = nodes[2].id;
    const Uuid& bloom = nodes[3].id;
    const Uuid& shapes = nodes[4].id;
    struct Case {
        Uuid from;
        const char* fromPort;
        Uuid to;
        const char* toPort;
        std::optional<std::string> problem;
    };
    // The order of the checks decides the message: nodes first, then ports, then types. The case
    // with a random source and the port "nothing" has two faults and reports the missing node.
    // Ports are looked up by direction, so "image" on a media node works as a source but is
    // unknown as a target.
    const Case cases[] = {
        {force, "motion", emitter, "motion", std::nullopt},
        {media, "image", emitter, "motion", std::nullopt},
        {emitter, "image", bloom, "image", std::nullopt},
        {shapes, "geometry", force, "geometry", std::nullopt},
        {media, "image", force, "particles", "image cannot feed particles"},
        {shapes, "geometry", bloom, "image", "geometry cannot feed image"},
        {emitter, "image", media, "image", "a connection references an unknown port"},
        {media, "particles", bloom, "image", "a connection references an unknown port"},
        {Uuid::random(), "image", media, "nothing", "a connection references a missing node"},
        {media, "image", Uuid::random(), "image", "a connection references a missing node"},
    };
    // An empty optional means the connection is well formed.
    for (const auto& c : cases) {
        const CraftConnection connection{Uuid::random(), {c.from, c.fromPort}, {c.to, c.toPort}};
        EXPECT_EQ(craftConnectionProblem(connection, nodes), c.problem) << c.fromPort << " -> " << c.toPort;
    }
}

TEST(CraftConnection, PortAddressesCompareAndHashByNodeAndPort)
{
    const Uuid node = Uuid::random();
    const CraftPortAddress a{node, "image"};
    const CraftPortAddress b{node, "image"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (CraftPortAddress{node, "motion"}));
    // Equal addresses must also hash alike, or the set would keep both a and b and hold three
    // entries.
    const std::unordered_set<CraftPortAddress> set = {a, b, {node, "motion"}};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace velorama
