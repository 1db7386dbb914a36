#pragma once

// The folder a package is built in (export) or extracted into (import): a
// new "<prefix><UPPER-UUID>" in the temporary folder, private to its owner,
// removed with everything in it when the object goes, however the work ends.

#include "craft/persistence/CraftFiles.h"
#include "platform/Uuid.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace velorama {

class CraftStagingFolder {
public:
    explicit CraftStagingFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + Uuid::random().toString()))
    {
        if (::mkdir(path_.c_str(), 0700) != 0) throwFileSystemError("cannot create folder", path_, errno);
    }
    ~CraftStagingFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CraftStagingFolder(const CraftStagingFolder&) = delete;
    CraftStagingFolder& operator=(const CraftStagingFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace velorama
