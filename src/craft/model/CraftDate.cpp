/*
 * Converts between whole-second UTC times and fixed-width date text. The parser reads each field
 * at a fixed position, checks the values, and only then builds the time. Its length test has to
 * come first, because the digit and separator helpers index the text without a bounds check. An
 * offset is folded into the UTC result and not kept, so text read with one is written back with Z.
 */
#include "craft/model/CraftDate.h"

#include <cstdio>

namespace velorama::craftDate {

namespace {

[[noreturn]] void fail(std::string_view text)
{
    throw DecodingError("date: expected ISO 8601 text such as 2026-03-01T20:15:07Z, found \"" + std::string(text) +
                        "\"");
}

// The digits at text[at, at + count) as a number; fails on anything else.
int digits(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') fail(text);
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void expect(std::string_view text, size_t at, char c)
{
    if (text[at] != c) fail(text);
}

} // namespace

CraftDate now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::string format(CraftDate date)
{
    using namespace std::chrono;
    // floor rounds down before 1970 too, which keeps the time of day from going negative: one
    // second before the epoch is 1969-12-31 at 23:59:59.
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{date - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return buffer;
}

CraftDate parse(std::string_view text)
{
    using namespace std::chrono;
    // yyyy-mm-ddThh:mm:ss then Z or ±hh:mm
    if (text.size() != 20 && text.size() != 25) fail(text);
    const int y = digits(text, 0, 4);
    expect(text, 4, '-');
    const int mo = digits(text, 5, 2);
    expect(text, 7, '-');
    const int d = digits(text, 8, 2);
    expect(text, 10, 'T');
    const int h = digits(text, 11, 2);
    expect(text, 13, ':');
    const int mi = digits(text, 14, 2);
    expect(text, 16, ':');
    const int s = digits(text, 17, 2);
    int offsetMinutes = 0;
    if (text.size() == 20) {
        expect(text, 19, 'Z');
    } else {
        if (text[19] != '+' && text[19] != '-') fail(text);
        const int oh = digits(text, 20, 2);
        expect(text, 22, ':');
        const int om = digits(text, 23, 2);
        if (oh > 23 || om > 59) fail(text);
        // The sign covers hours and minutes together: +02:00 gives 120, -03:30 gives -210.
        offsetMinutes = (text[19] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // ok() knows month lengths and leap years, so 30 February fails here. Hour 24 and a leap
    // second written as 60 are refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) fail(text);
    // The offset is subtracted to reach UTC: 20:15:07+02:00 becomes 18:15:07, and 01:00:00+02:00
    // falls on the previous day.
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
}

} // namespace velorama::craftDate
