#pragma once

// Where the session is in its life. recovering and failed carry the
// user-facing message shown while they last. Two phases are equal when they are
// the same case and, for the two cases with a message, the same message.
// No coded form.

#include <string>

namespace velorama {

class PerformanceSessionPhase {
public:
    enum class Case { idle, preparing, ready, performing, stopping, recovering, failed };

    PerformanceSessionPhase() = default;  // idle

    static PerformanceSessionPhase idle() { return PerformanceSessionPhase(Case::idle, {}); }
    static PerformanceSessionPhase preparing() { return PerformanceSessionPhase(Case::preparing, {}); }
    static PerformanceSessionPhase ready() { return PerformanceSessionPhase(Case::ready, {}); }
    static PerformanceSessionPhase performing() { return PerformanceSessionPhase(Case::performing, {}); }
    static PerformanceSessionPhase stopping() { return PerformanceSessionPhase(Case::stopping, {}); }
    static PerformanceSessionPhase recovering(std::string message)
    {
        return PerformanceSessionPhase(Case::recovering, std::move(message));
    }
    static PerformanceSessionPhase failed(std::string message)
    {
        return PerformanceSessionPhase(Case::failed, std::move(message));
    }

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    // The message of recovering and failed; empty for every other case.
    const std::string& message() const { return message_; }

    // Only recovering and failed ever hold a message, so comparing both members
    // is comparing the case and, where there is one, the message.
    friend bool operator==(const PerformanceSessionPhase&, const PerformanceSessionPhase&) = default;

private:
    PerformanceSessionPhase(Case c, std::string message) : case_(c), message_(std::move(message)) {}

    Case case_ = Case::idle;
    std::string message_;
};

// "idle", "failed(The output could not start.)" and so on, for logs.
std::string describe(const PerformanceSessionPhase& phase);

} // namespace velorama
