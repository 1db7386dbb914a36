/*
 * Builds a large Craft document in memory, and can give one repeatable ids. `filledDocument` makes
 * nodes, media and tracks before the records that point at them, because clips, mappings,
 * animations, paths and macros copy ids out of those lists. References are picked by index modulo
 * the length of the list, so the sizes can be changed independently. Ids are random at first;
 * `withFixedIDs` takes a finished document and replaces those it covers with ids derived from
 * names.
 */
#pragma once

// Craft documents with every kind of record filled in, for tests and
// benchmarks. The default sizes are the largest document a normalised one can
// be in each capped list (64 nodes, 128 connections, 64 media, 32 tracks,
// 128 animation tracks sharing 4096 keyframes, 16 macros), with 256 clips,
// 64 paths of 64 points and 512 mappings. Every record is valid, so
// normalising the document changes nothing but what a test sets up to change.

#include "craft/model/CraftDocument.h"

#include <algorithm>
#include <map>
#include <string>
#include <cstddef>

namespace velorama::craftsample {

struct Sizes {
    size_t nodes = 64;
    size_t connections = 128;
    size_t media = 64;
    size_t tracks = 32;
    size_t clips = 256;
    size_t animationTracks = 128;
    // The total over all animation tracks, not a number for each.
    size_t keyframes = 4096;
    size_t paths = 64;
    // The number for each path, unlike `keyframes`.
    size_t pathPoints = 64;
    size_t macros = 16;
    size_t mappings = 512;
};

// Counts from a fixed moment, so dates are the same in every run.
inline CraftDate sampleDate(int64_t seconds) { return CraftDate{std::chrono::seconds{1772396107 + seconds}}; }

// With no nodes, the records that refer to one are left out; clips also need media, and
// connections at least two nodes.
inline CraftDocument filledDocument(const Sizes& sizes = {})
{
    CraftDocument d = CraftDocument::make();
    d.name = "Sample Craft";
    d.author = "Tolvik";
    d.createdAt = sampleDate(0);
    d.modifiedAt = sampleDate(3600);

    // Nodes cycle through kinds; media nodes come in every fourth place.
    for (size_t i = 0; i < sizes.nodes; ++i) {
        // 7 shares no factor with 16, so the twelve places between media nodes in each run of 16
        // pick twelve different entries: i = 1, 2, 3 give 7, 14, 5.
        const auto kind = i % 4 == 0 ? CraftNodeKind::media : craftNodeKind::allCases[(i * 7) % 16];
        CraftNode node = CraftNode::make(kind, "Node " + std::to_string(i));
        node.x = double(i % 10) / 10;
        node.y = double(i % 7) / 7;
        // `textStyle` is dereferenced unchecked, so `make` must have filled it for a text node.
        if (kind == CraftNodeKind::text) node.textStyle->glow = TextGlowStyle{10, 1.2, 1, 0.8, 0.2, 1};
        if (i % 5 == 0) node.locked = true;
        // Normalised before it is stored, so that normalising the whole document later finds
        // nothing to change in it.
        node.normalize();
        d.nodes.push_back(std::move(node));
    }
    for (size_t i = 0; i < sizes.media; ++i) {
        CraftMediaAsset a;
        a.id = Uuid::random();
        a.relativePath = "Media/" + std::to_string(i) + ".mov";
        a.originalFilename = std::to_string(i) + ".mov";
        a.typeIdentifier = "com.apple.quicktime-movie";
        a.byteCount = 1000 + int64_t(i);
        a.pixelWidth = 1280;
        a.pixelHeight = 720;
        a.frameCount = 300;
        a.duration = {600000, 60000};
        // 64 hex digits, the length of a SHA-256 written out.
        a.sha256 = std::string(64, 'c');
        // The comma keeps both assignments under the if; a semicolon there would set the frame
        // rate on every asset.
        if (i % 2) a.orientation = CraftMediaOrientation::clockwise90, a.nominalFrameRate = 30;
        d.media.push_back(std::move(a));
    }
    // Node i feeds node 3i + 1: 0 to 1, 1 to 4, 2 to 7. The two differ by 2i + 1, which is odd, so
    // with an even node count no node is linked to itself.
    for (size_t i = 0; i < sizes.connections && sizes.nodes > 1; ++i) {
        const auto& from = d.nodes[i % sizes.nodes];
        const auto& to = d.nodes[(i * 3 + 1) % sizes.nodes];
        d.connections.push_back({Uuid::random(), {from.id, "image"}, {to.id, "image"}});
    }
    // Drops any tracks the new document came with, so that the indices below count only these.
    d.timeline.tracks.clear();
    // At least one track is made even for a size of 0, since clips take their index modulo the
    // number of tracks.
    for (size_t i = 0; i < std::max<size_t>(sizes.tracks, 1); ++i)
        d.timeline.tracks.push_back({Uuid::random(), "Track " + std::to_string(i + 1),
                                     i % 3 == 0 ? CraftTrackKind::visual : CraftTrackKind::automation, i % 2 == 1,
                                     false});
    // Steps of four land on media nodes, as long as the node count is a multiple of 4: clip 1 uses
    // node 4, and clip 16 of 64 nodes is back at node 0.
    for (size_t i = 0; i < sizes.clips && sizes.nodes && sizes.media; ++i) {
        CraftClip c;
        c.id = Uuid::random();
        c.nodeID = d.nodes[(i * 4) % sizes.nodes].id;
        c.mediaAssetID = d.media[i % sizes.media].id;
        c.timelineStart = {int64_t(i % 30) * 60000, 60000};
        c.timelineDuration = {120000, 60000};
        c.sourceIn = {0, 60000};
        c.sourceOut = {300000, 60000};
        // Rates are 1, 1.25 and 1.5. At the fastest, a clip of 120000 units uses 180000 of its
        // 300000 units of source.
        c.playbackRate = 1 + double(i % 3) / 4;
        c.loops = i % 2 == 0;
        c.trackID = d.timeline.tracks[i % d.timeline.tracks.size()].id;
        c.opacity = 0.9;
        c.blendMode = craftBlendMode::allCases[i % 6];
        if (i % 3 == 0) c.isReversed = true, c.presentation = CraftMediaPresentation::fill;
        d.timeline.clips.push_back(std::move(c));
    }
    for (size_t i = 0; i < sizes.mappings && sizes.nodes; ++i) {
        const auto& node = d.nodes[i % sizes.nodes];
        // Takes the node's first parameter, so every node must have at least one; `begin()` of an
        // empty map must not be dereferenced.
        auto m = CraftMusicalMapping::make(static_cast<CraftMusicalSource>(i % 26), node.id,
                                           node.parameters.begin()->first, 0.5, 0.3);
        if (i % 2) m.offset = 0.1, m.combineMode = CraftModulationCombineMode::multiplicative, m.midiChannel = 3;
        // The seed is the largest 64-bit unsigned value, which a double cannot hold exactly.
        if (i % 3 == 0) m.randomSeed = 18446744073709551615ull, m.oscPath = "/craft/value", m.lfoRate = 2;
        d.choreography.mappings.push_back(std::move(m));
    }
    for (size_t i = 0; i < sizes.animationTracks && sizes.nodes; ++i) {
        const auto& node = d.nodes[i % sizes.nodes];
        CraftAnimationTrack t;
        t.id = Uuid::random();
        t.nodeID = node.id;
        t.parameter = node.parameters.begin()->first;
        // The first tracks take one keyframe more when the division leaves a remainder: 10 over 4
        // tracks gives 3, 3, 2, 2. The defaults give 32 each.
        const size_t share = sizes.keyframes / sizes.animationTracks + (i < sizes.keyframes % sizes.animationTracks);
        for (size_t k = 0; k < share; ++k) {
            CraftKeyframe key;
            key.id = Uuid::random();
            // Times rise with k, so each track's keyframes are in order and no two coincide.
            key.time = {int64_t(k) * 1000, 60000};
            key.value = double(k % 10) / 10;
            key.interpolation = static_cast<CraftInterpolation>(k % 6);
            t.keyframes.push_back(key);
        }
        t.loop = static_cast<CraftAnimationLoop>(i % 3);
        d.animations.push_back(std::move(t));
    }
    for (size_t i = 0; i < sizes.paths && sizes.nodes; ++i) {
        CraftMotionPath p;
        p.id = Uuid::random();
        p.nodeID = d.nodes[i % sizes.nodes].id;
        for (size_t k = 0; k < sizes.pathPoints; ++k)
            p.points.push_back({double(k % 10) / 10, double(k % 7) / 7});
        p.orientToPath = i % 2 == 0;
        d.motionPaths.push_back(std::move(p));
    }
    for (size_t i = 0; i < sizes.macros && sizes.nodes; ++i) {
        CraftMacro m;
        m.id = Uuid::random();
        m.name = "Macro " + std::to_string(i);
        m.value = 0.25;
        // Binds three nodes in a row, wrapping at the end of the list; macro 0 takes nodes 0, 1
        // and 2.
        for (size_t b = 0; b < 3; ++b) {
            const auto& node = d.nodes[(i + b) % sizes.nodes];
            m.bindings.push_back({Uuid::random(), node.id, node.parameters.begin()->first, -1, 2, 0.4});
        }
        d.macros.push_back(std::move(m));
    }
    d.quality = {CraftQualityTier::high, 12000, 512, 3};
    return d;
}

// The document with ids that follow from `seed` and each record's position
// (document, nodes, connections, mappings; references follow their node), so
// two runs draw it alike: node ids seed the shaders' per-node numbers.
inline CraftDocument withFixedIDs(CraftDocument d, const std::string& seed)
{
    d.id = Uuid::nameBased(seed);
    // Old node id to new one. It must be complete before the first call of `follow`.
    std::map<Uuid, Uuid> nodes;
    for (size_t i = 0; i < d.nodes.size(); ++i) {
        const Uuid fixed = Uuid::nameBased(seed + "/node/" + std::to_string(i));
        // The old id is the key, so it is recorded before the next line overwrites it.
        nodes[d.nodes[i].id] = fixed;
        d.nodes[i].id = fixed;
    }
    // Leaves an id that belongs to no node of this document as it is.
    const auto follow = [&](Uuid& id) {
        if (auto it = nodes.find(id); it != nodes.end()) id = it->second;
    };
    for (size_t i = 0; i < d.connections.size(); ++i) {
        d.connections[i].id = Uuid::nameBased(seed + "/connection/" + std::to_string(i));
        follow(d.connections[i].source.nodeID);
        follow(d.connections[i].destination.nodeID);
    }
    for (size_t i = 0; i < d.choreography.mappings.size(); ++i) {
        d.choreography.mappings[i].id = Uuid::nameBased(seed + "/mapping/" + std::to_string(i));
        follow(d.choreography.mappings[i].nodeID);
    }
    // Clips keep their own ids; only the reference to the node moves.
    for (auto& clip : d.timeline.clips) follow(clip.nodeID);
    return d;
}

} // namespace velorama::craftsample
