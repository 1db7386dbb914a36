#pragma once

// The folder of images, animated images and movies that Craft documents use,
// and the service that puts files there. A document's media asset names its
// file only by a path relative to the folder. Files enter only by import (an
// outside file, stored under its owner, the start of its checksum and its
// sanitised name) or install (a package's file, checked against the asset the
// package carries); a stored media file is never replaced, renamed or removed.
//
// Every call runs on the library's own serial queue, one at a time, in call
// order; completions run on the main executor in call order. The *AndWait
// forms are for callers on another worker (the package repository): they run
// the call on the library's queue and wait for it.

#include "composition/model/MediaInspection.h"
#include "craft/model/CraftMediaAsset.h"
#include "craft/persistence/CraftWorker.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velorama {

class MainExecutor;

struct CraftImportedMedia {
    CraftMediaAsset asset;
    std::filesystem::path localURL;  // root with the asset's relative path appended
};

class CraftMediaLibrary {
public:
    static constexpr int64_t importByteLimit = 1073741824;  // 1 GiB, included

    using Inspect = std::function<MediaInspection(const std::filesystem::path&)>;

    // The folder is `root`, else $XDG_DATA_HOME/Velorama/Craft/Media; it is
    // made with its parents. Temporary copies that a killed import or install
    // left there more than a minute ago are removed. Throws the file system's
    // error when the folder cannot be made. `inspect` reads a media file's
    // facts (tests count its calls).
    explicit CraftMediaLibrary(MainExecutor& main, std::optional<std::filesystem::path> root = std::nullopt,
                               Inspect inspect = &MediaInspection::inspect);
    ~CraftMediaLibrary();
    CraftMediaLibrary(const CraftMediaLibrary&) = delete;
    CraftMediaLibrary& operator=(const CraftMediaLibrary&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Copies an outside file into the library. Fails with the inspection's own
    // errors; MediaPipelineError unreadable for a link, a special file or a
    // file of no known type; CraftError::resourceLimit "<name> is too large"
    // above 1 GiB; invalidMediaPath when the stored name would be "." or "..";
    // archiveFailure when another file already holds its place.
    void importMedia(std::filesystem::path source, Uuid ownerID,
                     std::function<void(CraftOutcome<CraftImportedMedia>)> done);
    CraftImportedMedia importMediaAndWait(const std::filesystem::path& source, const Uuid& ownerID);

    // Checks a package's file against its asset (type, size, inspected
    // dimensions and frame count, checksum) and stores it at the asset's
    // relative path. A file already there is kept when its checksum is the
    // asset's; any mismatch is CraftError::missingMedia with the asset's
    // original name, and the stored file is left alone.
    void installMedia(std::filesystem::path source, CraftMediaAsset asset,
                      std::function<void(std::exception_ptr)> done);
    void installMediaAndWait(const std::filesystem::path& source, const CraftMediaAsset& asset);

    // Where the asset's file lies (whether or not it exists): its checked path
    // under root, standardised; invalidMediaPath when it would leave root.
    void localURL(CraftMediaAsset asset, std::function<void(CraftOutcome<std::filesystem::path>)> done);
    std::filesystem::path localURLAndWait(const CraftMediaAsset& asset);

private:
    CraftImportedMedia importNow(const std::filesystem::path& source, const Uuid& ownerID);
    void installNow(const std::filesystem::path& source, const CraftMediaAsset& asset);
    std::filesystem::path localURLNow(const CraftMediaAsset& asset) const;

    std::filesystem::path root_;
    Inspect inspect_;
    std::unique_ptr<CraftWorker> worker_;  // last: its queue drains before the rest goes
};

} // namespace velorama
