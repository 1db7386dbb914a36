/*
 * Tests the SQLite table that holds one row of searchable values for each visual document. The
 * index writes through its own connection, and a second connection in the test reads the rows
 * back, so the checks see what was stored and not what the index remembers. That second connection
 * also plants a trigger that makes the database refuse a chosen insert, which forces a failure in
 * the middle of a rebuild. Errors are checked by kind and by the text the user would read.
 */
#include "composition/VisualMetadataIndex.h"
#include "model/catalog/VisualDocumentSamples.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>

namespace velorama {
namespace {

using samples::fixedID;
using testing::TempDir;

// The author is optional so that a NULL in the table stays distinct from an empty text.
struct Row {
    std::string id, name;
    std::optional<std::string> author;
    std::string tags;
    int favorite = 0, layerCount = 0;
    double modifiedAt = 0;
};

// Reads the table back through its own connection, as another tool would.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file)
    {
        // Opened for writing because one test adds a trigger through it. Without the create flag a
        // missing database is an error here and not a new empty file.
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    // The reading methods finalize their statements before they return, so nothing is left open to
    // block the close.
    ~Reader() { sqlite3_close(db_); }

    // The rows come back ordered by id, which lets the tests address them by position whatever the
    // order of insertion.
    std::vector<Row> rows()
    {
        std::vector<Row> rows;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT id, name, author, tags, favorite, layer_count, modified_at FROM visuals ORDER BY id",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) {
            Row row;
            // SQLite owns this text only until the next step, so it is copied into the row at
            // once. The id, name and tags are read without a NULL check and must therefore be
            // stored as text.
            row.id = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            row.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            if (sqlite3_column_type(s, 2) != SQLITE_NULL)
                row.author = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            row.tags = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            row.favorite = sqlite3_column_int(s, 4);
            row.layerCount = sqlite3_column_int(s, 5);
            row.modifiedAt = sqlite3_column_double(s, 6);
            rows.push_back(row);
        }
        sqlite3_finalize(s);
        return rows;
    }

    // Gives the first column of the first row. A statement that fails, a result without rows and a
    // NULL all give an empty string, so it suits queries whose expected answer isn't empty.
    std::string text(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
            sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return out;
    }

    // A failed assertion leaves only this function; the calling test is marked as failed but runs
    // on.
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK); }

private:
    sqlite3* db_ = nullptr;
};

VisualDocument documentNamed(uint8_t n, std::string name, double modifiedAt = 10)
{
    // Starts without layers, so a test that checks the layer count has to add its own.
    VisualDocument document = samples::documentOf(std::move(name), VisualDocumentOrigin::user, {});
    document.id = fixedID(n);
    document.modifiedAt = modifiedAt;
    return document;
}

// No value means that nothing was thrown. Exceptions of other types pass through and fail the
// test.
template <class Fn> std::optional<MetadataIndexError::Case> failure(Fn fn)
{
    try {
        fn();
    } catch (const MetadataIndexError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(VisualMetadataIndex, MakesItsSchemaInWriteAheadModeAndOpensAgainUnchanged)
{
    TempDir dir;
    const auto file = dir / "Library.sqlite3";
    { VisualMetadataIndex index(file); }
    { VisualMetadataIndex again(file); }
    // Opened after both indexes are gone, so it sees the file as the second opening left it.
    Reader reader(file);
    // Write-ahead mode is recorded in the database file, which is why another connection can
    // confirm it.
    EXPECT_EQ(reader.text("PRAGMA journal_mode"), "wal");
    // SQLite keeps the statements from the object's name on.
    const std::string table = VisualMetadataIndex::tableStatement;
    EXPECT_EQ(reader.text("SELECT sql FROM sqlite_master WHERE name = 'visuals'"),
              "CREATE TABLE " + table.substr(table.find("visuals")));
    EXPECT_EQ(reader.text("SELECT sql FROM sqlite_master WHERE name = 'visuals_modified_at'"),
              "CREATE INDEX visuals_modified_at ON visuals(modified_at DESC)");
}

TEST(VisualMetadataIndex, RowsHoldTheDocumentsValuesAndUpsertReplacesThem)
{
    TempDir dir;
    VisualMetadataIndex index(dir / "Library.sqlite3");
    VisualDocument first = documentNamed(1, "First", 11.5);
    first.author = "Ana";
    first.tags = {"a", "b"};
    first.favorite = true;
    // Empty layers are enough, since the row holds only their number.
    first.layers.resize(3);
    index.upsert(first);
    // The quote in this name would end a text literal if the statement were glued together. It
    // must come back unchanged as data, with the table still there.
    VisualDocument second = documentNamed(2, "x'); DROP TABLE visuals;--");
    index.upsert(second);

    auto rows = Reader(dir / "Library.sqlite3").rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, lowerCaseIdentifier(first.id));
    // The letters A to F are the only ones in a hexadecimal id that could be upper case.
    EXPECT_EQ(rows[0].id.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(rows[0].author, "Ana");
    // Tags share one column, joined by line breaks.
    EXPECT_EQ(rows[0].tags, "a\nb");
    EXPECT_EQ(rows[0].favorite, 1);
    EXPECT_EQ(rows[0].layerCount, 3);
    EXPECT_DOUBLE_EQ(rows[0].modifiedAt, 11.5);
    EXPECT_EQ(rows[1].name, "x'); DROP TABLE visuals;--");
    EXPECT_EQ(rows[1].author, std::nullopt);
    EXPECT_EQ(rows[1].tags, "");
    EXPECT_EQ(rows[1].favorite, 0);

    // The second write clears what the first one set. Old values that survived here would show
    // that the upsert changes only filled fields.
    first.name = "First again";
    first.author.reset();
    first.tags = {};
    first.favorite = false;
    index.upsert(first);
    rows = Reader(dir / "Library.sqlite3").rows();
    // Still two rows: the id decided that the existing one is replaced.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "First again");
    EXPECT_EQ(rows[0].author, std::nullopt);
    EXPECT_EQ(rows[0].tags, "");
    EXPECT_EQ(rows[0].favorite, 0);
}

TEST(VisualMetadataIndex, DeletesRowsAndAnAbsentRowIsNoFailure)
{
    TempDir dir;
    VisualMetadataIndex index(dir / "Library.sqlite3");
    index.upsert(documentNamed(1, "One"));
    // A newly made document with the same id is enough to remove the row.
    index.remove(documentNamed(1, "One"));
    // There is no row 9. The call has no handler round it, so a thrown error would fail the test.
    index.remove(documentNamed(9, "Never stored"));
    EXPECT_TRUE(Reader(dir / "Library.sqlite3").rows().empty());
}

TEST(VisualMetadataIndex, RebuildReplacesAllRowsOrNoneAndReportsTheFailingUpsert)
{
    TempDir dir;
    const auto file = dir / "Library.sqlite3";
    VisualMetadataIndex index(file);
    // Gives the table known content that the failed rebuild below must leave alone.
    index.rebuild({documentNamed(1, "Old one"), documentNamed(2, "Old two")});
    EXPECT_EQ(Reader(file).rows().size(), 2u);

    // The third insert of the next rebuild is refused by the database itself.
    Reader(file).exec("CREATE TRIGGER refuse BEFORE INSERT ON visuals WHEN NEW.name = 'Third' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Two inserts succeed before the third is refused, so the failure comes when the table has
    // already been changed inside the transaction.
    EXPECT_EQ(failure([&] { index.rebuild({documentNamed(3, "First"), documentNamed(4, "Second"), documentNamed(5, "Third")}); }),
              MetadataIndexError::Case::write);
    auto rows = Reader(file).rows();
    // The old rows are back and neither "First" nor "Second" remains, so the clearing and the
    // inserts were undone together.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Old one");
    EXPECT_EQ(rows[1].name, "Old two");

    // The failed transaction is over: the index keeps working.
    index.rebuild({});
    // Rebuilding from an empty list is allowed and clears the table.
    EXPECT_TRUE(Reader(file).rows().empty());
}

TEST(VisualMetadataIndex, FailsToOpenInAMissingFolderWithTheUsersMessage)
{
    TempDir dir;
    try {
        // SQLite can create a missing file but not a missing folder, so the opening fails for
        // certain.
        VisualMetadataIndex index(dir / "missing" / "Library.sqlite3");
        FAIL() << "opened";
    } catch (const MetadataIndexError& error) {
        EXPECT_EQ(error.kind(), MetadataIndexError::Case::open);
        EXPECT_STREQ(error.what(), "The visual library index could not be opened.");
        // A path that can't be opened must not pass for a damaged database, since there is no file
        // whose content could be bad.
        EXPECT_FALSE(error.damagedDatabase());
    }
    // These two kinds are constructed directly, which checks their messages without having to
    // provoke the failures.
    EXPECT_STREQ(MetadataIndexError(MetadataIndexError::Case::statement).what(),
                 "The visual library query could not be prepared.");
    EXPECT_STREQ(MetadataIndexError(MetadataIndexError::Case::write).what(),
                 "The visual library index could not be updated.");
}

} // namespace
} // namespace velorama
