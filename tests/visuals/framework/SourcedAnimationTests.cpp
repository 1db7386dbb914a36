// Animated mesh files read through the mesh library: the JEL1 stream's
// checks in their order, the exact length, the frames and bounds, and the
// moon jelly's weak cache, and the checks beneath them.

#include "platform/LittleEndian.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/SourcedMeshError.h"
#include "support/TempDir.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedContainerWriter.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/SourcedMeshChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

// The defaults describe the smallest stream these tests load: 20 header bytes, one 48-byte record
// and three 4-byte indices, 80 bytes in all.
struct Header {
    uint32_t vertices = 1, indices = 3, frames = 1;
    float duration = 1.0f;
};

// A stream of `header` with as many records and indices as it announces
// (clean vertices at y = 1, indices 0), or `length` bytes of it.
std::vector<uint8_t> stream(const Header& h, uint32_t magic = 0x4A454C31)
{
    std::vector<uint8_t> out;
    // Words go out lowest byte first, so the default magic 0x4A454C31 lies in the file as 31 4C 45
    // 4A. The duration follows as the fifth word and ends the header at byte 20.
    for (uint32_t word : {magic, h.vertices, h.indices, h.frames}) littleEndian::append32(out, word);
    uint32_t bits;
    // Copying the bits keeps NaN, infinity and subnormal durations exactly as the header cases
    // give them.
    std::memcpy(&bits, &h.duration, 4);
    littleEndian::append32(out, bits);
    // Widened before multiplying, so large header counts can't wrap in 32 bits.
    const size_t records = size_t(h.vertices) * h.frames;
    const size_t at = out.size();
    // The new bytes are zero, which already makes each index 0; only the records need filling in
    // below.
    out.resize(at + records * 48 + size_t(h.indices) * 4);
    for (size_t k = 0; k < records; ++k) {
        const MeshVertex v{{0.0f, 1.0f, 0.0f, 1.0f}, {0, 1, 0, 0}, {1, 1, 1, 1}};
        std::memcpy(out.data() + at + k * 48, &v, 48);
    }
    return out;
}

// Offsets count from the start of the stream, header included: the y of record k lies at 20 + k *
// 48 + 4. There is no range check, so offset + 4 must stay within the vector.
void putFloat(std::vector<uint8_t>& bytes, size_t offset, float value) { std::memcpy(bytes.data() + offset, &value, 4); }
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

// Each test gets its own fixture, and so its own folder and device. A file written by one test is
// not there for the next.
class SourcedAnimation : public ::testing::Test {
protected:
    // The default name is overwritten on each call, so the loops over broken streams depend on the
    // library reading the file again every time.
    std::shared_ptr<GeneratedVisualMeshResource> load(std::span<const uint8_t> bytes, const std::string& name = "a.vajelly")
    {
        write(name, bytes);
        return library().loadSourcedAnimation(name, std::nullopt, folder.path());
    }
    void write(const std::string& name, std::span<const uint8_t> bytes)
    {
        // The loader is handed the folder above "SourcedForest", so `name` is relative to that
        // subfolder and may hold directories of its own.
        const fs::path file = folder.path() / "SourcedForest" / name;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, which flushes the bytes before
        // a load opens the file.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The resourceAllocation text of a failed load, or "code N" for a payload error.
    std::string failure(std::span<const uint8_t> bytes)
    {
        // The two error types tell apart the stage that refused the bytes. Any other exception
        // passes through and fails the test.
        try {
            load(bytes);
        } catch (const GeneratedVisualBackendError& error) {
            EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
            return error.payload();
        } catch (const SourcedMeshError& error) {
            return "code " + std::to_string(int(error.code()));
        }
        return "loaded";
    }
    GeneratedVisualMeshLibrary& library() { return GeneratedVisualMeshLibrary::shared(device); }

    velorama::testing::TempDir folder;
    gpu::RecordingDevice device;
};

const char* const header = "sourced animation header";
const char* const validated = "validated sourced animation animation";
const char* const nonFinite = "finite sourced animation geometry";

} // namespace

TEST_F(SourcedAnimation, TheSmallestStreamLoadsAndEveryOtherLengthFails)
{
    const std::vector<uint8_t> smallest = stream({});
    // An assertion, because the cuts below take their upper end from this size.
    ASSERT_EQ(smallest.size(), 80u);
    const auto resource = load(smallest);
    EXPECT_EQ(resource->vertexBuffer()->length(), 48u);
    EXPECT_EQ(resource->indexBuffer()->length(), 12u);
    EXPECT_EQ(resource->vertexBuffer()->label(), "Sourced animation: a.vajelly");
    EXPECT_FALSE(resource->indexBuffer()->label().starts_with("Sourced")) << "the indices carry no label";
    EXPECT_EQ(resource->animationFrames(), 1);
    EXPECT_EQ(resource->animationDuration(), 1.0f);
    EXPECT_EQ(resource->mesh().indices, (std::vector<uint32_t>{0, 0, 0}));
    // The single vertex sits at (0, 1, 0), so the box is wider than the geometry: x and z reach 2
    // either way and the top is 2. Here only the lower y comes from the vertex.
    EXPECT_EQ(resource->mesh().minimumBounds, (std::array<float, 3>{-2.0f, 1.0f, -2.0f}));
    EXPECT_EQ(resource->mesh().maximumBounds, (std::array<float, 3>{2.0f, 2.0f, 2.0f}));
    EXPECT_FALSE(resource->sourceTexture());

    std::vector<uint8_t> longer = smallest;
    longer.push_back(0);
    EXPECT_EQ(failure(longer), validated);
    // The expected failure moves with the length: 15 bytes give code 1, 16 to 19 the header text,
    // and 20 to 79 the validation text.
    for (size_t length = 15; length < smallest.size(); ++length) {
        const std::vector<uint8_t> cut(smallest.begin(), smallest.begin() + long(length));
        const std::string expected = length < 16 ? "code 1" : length < 20 ? header : validated;
        EXPECT_EQ(failure(cut), expected) << length << " bytes";
    }
    // "JEL1" in reading order is no magic the payload reader knows.
    EXPECT_EQ(failure(stream({}, 0x314C454A)), "code 1");
}

TEST_F(SourcedAnimation, HeaderLimits)
{
    const float subnormal = std::numeric_limits<float>::denorm_min();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        // The bodies match their headers in length, so a refusal comes from the values themselves.
        // Accepted are 1 to 50,000 vertices, 1 to 512 frames, a finite duration above zero, and up
        // to 150,000 indices in threes. 150,003 divides by three, so only the upper limit can
        // refuse it.
        Header header;
        bool loads;
    } cases[] = {
        {{50'000, 3, 1, 1.0f}, true},      {{50'001, 3, 1, 1.0f}, false},   {{1, 150'000, 1, 1.0f}, true},
        {{1, 150'003, 1, 1.0f}, false},    {{1, 4, 1, 1.0f}, false},        {{1, 512 * 3, 512, 1.0f}, true},
        {{1, 3, 512, 1.0f}, true},         {{1, 3, 513, 1.0f}, false},      {{0, 3, 1, 1.0f}, false},
        {{1, 0, 1, 1.0f}, false},          {{1, 3, 0, 1.0f}, false},        {{1, 3, 1, 0.0f}, false},
        {{1, 3, 1, -1.0f}, false},         {{1, 3, 1, inf}, false},         {{1, 3, 1, nan}, false},
        {{1, 3, 1, subnormal}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.header.vertices << " " << c.header.indices << " " << c.header.frames << " "
                                          << c.header.duration);
        EXPECT_EQ(failure(stream(c.header)), c.loads ? "loaded" : validated);
    }
}

TEST_F(SourcedAnimation, GeometryChecksCoverEveryFrameButBoundsOnlyTheFirst)
{
    // Four vertices over two frames make eight records, 384 bytes; the indices start at byte 404
    // and the stream ends at 428.
    const Header twoFrames{4, 6, 2, 0.5f};
    std::vector<uint8_t> bytes = stream(twoFrames);
    // A NaN in the very last float of the last frame.
    std::vector<uint8_t> lastNaN = bytes;
    putFloat(lastNaN, 20 + 8 * 48 - 4, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(failure(lastNaN), nonFinite);

    std::vector<uint8_t> indexTooBig = bytes;
    // The sixth index, at byte 424, becomes 4. Eight records exist, but an index counts within one
    // frame, so 3 is the highest allowed.
    putWord(indexTooBig, 20 + 8 * 48 + 5 * 4, 4);
    EXPECT_EQ(failure(indexTooBig), nonFinite);

    // Frame 0 at y = 1 and −0.5, frame 1 far lower: the box follows frame 0.
    putFloat(bytes, 20 + 2 * 48 + 4, -0.5f);
    // Record 6 is vertex 2 of frame 1, the same vertex that was lowered in frame 0 as record 2.
    putFloat(bytes, 20 + 6 * 48 + 4, -9.0f);
    putWord(bytes, 20 + 8 * 48 + 5 * 4, 3);
    const auto resource = load(bytes);
    EXPECT_EQ(resource->mesh().minimumBounds[1], -0.5f);
    // The mesh keeps the four vertices of the first frame, while the vertex buffer holds all eight
    // records.
    EXPECT_EQ(resource->mesh().vertices.size(), 4u);
    EXPECT_EQ(resource->vertexBuffer()->length(), 8u * 48u);
    EXPECT_EQ(resource->animationDuration(), 0.5f);
    EXPECT_EQ(resource->animationFrames(), 2);
}

TEST_F(SourcedAnimation, ContainersMissingFilesAndFolders)
{
    const std::vector<uint8_t> plain = stream({3, 3, 2, 1.0f});
    // Three vertices in two frames come out of the container as the same six records a plain
    // stream would give.
    EXPECT_EQ(load(pack::writeSourcedContainer(plain, 2))->vertexBuffer()->length(), 6u * 48u);
    EXPECT_THROW(library().loadSourcedAnimation("missing.vajelly", std::nullopt, folder.path()),
                 std::filesystem::filesystem_error);
    try {
        // The file exists in the test's folder by now, so the failure can only come from the root
        // that does not.
        library().loadSourcedAnimation("a.vajelly", std::nullopt, folder.path() / "nowhere");
        ADD_FAILURE();
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.payload(), "sourced animation resources");
    }
    // A texture that does not exist fails the whole load.
    write("a.vajelly", plain);
    EXPECT_ANY_THROW(library().loadSourcedAnimation("a.vajelly", std::string("Reef/none.png"), folder.path()));
}

TEST_F(SourcedAnimation, MoonJellyIsReadOnceWhileHeldAndOnlyForAbyssalCrown)
{
    const std::vector<uint8_t> jelly = stream({3, 3, 2, 1.0f});
    write("Jellyfish/moon-jelly.vajelly", jelly);
    pack::writePngFile(folder.path() / "SourcedForest/Jellyfish/moon-jelly-source.png", 2, 2,
                       std::vector<uint8_t>(16, 200));

    // Both files are in place, so the null result depends on the visual alone, and no cache entry
    // is made.
    EXPECT_EQ(library().moonJellyMesh(VisualSystemID::tidalHorizon(), folder.path()), nullptr);
    EXPECT_EQ(library().cachedMeshCount(), 0u);

    auto first = library().moonJellyMesh(VisualSystemID::abyssalCrown(), folder.path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->sourceTexture());
    EXPECT_EQ(first->vertexBuffer()->label(), "Sourced animation: Jellyfish/moon-jelly.vajelly");
    // While held, the file is not read again: its removal changes nothing.
    fs::remove(folder.path() / "SourcedForest/Jellyfish/moon-jelly.vajelly");
    // Pointer equality: the same resource comes back, not an equal copy.
    EXPECT_EQ(library().moonJellyMesh(VisualSystemID::abyssalCrown(), folder.path()), first);

    // Released: read again, and a failed read leaves no entry behind.
    first.reset();
    // `first` was the last owner, so the weak entry has expired and the library goes back to the
    // removed file.
    EXPECT_THROW(library().moonJellyMesh(VisualSystemID::abyssalCrown(), folder.path()), std::filesystem::filesystem_error);
    write("Jellyfish/moon-jelly.vajelly", jelly);
    EXPECT_TRUE(library().moonJellyMesh(VisualSystemID::abyssalCrown(), folder.path()));
}

TEST(SourcedMeshChecks, WordsFloatsAndGeometry)
{
    const std::vector<uint8_t> bytes = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x7F, 0, 0, 0x80, 0x3F};
    // The two values are the third and fourth words of the data, bytes 8 to 15.
    EXPECT_EQ(readUInt32Values(1, 3, bytes.data(), 2, 2), (std::vector<uint32_t>{0x7F800000u, 0x3F800000u}));
    EXPECT_TRUE(readUInt32Values(2, 2, nullptr, 0, 0).empty());
    // Floats count from byte 20 of a stream: word i lies at 20 + 4·i.
    std::vector<uint8_t> stream(20);
    stream.insert(stream.end(), bytes.begin() + 8, bytes.end());   // +inf, then 1.0
    // The range is half open: 1 to 2 covers only the 1.0 at byte 24, while 0 to 2 takes in the
    // infinity at byte 20. The empty range 5 to 5 passes although it lies past the 28 bytes.
    EXPECT_TRUE(sourcedFloatsAreFinite(1, 2, stream.data()));
    EXPECT_FALSE(sourcedFloatsAreFinite(0, 2, stream.data()));
    EXPECT_TRUE(sourcedFloatsAreFinite(5, 5, stream.data()));

    const MeshVertex clean{{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}};
    MeshVertex nanColorAlpha = clean;
    nanColorAlpha.color.w = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(isValidMeshGeometry({clean, clean}, {0, 1, 1}));
    EXPECT_FALSE(isValidMeshGeometry({}, {0}));
    EXPECT_FALSE(isValidMeshGeometry({clean}, {}));
    // No index refers to the second vertex, yet its NaN in the last colour lane still fails the
    // mesh.
    EXPECT_FALSE(isValidMeshGeometry({clean, nanColorAlpha}, {0, 0, 0}));
    EXPECT_FALSE(isValidMeshGeometry({clean, clean}, {0, 1, 2}));
}
