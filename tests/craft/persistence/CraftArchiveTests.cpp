/*
 * Writes package folders into gzip-compressed tar archives, extracts them again and checks what
 * the extraction refuses. Well-formed trees go through writeCraftArchive, extractCraftArchive and
 * validateExtractedPackage in that order, while malformed input is built by hand with libarchive
 * or byte by byte. Outcomes are compared as text: "ok" or the description of the expected
 * CraftError. Each test works inside temporary folders of its own, with the staging folder created
 * before extraction.
 */
#include "craft/persistence/CraftArchive.h"

#include "craft/model/CraftError.h"
#include "support/TempDir.h"

#include "CraftPersistenceFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

namespace velorama {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// One entry of a hand-made archive: any path, type, claimed size and data.
struct RawEntry {
    std::string path;
    // Positional braces fill these members in order, so a hard link is written as path, type,
    // size, empty data, empty linkTarget and then its target.
    mode_t type = AE_IFREG;
    int64_t claimedSize = -1;  // the data's size when negative
    std::string data;
    std::string linkTarget;  // symlink target
    std::string hardlink;
    // Lets an entry hold gigabytes without a string of that size in memory; writeArchive sends
    // them from a small buffer.
    int64_t zeros = 0;  // then this many zero bytes of data
};

// A gzip stream of `tar` as it stands: a header may then claim more data than follows.
void writeGzip(const fs::path& file, const std::string& tar)
{
    archive* a = archive_write_new();
    // The raw format passes the bytes through unchanged and leaves just the gzip filter at work.
    // With a tar format libarchive would write its own headers around the data.
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    // The raw format still wants one regular-file entry before it takes data; nothing of that
    // entry ends up in the output.
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, tar.data(), tar.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
}

// A ustar header for a regular file claiming `size` bytes.
std::string tarHeader(const std::string& path, int64_t size)
{
    // A header is one 512-byte block, and its zero fill ends the fields that are not written to
    // the end. The path goes in at the front and must fit the 100-byte name field.
    std::string header(512, '\0');
    header.replace(0, path.size(), path);
    // Writes width - 1 octal digits with leading zeros and leaves the field's last byte as the
    // zero that ends it. Mode 0644 in 8 bytes becomes 0000644. The size field has 11 digits, and 4
    // GiB is 40000000000 in octal, which just fits.
    const auto octal = [&](size_t at, size_t width, int64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", int(width - 1), static_cast<long long>(value));
        header.replace(at, width - 1, text);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    header[156] = '0';
    // The literal is split because "\000" would be read as a single character, and the length is
    // given because the text contains a zero byte where a C string would end.
    header.replace(257, 8, std::string("ustar\0" "00", 8));
    // The checksum is taken over the header with its own field filled with spaces. It must come
    // after the other fields are set, since a later change would make the sum wrong.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    // Bytes are added as unsigned, so one above 127 would not lower the sum where char is signed.
    for (unsigned char c : header) sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    // Six digits and a zero byte replace seven of the spaces; the eighth stays a space.
    header.replace(148, 7, std::string(checksum, 6) + '\0');
    return header;
}

void writeArchive(const fs::path& file, const std::vector<RawEntry>& entries, bool zip = false)
{
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    }
    // A fatal assertion leaves this helper only and not the calling test, and it is allowed here
    // because the function returns void.
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    const std::string zeros(1 << 20, '\0');
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (!e.linkTarget.empty()) archive_entry_set_symlink(entry, e.linkTarget.c_str());
        // A hard link keeps the type AE_IFREG; the target set here is what makes it a link.
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        // A claimedSize of zero or more goes into the header as given. Otherwise the size is that
        // of the data plus the zeros that follow it.
        archive_entry_set_size(entry, e.claimedSize >= 0 ? e.claimedSize : int64_t(e.data.size()) + e.zeros);
        archive_write_header(a, entry);
        if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        for (int64_t left = e.zeros; left > 0; left -= int64_t(zeros.size()))
            archive_write_data(a, zeros.data(), size_t(std::min<int64_t>(left, int64_t(zeros.size()))));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Built from the error factories and not typed out, so the tests follow a change of wording but
// still tell the four refusals apart.
const std::string archiveEntry = CraftError::invalidMediaPath("archive entry").errorDescription();
const std::string tooMany = CraftError::resourceLimit("too many archive entries").errorDescription();
const std::string tooLarge = CraftError::resourceLimit("expanded package exceeds 3 GB").errorDescription();
const std::string failure = CraftError::archiveFailure().errorDescription();

uint64_t bytesUnder(const fs::path& folder)
{
    uint64_t total = 0;
    // Counts file contents only; folders add nothing. The iterator throws if the folder does not
    // exist.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

TEST(CraftArchive, APackageTreeRoundTripsThroughTheArchive)
{
    TempDir dir;
    const auto tree = dir / "tree";
    fs::create_directories(tree / "Media/owner/abc");
    fs::create_directories(tree / "Thumbnail");
    writeFile(tree / "manifest.json", "{}");
    writeFile(tree / "craft.json", std::string(3 << 20, 'c'));
    writeFile(tree / "Media/owner/abc/red.png", "png bytes");
    writeFile(tree / "Thumbnail/preview.heic", "heic");
    // An archive already stands at the destination, so the write must replace it; the listing
    // below shows that no extra file is left beside it.
    writeFile(dir / "out.vrama", "old package");
    writeCraftArchive(tree, dir / "out.vrama");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out.vrama").c_str(), &info), 0);
    EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"out.vrama", "tree"}));

    // Exactly the tree, folders included.
    std::vector<std::string> listed;
    // Lists the archive with libarchive directly and not with extractCraftArchive, so that a
    // mistake shared by writer and reader could not hide. Folder names end in a slash, and the
    // order is by bytes, which puts "Media" and "Thumbnail" before "craft.json".
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    ASSERT_EQ(archive_read_open_filename(a, (dir / "out.vrama").c_str(), 65536), ARCHIVE_OK);
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) listed.push_back(archive_entry_pathname(entry));
    archive_read_free(a);
    EXPECT_EQ(listed, (std::vector<std::string>{"Media/", "Media/owner/", "Media/owner/abc/", "Media/owner/abc/red.png",
                                                "Thumbnail/", "Thumbnail/preview.heic", "craft.json", "manifest.json"}));

    fs::create_directory(dir / "staging");
    extractCraftArchive(dir / "out.vrama", dir / "staging");
    validateExtractedPackage(dir / "staging");
    for (const char* name : {"manifest.json", "craft.json", "Media/owner/abc/red.png", "Thumbnail/preview.heic"})
        EXPECT_EQ(readFile(dir / "staging" / name), readFile(tree / name)) << name;

    // A tree that cannot be archived leaves the destination as it was and no temporary file.
    const std::string before = readFile(dir / "out.vrama");
    // The link makes the second write fail. The archive from the first write must still be there
    // byte for byte.
    fs::create_symlink("/etc", tree / "Media/link");
    EXPECT_EQ(testing::craftOutcome([&] { writeCraftArchive(tree, dir / "out.vrama"); }), failure);
    EXPECT_EQ(readFile(dir / "out.vrama"), before);
    EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"out.vrama", "staging", "tree"}));
}

TEST(CraftArchive, HostileArchivesAreRefusedWithoutTouchingAnythingOutsideTheStagingFolder)
{
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        std::string expected;
        bool zip = false;
    };
    // Two lists on either side of the entry limit: 1025 empty files are one too many, and the copy
    // without the last has 1024 and passes.
    std::vector<RawEntry> many;
    for (int i = 0; i < 1025; ++i) many.push_back({"Media/f" + std::to_string(i)});
    std::vector<RawEntry> enough(many.begin(), many.end() - 1);

    TempDir dir;
    // Stands outside the work folder of each case and is the target of the link entries, so a
    // write through a link would change its file or add one. It has to exist before the table,
    // which takes its path.
    const auto sentinel = dir / "sentinel";
    fs::create_directories(sentinel);
    writeFile(sentinel / "file.png", "sentinel");
    // Covers paths that lead out of the folder (Media/../../x comes down to ../x), entries that
    // are neither file nor folder, and a repeated name. The two-entry link cases first plant a
    // link and then name a file beneath it, which would be written to the link's target if the
    // link were followed.
    const std::vector<Case> cases = {
        {"parent", {{"../evil", AE_IFREG, -1, "x"}}, archiveEntry},
        {"absolute", {{"/abs/x", AE_IFREG, -1, "x"}}, archiveEntry},
        {"tilde", {{"~x", AE_IFREG, -1, "x"}}, archiveEntry},
        {"backslash", {{"a\\b", AE_IFREG, -1, "x"}}, archiveEntry},
        {"climbing", {{"Media/../../x", AE_IFREG, -1, "x"}}, archiveEntry},
        {"symlink then file",
         {{"Media/l", AE_IFLNK, 0, "", sentinel.string()}, {"Media/l/file.png", AE_IFREG, -1, "evil"}},
         archiveEntry},
        {"hard link", {{"Media/h", AE_IFREG, 0, "", "", (sentinel / "file.png").string()}}, archiveEntry},
        {"directory link",
         {{"Media/d", AE_IFLNK, 0, "", sentinel.string()}, {"Media/d/x.png", AE_IFREG, -1, "evil"}},
         archiveEntry},
        {"fifo", {{"Media/pipe", AE_IFIFO, 0}}, archiveEntry},
        {"two craft.json", {{"craft.json", AE_IFREG, -1, "{}"}, {"craft.json", AE_IFREG, -1, "{\"x\":1}"}}, archiveEntry},
        {"1024 entries", enough, "ok"},
        {"1025 entries", many, tooMany},
        {"a zip file", {{"craft.json", AE_IFREG, -1, "{}"}}, failure, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so nothing extracted earlier can affect the next result.
        TempDir work;
        writeArchive(work / "p.vrama", c.entries, c.zip);
        fs::create_directory(work / "staging");
        EXPECT_EQ(testing::craftOutcome([&] { extractCraftArchive(work / "p.vrama", work / "staging"); }), c.expected);
        EXPECT_EQ(readFile(sentinel / "file.png"), "sentinel");
        EXPECT_EQ(testing::namesIn(sentinel), std::vector<std::string>{"file.png"});
        // Nothing may appear next to the staging folder, where a path such as ../evil would land.
        EXPECT_EQ(testing::namesIn(work.path()), (std::vector<std::string>{"p.vrama", "staging"}));
        if (c.expected == tooLarge) {
            EXPECT_EQ(bytesUnder(work / "staging"), 0u) << "nothing of the entry was written";
        }
        // Holds for refused archives too: whatever was extracted before the refusal contains no
        // symbolic link.
        for (const auto& entry : fs::recursive_directory_iterator(work / "staging"))
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
}

TEST(CraftArchive, TruncatedAndBombArchivesFail)
{
    TempDir work;
    // One header claiming 4 GiB with 10 bytes of data: refused before any of it is written.
    writeGzip(work / "claim.vrama", tarHeader("Media/big", int64_t(4) << 30) + std::string(10, 'b'));
    fs::create_directory(work / "claim");
    // The claimed 4 GiB is over the 3 GB limit, so the header alone decides. The folder stays
    // empty, without even "Media" in it.
    EXPECT_EQ(testing::craftOutcome([&] { extractCraftArchive(work / "claim.vrama", work / "claim"); }), tooLarge);
    EXPECT_EQ(testing::namesIn(work / "claim"), std::vector<std::string>{});

    writeArchive(work / "whole.vrama", {{"craft.json", AE_IFREG, -1, std::string(200000, 'q')}});
    const std::string whole = readFile(work / "whole.vrama");
    // Half of the gzip stream is a valid beginning with no end, and must be reported as a failure
    // and not as a shorter file.
    writeFile(work / "cut.vrama", whole.substr(0, whole.size() / 2));
    fs::create_directory(work / "cut");
    EXPECT_EQ(testing::craftOutcome([&] { extractCraftArchive(work / "cut.vrama", work / "cut"); }), failure);

    // 2 GiB of zeros is a few MB of gzip: refused once 64 MiB are out.
    writeArchive(work / "bomb.vrama", {{"Media/zeros", AE_IFREG, -1, "", "", "", int64_t(2) << 30}});
    // Shows that the archive really is small. Its 2 GiB entry stays below the 3 GB limit, so the
    // size in the header does not stop it, and the expected outcome is `failure` and not
    // `tooLarge`.
    EXPECT_LT(fs::file_size(work / "bomb.vrama"), 16u << 20);
    fs::create_directory(work / "bomb");
    EXPECT_EQ(testing::craftOutcome([&] { extractCraftArchive(work / "bomb.vrama", work / "bomb"); }), failure);
    // Leaves 2 MiB of room above the 64 MiB mark.
    EXPECT_LE(bytesUnder(work / "bomb"), uint64_t(64 + 2) << 20);
}

TEST(CraftArchive, TheExtractedTreeCheckFindsHiddenLinksAndCountsEverything)
{
    TempDir work;
    fs::create_directories(work / "tree/Media");
    fs::create_symlink("/etc", work / "tree/Media/.hidden");
    // The error carries just the name of the link, ".hidden", and not its path inside the tree.
    EXPECT_EQ(testing::craftOutcome([&] { validateExtractedPackage(work / "tree"); }),
              CraftError::invalidMediaPath(".hidden").errorDescription());
    fs::remove(work / "tree/Media/.hidden");
    // With the link gone, 1023 files and the Media folder itself make 1024 entries, which is the
    // limit. The file added afterwards is number 1025, so folders count as well as files.
    for (int i = 0; i < 1023; ++i) writeFile(work / "tree/Media" / std::to_string(i), "");
    EXPECT_EQ(testing::craftOutcome([&] { validateExtractedPackage(work / "tree"); }), "ok");
    writeFile(work / "tree/one-more", "");
    EXPECT_EQ(testing::craftOutcome([&] { validateExtractedPackage(work / "tree"); }), tooMany);
}

} // namespace
} // namespace velorama
