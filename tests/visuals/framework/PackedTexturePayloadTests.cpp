/*
 * Tests the decoding of a packed texture payload, from the stored bytes to a GPU texture. The
 * packer builds a valid KTX texture and its matching index entry, and each test then alters the
 * bytes, the entry or the length. decodePayload takes either an envelope around the KTX bytes or
 * the bare KTX bytes and returns the KTX bytes. Its checks run from the outside in, from stored
 * size and envelope to digest, header and mip layout, so a case must satisfy the earlier checks to
 * reach the one it is about.
 */
#include "visuals/framework/PackedTexturePayload.h"

#include "platform/Sha256.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/TempDir.h"
#include "velorama-pack/AstcKtxWriter.h"
#include "velorama-pack/PackedTextureWriter.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <set>

namespace velorama {
namespace {

using Bytes = std::vector<uint8_t>;
using PackedVisualTextures::Entry;

// The packer's own record supplies the digest, level count and format, so an unchanged entry
// agrees with its bytes. Entry is filled by position, so the order here must follow its fields.
Entry entryFor(const Bytes& ktx, uint32_t width, uint32_t height, uint32_t edge, bool srgb)
{
    const auto r = pack::packedTextureRecord(ktx, width, height, edge, srgb);
    return Entry{r.file, r.width, r.height, r.levels, r.srgb, r.format, r.sha256};
}

// Overwrites four bytes in the host's byte order. There is no bounds check, so the buffer must
// already reach offset + 4.
void put32(Bytes& b, size_t offset, uint32_t value) { std::memcpy(b.data() + offset, &value, 4); }

// A packed texture whose blocks are left zero: the checks read the layout, not the pixels.
struct Fixture {
    Bytes ktx;
    Entry entry;
    Bytes envelope() const { return pack::writeTextureEnvelope(ktx); }
};

Fixture fixture(uint32_t width, uint32_t height, uint32_t edge = 6, bool srgb = false, Bytes keyValue = {})
{
    Fixture f;
    f.ktx = pack::writeKtxLevels(width, height, pack::astcGlInternalFormat(edge, srgb),
                                 pack::zeroAstcLevels(width, height, edge), keyValue);
    f.entry = entryFor(f.ktx, width, height, edge, srgb);
    return f;
}

// Also checks the error's kind and its sentence, for example "The GPU could not allocate packed
// texture: envelope." The word "accepted" stands for success and matches none of the expected
// messages.
std::string failureOf(const Bytes& payload, const Entry& entry)
{
    try {
        PackedVisualTextures::decodePayload(payload, entry);
        return "accepted";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(std::string(error.what()), "The GPU could not allocate " + error.payload() + ".");
        return error.payload();
    }
}

TEST(PackedTexturePayload, LayoutsOfTheWorkedExamplesAreAccepted)
{
    const auto worked = fixture(1024, 512, 6);
    EXPECT_EQ(worked.entry.levels, 11);
    // 64 header bytes, 11 size fields of 4 bytes and 19,687 blocks of 16 bytes: 64 + 44 + 314,992
    // = 315,100. Level 0 alone has 171 * 86 = 14,706 blocks, as partial blocks at the edges count
    // as whole ones.
    EXPECT_EQ(worked.ktx.size(), 315'100u);
    EXPECT_EQ(PackedVisualTextures::decodePayload(worked.envelope(), worked.entry), worked.ktx);
    EXPECT_EQ(PackedVisualTextures::decodePayload(worked.ktx, worked.entry), worked.ktx) << "bare form";

    const auto one = fixture(1, 1, 4, true);
    EXPECT_EQ(one.entry.levels, 1);
    // Header, one size field and one 16-byte block: even a single texel takes a full block.
    EXPECT_EQ(one.ktx.size(), 64u + 4 + 16);
    EXPECT_EQ(failureOf(one.envelope(), one.entry), "accepted");
    const auto wide = fixture(1000, 600, 8);
    // The larger side sets the count: 1000 halves, rounding down, to 1 in nine steps, which gives
    // ten levels.
    EXPECT_EQ(wide.entry.levels, 10);
    EXPECT_EQ(failureOf(wide.envelope(), wide.entry), "accepted");
    // 65,536 bytes of key/value data are still accepted; the table below shows 65,537 being
    // refused.
    const auto keyed = fixture(8, 8, 4, false, Bytes(65'536, 'k'));
    EXPECT_EQ(failureOf(keyed.envelope(), keyed.entry), "accepted");
}

TEST(PackedTexturePayload, EachCheckHasItsMessage)
{
    const auto valid = fixture(16, 8, 6);
    struct Case {
        const char* what;
        std::function<void(Bytes& payload, Entry& entry)> mutate;
        bool bare;
        const char* message;
    };
    // Changes to the KTX texture re-announce its digest, so the check behind the digest is reached.
    auto ktxChange = [&](std::function<void(Bytes&)> change, std::function<void(Entry&)> entryChange = {}) {
        // Captures by copy, because the returned function runs after the parameters of ktxChange
        // are gone.
        return [=](Bytes& payload, Entry& entry) {
            change(payload);
            entry.sha256 = Sha256::hex(Sha256::digest(payload.data(), payload.size()));
            entry.file = entry.sha256 + ".vatexture";
            // Runs last so that a case can make the entry disagree with the bytes, or agree with a
            // changed header, while the digest still matches.
            if (entryChange) entryChange(entry);
        };
    };
    // The envelope holds its version at offset 4 and the declared length at offset 8. In the KTX
    // header glType is at 16, faces at 52, level count at 56 and key/value length at 60. The first
    // imageSize follows at 64, since this texture has no key/value data; it should be 3 * 2 * 16 =
    // 96. The row with 4 levels changes header and entry together, so only the rule that 16x8
    // needs all 5 levels can fail.
    const Case cases[] = {
        {"47 bytes", [](Bytes& p, Entry&) { p.resize(47); }, false, "packed texture: stored size"},
        {"empty stream",
         [](Bytes& p, Entry&) {
             // 48 bytes is just long enough to pass the stored-size check, and a declared length
             // of 64 passes the envelope check, so the missing content is noticed only at the
             // integrity step.
             p.resize(48);
             put32(p, 8, 64);
         },
         false, "packed texture: envelope integrity"},
        {"version 2", [](Bytes& p, Entry&) { put32(p, 4, 2); }, false, "packed texture: envelope"},
        {"length 63", [](Bytes& p, Entry&) { put32(p, 8, 63); }, false, "packed texture: envelope"},
        {"length past 64 MiB", [](Bytes& p, Entry&) { put32(p, 8, 67'108'865); }, false, "packed texture: envelope"},
        {"envelope digest", [](Bytes& p, Entry&) { p[20] ^= 1; }, false, "packed texture: envelope integrity"},
        {"declared longer", [](Bytes& p, Entry&) { put32(p, 8, uint32_t(p.size())); }, false, "packed texture: envelope integrity"},
        {"declared shorter", [](Bytes& p, Entry&) { put32(p, 8, 64); }, false, "packed texture: envelope integrity"},
        {"upper-case sha256",
         [](Bytes&, Entry& e) {
             // The envelope is left intact and only the entry's digest changes case, so the
             // mismatch appears after unpacking.
             for (auto& c : e.sha256) c = char(std::toupper(c));
         },
         false, "packed texture: KTX integrity"},
        {"identifier", ktxChange([](Bytes& k) { k[1] = 'X'; }), true, "packed texture: KTX integrity"},
        {"sRGB entry over a linear format", ktxChange([](Bytes&) {}, [](Entry& e) { e.srgb = true; e.format = 190; }),
         true, "packed texture: KTX header"},
        {"format other than the entry's", ktxChange([](Bytes&) {}, [](Entry& e) { e.format = 212; }), true,
         "packed texture: KTX header"},
        {"levels not a full chain", ktxChange([](Bytes& k) { put32(k, 56, 4); }, [](Entry& e) { e.levels = 4; }), true,
         "packed texture: KTX header"},
        {"glType", ktxChange([](Bytes& k) { put32(k, 16, 1); }), true, "packed texture: KTX header"},
        {"faces", ktxChange([](Bytes& k) { put32(k, 52, 6); }), true, "packed texture: KTX header"},
        {"key/value 65,537", ktxChange([](Bytes& k) { put32(k, 60, 65'537); }), true, "packed texture: KTX header"},
        {"wrong imageSize", ktxChange([](Bytes& k) { put32(k, 64, 47); }), true, "packed texture: KTX mip layout"},
        {"last level short", ktxChange([](Bytes& k) { k.pop_back(); }), true, "packed texture: KTX mip layout"},
        {"one byte more", ktxChange([](Bytes& k) { k.push_back(0); }), true, "packed texture: KTX trailing bytes"},
    };
    for (const auto& c : cases) {
        Bytes payload = c.bare ? valid.ktx : valid.envelope();
        Entry entry = valid.entry;
        c.mutate(payload, entry);
        EXPECT_EQ(failureOf(payload, entry), c.message) << c.what;
    }

    // Entry, digest and header agree with each other here, so the width itself is what gets
    // refused.
    const auto tooWide = fixture(8193, 1, 8);
    EXPECT_EQ(failureOf(tooWide.ktx, tooWide.entry), "packed texture: KTX header");
}

TEST(PackedTexturePayload, EveryTruncationOfAValidEnvelopeFailsWithAMessage)
{
    const auto valid = fixture(20, 12, 4, true);
    // "accepted" is not in the set, so a prefix that decodes would fail the test. No KTX message
    // is listed either: a cut envelope must be caught before its content is examined.
    const std::set<std::string> messages = {"packed texture: stored size", "packed texture: envelope",
                                            "packed texture: envelope integrity"};
    const Bytes envelope = valid.envelope();
    for (size_t length = 0; length < envelope.size(); ++length) {
        const Bytes cut(envelope.begin(), envelope.begin() + std::ptrdiff_t(length));
        EXPECT_TRUE(messages.count(failureOf(cut, valid.entry))) << length << " of " << envelope.size() << ": " << failureOf(cut, valid.entry);
    }
    // The entry keeps the digest of the whole texture, so a shortened bare file fails there and
    // its header and levels are not reached.
    const std::set<std::string> bareMessages = {"packed texture: stored size", "packed texture: KTX integrity"};
    for (size_t length = 0; length < valid.ktx.size(); ++length) {
        const Bytes cut(valid.ktx.begin(), valid.ktx.begin() + std::ptrdiff_t(length));
        EXPECT_TRUE(bareMessages.count(failureOf(cut, valid.entry))) << length;
    }
}

TEST(PackedTexturePayload, MakeTextureChecksTheFileSizeFirstAndLabelsTheTexture)
{
    testing::TempDir library;
    gpu::RecordingDevice device;
    const TextureLoader loader(device);
    const auto valid = fixture(16, 16, 8, true);
    const auto record = pack::writePackedTexture(library.path(), valid.ktx, 16, 16, 8, true);
    // The packer names the file after its digest, so the entry built in memory also finds the
    // payload on disk.
    EXPECT_EQ(record.file, valid.entry.file);

    const auto texture = PackedVisualTextures::makeTexture(library.path(), valid.entry, loader, 1, 2, "Worlds/sand.png");
    EXPECT_EQ(texture->label(), "ASTC: Worlds/sand.png");
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::astc8x8_srgb);
    EXPECT_EQ(texture->mipmapLevelCount(), 5u);
    EXPECT_EQ(texture->descriptor().storageMode, gpu::StorageMode::private_);

    Entry missing = valid.entry;
    missing.file = "absent.vatexture";
    // A missing file surfaces as the file system's own exception and is not turned into a backend
    // error.
    EXPECT_THROW(PackedVisualTextures::makeTexture(library.path(), missing, loader, 1, 2, "x"),
                 std::filesystem::filesystem_error);

    // A sparse file past the limit is refused from its size, never read.
    Entry huge = valid.entry;
    huge.file = "huge.vatexture";
    testing::writeFile(library / huge.file, "");
    // One byte past 64 MiB. The entry still carries the digest of another payload, so the expected
    // message also shows that size is checked before content.
    std::filesystem::resize_file(library / huge.file, 67'108'865);
    try {
        PackedVisualTextures::makeTexture(library.path(), huge, loader, 1, 2, "x");
        // Without this line the test would pass if nothing were thrown.
        ADD_FAILURE() << "accepted";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.payload(), "packed texture: payload size");
    }
}

} // namespace
} // namespace velorama
