/*
 * Builds assets, clips and keyframes from a few numbers, with times given in seconds and the other
 * fields set to fixed filler. Ids are random, so two records built from the same arguments still
 * differ.
 */
#pragma once

// Small document builders for the Craft store tests.

#include "craft/model/CraftDocument.h"

#include <string>

namespace velorama::craftstoretest {

inline CraftTime seconds(double s) { return CraftTime::fromSeconds(s); }

inline CraftMediaAsset asset(double durationSeconds, int64_t width = 1920, int64_t height = 1080)
{
    CraftMediaAsset a;
    a.id = Uuid::random();
    a.relativePath = "Media/clip.mov";
    a.originalFilename = "clip.mov";
    a.typeIdentifier = "public.movie";
    a.pixelWidth = width;
    a.pixelHeight = height;
    a.frameCount = 1;
    a.duration = seconds(durationSeconds);
    a.sha256 = std::string(64, 'a');
    return a;
}

inline CraftClip clip(const Uuid& node, const Uuid& media, double start, double duration, double in = 0,
                      double out = 0)
{
    CraftClip c;
    c.id = Uuid::random();
    c.nodeID = node;
    c.mediaAssetID = media;
    c.timelineStart = seconds(start);
    c.timelineDuration = seconds(duration);
    c.sourceIn = seconds(in);
    // Zero for `out` means the range is derived: start 1, duration 2 and in 0 give a source range
    // of 0 to 2 s.
    c.sourceOut = seconds(out > 0 ? out : in + duration);
    return c;
}

inline CraftKeyframe keyframe(double time, double value, CraftInterpolation interpolation = CraftInterpolation::linear)
{
    return CraftKeyframe{Uuid::random(), seconds(time), value, interpolation, {0.33, 0.33}, {0.67, 0.67}};
}

// The pointer refers into the document passed in, so it must not outlive that document or a change
// to its clips; null means no such clip.
inline const CraftClip* clipWithID(const CraftDocument& document, const Uuid& id)
{
    for (const CraftClip& c : document.timeline.clips)
        if (c.id == id) return &c;
    return nullptr;
}

} // namespace velorama::craftstoretest
