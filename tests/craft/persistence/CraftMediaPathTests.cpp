/*
 * Covers the small file helpers that the media and package code rely on: the check of relative
 * media paths, the clean-up of file names, the streamed checksum and the size-limited read. The
 * first two work on strings alone and are driven by tables of cases. The other two run on real
 * files, including links, folders and a FIFO, to fix which kind of error comes out.
 */
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftFiles.h"
#include "craft/persistence/CraftMediaPath.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace velorama {
namespace {

using testing::TempDir;
using namespace std::string_literals;

TEST(CraftMediaPath, SafeRelativePathsPassAndEveryOtherFormFailsWithItsWholePath)
{
    struct Case {
        std::string path;
        bool safe;
    };
    // Only a component that is exactly "." or ".." is refused, so "..." counts as an ordinary
    // name. The s suffix on the last two cases keeps the bytes after the NUL; without it the
    // string would end there and become the acceptable path "a".
    const Case cases[] = {
        {"owner/abc/red.png", true},
        {"a/.../b.png", true},
        {"...", true},
        {"a b/ü ñ.png", true},
        {"", false},
        {"/abs/x.png", false},
        {"~x/y.png", false},
        {"a\\b.png", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"..", false},
        {"a/.", false},
        {"a\0/../b"s, false},  // the path the system would open stops at the NUL
        {"a\0b"s, false},
    };
    for (const auto& c : cases) {
        if (c.safe) {
            EXPECT_NO_THROW(isSafeRelativeMediaPath(c.path)) << c.path;
            continue;
        }
        try {
            isSafeRelativeMediaPath(c.path);
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const CraftError& error) {
            EXPECT_EQ(error, CraftError::invalidMediaPath(c.path)) << c.path;
        }
    }
}

TEST(CraftMediaPath, SanitisedNamesSplitAtSeparatorsAndControlsAndKeepTwoHundredTwentyCharacters)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // Written as two code points in 3 bytes of UTF-8. The long name has 300 of these and keeps
    // 220, which is 660 bytes, so the limit counts characters as a reader sees them and not bytes
    // or code points.
    const std::string e = "e\u0301";  // one user-perceived character of two code points
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += e;
    std::string cut;
    for (int i = 0; i < 220; ++i) cut += e;
    // A run of separators collapses into one dash, as in x::\::y.gif, while slashes select the
    // last non-empty component. Invalid UTF-8 becomes U+FFFD. Note that ".." can come out of this
    // step, so a caller still has to check the finished path.
    const Case cases[] = {
        {"a:b\\c.png", "a-b-c.png"},
        {"/home/me/Pictures/red.png", "red.png"},
        {"folder/inner/", "inner"},
        {"x::\\::y.gif", "x-y.gif"},
        {"tab\there\x01.png", "tab-here-.png"},
        {"zero\u200Bwidth\u200Djoin.mov", "zero-width-join.mov"},  // Cf splits too
        {"\x01\x02\x7f", "media"},
        {"\u200B", "media"},
        {"", "media"},
        {"..\u200B", ".."},
        {std::string(300, 'x') + ".png", std::string(220, 'x')},
        {longName, cut},
        {"caf\xff.png", "caf\uFFFD.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedMediaFilename(c.input), c.expected) << c.input;
}

TEST(CraftMediaPath, ChecksumsStreamWholeFilesAndStopAtTheEnd)
{
    TempDir dir;
    // An empty file, a single byte, exactly 1 MiB, and 2 MiB plus 17 bytes, so that content ends
    // both on a round boundary and a little past one.
    const std::string sizes[] = {"", "x", std::string(1048576, 'a'), std::string(1048576 * 2 + 17, 'b')};
    for (const auto& content : sizes) {
        testing::writeFile(dir / "f", content);
        EXPECT_EQ(sha256OfFile(dir / "f"), Sha256::hex(Sha256::digest(content))) << content.size();
    }
    EXPECT_EQ(sha256OfFile(dir / "f").size(), 64u);
    EXPECT_THROW(sha256OfFile(dir / "missing"), std::filesystem::filesystem_error);
    // A folder opens but cannot be read: the error comes through and nothing leaks.
    EXPECT_THROW(sha256OfFile(dir.path()), std::filesystem::filesystem_error);
    // POSIX open returns the lowest free descriptor. If the twenty failing calls below close what
    // they open, the second open gets the same number as this one.
    const int before = ::open("/dev/null", O_RDONLY);
    ::close(before);
    for (int i = 0; i < 20; ++i) EXPECT_THROW(sha256OfFile(dir.path()), std::filesystem::filesystem_error);
    const int after = ::open("/dev/null", O_RDONLY);
    ::close(after);
    EXPECT_EQ(after, before) << "a descriptor was left open";
}

TEST(CraftMediaPath, LimitedReadsTakeRegularFilesUpToTheLimitOnly)
{
    TempDir dir;
    testing::writeFile(dir / "doc.json", std::string(100, 'j'));
    EXPECT_EQ(readLimitedFile(dir / "doc.json", 100).size(), 100u);
    // Turns the outcome into a string. Only CraftError is caught, so a filesystem_error would pass
    // through and fail the test.
    const auto refused = [&](const std::filesystem::path& file, int64_t limit) {
        try {
            readLimitedFile(file, limit);
            return std::string("read");
        } catch (const CraftError& error) {
            return error.kind() == CraftError::Kind::resourceLimit ? error.text() : std::string("other");
        }
    };
    EXPECT_EQ(refused(dir / "doc.json", 99), "doc.json is too large or unreadable");
    std::filesystem::create_symlink(dir / "doc.json", dir / "link.json");
    // The limit of 1000 is far above the 100 bytes of the target, so it is the link itself that is
    // refused and not its size.
    EXPECT_EQ(refused(dir / "link.json", 1000), "link.json is too large or unreadable");
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_EQ(refused(dir / "folder.json", 1000), "folder.json is too large or unreadable");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(refused(dir / "fifo.json", 1000), "fifo.json is too large or unreadable");  // never opened, so no hang
    // A missing file is reported differently from an unsuitable one: the file system's own error
    // comes through.
    EXPECT_THROW(readLimitedFile(dir / "missing.json", 1000), std::filesystem::filesystem_error);
}

} // namespace
} // namespace velorama
