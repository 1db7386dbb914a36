/*
 * Decides which relative media paths may be joined to a folder, and turns arbitrary file names
 * into a single path piece. The two jobs complement each other: sanitizedMediaFilename removes
 * separators and unprintable characters but lets "." and ".." through, and isSafeRelativeMediaPath
 * refuses those. The functions keep no state, so they can be called from more than one queue.
 */
#include "craft/persistence/CraftMediaPath.h"

#include "craft/model/CraftError.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace velorama {

namespace {

constexpr int32_t filenameGraphemeLimit = 220;

bool isSeparator(UChar32 c)
{
    if (c == '/' || c == '\\' || c == ':' || c == 0) return true;
    // Control and format characters include tabs, line breaks and the invisible marks that change
    // text direction.
    const int8_t category = u_charType(c);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// The first `limit` grapheme clusters of text.
icu::UnicodeString firstGraphemes(const icu::UnicodeString& text, int32_t limit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // With no break iterator the cut falls back to counting UTF-16 units.
    if (U_FAILURE(status) || !breaks) return text.length() > limit ? icu::UnicodeString(text, 0, limit) : text;
    breaks->setText(text);
    int32_t end = breaks->first();
    for (int32_t count = 0; count < limit; ++count) {
        const int32_t next = breaks->next();
        // The text ran out before the limit, so it is returned whole; empty text ends here on the
        // first pass.
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    return icu::UnicodeString(text, 0, end);
}

} // namespace

void isSafeRelativeMediaPath(std::string_view path)
{
    const auto refuse = [&] { throw CraftError::invalidMediaPath(std::string(path)); };
    // Must come first, since front() on an empty view is undefined.
    if (path.empty()) refuse();
    if (path.front() == '/') refuse();
    if (path.front() == '~') refuse();
    if (path.find('\\') != std::string_view::npos) refuse();
    // The path we check must be the path the system opens: a NUL would end it early.
    if (path.find('\0') != std::string_view::npos) refuse();
    size_t start = 0;
    // Walks piece by piece, including the one after the last slash: "a//b" has an empty middle
    // piece and "a/" an empty last one, so both are refused.
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") refuse();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The loop above stops at one character, so "/" and "//" both end up here. An empty path falls
    // through and gives an empty name.
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string sanitizedMediaFilename(std::string_view name)
{
    const std::string component = lastPathComponent(name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(component.data());
    const int32_t length = int32_t(component.size());

    icu::UnicodeString joined;
    icu::UnicodeString piece;
    // Skipping empty pieces keeps runs of separators from doubling the dash: "a::b" gives "a-b",
    // and ":a" gives "a".
    const auto endPiece = [&] {
        if (piece.isEmpty()) return;
        if (!joined.isEmpty()) joined.append(UChar('-'));
        joined.append(piece);
        piece.remove();
    };
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and sets c negative when the bytes are
        // malformed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (isSeparator(c))
            endPiece();
        else
            piece.append(c);
    }
    // The last piece has no separator after it, so it is added here.
    endPiece();
    if (joined.isEmpty()) return "media";
    std::string result;
    firstGraphemes(joined, filenameGraphemeLimit).toUTF8String(result);
    return result;
}

} // namespace velorama
