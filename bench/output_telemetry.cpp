// Telemetry runs on every completed frame of the output. A call that only
// smooths must cost under 1 µs; one that publishes (two log lines built and
// compared, the session's hand-over) under 50 µs. The log lines go to a sink
// that drops them, so the figure is the building, not the terminal.

#include "OutputBenchSupport.h"

#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Logger.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace velorama {
namespace {

// Installed before the controller, whose construction already logs.
struct QuietLog {
    QuietLog() { setLogSink([](LogLevel, std::string_view) {}); }
    ~QuietLog() { setLogSink(nullptr); }
};

struct Rig {
    QuietLog quiet;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velorama-bench-telemetry-" + std::to_string(::getpid()));
    DefaultsStore defaults{(std::filesystem::create_directories(folder), folder / "defaults.json")};
    bench::StageScreens screens{1920, 1080};
    ManualClock clock;
    std::shared_ptr<bench::StillSession> session = std::make_shared<bench::StillSession>();
    ProfessionalOutputController output{ProfessionalOutputControllerServices{
        defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove, nullptr, [] {}}};

    Rig()
    {
        output.setSession(session);
        output.publishTelemetry(0.004, 1.0 / 60.0, 0.003);
    }
    ~Rig()
    {
        defaults.flush();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_TelemetrySmoothingOnly(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) rig.output.publishTelemetry(0.004, 1.0 / 60.0, 0.003);
    benchmark::DoNotOptimize(rig.output.telemetryGPUDuration());
}
BENCHMARK(BM_TelemetrySmoothingOnly);

void BM_TelemetryPublication(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        rig.clock.advance(0.25);
        rig.output.publishTelemetry(0.004, 1.0 / 60.0, 0.003);
    }
}
BENCHMARK(BM_TelemetryPublication)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
