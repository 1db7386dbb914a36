#include "control/DirectControlBridge.h"

#include "session/PerformanceSession.h"

#include <algorithm>
#include <cmath>

namespace velorama {

DirectControlBridge::DirectControlBridge(PerformanceSession& session, DirectPreferences& preferences)
    : session_(session), preferences_(preferences)
{
}

void DirectControlBridge::start(Done done)
{
    if (done) done();
}

void DirectControlBridge::setIntensity(double value, bool fromMIDI)
{
    if (!std::isfinite(value)) return;
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (!fromMIDI) mappings_.resetTakeover();
    session_.setSceneMotion(float(clamped));
    takeoverValue_ = fromMIDI ? std::optional(clamped) : std::nullopt;
}

void DirectControlBridge::selectMIDISource(std::optional<std::string> sourceID)
{
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.midiSourceID = std::move(sourceID); });
    lastInput_.reset();
    isLearning_ = false;
    takeoverValue_.reset();
    mappings_.setLearnState(MIDILearnState::inactive());
    mappings_.resetTakeover();
}

void DirectControlBridge::finishParameterEdit()
{
}

void DirectControlBridge::stopMIDI()
{
    isLearning_ = false;
    takeoverValue_.reset();
    mappings_.setLearnState(MIDILearnState::inactive());
    mappings_.resetTakeover();
}

void DirectControlBridge::stopOSC()
{
    ++oscGeneration_;
}

} // namespace velorama
