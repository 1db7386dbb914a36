#pragma once

// The library's SQLite index: one row per stored visual (identifier, name,
// author, tags, favourite flag, layer count, modification time), kept beside
// the JSON files so other tools can query the library. It is derived from
// those files and only ever written here: upsert on save, delete on delete,
// a rebuild in one transaction after every listing.
//
// Every value reaches SQLite through a bound parameter of a prepared
// statement; no document text ever becomes SQL text. Used from the library's
// serialised worker only.

#include "model/catalog/VisualDocument.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace velorama {

class MetadataIndexError : public std::runtime_error {
public:
    enum class Case { open, statement, write };

    explicit MetadataIndexError(Case kind, bool damagedDatabase = false);
    Case kind() const { return kind_; }
    // Opening failed because the file is not a database or a damaged one (not
    // because it was busy or unwritable).
    bool damagedDatabase() const { return damagedDatabase_; }
    // The localized message.
    std::string errorDescription() const { return what(); }

private:
    Case kind_;
    bool damagedDatabase_;
};

class VisualMetadataIndex {
public:
    // Opens or creates the database in write-ahead-log mode and ensures its
    // table and index. Throws MetadataIndexError (open or write).
    explicit VisualMetadataIndex(const std::filesystem::path& file);
    ~VisualMetadataIndex();
    VisualMetadataIndex(const VisualMetadataIndex&) = delete;
    VisualMetadataIndex& operator=(const VisualMetadataIndex&) = delete;

    // Inserts the document's row or replaces the values of the row with its id.
    void upsert(const VisualDocument& document);
    // Deleting an id without a row succeeds.
    void remove(const VisualDocument& document);
    // Makes the table hold exactly the documents' rows, in one transaction; a
    // failure rolls back and leaves the previous rows.
    void rebuild(const std::vector<VisualDocument>& documents);

    // The statements that make the schema, run on every opening.
    static const char* const tableStatement;
    static const char* const indexStatement;

private:
    void execute(const char* sql);

    sqlite3* database_ = nullptr;
};

// The identifier as the library names a visual: canonical UUID text in lower case.
std::string lowerCaseIdentifier(const Uuid& id);

} // namespace velorama
