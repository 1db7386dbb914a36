#pragma once

// The visual library folder and everything done to it: the user's visuals as
// one JSON file each, the banks, the imported media stored by content digest,
// a preview picture per visual and the SQLite index. Calls are synchronous and
// throw; VisualLibraryRepository runs them one at a time on its worker, which
// is the only place they may run (the folder and the index see one writer).
//
// Files are written whole (atomically) and read with a size limit checked
// before any byte is read; a listing skips every file it cannot read, decode
// or admit through the validation gate, and never rewrites one.
//
// Layout under the root folder: "Visuals", "Media", "Banks", "Cache" (the
// pictures), "Recovery", "Library.sqlite3" (with its -wal and -shm) and the
// "Library Schema" marker. A library written with another marker is moved,
// whole, into "Library Backup <n>" rather than deleted, and a damaged index is
// moved aside as "Library.sqlite3.corrupt-<n>" and made again from the files.

#include "composition/VisualMetadataIndex.h"
#include "composition/model/FormatEnvelope.h"
#include "composition/model/MediaInspection.h"
#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocument.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

class VisualLibrary {
public:
    static constexpr std::string_view schemaMarker = "composition-editor-v1-2026-08-11";
    static constexpr uintmax_t libraryFileByteLimit = 16777216;

    // $XDG_DATA_HOME/Velorama.
    static std::filesystem::path defaultRoot();

    // Opens the library at root, making its folders, marker and index as
    // needed. Throws the file system's error, or MetadataIndexError.
    explicit VisualLibrary(std::filesystem::path root);
    ~VisualLibrary();
    VisualLibrary(const VisualLibrary&) = delete;
    VisualLibrary& operator=(const VisualLibrary&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path visualsFolder() const { return root_ / "Visuals"; }
    std::filesystem::path mediaFolder() const { return root_ / "Media"; }
    std::filesystem::path banksFolder() const { return root_ / "Banks"; }
    std::filesystem::path cacheFolder() const { return root_ / "Cache"; }
    std::filesystem::path recoveryFolder() const { return root_ / "Recovery"; }
    std::filesystem::path indexFile() const { return root_ / "Library.sqlite3"; }
    std::filesystem::path visualFile(const Uuid& id) const;
    std::filesystem::path pictureFile(const Uuid& id) const;

    // Stamps a copy with the current time, validates it and writes its file;
    // then its picture and index row, whose failures are logged (the file is
    // the visual; the next listing rebuilds the index). Returns the copy.
    VisualDocument saveVisual(const VisualDocument& document);
    // saveVisual without the picture, for a caller that draws it elsewhere.
    VisualDocument saveVisualFile(const VisualDocument& document);
    // Draws and writes the picture of a saved copy; a failure is logged.
    static void writePicture(const VisualDocument& saved, const std::filesystem::path& file);
    // writePicture in its two steps: the picture's bytes, or nothing when it
    // cannot be drawn; then those bytes written to `file`. A failure is logged.
    static std::optional<std::string> drawPicture(const VisualDocument& saved);
    static void storePicture(const VisualDocument& saved, const std::string& bytes, const std::filesystem::path& file);
    // Built-in documents cannot be deleted. The row goes even when the files are gone.
    void deleteVisual(const VisualDocument& document);
    // The valid visuals, newest first (equal times in file-name order); the
    // index is rebuilt from them, and a failure to do so is only logged.
    std::vector<VisualDocument> loadVisuals();
    void clearRecoverySession();
    // The readable banks, newest first.
    std::vector<VisualBank> loadBanks();
    // Copies the file into "Media/<16 hex digits of its SHA-256>/<safe name>",
    // once per content and name, and describes the stored copy.
    MediaReference importMedia(const std::filesystem::path& source, const MediaInspection& inspection);

private:
    void keepOrSetAsideLibrary();
    void openIndex();
    std::vector<std::filesystem::path> listedJsonFiles(const std::filesystem::path& folder) const;

    std::filesystem::path root_;
    std::unique_ptr<VisualMetadataIndex> index_;
};

// The library's JSON: two-space indentation, member names sorted at every
// level, "/" unescaped, numbers in their shortest form that reads back the
// same. Throws EncodingError on a non-finite number.
template <class Payload> std::string encodeLibraryJson(const FormatEnvelope<Payload>& envelope);
std::string sortedPrettyJson(std::string_view compactJson);

// The file's bytes when it is a regular file (not a link) of at most
// byteLimit bytes, checked before reading; otherwise resourceLimitExceeded
// carrying "<name> is too large or unreadable".
std::string readLibraryFile(const std::filesystem::path& file, uintmax_t byteLimit);

// A file name safe to store: the pieces between "/", "\", ":" and control
// characters joined by "-", "media" when nothing is left, at most 240
// user-perceived characters.
std::string sanitizedVisualMediaFilename(std::string_view name);

// The lower-case hexadecimal SHA-256 of a file's bytes, read in 1 MiB pieces.
std::string sha256OfMediaFile(const std::filesystem::path& file);

template <class Payload> std::string encodeLibraryJson(const FormatEnvelope<Payload>& envelope)
{
    JsonWriter writer;
    writeJson(writer, envelope);
    return sortedPrettyJson(writer.text());
}

} // namespace velorama
