/*
 * Pairs a list in order of use with a map from name to list position, so finding, storing and
 * evicting need no scan.
 */
#include "app/workspace/DirectLookThumbnailCache.h"

namespace velorama::ui {

DirectLookThumbnailCache::DirectLookThumbnailCache(size_t countLimit, size_t costLimit)
    : countLimit_(countLimit), costLimit_(costLimit)
{
}

DirectLookThumbnailCache& DirectLookThumbnailCache::shared()
{
    static DirectLookThumbnailCache cache;
    return cache;
}

std::shared_ptr<const LookThumbnailImage> DirectLookThumbnailCache::find(const std::string& asset)
{
    const auto found = index_.find(asset);
    if (found == index_.end()) return nullptr;
    // splice relinks the node without copying it, so the iterator held in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

void DirectLookThumbnailCache::store(const std::string& asset, std::shared_ptr<const LookThumbnailImage> image,
                                     size_t cost)
{
    // The old entry goes first so its cost is not counted twice; a null or oversized replacement
    // therefore leaves the name without a picture.
    if (const auto found = index_.find(asset); found != index_.end()) remove(found->second);
    if (!image || cost > costLimit_ || countLimit_ == 0) return;
    entries_.push_front(Entry{asset, std::move(image), cost});
    index_[asset] = entries_.begin();
    totalCost_ += cost;
    while (entries_.size() > countLimit_ || totalCost_ > costLimit_) remove(std::prev(entries_.end()));
}

void DirectLookThumbnailCache::removeAll()
{
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

void DirectLookThumbnailCache::remove(std::list<Entry>::iterator entry)
{
    totalCost_ -= entry->cost;
    // The key is read from the entry itself, so the index entry must go before the list node that
    // owns the string.
    index_.erase(entry->asset);
    entries_.erase(entry);
}

} // namespace velorama::ui
