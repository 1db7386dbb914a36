#include "platform/DefaultsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace velorama {

namespace fs = std::filesystem;

namespace {
const Logger& log()
{
    static const Logger logger("defaults");
    return logger;
}

} // namespace

DefaultsStore::DefaultsStore(fs::path file) : file_(std::move(file))
{
    std::lock_guard lock(mutex_);
    loadLocked();
}

fs::path DefaultsStore::standardFile() { return paths::defaultsFile(); }

DefaultsStore& DefaultsStore::standard()
{
    static DefaultsStore store(standardFile());
    return store;
}

void DefaultsStore::loadLocked()
{
    document_ = Json::object();
    if (file_.empty()) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;   // no document yet
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        Json parsed = Json::parse(buffer.str());
        if (!parsed.is_object()) throw DecodingError("the document is not a JSON object");
        document_ = std::move(parsed);
        return;
    } catch (const std::exception& e) {
        // Keep the user's file: move it aside before the next save replaces it.
        const auto aside = moveUnreadableFileAside(file_);
        log().error("Unreadable defaults " + file_.string() + " (" + e.what() + "); kept as " +
                    (aside ? aside->string() : std::string("nothing: it could not be moved")));
    }
}

void DefaultsStore::reload()
{
    std::lock_guard lock(mutex_);
    loadLocked();
}

bool DefaultsStore::saveLocked()
{
    if (file_.empty()) return true;
    std::string error;
    if (writeFileAtomically(file_, document_.dump(2) + "\n", error)) return true;
    log().error("Couldn't save defaults: " + error);
    return false;
}

std::optional<Json> DefaultsStore::value(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    auto it = document_.find(key);
    if (it == document_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return document_.contains(key);
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> DefaultsStore::doubleValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<int64_t> DefaultsStore::intValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_number()) return std::nullopt;
    try {
        return json::decodeInt(*v);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const
{
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool DefaultsStore::set(std::string_view key, Json value)
{
    // JSON has no NaN or infinity: refuse them rather than store null.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        log().error("Refused a non-finite value for " + std::string(key));
        return false;
    }
    std::lock_guard lock(mutex_);
    document_[std::string(key)] = std::move(value);
    return saveLocked();
}

bool DefaultsStore::setValues(std::vector<std::pair<std::string, Json>> values)
{
    for (const auto& [key, value] : values) {
        if (value.is_number_float() && !std::isfinite(value.get<double>())) {
            log().error("Refused a non-finite value for " + key);
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : values) document_[key] = std::move(value);
    return saveLocked();
}

bool DefaultsStore::remove(std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (document_.erase(std::string(key)) == 0) return true;
    return saveLocked();
}

Json DefaultsStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return document_;
}

} // namespace velorama
