/*
 * Searches by bringing text and query to one folded form and looking for the query as a substring.
 * Pure ASCII input takes a byte loop that allocates nothing, and the rest goes through ICU. Both
 * paths depend on one process-wide locale behind a shared mutex, chosen from the environment by
 * the first search unless setFoldingLocale ran earlier. The token search splits its query and runs
 * the same search once per token.
 */
#include "platform/FoldedText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace velorama {

namespace {

struct FoldingLocale {
    std::shared_mutex mutex;
    icu::Locale locale = icu::Locale::getRoot();
    // Turkish and Azeri lower "I" to a dotless ı, so plain ASCII cannot take the shortcut.
    bool asciiFoldsPlainly = true;
    // While false, the next search reads the environment; setFoldingLocale sets it too, so the
    // environment no longer overrides that choice.
    bool chosen = false;
};

FoldingLocale& foldingLocale()
{
    static FoldingLocale state;
    return state;
}

std::string environmentLocaleName()
{
    // The first variable that is set and not empty decides: LC_ALL=C gives the root locale even
    // when LANG names another. The encoding and modifier are cut off, so "tr_TR.UTF-8" becomes
    // "tr_TR".
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX") return {};
        return name;
    }
    return {};
}

void choose(FoldingLocale& state, const std::string& name)
{
    state.locale = name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str());
    if (state.locale.isBogus()) state.locale = icu::Locale::getRoot();
    const std::string language = state.locale.getLanguage();
    state.asciiFoldsPlainly = language != "tr" && language != "az";
    state.chosen = true;
}

// A copy made under the lock, so one search folds text and query alike even if setFoldingLocale
// runs meanwhile.
struct LocaleView {
    icu::Locale locale;
    bool asciiFoldsPlainly;
};

LocaleView currentLocale()
{
    FoldingLocale& state = foldingLocale();
    {
        std::shared_lock lock(state.mutex);
        if (state.chosen) return {state.locale, state.asciiFoldsPlainly};
    }
    std::unique_lock lock(state.mutex);
    // Tested again because another thread may have chosen between the release of the shared lock
    // and this one.
    if (!state.chosen) choose(state, environmentLocaleName());
    return {state.locale, state.asciiFoldsPlainly};
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool asciiFoldedContains(std::string_view text, std::string_view query)
{
    if (query.size() > text.size()) return false;
    for (size_t start = 0; start + query.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < query.size() && asciiLower(text[start + i]) == asciiLower(query[i])) ++i;
        if (i == query.size()) return true;
    }
    return false;
}

// Canonical decomposition, accents (non-spacing marks) dropped, then the
// locale's lower case and full case folding, so "ß" matches "ss".
icu::UnicodeString folded(std::string_view text, const icu::Locale& locale)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(unicode, status);
        if (U_SUCCESS(status)) unicode = std::move(decomposed);
    }
    icu::UnicodeString stripped;
    // Steps by code point, since a character beyond U+FFFF takes two UTF-16 units. A decomposed
    // "é" is "e" and U+0301, of which the "e" stays.
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    // The locale's lower-casing must come first: in Turkish it turns "I" into "ı", while foldCase
    // alone, which knows no locale, would give "i".
    stripped.toLower(locale);
    stripped.foldCase();
    return stripped;
}

} // namespace

bool foldedContains(std::string_view text, std::string_view query)
{
    if (query.empty()) return true;
    const LocaleView current = currentLocale();
    if (current.asciiFoldsPlainly && isAscii(text) && isAscii(query)) return asciiFoldedContains(text, query);
    const icu::UnicodeString foldedQuery = folded(query, current.locale);
    // A query of accents alone folds to nothing and matches like an empty one.
    if (foldedQuery.isEmpty()) return true;
    return folded(text, current.locale).indexOf(foldedQuery) >= 0;
}

std::vector<std::string> whitespaceTokens(std::string_view query)
{
    std::vector<std::string> tokens;
    std::string piece;
    const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
    const int32_t length = int32_t(query.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past the whole sequence and sets c negative when it is ill-formed.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!piece.empty()) tokens.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // token.
            piece.clear();
        } else if (c < 0) {
            piece += "\xEF\xBF\xBD";
        } else {
            piece.append(query.substr(size_t(start), size_t(i - start)));
        }
    }
    if (!piece.empty()) tokens.push_back(std::move(piece));
    return tokens;
}

bool foldedContainsEveryToken(std::string_view text, std::string_view query)
{
    // Tokens are looked up independently, so their order does not matter and they may overlap:
    // "art smart" matches "smart".
    for (const std::string& token : whitespaceTokens(query))
        if (!foldedContains(text, token)) return false;
    return true;
}

void setFoldingLocale(std::string_view icuLocaleName)
{
    FoldingLocale& state = foldingLocale();
    std::unique_lock lock(state.mutex);
    choose(state, std::string(icuLocaleName));
}

} // namespace velorama
