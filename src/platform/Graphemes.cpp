#include "platform/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace velorama {

namespace {

// Making a break iterator loads the rules; one per thread is kept and rebound
// to each text.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Calls visit(byteOffset) at every character boundary after the start, in
// order, until it returns false. Offsets are UTF-8 byte offsets into text.
template <class Visit> void forEachBoundary(std::string_view text, Visit visit)
{
    // Plain ASCII without a CR LF pair breaks between every byte.
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos) {
        for (size_t i = 1; i <= text.size(); ++i)
            if (!visit(i)) return;
        return;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        if (utext) utext_close(utext);
        for (size_t i = 1; i <= text.size(); ++i)
            if (!visit(i)) return;
        return;
    }
    iterator->setText(utext, status);
    if (U_SUCCESS(status)) {
        iterator->first();
        for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next())
            if (!visit(size_t(next))) break;
    }
    // The iterator holds a shallow clone that reads text's bytes; it is only used
    // within this call and is rebound before the next.
    utext_close(utext);
}

} // namespace

size_t graphemeCount(std::string_view text)
{
    size_t count = 0;
    forEachBoundary(text, [&](size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, size_t maxCharacters, size_t maxBytes)
{
    size_t kept = 0;
    size_t count = 0;
    if (maxCharacters > 0 && maxBytes > 0) {
        forEachBoundary(text, [&](size_t offset) {
            if (offset > maxBytes) return false;
            kept = offset;
            return ++count < maxCharacters;
        });
    }
    return std::string(text.substr(0, kept));
}

} // namespace velorama
