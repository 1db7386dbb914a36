// The Look panel's and the live inspector's main-thread cost, CPU only (the
// frame is built, not drawn), over a real session, coordinator and workspace:
// one frame of the panel 300 points wide listing the catalogue's worlds with
// their thumbnails (pictures in the cache, textures made on a headless
// device); one frame with 1,000 saved looks under a search; one frame of the
// inspector in its 420 × 620 sheet. Budget 1 ms each. Also one 128 × 84
// thumbnail decoded, as the worker does it: budget 1 ms.

#include "SessionBenchSupport.h"
#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectLookView.h"
#include "app/workspace/LiveInspectorPanel.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/WorldCollection.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/GlDevice.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <jpeglib.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace velorama;

namespace {

// Encodes a 128 × 84 picture in memory with libjpeg, so the benchmarks need no picture file. The
// pixels come from arithmetic alone, so each call compresses the same image.
std::vector<uint8_t> thumbnailJpeg()
{
    std::vector<uint8_t> rgb(128 * 84 * 3);
    // A row is 128 × 3 = 384 bytes, so i / 384 is the row number and shifts each row by 3. Byte
    // 385 gives 385 * 31 / 7 = 1705, plus 3 is 1708, and the mask keeps 172.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 31 / 7 + (i / 384) * 3) & 0xFF);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate the output itself and grow it as needed.
    // Both variables hold their final values only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 128;
    info.image_height = 84;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because
    // this call would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Row 1 starts at byte 384.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + size_t(info.next_scanline) * 128 * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out because the buffer came from malloc inside libjpeg and must go back
    // through free, not delete.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Holds the session, coordinator and ImGui context that a panel needs, over a temporary folder
// named by process id. Each benchmark makes its own before its timed loop, so the setup is not
// measured.
struct Harness {
    Harness() : folder(std::filesystem::temp_directory_path() / ("velorama-bench-looks-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        // Set before any store or session exists, so that code looking up the XDG folders finds
        // the temporary ones. The final 1 replaces values already in the environment.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        defaults = std::make_unique<DefaultsStore>(folder / "defaults.json");
        liveSet = std::make_unique<LiveSetController>(*defaults, WorldCollection::defaultOrder());
        session = std::make_unique<PerformanceSession>(
            PerformanceSessionServices{*liveSet, *defaults, *defaults, executor, output, {}, std::nullopt});
        AppCoordinatorServices services;
        services.preferencesFolder = folder / "preferences";
        services.isRunningUnitTests = true;
        coordinator = std::make_unique<AppCoordinator>(*session, nullptr, *defaults, std::move(services));
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // A null name stops ImGui from reading or writing its ini file, so no saved window layout
        // carries over between runs.
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        ui::DirectTheme::installFonts(*io.Fonts, 1.0f);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the font atlas here, outside the timed frames. The pixels
        // themselves are not used, since nothing is drawn.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Harness()
    {
        // Teardown runs opposite to construction, because the coordinator was built on the session
        // and the session on the live set and defaults. The folder goes last, once the store for
        // its defaults file is gone.
        ImGui::DestroyContext(context);
        coordinator.reset();
        session.reset();
        liveSet.reset();
        defaults.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs one complete ImGui frame around draw, in a window filling the display. Render only
    // builds the draw lists; nothing submits them.
    template <class Draw> void frame(ImVec2 size, const Draw& draw)
    {
        ImGui::GetIO().DisplaySize = size;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
    }

    std::filesystem::path folder;
    // The session is handed this executor and the output below, so both are plain members declared
    // before it and are destroyed after it.
    MainExecutor executor;
    bench::QuietOutput output;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<LiveSetController> liveSet;
    std::unique_ptr<PerformanceSession> session;
    std::unique_ptr<AppCoordinator> coordinator;
    ImGuiContext* context = nullptr;
};

gpu::GlDevice& device()
{
    // Created on the first call and then shared for the rest of the process. The 0 passed to
    // setenv keeps a video driver the caller already chose.
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

void lookPanelFrameWithThumbnails(benchmark::State& state)
{
    Harness harness;
    ui::DirectLookThumbnailCache cache;
    // One decoded picture is stored under every asset name, so the cache is full before the view
    // is built.
    const auto picture = ui::decodeLookThumbnail(thumbnailJpeg());
    for (const auto& [world, asset] : ui::DirectLookViewModel::thumbnailAssetNames()) cache.store(asset, picture, picture->cost());
    ui::DirectLookView view(harness.coordinator->directWorkspace(), &device(), {{}, &cache});
    // Three untimed frames take first-use work, such as making textures, out of the measurement.
    for (int i = 0; i < 3; ++i) harness.frame({300, 1400}, [&] { view.draw(); });
    for (auto _ : state) harness.frame({300, 1400}, [&] { view.draw(); });
    state.counters["rows"] = double(view.model().rows().size());
}
BENCHMARK(lookPanelFrameWithThumbnails)->Unit(benchmark::kMicrosecond);

void lookPanelFrameWith1000SavedLooksUnderASearch(benchmark::State& state)
{
    Harness harness;
    std::vector<VisualDocument> looks;
    const auto& worlds = VisualSystemCatalog::orderedDescriptors();
    const char* words[] = {"Night", "Caf\u00e9", "Drive", "Storm", "Bloom", "Deep", "Neon", "Dust"};
    for (int i = 0; i < 1000; ++i) {
        // The two words repeat every 64 looks and the number keeps each name unique: look 75 takes
        // words 3 and 1 and becomes "Storm Café 75".
        VisualDocument look = VisualDocument::makeGenerated(worlds[size_t(i) % worlds.size()].id,
                                                            std::string(words[i % 8]) + " " + words[(i / 8) % 8] +
                                                                " " + std::to_string(i));
        look.origin = VisualDocumentOrigin::user;
        look.modifiedAt = double(i);
        looks.push_back(std::move(look));
    }
    // Set straight on the coordinator's property, so no repository load is involved.
    harness.coordinator->libraryDocuments.set(std::move(looks));
    ui::DirectLookView view(harness.coordinator->directWorkspace(), nullptr);
    view.model().setSavedOnly(true);
    view.model().setSearch("e");
    for (int i = 0; i < 3; ++i) harness.frame({300, 720}, [&] { view.draw(); });
    for (auto _ : state) harness.frame({300, 720}, [&] { view.draw(); });
    state.counters["rows"] = double(view.model().rows().size());
}
BENCHMARK(lookPanelFrameWith1000SavedLooksUnderASearch)->Unit(benchmark::kMicrosecond);

void inspectorFrame(benchmark::State& state)
{
    Harness harness;
    // The active world is chosen before the panel is built, so the warm-up frames already show it.
    harness.session->interface().activeVisualSystemID.set(VisualSystemID("local.tolvik.velorama.visual.electrical-storm"));
    ui::LiveInspectorPanel panel(*harness.coordinator);
    for (int i = 0; i < 3; ++i) harness.frame({420, 620}, [&] { panel.draw(); });
    for (auto _ : state) harness.frame({420, 620}, [&] { panel.draw(); });
}
BENCHMARK(inspectorFrame)->Unit(benchmark::kMicrosecond);

void thumbnailDecode(benchmark::State& state)
{
    // Encoded once outside the loop, so only decoding is timed.
    const auto bytes = thumbnailJpeg();
    for (auto _ : state) benchmark::DoNotOptimize(ui::decodeLookThumbnail(bytes));
}
BENCHMARK(thumbnailDecode)->Unit(benchmark::kMicrosecond);

} // namespace
