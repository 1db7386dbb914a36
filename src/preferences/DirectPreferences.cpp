/*
 * Keeps one preferences document in memory and mirrors each change to its file. Construction
 * restores the file, then corrects two numbers through updateValue, the same path later changes
 * take: change, save, notify. A save encodes on the calling thread, and write then either stores
 * the text at once or, given an executor, hands it to a drain on the writer's queue. The two
 * threads share only the Writer state, under its mutex; the document itself is never touched by
 * the drain. Failures come back as text through setIssue.
 */
#include "preferences/DirectPreferences.h"

#include "platform/AtomicFile.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/WhileAlive.h"
#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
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

// Writes the document's text; the user's message when it fails.
std::optional<std::string> writeDocument(const fs::path& file, const std::string& encoded)
{
    // The error_code overload reports through ec instead of throwing. A folder that already exists
    // is no error, so this can run before every write and also restores a folder removed
    // meanwhile.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return localizedWith("The folder “%@” couldn’t be created: ", file.parent_path().string()) + ec.message() + ".";
    std::string error;
    if (!writeFileAtomically(file, encoded, error)) return localized("The preferences couldn’t be saved: ") + error + ".";
    return std::nullopt;
}

} // namespace

// The newest encoding waiting for the writer thread, and whether a drain is
// queued or running; flush waits for `draining` to fall.
struct DirectPreferences::Writer {
    // Guards pending, draining and writes, which the saving thread and the drain both use.
    std::mutex mutex;
    std::condition_variable idle;
    // A single slot, not a list: three saves during one slow write lead to one further write, with
    // the third text.
    std::optional<std::string> pending;
    bool draining = false;
    int writes = 0;
    // Declared last: destroyed (and joined) before the state its work uses.
    std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>("velorama.preferences.write");
};

fs::path DirectPreferences::defaultFolder() { return paths::applicationSupport() / "Velorama" / "Duzezi"; }

DirectPreferences::DirectPreferences(std::optional<fs::path> folder, MainExecutor* executor)
    : fileURL_((folder ? *folder : defaultFolder()) / fileName), executor_(executor),
      writer_(std::make_shared<Writer>())
{
    // Has to come first, since a restored document replaces value_ and would undo the corrections
    // below.
    restore();
    updateValue([](DirectPreferenceDocument& d) {
        // The finite test is needed because clamp hands a NaN back unchanged, and the encoder
        // refuses non-finite numbers. So 1.5 becomes 1, while NaN or infinity becomes 0.7.
        d.volume = std::isfinite(d.volume) ? std::clamp(d.volume, 0.0f, 1.0f) : 0.7f;
    });
    updateValue([](DirectPreferenceDocument& d) {
        d.radioDelayMilliseconds =
            std::isfinite(d.radioDelayMilliseconds) ? std::clamp(d.radioDelayMilliseconds, 0.0, 250.0) : 0.0;
    });
}

DirectPreferences::~DirectPreferences()
{
    // The wait is limited by flush's default of five seconds. The queue is then ended while the
    // store's other members still exist.
    if (!flush()) log().error("The last preferences write was still running when the store went away.");
    writer_->queue.reset();
}

void DirectPreferences::restore()
{
    std::error_code ec;
    // The type is tested before ec, so a missing file counts as a first start whatever ec holds.
    const auto status = fs::status(fileURL_, ec);
    // First start (a folder path taken by a file counts too): the new document.
    if (status.type() == fs::file_type::not_found) return;

    std::string failure;
    if (ec) {
        failure = localizedWith("The file “%@” couldn’t be examined: ", fileName) + ec.message() + ".";
    } else if (const uintmax_t size = fs::file_size(fileURL_, ec); ec) {
        // The size is checked before anything is read, so an oversized file is never loaded. The
        // comparison matches the one in save: exactly 4194304 bytes is already refused.
        failure = localizedWith("The file “%@” couldn’t be examined: ", fileName) + ec.message() + ".";
    } else if (size >= sizeLimit) {
        failure = localizedWith("The file “%@” is too large to be a preferences document.", fileName);
    } else {
        std::ifstream in(fileURL_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        // A file that could not be opened has its fail bit set without end of file and is reported
        // here. An empty file passes and then fails in the decoder as not being JSON.
        if (!in.good() && !in.eof()) {
            failure = localizedWith("The file “%@” couldn’t be read.", fileName);
        } else {
            try {
                DirectPreferenceDocument document = decodePreferenceDocument(buffer.str());
                // Only this branch returns with the file's content; each failure continues below
                // with its text in failure.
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
    // The order matters to observers: when they run, value_ is changed and its save has been
    // attempted. They are notified even if that save failed.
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
    std::string encoded;
    try {
        // Encoding here gives the writer thread its own text, so value_ needs no lock.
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
    write(std::move(encoded));
}

// Without an executor the file is written before this returns and a failure is recorded directly.
// With one, the text is left in the pending slot and a drain is started if none is active.
void DirectPreferences::write(std::string encoded)
{
    Writer& writer = *writer_;
    if (!executor_) {
        const auto failure = writeDocument(fileURL_, encoded);
        {
            std::lock_guard lock(writer.mutex);
            ++writer.writes;
        }
        if (failure) setIssue(*failure);
        return;
    }
    std::lock_guard lock(writer.mutex);
    writer.pending = std::move(encoded);
    // The active drain will pick the text up: it clears draining under this same mutex, and only
    // after finding the slot empty, so no text can fall between the two.
    if (writer.draining) return;
    writer.draining = true;
    // The queue dies in the destructor before the writer state, so the raw
    // pointer outlives every drain; a failure reaches `issue` only while the
    // store is alive.
    writer.queue->async([&writer, file = fileURL_, executor = executor_,
                         report = whileAlive(lifetime_, [this](const std::string& failure) { setIssue(failure); })] {
        for (;;) {
            std::string text;
            {
                std::lock_guard lock(writer.mutex);
                if (!writer.pending) {
                    writer.draining = false;
                    writer.idle.notify_all();
                    return;
                }
                // Taken out under the lock but written without it, so a save on the main thread
                // waits for a string move at most and not for the disk.
                text = std::move(*writer.pending);
                writer.pending.reset();
            }
            const auto failure = writeDocument(file, text);
            {
                std::lock_guard lock(writer.mutex);
                // Counts attempts: a write that failed is included.
                ++writer.writes;
            }
            // The issue belongs to the main thread, so the drain posts the report there instead of
            // calling setIssue itself.
            if (failure) executor->post([report, failure = *failure] { report(failure); });
        }
    });
}

bool DirectPreferences::flush(double timeoutSeconds)
{
    // Returns true at once when nothing is draining, which without an executor is the case from
    // the start. The predicate is evaluated again at the timeout, so the result tells whether the
    // drain had ended by then.
    std::unique_lock lock(writer_->mutex);
    return writer_->idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [this] { return !writer_->draining; });
}

int DirectPreferences::writeCount() const
{
    std::lock_guard lock(writer_->mutex);
    return writer_->writes;
}

void DirectPreferences::setIssue(std::optional<std::string> issue) { issue_.set(std::move(issue)); }

} // namespace velorama
