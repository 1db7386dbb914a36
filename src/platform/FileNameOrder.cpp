#include "platform/FileNameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <string_view>

namespace velorama {

namespace {

// Secondary strength ignores letter case but keeps accents apart; numeric
// collation compares "10" after "2".
const icu::Collator* fileNameCollator()
{
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale ("C", an unset LANG) collates by code point with
        // letter case significant; file names there still sort as anywhere else.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).find("POSIX") != std::string_view::npos) locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    return collator.get();
}

} // namespace

int compareFileNames(const std::string& a, const std::string& b)
{
    if (const auto* collator = fileNameCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result = collator->compareUTF8(a, b, status);
        if (U_SUCCESS(status)) return int(result);
    }
    return a.compare(b);
}

} // namespace velorama
