#include "rendering/SourcedPayload.h"

#include "platform/Sha256.h"
#include "rendering/SourcedMeshError.h"
#include "support/TempDir.h"
#include "velorama-pack/LzfseRawWriter.h"
#include "velorama-pack/SourcedContainerWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace velorama {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes samplePayload(size_t records = 2)
{
    std::vector<pack::SourcedVertexRecord> r(records);
    for (size_t i = 0; i < records; ++i) {
        const float f = float(i) * 6.0f;
        r[i] = {{f, f + 0.5f, f + 1.0f, f + 1.5f}, {f + 2.0f, f + 2.5f, f + 3.0f, f + 3.5f}, {f + 4.0f, f + 4.5f, f + 5.0f, f + 5.5f}};
    }
    return pack::writeVam1(r, 1);
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes)
{
    testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
}

template <class T> void put(Bytes& b, size_t offset, T value) { std::memcpy(b.data() + offset, &value, sizeof value); }

void putDigest(Bytes& container, const uint8_t* data, size_t size)
{
    const auto digest = Sha256::digest(data, size);
    std::memcpy(container.data() + 16, digest.data(), 32);
}

// Every rejection is the same code-1 error naming the file, whatever check failed.
void expectRejected(const std::function<void()>& read, const std::string& fileName)
{
    try {
        read();
        ADD_FAILURE() << "accepted";
    } catch (const SourcedMeshError& e) {
        EXPECT_EQ(e.code(), SourcedMeshError::payloadRejected);
        EXPECT_EQ(e.description(), "Invalid sourced geometry: " + fileName);
    }
}

class SourcedPayloadFile : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path file = dir / "model.vamesh";

    Bytes readExact(int64_t expected, int64_t maximum = SourcedPayload::journeyMaximumLength)
    {
        return readSourcedPayload(file, expected, false, maximum);
    }
    Bytes readBounded(int64_t maximum) { return readSourcedPayload(file, 0, true, maximum); }
};

TEST_F(SourcedPayloadFile, RawPayloadsComeBackWholeWhenTheirLengthFits)
{
    const Bytes payload = samplePayload();   // 112 bytes
    writeBytes(file, payload);
    EXPECT_EQ(readExact(112), payload);
    EXPECT_EQ(payload[0], 0x31);   // "VAM1" lies reversed on disk
    EXPECT_EQ(payload[3], 0x56);

    // One byte more or less: refused in exact mode, fine in bounded mode.
    Bytes longer = payload;
    longer.push_back(0);
    for (const Bytes& b : {Bytes(payload.begin(), payload.end() - 1), longer}) {
        writeBytes(file, b);
        expectRejected([&] { readExact(112); }, "model.vamesh");
        EXPECT_EQ(readBounded(1000), b);
    }
    writeBytes(file, Bytes(payload.begin(), payload.begin() + 16));
    EXPECT_EQ(readBounded(16).size(), 16u);
    expectRejected([&] { readBounded(15); }, "model.vamesh");
    writeBytes(file, Bytes(payload.begin(), payload.begin() + 15));
    expectRejected([&] { readBounded(1000); }, "model.vamesh");
    writeBytes(file, payload);
    expectRejected([&] { readBounded(111); }, "model.vamesh");

    Bytes jelly = payload;
    put<uint32_t>(jelly, 0, SourcedPayload::jel1);
    writeBytes(file, jelly);
    EXPECT_EQ(readBounded(1000), jelly);
}

TEST_F(SourcedPayloadFile, ArgumentsAreRefusedBeforeTheFileIsOpened)
{
    // The file does not exist: a file-system error would mean it was opened.
    expectRejected([&] { readBounded(15); }, "model.vamesh");
    expectRejected([&] { readExact(15); }, "model.vamesh");
    expectRejected([&] { readExact(1001, 1000); }, "model.vamesh");
    EXPECT_THROW(readExact(112), std::filesystem::filesystem_error);
}

TEST_F(SourcedPayloadFile, ContainersOfBothMethodsDecodeAndVerify)
{
    const Bytes payload = samplePayload(100);   // 4,816 bytes
    for (uint32_t method : {1u, 2u}) {
        SCOPED_TRACE(method);
        writeBytes(file, pack::writeSourcedContainer(payload, method));
        EXPECT_EQ(readExact(int64_t(payload.size())), payload);
        EXPECT_EQ(readBounded(10000), payload);
    }
    // A payload whose own magic is unknown is the consumer's business.
    Bytes odd = payload;
    put<uint32_t>(odd, 0, 0x12345678);
    writeBytes(file, pack::writeSourcedContainer(odd, 1));
    EXPECT_EQ(readBounded(10000), odd);
}

TEST_F(SourcedPayloadFile, ContainerHeadersOutsideTheRulesAreRefused)
{
    const Bytes payload = samplePayload();
    const Bytes good = pack::writeSourcedContainer(payload, 1);
    Bytes method0 = good, method3 = good, overMaximum = good, shortStream = good;
    put<uint32_t>(method0, 4, 0);
    put<uint32_t>(method3, 4, 3);
    put<uint64_t>(overMaximum, 8, 1001);
    put<uint64_t>(shortStream, 8, 113);   // the stream holds 112 bytes

    Bytes readingOrder = good;   // the magic's characters in reading order
    std::memcpy(readingOrder.data(), "VAC1", 4);

    // Method 2 needs whole words: 18 bytes is refused, 20 passes.
    const Bytes eighteen(payload.begin(), payload.begin() + 18);
    Bytes planes18 = pack::writeSourcedContainer(eighteen, 1);
    put<uint32_t>(planes18, 4, 2);

    // The digest must be of the payload after the planes are joined again.
    Bytes planesDigest = pack::writeSourcedContainer(payload, 2);
    const Bytes planes = pack::splitBytePlanes(payload);
    putDigest(planesDigest, planes.data(), planes.size());

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"48 bytes", Bytes(good.begin(), good.begin() + 48)},
        {"method 0", method0},
        {"method 3", method3},
        {"length over the maximum", overMaximum},
        {"stream shorter than the length", shortStream},
        {"magic in reading order", readingOrder},
        {"method 2 with 18 bytes", planes18},
        {"digest of the planes", planesDigest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.file);
        expectRejected([&] { readBounded(1000); }, "model.vamesh");
    }

    const Bytes twenty(payload.begin(), payload.begin() + 20);
    writeBytes(file, pack::writeSourcedContainer(twenty, 2));
    EXPECT_EQ(readBounded(1000), twenty);
}

TEST_F(SourcedPayloadFile, AStreamLongerThanTheStatedLengthIsCutAndPassesOnlyOnTheCutDigest)
{
    const Bytes payload = samplePayload();   // 112 bytes
    Bytes container = pack::writeSourcedContainer(payload, 1);
    put<uint64_t>(container, 8, 100);
    writeBytes(file, container);
    expectRejected([&] { readExact(100); }, "model.vamesh");

    putDigest(container, payload.data(), 100);
    writeBytes(file, container);
    EXPECT_EQ(readExact(100), Bytes(payload.begin(), payload.begin() + 100));
}

TEST_F(SourcedPayloadFile, EveryTruncatedContainerIsRefused)
{
    const Bytes payload = samplePayload(3);
    for (uint32_t method : {1u, 2u}) {
        const Bytes container = pack::writeSourcedContainer(payload, method);
        // Up to the end marker every cut loses payload bytes.
        for (size_t length = 0; length <= container.size() - 5; ++length) {
            SCOPED_TRACE(length);
            writeBytes(file, Bytes(container.begin(), container.begin() + long(length)));
            expectRejected([&] { readExact(int64_t(payload.size())); }, "model.vamesh");
        }
        // The decoder stops once the stated length is there, so a stream cut
        // inside its end marker still yields the whole, verified payload.
        writeBytes(file, Bytes(container.begin(), container.end() - 4));
        EXPECT_EQ(readExact(int64_t(payload.size())), payload);
    }
}

// A huge sparse file shows whether the size is checked before anything is read:
// reading it whole would take gigabytes.
TEST_F(SourcedPayloadFile, OversizedFilesAreRefusedUnread)
{
    const Bytes payload = samplePayload();
    const Bytes container = pack::writeSourcedContainer(payload, 1);
    for (const Bytes& head : {payload, container}) {
        writeBytes(file, head);
        ASSERT_EQ(::truncate(file.c_str(), off_t(8) << 30), 0);
        expectRejected([&] { readBounded(1000); }, "model.vamesh");
        expectRejected([&] { readExact(int64_t(payload.size())); }, "model.vamesh");
    }
    // Within the allowance a container's stream may carry the format's overhead.
    const Bytes big = samplePayload(1 << 16);
    writeBytes(file, pack::writeSourcedContainer(big, 2));
    EXPECT_EQ(readExact(int64_t(big.size()), int64_t(big.size())), big);
}

} // namespace
} // namespace velorama
