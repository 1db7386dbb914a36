/*
 * Defines the requests as small aggregates and gathers them in one variant, so a request can be
 * built, passed and stored by value and then dispatched by type. Targets are named by id or
 * position instead of by pointer, and a payload stays valid while the document changes but may
 * name something no longer there. The types put no limits on values; craftIntentIsFinite covers
 * only NaN and infinity. A new case needs its struct, an entry in the variant, a higher count in
 * the assertion and, if it carries a double, an overload in the finiteness check.
 */
#pragma once

// Everything the editor asks of the Craft store, one plain payload per case.
// `CraftStore::send` carries each out on the main thread; the cases that
// change the document run as one edit transaction under their undo name.

#include "craft/model/CraftDocument.h"
#include "model/catalog/VisualSystemID.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace velorama::craftIntent {

// Document, canvas, quality and history.
struct ApplyStarter { CraftStarterTemplate starter; };
// Carries the whole document by value. A variant stores its alternatives inline, so every
// CraftIntent is at least as large as a CraftDocument, whichever case it holds; pass it by
// reference or move it where possible.
struct Open { CraftDocument document; };
struct NewDocument {};
struct Rename { std::string name; };
struct SetQualityTier { CraftQualityTier tier; };
// The sizes, counts and frame rate here are signed integers, which cannot be NaN or infinite but
// can be zero or negative as far as the type goes.
struct SetFieldResolution { int64_t value; };
struct SetParticleCapacity { int64_t value; };
struct SetFeedbackHistoryFrames { int64_t value; };
struct SetCanvasWidth { int64_t value; };
struct SetCanvasHeight { int64_t value; };
struct SetCanvasFrameRate { int64_t value; };
struct SetTimelineSnapping { bool enabled; };
struct SetRippleEditing { bool enabled; };
// Undo and redo carry nothing, as the step to take depends on the history and not on the sender.
struct Undo {};
struct Redo {};

// Nodes and connections.
struct AddNode { CraftNodeKind kind; };
// An empty optional stands for no node, so clearing the selection needs no case of its own.
struct SelectNode { std::optional<Uuid> nodeID; };
// The set holds each position once and in ascending order, whatever order they were picked in: 4,
// 1, 4 arrives as 1, 4. Positions are indices into a list and, unlike ids, go stale when that list
// changes.
struct MoveNodes { std::set<size_t> positions; size_t destination; };
struct SetNodeEnabled { Uuid nodeID; bool enabled; };
struct SetNodeLocked { Uuid nodeID; bool locked; };
struct SetNodeSolo { Uuid nodeID; bool solo; };
// The key is free text. In evaluateCraftNodes a parameter name is resolved against the node's
// kind, and a name that kind lacks is skipped there without an error.
struct SetParameter { Uuid nodeID; std::string key; double value; };
struct SetText { Uuid nodeID; std::string text; };
// Replaces loose numbers with a whole record, so finiteness is checked by encoding it, nested
// parts included.
struct SetTextStyle { Uuid nodeID; CraftTextStyle style; };
struct SetVisualSystem { Uuid nodeID; VisualSystemID world; };
struct SetVisualParameter { Uuid nodeID; std::string key; double value; };
struct AddConnection { CraftConnection connection; };
struct RemoveConnection { Uuid connectionID; };
// This and the next case carry no id, so their target is the selection at the time they are
// carried out, not when they were made.
struct RemoveSelectedNode {};
struct DuplicateSelectedNode {};

// Musical mappings, named by the mapping's id.
struct AddMapping { CraftMusicalMapping mapping; };
struct RemoveMapping { Uuid mappingID; };
// Several cases below have the same fields. They are separate types, so the type alone tells an
// amount from a smoothing or a curve.
struct SetMappingAmount { Uuid mappingID; double value; };
struct SetMappingSmoothing { Uuid mappingID; double value; };
struct SetMappingCurve { Uuid mappingID; double value; };
struct SetMappingOffset { Uuid mappingID; double value; };
// Both ends travel in one intent, so a range is never sent half changed. Only finiteness is
// checked for them, not that the minimum lies below the maximum.
struct SetMappingRange { Uuid mappingID; double minimum; double maximum; };
struct SetMappingAttack { Uuid mappingID; double seconds; };
struct SetMappingRelease { Uuid mappingID; double seconds; };
struct SetMappingCombineMode { Uuid mappingID; CraftModulationCombineMode mode; };
struct SetMappingInverted { Uuid mappingID; bool inverted; };
// The channel may be absent, while a controller number is required. Both are bytes, so the type
// admits 0 to 255, wider than the 0 to 127 of a MIDI data byte.
struct SetMappingMIDI { Uuid mappingID; std::optional<uint8_t> channel; uint8_t controller; };
struct SetMappingOSCPath { Uuid mappingID; std::string path; };
struct SetMappingLFO { Uuid mappingID; double rate; double phase; };
// An integer seed can use all 64 bits exactly, which a double could not hold above 2^53.
struct SetMappingRandomSeed { Uuid mappingID; uint64_t seed; };
struct SetMappingEnabled { Uuid mappingID; bool enabled; };

// Timeline clips, named by the clip's id.
struct SetClipSourceIn { Uuid clipID; CraftTime time; };
// Clip times come as CraftTime, which the finiteness check lets through without looking at it.
struct SetClipSourceOut { Uuid clipID; CraftTime time; };
struct SetClipTimelineStart { Uuid clipID; CraftTime time; };
struct SetClipTimelineDuration { Uuid clipID; CraftTime time; };
// craftClipSourceTime multiplies timeline time by a clip's rate: at rate 2, 1.5 s into the clip is
// 3 s into its source.
struct SetClipPlaybackRate { Uuid clipID; double rate; };
struct SetClipReversed { Uuid clipID; bool reversed; };
struct SetClipPaused { Uuid clipID; bool paused; };
// For a source range of 2 s at rate 1, 5 s into the clip is 1 s into the range when it loops;
// otherwise it holds at the end.
struct SetClipLoops { Uuid clipID; bool loops; };
struct SplitClip { Uuid clipID; CraftTime time; };
struct DeleteClip { Uuid clipID; };
struct SlipClip { Uuid clipID; CraftTime offset; };
struct TrimClipStart { Uuid clipID; CraftTime time; };
struct TrimClipEnd { Uuid clipID; CraftTime time; };
// Evaluation multiplies a clip's opacity with the node's animated one, so it scales that value and
// does not replace it.
struct SetClipOpacity { Uuid clipID; double opacity; };
struct SetClipBlendMode { Uuid clipID; CraftBlendMode mode; };
struct SetClipCrop { Uuid clipID; CraftNormalizedRect crop; };
struct SetClipCornerPin { Uuid clipID; CraftCornerPin pin; };
// A clip that has no presentation set is evaluated as `fit`.
struct SetClipPresentation { Uuid clipID; CraftMediaPresentation presentation; };


// Tracks, clip placement, keyframes and animation tracks.
struct AddTrack { CraftTrackKind kind; };
struct RemoveTrack { Uuid trackID; };
struct MoveClip { Uuid clipID; CraftTime start; Uuid trackID; };
// Names a node and parameter, as the sender need not know of an animation track. The cases that
// change an existing keyframe name the track and the keyframe instead.
struct AddKeyframe { Uuid nodeID; std::string parameter; CraftTime time; double value; };
struct RemoveKeyframe { Uuid trackID; Uuid keyframeID; };
struct SetKeyframeTime { Uuid trackID; Uuid keyframeID; CraftTime time; };
struct SetKeyframeValue { Uuid trackID; Uuid keyframeID; double value; };
struct SetKeyframeInterpolation { Uuid trackID; Uuid keyframeID; CraftInterpolation interpolation; };
// Both tangents are sent together, and a non-finite number in either one refuses the intent.
struct SetKeyframeTangents { Uuid trackID; Uuid keyframeID; CraftNormalizedPoint incoming; CraftNormalizedPoint outgoing; };
struct SetAnimationLoop { Uuid trackID; CraftAnimationLoop loop; };

// Motion paths, macros and performance states.
struct AddMotionPath { Uuid nodeID; };
struct RemoveMotionPath { Uuid pathID; };
struct SetMotionPathDuration { Uuid pathID; CraftTime duration; };
struct SetMotionPathLoop { Uuid pathID; CraftAnimationLoop loop; };
struct SetMotionPathOrientToPath { Uuid pathID; bool orient; };
struct AddMotionPathPoint { Uuid pathID; };
// Points have no id and are named by their place in the path, so an index is only good until
// points are added or removed. It is signed, so the type also admits negative values.
struct RemoveMotionPathPoint { Uuid pathID; int64_t index; };
struct SetMotionPathPoint { Uuid pathID; int64_t index; CraftNormalizedPoint point; };
struct AddMacro { std::string name; };
struct RemoveMacro { Uuid macroID; };
// A macro's value reaches nodes through its bindings: evaluation passes it to each binding's
// response and writes the result to the bound parameter.
struct SetMacroValue { Uuid macroID; double value; };
// Nodes, macros and bindings share the Uuid type, so the compiler will not notice two ids given in
// the wrong order.
struct BindMacro { Uuid macroID; Uuid nodeID; std::string parameter; };
struct RemoveMacroBinding { Uuid macroID; Uuid bindingID; };
struct SetMacroBindingRange { Uuid macroID; Uuid bindingID; double first; double second; };
struct SetMacroBindingCurve { Uuid macroID; Uuid bindingID; double curve; };
struct SetStateOverride { CraftPerformanceState state; std::string key; double value; };

// Preview transport, audition and clip marks: none records an undo step.
struct Seek { CraftTime time; };
struct TogglePlayback {};
struct SetAuditionState { CraftPerformanceState state; };
struct TriggerKick {};
struct TriggerImpact {};
struct SetAutomationRecording { bool recording; };
struct RestartClip { Uuid clipID; };
// Carries no wanted state, unlike SetClipPaused, so the outcome depends on the state the clip is
// in.
struct ToggleClipPause { Uuid clipID; };

} // namespace velorama::craftIntent

namespace velorama {

using CraftIntent = std::variant<
    craftIntent::ApplyStarter, craftIntent::Open, craftIntent::NewDocument, craftIntent::Rename,
    craftIntent::SetQualityTier, craftIntent::SetFieldResolution, craftIntent::SetParticleCapacity,
    craftIntent::SetFeedbackHistoryFrames, craftIntent::SetCanvasWidth, craftIntent::SetCanvasHeight,
    craftIntent::SetCanvasFrameRate, craftIntent::SetTimelineSnapping, craftIntent::SetRippleEditing,
    craftIntent::Undo, craftIntent::Redo,
    craftIntent::AddNode, craftIntent::SelectNode, craftIntent::MoveNodes, craftIntent::SetNodeEnabled,
    craftIntent::SetNodeLocked, craftIntent::SetNodeSolo, craftIntent::SetParameter, craftIntent::SetText,
    craftIntent::SetTextStyle, craftIntent::SetVisualSystem, craftIntent::SetVisualParameter,
    craftIntent::AddConnection, craftIntent::RemoveConnection, craftIntent::RemoveSelectedNode,
    craftIntent::DuplicateSelectedNode,
    craftIntent::AddMapping, craftIntent::RemoveMapping, craftIntent::SetMappingAmount,
    craftIntent::SetMappingSmoothing, craftIntent::SetMappingCurve, craftIntent::SetMappingOffset,
    craftIntent::SetMappingRange, craftIntent::SetMappingAttack, craftIntent::SetMappingRelease,
    craftIntent::SetMappingCombineMode, craftIntent::SetMappingInverted, craftIntent::SetMappingMIDI,
    craftIntent::SetMappingOSCPath, craftIntent::SetMappingLFO, craftIntent::SetMappingRandomSeed,
    craftIntent::SetMappingEnabled,
    craftIntent::SetClipSourceIn, craftIntent::SetClipSourceOut, craftIntent::SetClipTimelineStart,
    craftIntent::SetClipTimelineDuration, craftIntent::SetClipPlaybackRate, craftIntent::SetClipReversed,
    craftIntent::SetClipPaused, craftIntent::SetClipLoops, craftIntent::SplitClip, craftIntent::DeleteClip,
    craftIntent::SlipClip, craftIntent::TrimClipStart, craftIntent::TrimClipEnd, craftIntent::SetClipOpacity,
    craftIntent::SetClipBlendMode, craftIntent::SetClipCrop, craftIntent::SetClipCornerPin,
    craftIntent::SetClipPresentation,
    craftIntent::AddTrack, craftIntent::RemoveTrack, craftIntent::MoveClip, craftIntent::AddKeyframe,
    craftIntent::RemoveKeyframe, craftIntent::SetKeyframeTime, craftIntent::SetKeyframeValue,
    craftIntent::SetKeyframeInterpolation, craftIntent::SetKeyframeTangents, craftIntent::SetAnimationLoop,
    craftIntent::AddMotionPath, craftIntent::RemoveMotionPath, craftIntent::SetMotionPathDuration,
    craftIntent::SetMotionPathLoop, craftIntent::SetMotionPathOrientToPath, craftIntent::AddMotionPathPoint,
    craftIntent::RemoveMotionPathPoint, craftIntent::SetMotionPathPoint, craftIntent::AddMacro,
    craftIntent::RemoveMacro, craftIntent::SetMacroValue, craftIntent::BindMacro, craftIntent::RemoveMacroBinding,
    craftIntent::SetMacroBindingRange, craftIntent::SetMacroBindingCurve, craftIntent::SetStateOverride,
    craftIntent::Seek, craftIntent::TogglePlayback, craftIntent::SetAuditionState, craftIntent::TriggerKick,
    craftIntent::TriggerImpact, craftIntent::SetAutomationRecording, craftIntent::RestartClip,
    craftIntent::ToggleClipPause>;

// Fails the build when a case is added to or taken from the list without changing the number, a
// reminder to look at the code that handles each case. A struct declared above but left out of the
// variant does not trip it.
static_assert(std::variant_size_v<CraftIntent> == 98);

// False when the intent carries a NaN or an infinity in a number it would
// write; such a value would make the document unequal to itself.
bool craftIntentIsFinite(const CraftIntent& intent);

} // namespace velorama
