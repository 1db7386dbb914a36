#pragma once

#include "platform/Logger.h"
#include "rendering/MemoryPressureSource.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace velorama {

// Memory pressure from the kernel's pressure stall information
// (/proc/pressure/memory), watched on a worker thread of its own.
//
// A warning is 15 % of a two-second window with some task stalled on memory, a
// critical event 10 % with every task stalled ("full"). The source registers PSI
// triggers for both, so the kernel wakes it at most once per window while the
// pressure lasts; where triggers cannot be registered (older kernels, no write
// access) it reads the stall totals every window and applies the same thresholds.
// Without PSI at all it logs once and delivers nothing.
class PsiMemoryPressureSource final : public MemoryPressureSource {
public:
    static constexpr double windowSeconds = 2.0;
    static constexpr double warningStallFraction = 0.15;
    static constexpr double criticalStallFraction = 0.10;

    // Triggers are only registered on the kernel's own pressure files; any other
    // file (tests use one) is read every `pollIntervalSeconds`.
    explicit PsiMemoryPressureSource(std::filesystem::path pressureFile = "/proc/pressure/memory",
                                     double pollIntervalSeconds = windowSeconds);
    ~PsiMemoryPressureSource() override;

    void resume(EventHandler handler) override;
    void cancel() override;

    // True once the worker runs on kernel triggers rather than reading the totals.
    bool usesTriggers() const { return usesTriggers_.load(); }

    // The cumulative stall totals of a pressure file, in microseconds.
    struct Totals {
        uint64_t someMicroseconds = 0;
        uint64_t fullMicroseconds = 0;
    };
    static std::optional<Totals> parse(std::string_view text);

    // The event for the stall accumulated between two readings `elapsedSeconds`
    // apart, if it crosses a threshold (critical before warning).
    static std::optional<MemoryPressureLevel> classify(const Totals& before, const Totals& after,
                                                       double elapsedSeconds);

private:
    void run(EventHandler handler);
    bool watchTriggers(const EventHandler& handler);
    void pollTotals(const EventHandler& handler);

    std::filesystem::path file_;
    double pollInterval_;
    int wakeFd_ = -1;
    std::thread worker_;
    std::atomic<bool> usesTriggers_{false};
    Logger log_;
};

} // namespace velorama
