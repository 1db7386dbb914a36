/*
 * Tests the on-disk store of linked GPU programs, first as a plain file store and then through a
 * device. A key is made from shader digests, a binary is stored and loaded under it, and the file
 * behind it is altered to see that loading then gives nothing. The last test builds one pipeline
 * twice on separate devices that share just a folder, so the second has to come from the file the
 * first one left.
 */
#include "platform/gpu/PipelineArchive.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "support/AllocationCounter.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

TEST(GpuPipelineArchive, KeepsBinariesPerDriverAndSourceAndRejectsDamagedFiles)
{
    velorama::testing::TempDir folder;
    PipelineArchive archive(folder.path(), "driver A");
    PipelineArchive otherDriver(folder.path(), "driver B");
    const std::string key = archive.keyFor({"vertex digest", "fragment digest"});
    // The driver name is part of the key, so two drivers can share a folder without loading each
    // other's binaries. The order of the digests counts as well.
    EXPECT_NE(key, otherDriver.keyFor({"vertex digest", "fragment digest"}));
    EXPECT_NE(key, archive.keyFor({"fragment digest", "vertex digest"}));

    EXPECT_FALSE(archive.load(key));
    PipelineArchive::Binary binary{42, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_TRUE(archive.store(key, binary));
    auto loaded = archive.load(key);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->format, 42u);
    EXPECT_EQ(loaded->bytes, binary.bytes);

    const auto file = folder.path() / (key + ".glprogram");
    std::string contents = velorama::testing::readFile(file);
    // The unary plus turns each lambda into a plain function pointer; without it the four would
    // have different types and could not stand in one list. The damage is a flipped bit in the
    // payload, a missing byte, an extra byte and a changed first byte.
    for (auto damage : {+[](std::string& s) { s.back() ^= 0x01; }, +[](std::string& s) { s.pop_back(); },
                        +[](std::string& s) { s.push_back('x'); }, +[](std::string& s) { s[0] = 'X'; }}) {
        // Starts from the intact contents each time, so a load is judged on one kind of damage.
        std::string damaged = contents;
        damage(damaged);
        velorama::testing::writeFile(file, damaged);
        EXPECT_FALSE(archive.load(key));
    }
}

TEST(GpuPipelineArchive, AHeaderClaimingMoreBytesThanTheFileHoldsAllocatesNothingLarge)
{
    velorama::testing::TempDir folder;
    PipelineArchive archive(folder.path(), "driver");
    const std::string key = archive.keyFor({"digest"});
    ASSERT_TRUE(archive.store(key, PipelineArchive::Binary{7, std::vector<uint8_t>(16, 0x5a)}));
    const auto file = folder.path() / (key + ".glprogram");
    std::string contents = velorama::testing::readFile(file);
    // A header of 52 bytes and the 16 of the payload. The offset patched below relies on this
    // layout.
    ASSERT_EQ(contents.size(), 52u + 16);
    // Bytes 12…19 hold the payload length, little-endian: claim just under the 64 MiB limit.
    const uint64_t claimed = PipelineArchive::maximumBinaryBytes - 1;
    for (int i = 0; i < 8; ++i) contents[12 + i] = char((claimed >> (8 * i)) & 0xff);
    velorama::testing::writeFile(file, contents);

    // Reset after the file is written and read again right after the load, so the allocations of
    // the test itself do not count.
    velorama::testing::resetLargestAllocationOnThisThread();
    const bool loaded = archive.load(key).has_value();
    const size_t largestAllocation = velorama::testing::largestAllocationOnThisThread();
    EXPECT_FALSE(loaded);
    // 1 MiB is far above what a 68-byte file needs and far below the claimed length.
    EXPECT_LT(largestAllocation, size_t(1) << 20);
}

TEST(GpuPipelineArchive, ASecondDeviceLinksFromTheStoredBinaryAndDrawsTheSame)
{
    velorama::testing::TempDir folder;
    {
        auto probe = velorama::testing::makeHeadlessDevice();
        // A null archive means that the driver cannot hand out program binaries, and the test is
        // skipped. The probe is gone before the first render.
        if (!probe->makePipelineArchive(folder.path())) GTEST_SKIP() << "the driver offers no program binaries";
    }
    // Makes the device, libraries and pipeline anew on each call, so nothing but the folder links
    // one call with the next.
    auto render = [&](PipelineOrigin expected) -> std::vector<uint8_t> {
        auto device = velorama::testing::makeHeadlessDevice();
        auto archive = device->makePipelineArchive(folder.path());
        auto shipped = device->makeLibrary();
        auto tests = device->makeLibrary(velorama::testing::testShadersDirectory());
        RenderPipelineDescriptor d;
        d.vertexFunction = shipped->makeFunction("vrama_fullscreen_vertex");
        d.fragmentFunction = tests->makeFunction("vrama_test_gradient_fragment");
        d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
        d.binaryArchives = {archive};
        auto pipeline = device->makeRenderPipelineState(d);
        EXPECT_EQ(pipeline->origin(), expected);

        auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 11, 5, textureUsageRenderTarget));
        auto queue = device->makeCommandQueue();
        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto encoder = buffer->makeRenderCommandEncoder(pass);
        encoder.setRenderPipelineState(pipeline);
        const float tint[4] = {0, 0, 1, 0};
        encoder.setBytes(tint, sizeof tint, 1);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(10));
        return device->readPixels(*target);
    };
    // The order is essential: the first call finds an empty folder, compiles and fills the
    // archive, and the second must find that entry.
    const auto first = render(PipelineOrigin::compiled);
    const auto second = render(PipelineOrigin::archive);
    EXPECT_EQ(first, second);
    // Equal images could both be blank, so one known value is checked too: the red of the last
    // pixel, at row 4 and column 10, is 10.
    EXPECT_EQ(first[(4 * 11 + 10) * 4], 10);
}
