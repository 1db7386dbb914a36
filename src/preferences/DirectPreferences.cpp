#include "preferences/DirectPreferences.h"

#include "platform/AtomicFile.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace velorama {

namespace fs = std::filesystem;

namespace {

const Logger& log()
{
    static const Logger logger("preferences");
    return logger;
}

} // namespace

fs::path DirectPreferences::defaultFolder() { return paths::applicationSupport() / "Velorama" / "Duzezi"; }

DirectPreferences::DirectPreferences(std::optional<fs::path> folder)
    : fileURL_((folder ? *folder : defaultFolder()) / fileName)
{
    restore();
    updateValue([](DirectPreferenceDocument& d) {
        d.volume = std::isfinite(d.volume) ? std::clamp(d.volume, 0.0f, 1.0f) : 0.7f;
    });
    updateValue([](DirectPreferenceDocument& d) {
        d.radioDelayMilliseconds =
            std::isfinite(d.radioDelayMilliseconds) ? std::clamp(d.radioDelayMilliseconds, 0.0, 250.0) : 0.0;
    });
}

void DirectPreferences::restore()
{
    std::error_code ec;
    const auto status = fs::status(fileURL_, ec);
    // First start (a folder path taken by a file counts too): the new document.
    if (status.type() == fs::file_type::not_found) return;

    std::string failure;
    if (ec) {
        failure = localizedWith("The file “%@” couldn’t be examined: ", fileName) + ec.message() + ".";
    } else if (const uintmax_t size = fs::file_size(fileURL_, ec); ec) {
        failure = localizedWith("The file “%@” couldn’t be examined: ", fileName) + ec.message() + ".";
    } else if (size >= sizeLimit) {
        failure = localizedWith("The file “%@” is too large to be a preferences document.", fileName);
    } else {
        std::ifstream in(fileURL_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (!in.good() && !in.eof()) {
            failure = localizedWith("The file “%@” couldn’t be read.", fileName);
        } else {
            try {
                DirectPreferenceDocument document = decodePreferenceDocument(buffer.str());
                if (document.version == DirectPreferenceDocument::currentVersion) {
                    value_ = std::move(document);
                    return;
                }
                failure = localizedWith("The file “%@” has a version this application doesn’t know: ", fileName) +
                          std::to_string(document.version) + ".";
            } catch (const DecodingError& e) {
                failure = localizedWith("The file “%@” isn’t in the correct format: ", fileName) + e.what() + ".";
            }
        }
    }

    value_ = DirectPreferenceDocument{};
    // The new document is about to be saved over the file: keep what the user had.
    if (auto aside = moveUnreadableFileAside(fileURL_))
        log().error("Unreadable preferences kept as " + aside->string() + ": " + failure);
    else
        log().error("Unreadable preferences " + fileURL_.string() + ": " + failure);
    setIssue(localizedWith("Couldn’t restore Duzezi preferences: %@", failure));
}

void DirectPreferences::updateValue(const std::function<void(DirectPreferenceDocument&)>& change)
{
    change(value_);
    save();
    valueObservers_.notify();
}

void DirectPreferences::storeValueAndSave(DirectPreferenceDocument document)
{
    value_ = std::move(document);
    save();
    valueObservers_.notify();
}

void DirectPreferences::save()
{
    std::error_code ec;
    fs::create_directories(fileURL_.parent_path(), ec);
    if (ec) {
        setIssue(localizedWith("The folder “%@” couldn’t be created: ", fileURL_.parent_path().string()) +
                 ec.message() + ".");
        return;
    }
    std::string encoded;
    try {
        encoded = encodePreferenceDocument(value_);
    } catch (const EncodingError& e) {
        setIssue(localized("The preferences couldn’t be saved: ") + e.what() + ".");
        return;
    }
    // A file the reader would refuse is never written: the previous one stays.
    if (encoded.size() >= sizeLimit) {
        setIssue(localizedWith("The preferences are too large to save (%@ bytes).", std::to_string(encoded.size())));
        return;
    }
    std::string error;
    if (!writeFileAtomically(fileURL_, encoded, error)) {
        setIssue(localized("The preferences couldn’t be saved: ") + error + ".");
        return;
    }
}

void DirectPreferences::setIssue(std::optional<std::string> issue) { issue_.set(std::move(issue)); }

} // namespace velorama
