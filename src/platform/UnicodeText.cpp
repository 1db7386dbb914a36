/*
 * Trims, cuts, counts, lowercases and compares UTF-8 text. The functions first look for an answer
 * in the raw bytes; failing that, they convert to ICU's UTF-16 strings, work there and, where a
 * text is returned, convert back. The two grapheme functions share one break iterator per thread,
 * which they point at their own string before moving it.
 */
#include "platform/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace velorama {

namespace {

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Creating a break iterator costs far more than using one, so each thread keeps its own.
icu::BreakIterator* characterIterator()
{
    // The initializer runs once per thread, so a failed creation leaves null there for the
    // thread's life. Callers test the pointer before use.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

// Whether the bytes are UTF-8 without overlong forms, surrogates or values
// past U+10FFFF: only then may a text skip ICU and come back byte for byte.
bool isWellFormedUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // `min` is the smallest value that needs this many bytes, which exposes overlong forms: C0
        // 80 decodes to 0, below 0x80, and is refused. E2 82 AC gives 0x2, 0x82, then 0x20AC,
        // which passes.
        size_t length;
        uint32_t min, codePoint;
        if ((c & 0xE0) == 0xC0) length = 2, min = 0x80, codePoint = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800, codePoint = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000, codePoint = c & 0x07;
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is never read past it.
        if (size_t(end - p) < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::string trimmedWhitespace(std::string_view text)
{
    if (text.empty()) return {};
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    // Only an ASCII byte settles an end on its own: a byte from 0x80 up may belong to a wider
    // space such as U+3000, which needs ICU to recognise.
    if (first < 0x80 && !isAsciiSpace(first) && last < 0x80 && !isAsciiSpace(last) && isWellFormedUtf8(text))
        return std::string(text);

    const icu::UnicodeString unicode = fromUtf8(text);
    int32_t begin = 0;
    int32_t end = unicode.length();
    while (begin < end && u_isUWhiteSpace(unicode.char32At(begin))) begin = unicode.moveIndex32(begin, 1);
    // Steps back by whole code points, so a surrogate pair is not split. For text that is all
    // white space `begin` has already reached `end`, and the result is empty.
    while (end > begin) {
        const int32_t previous = unicode.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(unicode.char32At(previous))) break;
        end = previous;
    }
    return toUtf8(icu::UnicodeString(unicode, begin, end - begin));
}

std::string firstGraphemes(std::string_view text, size_t limit, size_t maxBytes)
{
    // Every character takes at least one byte.
    if (text.size() <= limit && text.size() <= maxBytes && isWellFormedUtf8(text)) return std::string(text);
    icu::UnicodeString unicode = fromUtf8(text);
    icu::BreakIterator* characters = characterIterator();
    if (!characters) return std::string(text);
    // The iterator refers to this string rather than owning a copy, so the string must stay alive
    // and unchanged until the last step below; the truncation comes after it.
    characters->setText(unicode);
    int32_t kept = characters->first();
    size_t keptBytes = 0;
    // A character that would pass `maxBytes` is dropped whole. For "a" followed by "e" and U+0301,
    // with limit 2 and maxBytes 3, the first character brings the total to 1 and the second to 1 +
    // 1 + 2 = 4, so only "a" is kept.
    for (size_t count = 0; count < limit; ++count) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        size_t bytes = keptBytes;
        for (int32_t i = kept; i < next; i = unicode.moveIndex32(i, 1))
            bytes += size_t(U8_LENGTH(unicode.char32At(i)));
        if (bytes > maxBytes) break;
        kept = next;
        keptBytes = bytes;
    }
    unicode.truncate(kept);
    return toUtf8(unicode);
}

size_t graphemeCount(std::string_view text)
{
    if (isAscii(text)) {
        // CR LF is the one ASCII pair that forms a single character.
        size_t count = text.size();
        // "a\r\nb" has four bytes and one such pair, so it counts as 3.
        for (size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    const icu::UnicodeString unicode = fromUtf8(text);
    icu::BreakIterator* characters = characterIterator();
    // Without an iterator the count falls back to code points, which is higher when characters are
    // built from several of them.
    if (!characters) return size_t(unicode.countChar32());
    characters->setText(unicode);
    size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    // Decomposition leaves ASCII unchanged, so two ASCII texts that differ in bytes cannot be
    // equivalent.
    if (isAscii(a) && isAscii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    // Both calls share `status`, so the one check at the end covers either failing. Malformed
    // sequences have become U+FFFD by now, so texts that differ only in such bytes can compare
    // equal.
    const icu::UnicodeString left = nfd->normalize(fromUtf8(a), status);
    const icu::UnicodeString right = nfd->normalize(fromUtf8(b), status);
    return U_SUCCESS(status) && left == right;
}

std::string lowercasedText(std::string_view text)
{
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return lower;
    }
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

} // namespace velorama
