/*
 * Formats clip times by rounding once to whole tenths and splitting that integer, so a carry
 * reaches the minutes.
 */
#include "composition/editor/ClipTimeText.h"

#include <cmath>
#include <cstdio>

namespace velorama::editor {

std::string_view ClipTimeText::operator()(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Far beyond any clip; keeps the tenths within a 64-bit count.
    seconds = std::fmin(seconds, 1e15);
    // 75.46 s becomes 755 tenths: 1 minute and 155 tenths left over, written "01:15.5".
    const long long tenths = std::llround(seconds * 10.0);
    const long long minutes = tenths / 600;
    const long long restTenths = tenths % 600;
    const int written = std::snprintf(buffer_, sizeof buffer_, "%02lld:%02lld.%lld", minutes, restTenths / 10,
                                      restTenths % 10);
    return {buffer_, written > 0 ? size_t(written) : 0};
}

std::string clipTimeText(double seconds)
{
    ClipTimeText text;
    return std::string(text(seconds));
}

} // namespace velorama::editor
