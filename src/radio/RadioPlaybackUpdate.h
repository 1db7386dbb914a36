#pragma once

// What a radio playback engine is doing (its status, read by the radio audio
// source) and what it tells its owner as it happens (its updates, for the
// radio controller).

#include "audio/AudioSourceState.h"

#include <string>

namespace velorama {

struct RadioPlaybackStatus {
    enum class Case { running, failed, stopped, connecting };

    Case kind = Case::stopped;
    AudioRuntimeFormat format;   // running
    std::string message;         // failed

    static RadioPlaybackStatus running(AudioRuntimeFormat f) { return {Case::running, f, {}}; }
    static RadioPlaybackStatus failed(std::string m) { return {Case::failed, {}, std::move(m)}; }
    static RadioPlaybackStatus stopped() { return {}; }
    static RadioPlaybackStatus connecting() { return {Case::connecting, {}, {}}; }
    bool operator==(const RadioPlaybackStatus&) const = default;
};

struct RadioPlaybackUpdate {
    enum class Case { running, title, failed, buffering };

    Case kind = Case::buffering;
    AudioRuntimeFormat format;   // running
    std::string text;            // title, failed

    static RadioPlaybackUpdate running(AudioRuntimeFormat f) { return {Case::running, f, {}}; }
    static RadioPlaybackUpdate title(std::string t) { return {Case::title, {}, std::move(t)}; }
    static RadioPlaybackUpdate failed(std::string m) { return {Case::failed, {}, std::move(m)}; }
    static RadioPlaybackUpdate buffering() { return {Case::buffering, {}, {}}; }
    bool operator==(const RadioPlaybackUpdate&) const = default;
};

} // namespace velorama
