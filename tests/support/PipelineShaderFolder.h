#pragma once

// A shader folder for the pipeline-library tests: the shipped shaders/ folder
// completed by the compiling stand-ins under tests/support/shaders/standins for
// the functions that no world has shipped yet. A shipped function always wins
// over its stand-in, so the folder follows the real shaders as they arrive.
// Functions can be left out to see a library fail on them.

#include "support/TempDir.h"

#include <filesystem>
#include <set>
#include <string>
#include "SourceTree.h"

namespace velorama::testing {

class PipelineShaderFolder {
public:
    explicit PipelineShaderFolder(const std::set<std::string>& leftOut = {})
    {
        namespace fs = std::filesystem;
        const fs::path source = fs::path(VELORAMA_SOURCE_DIR);
        for (const fs::path& folder : {source / "shaders", source / "tests" / "support" / "shaders" / "standins"}) {
            // Once every function ships, the stand-ins folder is gone.
            if (!fs::is_directory(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const fs::path target = dir_.path() / entry.path().filename();
                if (leftOut.count(entry.path().stem().string()) || fs::exists(target)) continue;
                fs::copy_file(entry.path(), target);
            }
        }
    }

    const std::filesystem::path& path() const { return dir_.path(); }

    static std::filesystem::path standInsDirectory()
    {
        return std::filesystem::path(VELORAMA_SOURCE_DIR) / "tests" / "support" / "shaders" / "standins";
    }

private:
    TempDir dir_;
};

} // namespace velorama::testing
