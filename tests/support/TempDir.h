#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velorama::testing {

// A fresh folder under $TMPDIR removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the object's lifetime and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points every XDG folder (config, data, cache, runtime) into one TempDir.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    const TempDir& root() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv config_, data_, cache_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& contents);

} // namespace velorama::testing
