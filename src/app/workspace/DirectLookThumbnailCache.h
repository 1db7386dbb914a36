#pragma once

// The look thumbnails' picture cache: pictures under their asset name, at most
// `countLimit` of them and at most `costLimit` of total cost. When a limit is
// passed the least recently used pictures go first. A picture whose cost alone
// passes the cost limit is not kept (its view still shows it). Main thread only.

#include "app/workspace/LookThumbnailImage.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace velorama::ui {

class DirectLookThumbnailCache {
public:
    static constexpr size_t defaultCountLimit = 40;
    static constexpr size_t defaultCostLimit = 2'097'152;

    explicit DirectLookThumbnailCache(size_t countLimit = defaultCountLimit, size_t costLimit = defaultCostLimit);

    // The one cache of the process, made on first use and never cleared.
    static DirectLookThumbnailCache& shared();

    // The picture, marked as just used; none when it is not (or no longer) kept.
    std::shared_ptr<const LookThumbnailImage> find(const std::string& asset);
    void store(const std::string& asset, std::shared_ptr<const LookThumbnailImage> image, size_t cost);
    // Forgets everything: for tests that need a cold cache.
    void removeAll();

    size_t count() const { return entries_.size(); }
    size_t totalCost() const { return totalCost_; }

private:
    struct Entry {
        std::string asset;
        std::shared_ptr<const LookThumbnailImage> image;
        size_t cost;
    };
    void remove(std::list<Entry>::iterator entry);

    size_t countLimit_;
    size_t costLimit_;
    size_t totalCost_ = 0;
    std::list<Entry> entries_;   // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

} // namespace velorama::ui
