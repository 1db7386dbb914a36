/*
 * Draws a look's thumbnail, loading its picture in the background the first time it is wanted.
 * Each draw calls update(), which tries the cache, then queues a read and decode, and on later
 * frames polls for the result without waiting for the work. A finished picture goes into the cache
 * and is uploaded to a texture once the item is visible; until then a plain tile is drawn.
 */
#include "app/workspace/DirectLookThumbnail.h"

#include "platform/ResourceLocator.h"
#include "platform/SerialQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace velorama::ui {

namespace {

// One worker for every thumbnail of the process: the files are small and few.
SerialQueue& thumbnailWorker()
{
    static SerialQueue queue("velorama.look-thumbnails");
    return queue;
}

// Thumbnails are a few kilobytes; anything far larger is not one of ours.
constexpr std::streamsize maximumFileSize = 8 << 20;

} // namespace

// Owned jointly by the view and the queued work, so either may let go first. The mutex guards both
// fields.
struct DirectLookThumbnail::Job {
    std::mutex mutex;
    bool done = false;
    std::shared_ptr<const LookThumbnailImage> image;
};

DirectLookThumbnail::DirectLookThumbnail(std::string asset, DirectLookThumbnailSource source)
    : asset_(std::move(asset)), source_(std::move(source))
{
}

DirectLookThumbnail::~DirectLookThumbnail() = default;

std::string DirectLookThumbnail::fileName(const std::string& asset) { return "DirectLook-" + asset + ".jpg"; }

std::optional<std::vector<uint8_t>> DirectLookThumbnail::readShippedFile(const std::string& fileName)
{
    const auto path = resources::locate("looks/" + fileName);
    if (!path) return std::nullopt;
    std::ifstream file(*path, std::ios::binary);
    if (!file) return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamsize size = file.tellg();
    // A failed tellg() gives -1, which this test rejects along with empty files.
    if (size <= 0 || size > maximumFileSize) return std::nullopt;
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

DirectLookThumbnailCache& DirectLookThumbnail::cache() const
{
    return source_.cache ? *source_.cache : DirectLookThumbnailCache::shared();
}

void DirectLookThumbnail::setAsset(std::string asset)
{
    if (asset == asset_) return;
    asset_ = std::move(asset);
    started_ = false;
    // Work already queued still finishes, but into a job nobody reads, so a late picture cannot
    // appear under the new asset.
    job_.reset();
}

void DirectLookThumbnail::update()
{
    if (!started_) {
        // Set before the outcome is known, so a missing or broken file is not read again in each
        // frame; setAsset() with a different name allows a new try.
        started_ = true;
        if (auto cached = cache().find(asset_)) {
            image_ = std::move(cached);
            return;
        }
        auto job = std::make_shared<Job>();
        job_ = job;
        // The closure copies what it needs and does not capture this, so the view may be destroyed
        // while the work runs. Decoding happens before the lock is taken, which keeps update()
        // from waiting on it.
        thumbnailWorker().async([job, read = source_.read, name = fileName(asset_)] {
            const auto bytes = read ? read(name) : readShippedFile(name);
            auto image = bytes ? decodeLookThumbnail(*bytes) : nullptr;
            const std::lock_guard lock(job->mutex);
            job->image = std::move(image);
            job->done = true;
        });
        return;
    }
    if (!job_) return;
    std::shared_ptr<const LookThumbnailImage> loaded;
    {
        const std::lock_guard lock(job_->mutex);
        if (!job_->done) return;
        loaded = std::move(job_->image);
    }
    job_.reset();
    if (!loaded) return;
    // The job is dropped whenever the asset changes, so asset_ is still the name this picture was
    // loaded for.
    cache().store(asset_, loaded, loaded->cost());
    image_ = std::move(loaded);
}

void DirectLookThumbnail::draw(gpu::Device* device)
{
    update();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + width, min.y + height};
    // Space is reserved before the visibility test, so the layout is the same whether or not the
    // thumbnail is scrolled out of view.
    ImGui::Dummy({width, height});
    if (!ImGui::IsItemVisible()) return;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (device && image_ && textureImage_ != image_.get()) {
        // Recorded before the upload, so a failure is not repeated in each frame for the same
        // picture.
        textureImage_ = image_.get();
        try {
            texture_ = device->makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba8Unorm, image_->width, image_->height, gpu::textureUsageShaderRead,
                "Look Thumbnail"));
            // Rows are tightly packed at four bytes a pixel: a width of 320 gives 1280 bytes a
            // row.
            device->replaceRegion(*texture_, gpu::Region{{}, {image_->width, image_->height, 1}}, 0,
                                  image_->rgba.data(), size_t(image_->width) * 4);
        } catch (const std::exception&) {
            texture_.reset();   // the tile stands in; the next picture tries again
        }
    }
    if (texture_ && image_) {
        list.AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_->nativeHandle())), min, max,
                             {0, 0}, {1, 1}, IM_COL32_WHITE, cornerRadius);
    } else {
        // The quaternary grey: white at a low opacity over the panel.
        list.AddRectFilled(min, max, IM_COL32(255, 255, 255, 26), cornerRadius);
    }
}

} // namespace velorama::ui
