// The look thumbnails: the picture table, the decoder's refusals, the cache's
// limits and a thumbnail's loads through an injected reader that counts reads.

#include "app/workspace/DirectLookThumbnail.h"
#include "app/workspace/DirectLookViewModel.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/ResourceLocator.h"
#include "support/AllocationCounter.h"
#include "support/PictureFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace velorama::ui {
namespace {

// Tests the decoder, the cache and the loading of look thumbnails on JPEGs generated in memory,
// then checks the picture table against the catalogue and the shipped files. A thumbnail does
// nothing until update() is called: a cached picture appears on that call, while a miss goes to
// the source's reader and needs further updates, which settle() supplies. Tests share one cache
// between thumbnails and tell hits from misses by the reader's count. The pixels made here depend
// only on index and seed, so equal arguments give equal input.
std::vector<uint8_t> jpeg(int width, int height, uint8_t seed = 7)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * 13 + seed) & 0xFF);
    return testing::jpegPictureBytes(width, height, rgb, std::nullopt, 85);
}

// The frame header's size fields rewritten: what a hostile or damaged file may claim.
std::vector<uint8_t> claimingSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height)
{
    // Looks for the baseline or progressive frame marker. The bound keeps the furthest write, at i
    // + 8, inside the buffer.
    for (size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            // After the two marker bytes come two of length and one of precision, then height
            // before width, high byte first. 60000 is written as 0xEA, 0x60.
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return bytes;
        }
    // Without a header the bytes come back unchanged, so the failure is recorded here rather than
    // left to a puzzling result in the caller.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

TEST(LookThumbnailImage, DecodesAThumbnailAndRefusesBrokenOrOversizedFiles)
{
    const auto picture = decodeLookThumbnail(jpeg(128, 84));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128u);
    EXPECT_EQ(picture->height, 84u);
    EXPECT_EQ(picture->rgba.size(), 128u * 84u * 4u);
    EXPECT_EQ(picture->cost(), 4u * 128u * 84u);
    // The JPEG carries only three channels, so the decoder has to fill in the fourth byte.
    EXPECT_EQ(picture->rgba[3], 255) << "opaque";

    const auto whole = jpeg(128, 84);
    // The cuts run from a file lacking just its last 40 bytes down to an empty one. A partly
    // decodable picture must be refused too, not shown half filled.
    for (size_t cut : {whole.size() / 2, whole.size() - 40, size_t(20), size_t(3), size_t(0)}) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        EXPECT_FALSE(decodeLookThumbnail(part)) << "cut at " << cut;
    }
    const std::vector<uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_FALSE(decodeLookThumbnail(text));

    // A header that claims a giant picture is refused before pixels are allocated.
    const auto giant = claimingSize(jpeg(16, 16), 60000, 60000);
    // Reset after the input is built, so the figure covers only the decode. At four bytes a pixel
    // the claimed size would need 14.4 billion bytes, against the 1 MiB allowed here.
    testing::resetLargestAllocationOnThisThread();
    EXPECT_FALSE(decodeLookThumbnail(giant));
    EXPECT_LT(testing::largestAllocationOnThisThread(), size_t(1) << 20);
    EXPECT_FALSE(decodeLookThumbnail(claimingSize(jpeg(16, 16), 0, 16)));
}

TEST(DirectLookThumbnailCache, KeepsFortyPicturesWithinTwoMebibytesLeastRecentlyUsedFirst)
{
    DirectLookThumbnailCache cache;
    // One empty image serves for all entries, because the cache counts the cost passed to store()
    // and not the pixels.
    auto picture = std::make_shared<LookThumbnailImage>();
    // Forty entries of 43,008 bytes come to 1,720,320, below 2 MiB, and a forty-first still fits.
    // The eviction below is therefore due to the count limit alone.
    for (int i = 0; i < 40; ++i) cache.store("a" + std::to_string(i), picture, 4 * 128 * 84);
    EXPECT_EQ(cache.count(), 40u);
    // The lookup itself renews a0. Without it a0 would be the oldest entry and go in place of a1.
    ASSERT_TRUE(cache.find("a0")) << "a0 is now the most recent";
    cache.store("a40", picture, 4 * 128 * 84);
    EXPECT_EQ(cache.count(), 40u);
    EXPECT_FALSE(cache.find("a1")) << "the least recently used went";
    EXPECT_TRUE(cache.find("a0"));
    EXPECT_TRUE(cache.find("a40"));

    // By cost: 2 MiB holds two pictures of 800 KiB.
    DirectLookThumbnailCache costly;
    costly.store("x", picture, 800 * 1024);
    costly.store("y", picture, 800 * 1024);
    // Three would cost 2,457,600 bytes against a limit of 2,097,152, so the oldest, x, has to go.
    costly.store("z", picture, 800 * 1024);
    EXPECT_FALSE(costly.find("x"));
    EXPECT_EQ(costly.totalCost(), 1600u * 1024u);
    // A picture over the whole limit is not kept and drives nothing out.
    costly.store("huge", picture, DirectLookThumbnailCache::defaultCostLimit + 1);
    EXPECT_FALSE(costly.find("huge"));
    EXPECT_EQ(costly.count(), 2u);
    // Storing again replaces and recounts.
    costly.store("y", picture, 100);
    // What remains is z at its full cost and y at its new cost of 100; the old cost of y must have
    // been subtracted.
    EXPECT_EQ(costly.totalCost(), 800u * 1024u + 100u);
}

// Stands in for the file reader: serves pictures from a map and counts the calls, including those
// for names it does not have.
struct CountingReader {
    // Shared, so that copies of the reader function add to the same count, and atomic, so that a
    // read on another thread may add to it while the test looks.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::map<std::string, std::vector<uint8_t>> files;

    DirectLookThumbnailSource source(DirectLookThumbnailCache& cache) const
    {
        // The map is copied into the function. Files added later reach only sources made after
        // that, so fill the map before calling source(). The cache is passed by pointer and must
        // outlive the thumbnails using it.
        return {[reads = reads, files = files](const std::string& name) -> std::optional<std::vector<uint8_t>> {
                    ++*reads;
                    const auto found = files.find(name);
                    if (found == files.end()) return std::nullopt;
                    return found->second;
                },
                &cache};
    }
};

// Updates until the load is over (at most 10 s).
bool settle(DirectLookThumbnail& thumbnail)
{
    // Real time, since the load is waited for with real sleeps. On a timeout the result is false,
    // which the callers assert on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    thumbnail.update();
    while (thumbnail.isLoading()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        thumbnail.update();
    }
    return true;
}

TEST(DirectLookThumbnail, LoadsOnceThenServesFromTheCache)
{
    DirectLookThumbnailCache cache;
    CountingReader reader;
    reader.files["DirectLook-collection-vector.jpg"] = jpeg(128, 84);
    reader.files["DirectLook-big.jpg"] = jpeg(1024, 600);   // costs 2,457,600

    {
        DirectLookThumbnail first("collection-vector", reader.source(cache));
        // Construction alone loads nothing; the first update inside settle() starts it.
        EXPECT_FALSE(first.image()) << "the tile shows until the picture is there";
        ASSERT_TRUE(settle(first));
        ASSERT_TRUE(first.image());
        EXPECT_EQ(first.image()->width, 128u);
    }
    EXPECT_EQ(*reader.reads, 1);
    DirectLookThumbnail again("collection-vector", reader.source(cache));
    // A single update without settle() is enough, which shows that a hit does not go through a
    // load.
    again.update();
    EXPECT_TRUE(again.image()) << "a cache hit shows at once";
    EXPECT_FALSE(again.isLoading());
    EXPECT_EQ(*reader.reads, 1) << "a cache hit reads nothing";

    // Too costly to keep, still shown by the view that loaded it.
    DirectLookThumbnail big("big", reader.source(cache));
    ASSERT_TRUE(settle(big));
    EXPECT_TRUE(big.image());
    EXPECT_FALSE(cache.find("big"));

    // Missing and broken files keep the tile and are not tried again by that thumbnail.
    const auto whole = jpeg(64, 64);
    reader.files["DirectLook-broken.jpg"] = std::vector<uint8_t>(whole.begin(), whole.begin() + 100);
    for (const char* asset : {"missing", "broken"}) {
        DirectLookThumbnail thumbnail(asset, reader.source(cache));
        // Taken before the first update, so the one failed attempt is counted and the five further
        // updates must add nothing.
        const int reads = *reader.reads;
        ASSERT_TRUE(settle(thumbnail));
        EXPECT_FALSE(thumbnail.image()) << asset;
        for (int i = 0; i < 5; ++i) thumbnail.update();
        EXPECT_EQ(*reader.reads, reads + 1) << asset;
    }

    // A new asset loads anew; the old picture stays until the new one arrives.
    DirectLookThumbnail changing("collection-vector", reader.source(cache));
    // The picture is already cached, so one update puts it in place before the asset changes.
    changing.update();
    const auto old = changing.image();
    changing.setAsset("missing");
    ASSERT_TRUE(settle(changing));
    // The load of the missing asset has ended in failure by now, and the earlier picture is still
    // the one held.
    EXPECT_EQ(changing.image(), old);
}

TEST(DirectLookThumbnail, AFortyFirstPictureEvictsOneThatIsThenReadAgain)
{
    DirectLookThumbnailCache cache;
    CountingReader reader;
    // Indices 0 to 40 make 41 files. Each decodes to 2,688 bytes, about 110 KB together, so only
    // the count limit can evict.
    for (int i = 0; i <= 40; ++i) reader.files[DirectLookThumbnail::fileName("p" + std::to_string(i))] = jpeg(32, 21, uint8_t(i));
    for (int i = 0; i <= 40; ++i) {
        DirectLookThumbnail thumbnail("p" + std::to_string(i), reader.source(cache));
        ASSERT_TRUE(settle(thumbnail));
    }
    EXPECT_EQ(*reader.reads, 41);
    EXPECT_EQ(cache.count(), 40u);
    // p0 was stored first and not looked up since, which makes it the entry the last store drove
    // out.
    DirectLookThumbnail first("p0", reader.source(cache));
    ASSERT_TRUE(settle(first));
    EXPECT_TRUE(first.image());
    EXPECT_EQ(*reader.reads, 42) << "the evicted picture is read again";
}

TEST(DirectLookThumbnail, TableCoversTheLookListAndEveryShippedPicture)
{
    const auto& table = DirectLookViewModel::thumbnailAssetNames();
    EXPECT_EQ(table.size(), 40u);
    // The asset name cannot be derived from the identifier, as these two pairs show, so the table
    // has to spell it out.
    EXPECT_EQ(DirectLookViewModel::thumbnailAsset(VisualSystemID("local.tolvik.velorama.visual.ruviraz-oviviz")),
              "collection-forest-vibes");
    EXPECT_EQ(DirectLookViewModel::thumbnailAsset(VisualSystemID("local.velorama.visual.event-horizon")),
              "collection-black-hole-disco");
    EXPECT_FALSE(DirectLookViewModel::thumbnailAsset(VisualSystemID("local.example.unknown")));

    // The twenty worlds the Look list shows are all in the catalogue's list.
    const std::set<std::string> lookList{
        "local.tolvik.velorama.visual.ruviraz-oviviz", "local.tolvik.velorama.visual.worldheart",
        "local.tolvik.velorama.visual.helios-dynamo", "local.tolvik.velorama.visual.tidal-horizon",
        "local.tolvik.velorama.visual.eclipse-reservoir", "local.velorama.visual.electric-veins",
        "local.velorama.visual.vector-odyssey", "local.velorama.visual.event-horizon",
        "local.tolvik.velorama.visual.black-mercury", "local.tolvik.velorama.visual.obsidian-dunes",
        "local.velorama.visual.laser-cathedral", "local.tolvik.velorama.visual.electrical-storm",
        "local.tolvik.velorama.visual.basalt-pilgrimage", "local.tolvik.velorama.visual.molten-overhang",
        "local.tolvik.velorama.visual.abyssal-crown", "local.tolvik.velorama.visual.singularity-bloom",
        "local.velorama.visual.particle-weather-god", "local.tolvik.velorama.visual.mirror-monsoon",
        "local.tolvik.velorama.visual.chromatic-salute", "local.velorama.visual.geometry"};
    // Collects the worlds actually met in the catalogue. The loop alone would pass if one were
    // absent; the comparison after it catches that.
    std::set<std::string> listed;
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors())
        if (lookList.contains(descriptor.id.rawValue())) {
            listed.insert(descriptor.id.rawValue());
            EXPECT_TRUE(DirectLookViewModel::thumbnailAsset(descriptor.id)) << descriptor.id.rawValue();
        }
    EXPECT_EQ(listed, lookList);

    // Every shipped picture is named by the table and decodes.
    std::set<std::string> names;
    for (const auto& [world, asset] : table) names.insert(DirectLookThumbnail::fileName(asset));
    const auto folder = resources::resourcesDirectory() / "looks";
    // Without the folder these checks are skipped. They run from folder to table: a picture no
    // entry names fails, while an entry without a picture does not.
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".jpg") continue;
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(names.contains(name)) << name;
            const auto bytes = DirectLookThumbnail::readShippedFile(name);
            // Stops here when the read fails, since the next line dereferences the bytes.
            ASSERT_TRUE(bytes) << name;
            EXPECT_TRUE(decodeLookThumbnail(*bytes)) << name;
        }
}

} // namespace
} // namespace velorama::ui
