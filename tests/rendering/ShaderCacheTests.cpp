/*
 * Exercises the cache that turns shader libraries, functions and descriptors into shared pipeline
 * objects. CompilerProbe replaces the compile step to count, hold or fail attempts, and
 * RecordingDevice stands in where no real driver is needed; the other tests use a headless device.
 * Tests that call prepare work on the process-wide shared cache, so they compare its counters with
 * an earlier reading, or count on the device instead. Waits for other threads are mostly bounded
 * by a timeout or a deadline, so that a lost wake-up shows up as a failed expectation.
 */
#include "platform/Logger.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineArchive.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/VramaShaderCache.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

using namespace velorama;
using namespace velorama::gpu;
using namespace std::chrono_literals;

namespace {

// A compiler hook that counts attempts, can hold every compile until released,
// and fails on demand; it records the archives each attempt was offered.
struct CompilerProbe {
    // Atomic because concurrent requests may run the hooks on their own threads.
    std::atomic<int> renderAttempts{0};
    std::atomic<int> computeAttempts{0};
    // Once counted down the latch stays open, so later compiles pass straight through even while
    // hold is still true.
    std::latch release{1};
    bool hold = false;
    bool sourceErrors = false;   // fail as a shader whose source is wrong, not as a refused archive
    // Receives the archives offered to the attempt, so a test can refuse attempts that carry
    // archives and let the others through. Tests replace it only while no compile is running.
    std::function<bool(const std::vector<std::shared_ptr<PipelineArchive>>&)> fails = [](const auto&) { return false; };
    std::mutex mutex;
    std::vector<size_t> archiveCounts;
    std::vector<std::vector<std::shared_ptr<PipelineArchive>>> archivesSeen;

    // The hooks capture this, so the probe must outlive the cache that holds them; the tests
    // declare the probe first for that reason.
    VramaShaderCache::PipelineCompiler compiler()
    {
        auto device = VramaShaderCache::PipelineCompiler::deviceCompiler();
        return {
            [this, device](Device& d, const RenderPipelineDescriptor& descriptor) {
                ++renderAttempts;
                {
                    // The lock covers the recording alone. Kept during the hold below, it would
                    // block other attempts before they were recorded.
                    std::lock_guard lock(mutex);
                    archivesSeen.push_back(descriptor.binaryArchives);
                }
                // Bounded, so a test that fails before releasing does not leave this thread (and its future) stuck.
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                // Polls because std::latch has no wait with a timeout.
                while (hold && !release.try_wait() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
                // Decided after the hold, so a failing compile also keeps its waiters waiting
                // until release.
                if (fails(descriptor.binaryArchives)) {
                    if (sourceErrors) throw ShaderCompileError("the shader failed to compile");
                    throw GpuError("compile failed");
                }
                return device.render(d, descriptor);
            },
            [this, device](Device& d, const ComputePipelineDescriptor& descriptor) {
                ++computeAttempts;
                // The compute hook counts and can fail, but it ignores hold and sourceErrors and
                // records no archives.
                if (fails(descriptor.binaryArchives)) throw GpuError("compile failed");
                return device.compute(d, descriptor);
            },
        };
    }
};

// Combines a vertex function from the default library with a fragment function from the test
// shaders. The label can be chosen so that descriptors differing in nothing else can be compared.
RenderPipelineDescriptor gradientDescriptor(VramaShaderCache& cache, Device& device, const std::string& label = "gradient")
{
    auto shipped = cache.library(device);
    auto tests = cache.library(device, velorama::testing::testShadersDirectory());
    RenderPipelineDescriptor d;
    d.label = label;
    d.vertexFunction = cache.function(shipped, "vrama_fullscreen_vertex");
    d.fragmentFunction = cache.function(tests, "vrama_test_gradient_fragment");
    d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    return d;
}

// Runs `work` on n threads released together; every result must arrive in time.
template <class T> std::vector<std::future<T>> together(int n, std::function<T()> work)
{
    // Shared ownership, since this function returns while the threads may still be waiting on the
    // latch. Whatever `work` captures by reference must outlive the threads; a future from
    // std::async blocks in its destructor, so results declared after the cache are finished before
    // the cache goes.
    auto start = std::make_shared<std::latch>(n);
    std::vector<std::future<T>> results;
    for (int i = 0; i < n; ++i)
        results.push_back(std::async(std::launch::async, [start, work] {
            start->arrive_and_wait();
            return work();
        }));
    return results;
}

} // namespace

TEST(ShaderCache, EightThreadsAskingForOnePipelineAtOnceCompileItOnce)
{
    RecordingDevice device;
    CompilerProbe probe;
    // Keeps the first compile in flight while the other seven requests arrive; without it a quick
    // compile could end first and the waiting path would go untested.
    probe.hold = true;
    VramaShaderCache cache(probe.compiler());
    // Built before the threads start, so that they compete for the pipeline and not for loading
    // libraries.
    const auto descriptor = gradientDescriptor(cache, device);

    auto results = together<std::shared_ptr<RenderPipelineState>>(8, [&] { return cache.renderPipeline(device, descriptor); });
    // Give every thread time to reach the cache while the first compile is held.
    std::this_thread::sleep_for(100ms);
    probe.release.count_down();
    std::shared_ptr<RenderPipelineState> first;
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "a waiter hangs";
        auto pipeline = result.get();
        if (!first) first = pipeline;
        EXPECT_EQ(pipeline, first);
    }
    EXPECT_EQ(probe.renderAttempts.load(), 1);
    const auto stats = cache.statistics();
    EXPECT_EQ(stats.renders, 1u);
    // Eight requests make one render and seven hits: a request that waited for another's compile
    // counts as a hit.
    EXPECT_EQ(stats.hits, 7);
}

TEST(ShaderCache, EightThreadsCompileOneRealPipelineOnceOnTheSharedContext)
{
    velorama::testing::ScopedXdgHome home;
    auto device = velorama::testing::makeHeadlessDevice();
    CompilerProbe probe;
    VramaShaderCache cache(probe.compiler());
    const auto descriptor = gradientDescriptor(cache, *device);
    // Nothing is held here, so the threads race at the driver's real speed. Drawing with the
    // result afterwards shows that the pipeline works on this thread, whichever thread compiled
    // it.
    auto results = together<std::shared_ptr<RenderPipelineState>>(8, [&] { return cache.renderPipeline(*device, descriptor); });
    std::shared_ptr<RenderPipelineState> pipeline;
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
        auto got = result.get();
        if (!pipeline) pipeline = got;
        EXPECT_EQ(got, pipeline);
    }
    EXPECT_EQ(probe.renderAttempts.load(), 1);

    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 3, 2, textureUsageRenderTarget));
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    auto encoder = buffer->makeRenderCommandEncoder(pass);
    encoder.setRenderPipelineState(pipeline);
    const float tint[4] = {};
    encoder.setBytes(tint, sizeof tint, 1);
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));
    // Row 1, column 2 of a texture 3 wide is pixel 1 * 3 + 2 = 5, the last of six; at 4 bytes each
    // its red channel is byte 20.
    EXPECT_EQ(device->readPixels(*target)[(1 * 3 + 2) * 4], 2);
}

TEST(ShaderCache, ACompileThatFailsWithArchivesIsRetriedWithoutThemAndCached)
{
    velorama::testing::ScopedXdgHome home;
    auto device = velorama::testing::makeHeadlessDevice();
    CompilerProbe probe;
    // Refuses an attempt with archives and accepts one without, so the first attempt fails and the
    // retry succeeds.
    probe.fails = [](const auto& archives) { return !archives.empty(); };
    VramaShaderCache cache(probe.compiler());
    // With no archive from the device the first attempt would carry the caller's alone, and the
    // count of two below could not hold.
    if (cache.binaryArchives(*device).empty()) GTEST_SKIP() << "the driver offers no program binaries";

    velorama::testing::TempDir own;
    auto descriptor = gradientDescriptor(cache, *device);
    auto callersArchive = std::make_shared<PipelineArchive>(own.path(), "caller");
    descriptor.binaryArchives = {callersArchive};
    auto pipeline = cache.renderPipeline(*device, descriptor);
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(probe.archivesSeen.size(), 2u);
    ASSERT_EQ(probe.archivesSeen[0].size(), 2u) << "the caller's archive, then the device's";
    EXPECT_EQ(probe.archivesSeen[0][0], callersArchive);
    EXPECT_EQ(probe.archivesSeen[0][1], cache.binaryArchives(*device)[0]);
    EXPECT_TRUE(probe.archivesSeen[1].empty());
    EXPECT_EQ(descriptor.binaryArchives.size(), 1u) << "the caller's descriptor is never changed";

    // The pipeline made without archives is found again by the descriptor that still lists one:
    // attempts stay at 2 and hits go to 1.
    EXPECT_EQ(cache.renderPipeline(*device, descriptor), pipeline);
    EXPECT_EQ(probe.renderAttempts.load(), 2);
    EXPECT_EQ(cache.statistics().hits, 1);
}

TEST(ShaderCache, WhenEveryAttemptFailsNoWaiterHangsAndTheNextRequestCompilesAgain)
{
    RecordingDevice device;
    CompilerProbe probe;
    probe.hold = true;
    probe.fails = [](const auto&) { return true; };
    VramaShaderCache cache(probe.compiler());
    const auto descriptor = gradientDescriptor(cache, device);

    auto results = together<bool>(8, [&] {
        // Turns the exception into a plain bool, so a request that wrongly succeeds is told apart
        // from one that fails.
        try {
            cache.renderPipeline(device, descriptor);
            return false;
        } catch (const GpuError&) {
            return true;
        }
    });
    std::this_thread::sleep_for(50ms);
    probe.release.count_down();
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "a waiter hangs after a failed compile";
        EXPECT_TRUE(result.get()) << "every requester sees the error of its own compile";
    }
    // The first compile fails, and the seven waiters then try for themselves instead of sharing
    // its error: 1 + 7 = 8. With archives to drop, each request could have made a second attempt.
    EXPECT_EQ(probe.renderAttempts.load(), 8) << "each woken waiter compiles for itself";
    EXPECT_EQ(cache.statistics().renders, 0u);

    // The failure left nothing behind under this descriptor, so the next request makes attempt 9
    // and succeeds. The latch is open already, so hold does not delay it.
    probe.fails = [](const auto&) { return false; };
    EXPECT_TRUE(cache.renderPipeline(device, descriptor));
    EXPECT_EQ(probe.renderAttempts.load(), 9);

    // The same rule for compute pipelines: one failed attempt and one good one give a count of 2.
    auto function = cache.function(cache.library(device), "vrama_fill_texture_kernel");
    probe.fails = [](const auto&) { return true; };
    EXPECT_THROW(cache.computePipeline(device, function), GpuError);
    probe.fails = [](const auto&) { return false; };
    EXPECT_TRUE(cache.computePipeline(device, function));
    EXPECT_EQ(probe.computeAttempts.load(), 2);
}

TEST(ShaderCache, ASourceErrorIsCompiledOnceAndLookupsNeverThrow)
{
    RecordingDevice device;
    CompilerProbe probe;
    probe.sourceErrors = true;
    probe.fails = [](const auto&) { return true; };
    VramaShaderCache cache(probe.compiler());
    velorama::testing::TempDir own;
    auto descriptor = gradientDescriptor(cache, device);
    // An archive has to be on offer here, or a single attempt would prove nothing: there would be
    // no archives to leave out in a retry.
    descriptor.binaryArchives = {std::make_shared<PipelineArchive>(own.path(), "caller")};
    EXPECT_THROW(cache.renderPipeline(device, descriptor), ShaderCompileError);
    EXPECT_EQ(probe.renderAttempts.load(), 1) << "compiling the same source again without archives cannot help";

    // A function whose file cannot be expanded, or a missing library, is no function.
    auto tests = cache.library(device, velorama::testing::testShadersDirectory());
    std::shared_ptr<const ShaderFunction> escaping;
    EXPECT_NO_THROW(escaping = cache.function(tests, "vrama_test_escape"));
    EXPECT_EQ(escaping, nullptr);
    EXPECT_NO_THROW(EXPECT_EQ(cache.function(nullptr, "vrama_test_white_fragment"), nullptr));
}

// A real device whose worker compiles stop at their start until released, and
// one kernel for the shared cache to prepare.
struct HeldWorker : ::testing::Test {
    // Declaration order matters: the initialiser of kernel uses both device and cache, so they
    // must stand before it.
    std::unique_ptr<gpu::GlDevice> device = velorama::testing::makeHeadlessDevice();
    VramaShaderCache& cache = VramaShaderCache::shared();
    std::shared_ptr<const gpu::ShaderFunction> kernel =
        cache.function(cache.library(*device, velorama::testing::testShadersDirectory()), "vrama_test_records_kernel");
    std::atomic<bool> release{false}, entered{false};
    // The shared cache lives as long as the process and carries counts from other tests, so the
    // tests check for before + 1 and not for a fixed number.
    const size_t before = cache.statistics().computes;
    // One limit for the whole test, counted from construction and used by the hook as well as the
    // waiting loops, so a test that never sets release still ends.
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 10s;

    HeldWorker()
    {
        // Runs on a worker thread at the start of a compile. Setting entered first tells the test
        // that the compile has begun; the loop then holds it there.
        device->setWorkerHook([this] {
            entered = true;
            while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        });
    }
    // Gives up at the deadline and returns false, which the caller turns into a failed
    // expectation.
    bool awaitEntered()
    {
        while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return entered;
    }
};

TEST_F(HeldWorker, DroppingAPreparationsFutureNeverWaitsForIt)
{
    const auto start = std::chrono::steady_clock::now();
    VramaShaderCache::prepare(*device, {}, {kernel});   // the future is dropped at once
    // The compile is held at this point, so a future whose destructor waited for it would block
    // until the 10 s deadline. The 2 s limit tells the two apart with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(awaitEntered()) << "the preparation runs on by itself";
    release = true;
    // With the future gone there is nothing to wait on, so the finished compile is noticed by the
    // shared counter moving.
    while (cache.statistics().computes == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(cache.statistics().computes, before + 1);
}

// A program that ends while a preparation still compiles: the device waits for
// the compile on its worker context before it tears the contexts down.
TEST_F(HeldWorker, ADeviceDestroyedDuringAPreparationWaitsForItsCompile)
{
    auto compiled = VramaShaderCache::prepare(*device, {}, {kernel});
    // The compile must have begun before the device is reset; otherwise the device could go first
    // and the wait in its destructor would not be tested.
    ASSERT_TRUE(awaitEntered());
    // Release has to come from another thread, because this one is blocked inside device.reset()
    // until the compile ends. The 300 ms give the reset time to start waiting.
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        release = true;
    });
    device.reset();
    releaser.join();
    EXPECT_EQ(cache.statistics().computes, before + 1) << "the compile finished before the device went";
    // The future may be asked after the device is gone, and it must report success and not a
    // broken compile.
    EXPECT_NO_THROW(compiled.get());
}

// A preparation hands its pipelines to several threads, each compiling on a
// worker context of its own, so one long program does not hold up the others.
TEST(ShaderCache, APreparationCompilesSeveralPipelinesAtOnce)
{
    if (VramaShaderCache::preparationThreadCount(2) < 2) GTEST_SKIP() << "this process may use one core only";
    auto device = velorama::testing::makeHeadlessDevice();
    auto& cache = VramaShaderCache::shared();
    auto library = cache.library(*device, velorama::testing::testShadersDirectory());
    // Styles no other test asks for: two kernels the cache has never compiled.
    std::vector<std::shared_ptr<const gpu::ShaderFunction>> kernels{
        cache.styledFunction(library, "vrama_test_records_kernel", 9101),
        cache.styledFunction(library, "vrama_test_records_kernel", 9102)};
    // inside is the number of compiles in the hook right now; together is the highest number seen
    // so far.
    std::atomic<int> inside{0}, together{0};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each compile waits at its start until another is inside too (or the deadline).
    device->setWorkerHook([&] {
        const int now = ++inside;
        // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends
        // once the stored value is at least now: if the thread with 2 writes first, the one with 1
        // finds 2 < 1 false and leaves it alone.
        for (int most = together.load(); most < now && !together.compare_exchange_weak(most, now);) {
        }
        while (together.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        --inside;
    });
    auto prepared = VramaShaderCache::prepare(*device, {}, kernels);
    ASSERT_EQ(prepared.wait_for(30s), std::future_status::ready);
    EXPECT_NO_THROW(prepared.get());
    // Run one after the other, the first compile would wait out the deadline alone and the maximum
    // would stay at 1.
    EXPECT_EQ(together.load(), 2) << "the two compiles ran one after the other";
    EXPECT_NE(cache.computePipeline(*device, kernels[0]), cache.computePipeline(*device, kernels[1]));
}

TEST(ShaderCache, DescriptorsThatDifferOnlyInLabelShareAPipelineNamedByTheFirst)
{
    RecordingDevice device;
    VramaShaderCache cache;
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // The lines for single pipelines are logged at debug level, so the default level would hide
    // them. The level is global and is set back to info below.
    setMinimumLogLevel(LogLevel::debug);
    // The sink refers to local variables, so it must be removed before they go out of scope. No
    // ASSERT stands between here and that call, since one could return early and leave it
    // installed.
    setLogSink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    auto first = cache.renderPipeline(device, gradientDescriptor(cache, device, "first"));
    auto second = cache.renderPipeline(device, gradientDescriptor(cache, device, "second"));
    auto unnamed = gradientDescriptor(cache, device, "");
    // A different pixel format makes this a new pipeline; with the label alone changed, it would
    // be a hit and log nothing.
    unnamed.colorAttachments[0].pixelFormat = PixelFormat::bgra8Unorm;
    cache.renderPipeline(device, unnamed);
    cache.logPreparationSummary("warm-up");
    setLogSink(nullptr);
    setMinimumLogLevel(LogLevel::info);

    EXPECT_EQ(first, second);
    // Two compiles and the summary. The request labelled second is served from the cache and
    // writes no line, which also explains hits=1 in the last one.
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 tests for a prefix, so the full line start is fixed while the measured
    // time after it is free.
    EXPECT_EQ(lines[0].rfind("local.tolvik.velorama[ShaderPreparation] debug: Prepared render first in ", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("Prepared render vrama_test_gradient_fragment in "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("info: Shader preparation warm-up: render=2 compute=0 hits=1 driverMs="), std::string::npos) << lines[2];
}

TEST(ShaderCache, LibrariesAndFunctionsAreMadeOnceAndStylesAreDistinct)
{
    RecordingDevice device;
    VramaShaderCache cache;
    auto implicit = cache.library(device);
    // Naming the default directory explicitly must lead to the same library object as leaving it
    // out.
    EXPECT_EQ(cache.library(device, implicit->directory()), implicit);
    EXPECT_EQ(cache.library(device), implicit);
    RecordingDevice other;
    // Libraries belong to a device, so another device gets its own even for the same directory.
    EXPECT_NE(cache.library(other), implicit);
    EXPECT_THROW(cache.library(device, "/nonexistent/shaders"), GpuError);

    auto tests = cache.library(device, velorama::testing::testShadersDirectory());
    EXPECT_EQ(cache.function(tests, "vrama_test_nothing"), nullptr);
    // A function that appears later is found: misses are not cached.
    velorama::testing::TempDir folder;
    auto growing = cache.library(device, folder.path());
    EXPECT_EQ(cache.function(growing, "vrama_late"), nullptr);
    // The function name is looked up as a file name in the library's folder, so writing
    // vrama_late.frag is enough to make it appear.
    velorama::testing::writeFile(folder / "vrama_late.frag", "#version 450 core\nvoid main() {}\n");
    EXPECT_NE(cache.function(growing, "vrama_late"), nullptr);

    auto plain = cache.function(tests, "vrama_test_colored_vertex");
    EXPECT_EQ(cache.function(tests, "vrama_test_colored_vertex"), plain);
    auto style1 = cache.styledFunction(tests, "vrama_test_colored_vertex", 1);
    auto style2 = cache.styledFunction(tests, "vrama_test_colored_vertex", 2);
    // The style is part of the identity of a function: each style is a separate object with its
    // own define in the source, and asking for the same style again returns the same object.
    EXPECT_NE(style1, plain);
    EXPECT_NE(style1, style2);
    EXPECT_EQ(cache.styledFunction(tests, "vrama_test_colored_vertex", 1), style1);
    EXPECT_NE(style1->source().find("#define VRAMA_STYLE 1u"), std::string::npos);
    // styledFunction throws for an unknown name, where function returns nullptr.
    EXPECT_THROW(cache.styledFunction(tests, "vrama_test_nothing", 1), GpuError);
}

TEST(ShaderCache, ACancelledPreparationStopsAndKeepsWhatItCompiled)
{
    RecordingDevice device;
    auto& cache = VramaShaderCache::shared();
    auto kernel = cache.function(cache.library(device), "vrama_fill_texture_kernel");
    const auto descriptor = gradientDescriptor(cache, device);
    auto prepared = cache.prepare(device, {descriptor}, {kernel});
    ASSERT_EQ(prepared.wait_for(30s), std::future_status::ready);
    prepared.get();
    // One render and one compute pipeline. Counted on the device, which is new in this test,
    // because the shared cache's own counters include other tests.
    EXPECT_EQ(device.madePipelines().size(), 2u);

    std::stop_source stop;
    // Stopped before the preparation starts, so the outcome does not depend on timing.
    stop.request_stop();
    auto relabelled = descriptor;
    // Changes the pixel format so that the cache does not hold this pipeline yet; a compile
    // despite the stop would raise the device's count to 3.
    relabelled.colorAttachments[0].pixelFormat = PixelFormat::rgba16Float;
    auto cancelled = VramaShaderCache::prepare(device, {relabelled}, {}, stop.get_token());
    ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
    EXPECT_THROW(cancelled.get(), TaskCancelledError);
    EXPECT_EQ(device.madePipelines().size(), 2u);
    // Both lookups must return the pipeline prepared earlier; the unchanged count below proves
    // that neither compiled it again.
    EXPECT_EQ(cache.renderPipeline(device, descriptor), cache.renderPipeline(device, descriptor));
    EXPECT_EQ(device.madePipelines().size(), 2u);
}

TEST(ShaderCache, AFreshCacheSummarisesZeros)
{
    VramaShaderCache cache;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    cache.logPreparationSummary("empty");
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "local.tolvik.velorama[ShaderPreparation] info: Shader preparation empty: render=0 compute=0 hits=0 driverMs=0.000000");
}

TEST(ShaderCache, TheSecondRunLinksPipelinesFromTheProgramBinaryArchive)
{
    velorama::testing::ScopedXdgHome home;
    // The cache and the device are destroyed when the lambda returns, so a second run can reuse
    // nothing but what the first one left on disk.
    auto run = [&]() -> std::pair<PipelineOrigin, PipelineOrigin> {
        auto device = velorama::testing::makeHeadlessDevice();
        VramaShaderCache cache;   // a new process starts with an empty cache
        auto render = cache.renderPipeline(*device, gradientDescriptor(cache, *device));
        auto compute = cache.computePipeline(*device, cache.function(cache.library(*device), "vrama_fill_texture_kernel"));
        return {render->origin(), compute->origin()};
    };
    {
        // Has its own scope so that this device is gone before the first measured run.
        auto probe = velorama::testing::makeHeadlessDevice();
        if (!probe->makePipelineArchive(VramaShaderCache::archiveDirectory())) GTEST_SKIP() << "no program binaries";
    }
    const auto first = run();
    EXPECT_EQ(first.first, PipelineOrigin::compiled);
    EXPECT_EQ(first.second, PipelineOrigin::compiled);
    // Checks that the archive lies under the temporary home, which is what makes the first run
    // start without stored programs.
    EXPECT_EQ(VramaShaderCache::archiveDirectory().string().rfind(home.root().path().string(), 0), 0u);
    EXPECT_FALSE(std::filesystem::is_empty(VramaShaderCache::archiveDirectory()));
    // Same shaders, new device and empty cache: an origin of archive shows that the programs were
    // loaded from the files written by the first run.
    const auto second = run();
    EXPECT_EQ(second.first, PipelineOrigin::archive);
    EXPECT_EQ(second.second, PipelineOrigin::archive);
}
