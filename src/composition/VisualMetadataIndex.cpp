/*
 * Writes visuals as rows of one SQLite table over a single connection. The constructor opens that
 * connection, sets its journal mode and creates the schema, so the other methods can count on the
 * table being there. Upsert, remove and rebuild each prepare a statement and hand it to writeRow,
 * which binds, steps and resets it; rebuild wraps many such rows in one transaction. A failed
 * open, prepare or step becomes a MetadataIndexError whose kind tells the stage. Statements are
 * finalized before each method returns, so none is left when the destructor closes the connection.
 */
#include "composition/VisualMetadataIndex.h"

#include "platform/Localization.h"

#include <sqlite3.h>

#include <cctype>

namespace velorama {

namespace {

// Runs while the exception's base class is built, so the message is localized when the error is
// thrown, not when it is shown.
std::string describe(MetadataIndexError::Case kind)
{
    switch (kind) {
    case MetadataIndexError::Case::open: return localized("The visual library index could not be opened.");
    case MetadataIndexError::Case::statement: return localized("The visual library query could not be prepared.");
    case MetadataIndexError::Case::write: return localized("The visual library index could not be updated.");
    }
    return {};
}

// The seven parameters must keep the order in which writeRow binds them. `excluded` is the row
// that could not be inserted, so when an id occurs twice in a rebuild the later document's values
// win.
const char* const upsertStatement = "INSERT INTO visuals (id, name, author, tags, favorite, layer_count, modified_at)\n"
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                                    "ON CONFLICT(id) DO UPDATE SET\n"
                                    "    name = excluded.name,\n"
                                    "    author = excluded.author,\n"
                                    "    tags = excluded.tags,\n"
                                    "    favorite = excluded.favorite,\n"
                                    "    layer_count = excluded.layer_count,\n"
                                    "    modified_at = excluded.modified_at";
// The id is parameter 1 here as in the upsert, which lets writeRow serve both statements.
const char* const deleteStatement = "DELETE FROM visuals WHERE id = ?";

// Puts a newline between tags and none at the end: "a" and "b" give "a\nb". No tags give an empty
// text, not NULL, as the column demands.
std::string joinedTags(const std::vector<std::string>& tags)
{
    std::string joined;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += tags[i];
    }
    return joined;
}

} // namespace

MetadataIndexError::MetadataIndexError(Case kind, bool damagedDatabase)
    : std::runtime_error(describe(kind)), kind_(kind), damagedDatabase_(damagedDatabase)
{
}

// Only `author` may be NULL, and the primary key on `id` is what the upsert's conflict clause
// relies on. A table that already exists is left as it is, so a changed column list does not reach
// existing files.
const char* const VisualMetadataIndex::tableStatement = "CREATE TABLE IF NOT EXISTS visuals (\n"
                                                        "    id TEXT PRIMARY KEY NOT NULL,\n"
                                                        "    name TEXT NOT NULL,\n"
                                                        "    author TEXT,\n"
                                                        "    tags TEXT NOT NULL,\n"
                                                        "    favorite INTEGER NOT NULL,\n"
                                                        "    layer_count INTEGER NOT NULL,\n"
                                                        "    modified_at REAL NOT NULL\n"
                                                        ")";
const char* const VisualMetadataIndex::indexStatement =
    "CREATE INDEX IF NOT EXISTS visuals_modified_at ON visuals(modified_at DESC)";

// The result must match the lowering in writeRow, because SQLite compares text case-sensitively by
// default. The cast to unsigned char keeps std::tolower defined for negative char values.
std::string lowerCaseIdentifier(const Uuid& id)
{
    std::string text = id.toString();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

VisualMetadataIndex::VisualMetadataIndex(const std::filesystem::path& file)
{
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &database,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK || database == nullptr) {
        // SQLite usually hands out a connection even when opening fails, and it still has to be
        // closed.
        if (database) sqlite3_close(database);
        throw MetadataIndexError(MetadataIndexError::Case::open);
    }
    database_ = database;
    // The destructor does not run when a constructor throws, so the handler closes the connection
    // itself.
    try {
        // SQLite reads the file lazily, so a file that is no database is usually noticed at the
        // first statements, not at the open.
        execute("PRAGMA journal_mode=WAL");
        // In write-ahead-log mode this saves syncs; a power cut may lose the latest commits but
        // does not corrupt the database.
        execute("PRAGMA synchronous=NORMAL");
        execute(tableStatement);
        execute(indexStatement);
    } catch (const MetadataIndexError& error) {
        // Read before the close, which ends the connection's error state. The mask reduces an
        // extended code to its primary one: 779 & 0xff is 11, SQLITE_CORRUPT.
        const int code = sqlite3_errcode(database_) & 0xff;
        sqlite3_close(database_);
        database_ = nullptr;
        throw MetadataIndexError(error.kind(), code == SQLITE_NOTADB || code == SQLITE_CORRUPT);
    }
}

VisualMetadataIndex::~VisualMetadataIndex()
{
    if (database_) sqlite3_close(database_);
}

void VisualMetadataIndex::execute(const char* sql)
{
    if (sqlite3_exec(database_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw MetadataIndexError(MetadataIndexError::Case::write);
}

namespace {

// Finalizes its statement on every path out.
class Statement {
public:
    Statement(sqlite3* database, const char* sql)
    {
        // SQL without any statement in it prepares with SQLITE_OK and a null pointer, hence the
        // second test.
        if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK || statement_ == nullptr) {
            if (statement_) sqlite3_finalize(statement_);
            throw MetadataIndexError(MetadataIndexError::Case::statement);
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Binds the document's values, runs the statement once and readies it for the
// next row. The texts bound stay alive until the step is done.
void writeRow(sqlite3_stmt* statement, const VisualDocument& document, bool wholeRow)
{
    // The text is bound with an explicit length, so it needs no terminator.
    char id[Uuid::textLength];
    document.id.writeText(id);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sqlite3_bind_text(statement, 1, id, int(sizeof id), SQLITE_STATIC);
    // Declared outside the branch so that its buffer outlives the step: SQLITE_STATIC makes SQLite
    // keep the pointer and take no copy.
    std::string tags;
    if (wholeRow) {
        tags = joinedTags(document.tags);
        sqlite3_bind_text(statement, 2, document.name.c_str(), -1, SQLITE_STATIC);
        if (document.author)
            sqlite3_bind_text(statement, 3, document.author->c_str(), -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(statement, 3);
        sqlite3_bind_text(statement, 4, tags.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 5, document.favorite ? 1 : 0);
        sqlite3_bind_int(statement, 6, static_cast<int>(document.layers.size()));
        sqlite3_bind_double(statement, 7, document.modifiedAt);
    }
    // Neither statement returns rows, so SQLITE_DONE is the one success. The result is judged only
    // after the reset and the clearing, so the statement keeps no pointers to these locals even
    // when this throws.
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE) throw MetadataIndexError(MetadataIndexError::Case::write);
}

} // namespace

void VisualMetadataIndex::upsert(const VisualDocument& document)
{
    Statement statement(database_, upsertStatement);
    writeRow(statement.get(), document, true);
}

void VisualMetadataIndex::remove(const VisualDocument& document)
{
    Statement statement(database_, deleteStatement);
    writeRow(statement.get(), document, false);
}

void VisualMetadataIndex::rebuild(const std::vector<VisualDocument>& documents)
{
    // Takes the write lock at once, so a busy database fails here, before a row is deleted and
    // with no transaction to roll back.
    execute("BEGIN IMMEDIATE");
    try {
        execute("DELETE FROM visuals");
        // One statement for every row: preparing it costs more than the row itself.
        Statement statement(database_, upsertStatement);
        for (const auto& document : documents) writeRow(statement.get(), document, true);
        execute("COMMIT");
    } catch (...) {
        // Called directly because execute could throw and replace the error being passed on. The
        // statement is already finalized here, since it belongs to the try block.
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace velorama
