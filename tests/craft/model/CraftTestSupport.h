/*
 * Turns records into JSON text and back through the same coding functions the model uses, and
 * builds filled-in assets and clips to feed them. The samples take fresh random identifiers on
 * each call, so two samples are never meant to compare equal; a test keeps one and compares it
 * with its own round trip.
 */
#pragma once

// Coding helpers and sample records for the Craft model tests.

#include "craft/model/CraftClip.h"
#include "craft/model/CraftCoding.h"
#include "craft/model/CraftMediaAsset.h"
#include "craft/model/CraftNode.h"

#include <string>

namespace velorama::crafttest {

template <class T> std::string encode(const T& record)
{
    JsonWriter writer;
    writeJson(writer, record);
    return writer.take();
}

template <class T> T decode(const std::string& text) { return craft::decodeRecord<T>(craft::parseJsonText(text)); }

// T must have operator== for the result to be of use, and decode throws if the text just written
// cannot be read.
template <class T> T roundTrip(const T& record) { return decode<T>(encode(record)); }

inline CraftMediaAsset sampleAsset(bool withOptionals)
{
    CraftMediaAsset asset;
    asset.id = Uuid::random();
    asset.relativePath = "media/clip.mov";
    asset.originalFilename = "Clip Ünïcode.mov";
    asset.typeIdentifier = "com.apple.quicktime-movie";
    // Larger than 32 bits can hold (4294967295), so a byte count narrowed on the way would show
    // up.
    asset.byteCount = 123456789012;
    asset.pixelWidth = 1920;
    asset.pixelHeight = 1080;
    asset.frameCount = 240;
    asset.duration = {600000, 60000};
    asset.hasAlpha = true;
    asset.sha256 = std::string(64, 'a');
    if (withOptionals) {
        asset.orientation = CraftMediaOrientation::counterClockwise90;
        // Set to false and not left empty: a present false has to survive as such and not turn
        // into an absent value.
        asset.isMirrored = false;
        asset.hasAudio = true;
        asset.nominalFrameRate = 29.97;
    }
    return asset;
}

inline CraftClip sampleClip(bool withOptionals)
{
    CraftClip clip;
    clip.id = Uuid::random();
    clip.nodeID = Uuid::random();
    clip.mediaAssetID = Uuid::random();
    // The times use different timescales (60000, 1 and 600). CraftTime compares by its fields, so
    // a coder that rescaled 5/1 to 300000/60000 would fail the round trip.
    clip.timelineStart = {120000, 60000};
    clip.timelineDuration = {5, 1};
    clip.sourceIn = {30, 600};
    clip.sourceOut = {4000, 600};
    clip.playbackRate = 1.25;
    clip.loops = true;
    clip.opacity = 0.8;
    clip.blendMode = CraftBlendMode::screen;
    clip.crop = {0.1, 0.2, 0.7, 0.6};
    clip.cornerPin.topRight = {0.9, 0.05};
    if (withOptionals) {
        clip.isReversed = false;
        clip.isPaused = true;
        clip.trackID = Uuid::random();
        clip.presentation = CraftMediaPresentation::stretch;
    }
    return clip;
}

} // namespace velorama::crafttest
