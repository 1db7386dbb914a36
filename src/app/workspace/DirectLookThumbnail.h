#pragma once

// A look's small picture in the Look list: the shipped "DirectLook-<asset>.jpg"
// stretched to 64 × 42 points with corners of radius 5, or a faint grey tile
// while it loads or when there is none. Pictures come through the process's
// thumbnail cache; a miss reads and decodes the file on a worker, so the
// picture arrives a frame or two later and no frame waits on a file. A
// missing or broken file keeps the tile: nothing is logged and this thumbnail
// does not try again (a thumbnail made later does).
//
// Main thread only, apart from the read and the decode.

#include "app/workspace/DirectLookThumbnailCache.h"

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama::gpu {
class Device;
class Texture;
} // namespace velorama::gpu

namespace velorama::ui {

struct DirectLookThumbnailSource {
    // Reads a file by name, on the worker; nothing when it is missing.
    using Reader = std::function<std::optional<std::vector<uint8_t>>(const std::string& fileName)>;
    // The shipped files under resources/looks/ when empty.
    Reader read;
    // The process's cache when null.
    DirectLookThumbnailCache* cache = nullptr;
};

class DirectLookThumbnail {
public:
    static constexpr float width = 64.0f;
    static constexpr float height = 42.0f;
    static constexpr float cornerRadius = 5.0f;

    explicit DirectLookThumbnail(std::string asset, DirectLookThumbnailSource source = {});
    ~DirectLookThumbnail();
    DirectLookThumbnail(const DirectLookThumbnail&) = delete;
    DirectLookThumbnail& operator=(const DirectLookThumbnail&) = delete;

    // "DirectLook-<asset>.jpg".
    static std::string fileName(const std::string& asset);
    // Reads resources/looks/<fileName>.
    static std::optional<std::vector<uint8_t>> readShippedFile(const std::string& fileName);

    const std::string& asset() const { return asset_; }
    // A new asset loads anew; the old picture stays until the new one is there.
    void setAsset(std::string asset);

    // Starts the load the first time, takes a finished decode after that.
    void update();
    // update(), then the picture (or the tile) at the cursor as one 64 × 42
    // item. Without a device only the tile is drawn.
    void draw(gpu::Device* device);

    const std::shared_ptr<const LookThumbnailImage>& image() const { return image_; }
    bool isLoading() const { return job_ != nullptr; }

private:
    struct Job;
    DirectLookThumbnailCache& cache() const;

    std::string asset_;
    DirectLookThumbnailSource source_;
    bool started_ = false;
    std::shared_ptr<Job> job_;
    std::shared_ptr<const LookThumbnailImage> image_;
    std::shared_ptr<gpu::Texture> texture_;
    const LookThumbnailImage* textureImage_ = nullptr;
};

} // namespace velorama::ui
