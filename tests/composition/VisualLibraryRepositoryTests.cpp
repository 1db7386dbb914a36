#include "composition/VisualLibraryRepository.h"
#include "composition/VisualMetadataIndex.h"
#include "model/catalog/VisualDocumentSamples.h"
#include "platform/MainExecutor.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using samples::fixedID;
using testing::TempDir;

VisualDocument userDocument(uint8_t n)
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Look " + std::to_string(n));
    document.id = fixedID(n);
    document.origin = VisualDocumentOrigin::user;
    return document;
}

// Pumps the main loop until `condition` holds, at most 60 s (longer under a sanitizer).
bool pumpUntil(MainExecutor& main, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(60.0 * testing::kSanitizerSlowdown);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (main.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

fs::path pictureOf(const fs::path& root, const VisualDocument& document)
{
    return root / "Cache" / (lowerCaseIdentifier(document.id) + ".heic");
}

// A save completes with its file and index row; its picture follows on the
// picture worker, and a delete never leaves a late picture behind.
TEST(VisualLibraryRepository, APictureFollowsItsSaveAndNeverOutlivesADelete)
{
    TempDir dir;
    MainExecutor main;
    std::string failure;
    auto repository = VisualLibraryRepository::open(main, dir / "Velorama", failure);
    ASSERT_TRUE(repository) << failure;

    const VisualDocument kept = userDocument(1), deleted = userDocument(2);
    int finished = 0;
    for (const auto& document : {kept, deleted})
        repository->saveVisual(document, [&](VisualRepository::Failure f) {
            EXPECT_FALSE(f) << *f;
            ++finished;
        });
    repository->deleteVisual(deleted, [&](VisualRepository::Failure f) {
        EXPECT_FALSE(f) << *f;
        ++finished;
    });
    ASSERT_TRUE(pumpUntil(main, [&] { return finished == 3; }));
    EXPECT_TRUE(fs::exists(dir / "Velorama" / "Visuals" / (lowerCaseIdentifier(kept.id) + ".json")));
    EXPECT_TRUE(pumpUntil(main, [&] { return fs::exists(pictureOf(dir / "Velorama", kept)); }));
    repository.reset();
    EXPECT_FALSE(fs::exists(pictureOf(dir / "Velorama", deleted)));
}

// A delete drops its own visual's waiting picture and does not wait for the
// pictures of the others: a first opening queues one per world, and deleting a
// look then must not stall behind all of them. The others' pictures still come.
TEST(VisualLibraryRepository, ADeleteDoesNotWaitForTheOtherVisualsPictures)
{
    TempDir dir;
    MainExecutor main;
    std::string failure;
    auto repository = VisualLibraryRepository::open(main, dir / "Velorama", failure);
    ASSERT_TRUE(repository) << failure;
    std::vector<VisualDocument> documents;
    for (uint8_t n = 1; n <= 24; ++n) documents.push_back(userDocument(n));
    size_t saved = 0;
    for (const auto& document : documents)
        repository->saveVisual(document, [&](VisualRepository::Failure f) {
            EXPECT_FALSE(f) << *f;
            ++saved;
        });
    // Saved again while its picture waits: still one picture to draw.
    for (int again = 0; again < 3; ++again) repository->saveVisual(documents.back(), {});
    const VisualDocument& deleted = documents[documents.size() - 2];
    bool done = false;
    size_t picturesAtDelete = 0;
    repository->deleteVisual(deleted, [&](VisualRepository::Failure f) {
        EXPECT_FALSE(f) << *f;
        for (const auto& document : documents) picturesAtDelete += fs::exists(pictureOf(dir / "Velorama", document));
        done = true;
    });
    ASSERT_TRUE(pumpUntil(main, [&] { return done; }));
    EXPECT_EQ(saved, documents.size());
    // Each picture takes the encoder a good part of a second's tenth: most still wait.
    EXPECT_LT(picturesAtDelete, documents.size() / 2);
    EXPECT_TRUE(pumpUntil(main, [&] {
        for (const auto& document : documents)
            if (document.id != deleted.id && !fs::exists(pictureOf(dir / "Velorama", document))) return false;
        return true;
    }));
    repository.reset();
    EXPECT_FALSE(fs::exists(pictureOf(dir / "Velorama", deleted)));
}

// Closing with pictures still waiting drops them and keeps every visual; the
// next listing draws the missing pictures again.
TEST(VisualLibraryRepository, PicturesLeftWaitingAtCloseAreDrawnAtTheNextListing)
{
    TempDir dir;
    MainExecutor main;
    std::string failure;
    std::vector<VisualDocument> documents;
    for (uint8_t n = 1; n <= 12; ++n) documents.push_back(userDocument(n));
    {
        auto repository = VisualLibraryRepository::open(main, dir / "Velorama", failure);
        ASSERT_TRUE(repository) << failure;
        size_t finished = 0;
        for (const auto& document : documents)
            repository->saveVisual(document, [&](VisualRepository::Failure) { ++finished; });
        ASSERT_TRUE(pumpUntil(main, [&] { return finished == documents.size(); }));
    }
    for (const auto& document : documents)
        EXPECT_TRUE(fs::exists(dir / "Velorama" / "Visuals" / (lowerCaseIdentifier(document.id) + ".json")));
    // However far the worker got, some pictures are missing now.
    for (size_t i = 0; i < 3; ++i) fs::remove(pictureOf(dir / "Velorama", documents[i]));

    auto repository = VisualLibraryRepository::open(main, dir / "Velorama", failure);
    ASSERT_TRUE(repository) << failure;
    size_t listed = 0;
    repository->loadVisuals([&](std::vector<VisualDocument> visuals, VisualRepository::Failure) { listed = visuals.size(); });
    ASSERT_TRUE(pumpUntil(main, [&] { return listed == documents.size(); }));
    EXPECT_TRUE(pumpUntil(main, [&] {
        for (const auto& document : documents)
            if (!fs::exists(pictureOf(dir / "Velorama", document))) return false;
        return true;
    }));
}

} // namespace
} // namespace velorama
