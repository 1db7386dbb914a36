/*
 * Turns SVG-style path text into flattened point lists and draws them through ImGui.
 * parseVectorPath pulls commands and numbers from a Reader and feeds them to a Builder, whose
 * current point and subpath start carry over from one command to the next. Curves and arcs all end
 * up as lineTo calls. Once the text is used up, sharp corners are cut, point counts are checked
 * and the bounds are measured. drawVectorPath relies on that count check, because it copies each
 * subpath into a buffer of fixed size.
 */
#include "ui/VectorPath.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace velorama::ui {

namespace {

// Straight pieces per Bézier curve, whatever its size, so one curve adds at most 10 points toward
// maxSubpathPoints.
constexpr int curveSegments = 10;
// Largest angle one flattened arc segment spans.
constexpr float arcStep = std::numbers::pi_v<float> / 12.0f;
// A corner sharper than this (radians between the two directions) is cut
// short, so a stroke's mitre stays near the point it belongs to.
constexpr float sharpTurn = 2.1f;
constexpr float cornerCut = 0.3f;

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
ImVec2 operator*(ImVec2 a, float s) { return {a.x * s, a.y * s}; }
float length(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipSeparators()
    {
        while (pos_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ','))
            ++pos_;
    }
    bool atEnd()
    {
        skipSeparators();
        return pos_ >= text_.size();
    }
    // Only peeks at the first character; number() still rejects a lone sign or point.
    bool nextIsNumber()
    {
        skipSeparators();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    // Must not be called at the end of the text, since the character is read without a bounds
    // check; parseVectorPath asks atEnd() first. On failure the position stays put, so the error
    // names the offending letter's offset.
    char command()
    {
        skipSeparators();
        const char c = text_[pos_];
        if (std::string_view("MLHVCQAZmlhvcqaz").find(c) == std::string_view::npos) fail("an unknown command");
        ++pos_;
        return c;
    }
    float number()
    {
        if (!nextIsNumber()) fail("a missing number");
        const char* begin = text_.data() + pos_;
        // std::from_chars takes a leading minus but no plus.
        if (*begin == '+') ++begin;
        float value = 0;
        const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
        // The finite check matters for text such as "-inf", which passes nextIsNumber() and which
        // from_chars accepts.
        if (error != std::errc() || !std::isfinite(value)) fail("a malformed number");
        // Parsing resumes where the number stopped, so "1.5.5" reads as 1.5 and then .5.
        pos_ = size_t(end - text_.data());
        return value;
    }
    // Takes exactly one character, because SVG lets arc flags be packed: in "0110" the flags are 0
    // and 1, and the next number is 10. Reading them with number() would swallow all four digits.
    bool flag()
    {
        skipSeparators();
        if (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) return text_[pos_++] == '1';
        fail("a missing arc flag");
    }
    [[noreturn]] void fail(const char* what) const
    {
        throw VectorPathError("Path data has " + std::string(what) + " at offset " + std::to_string(pos_));
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

class Builder {
public:
    VectorPath path;
    ImVec2 current{0, 0};
    ImVec2 start{0, 0};

    void moveTo(ImVec2 p)
    {
        finish();
        path.subpaths.push_back({{p}, false});
        current = start = p;
    }
    // Drops a point that practically coincides with the previous one, as a zero-length side has no
    // direction for cutSharpCorners to measure. Without an earlier moveto the subpath starts at
    // the current point, so "L5 0" draws from (0, 0) to (5, 0).
    void lineTo(ImVec2 p)
    {
        if (path.subpaths.empty()) moveTo(current);
        auto& points = path.subpaths.back().points;
        if (length(points.back() - p) > 1e-4f) points.push_back(p);
        current = p;
    }
    void close()
    {
        if (path.subpaths.empty()) return;
        path.subpaths.back().closed = true;
        current = start;
    }
    void cubicTo(ImVec2 c1, ImVec2 c2, ImVec2 end)
    {
        // Kept aside because each lineTo below moves `current`, while the formula needs the
        // curve's original start.
        const ImVec2 p0 = current;
        for (int i = 1; i <= curveSegments; ++i) {
            const float t = float(i) / curveSegments, u = 1 - t;
            lineTo(p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + end * (t * t * t));
        }
    }
    void quadTo(ImVec2 c, ImVec2 end)
    {
        const ImVec2 p0 = current;
        for (int i = 1; i <= curveSegments; ++i) {
            const float t = float(i) / curveSegments, u = 1 - t;
            lineTo(p0 * (u * u) + c * (2 * u * t) + end * (t * t));
        }
    }
    // The endpoint-to-centre conversion of SVG's elliptical arc, with radii
    // grown when they cannot span the endpoints.
    void arcTo(float rx, float ry, float rotationDegrees, bool largeArc, bool sweep, ImVec2 end)
    {
        const ImVec2 p0 = current;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        // A flat ellipse becomes a straight line, as in SVG. Leaving here for coincident ends also
        // keeps the divisions below away from zero.
        if (rx < 1e-6f || ry < 1e-6f || length(end - p0) < 1e-6f) {
            lineTo(end);
            return;
        }
        const float phi = rotationDegrees * std::numbers::pi_v<float> / 180.0f;
        const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        const ImVec2 half = (p0 - end) * 0.5f;
        const float x1 = cosPhi * half.x + sinPhi * half.y;
        const float y1 = -sinPhi * half.x + cosPhi * half.y;
        // Above 1 the ellipse is too small to reach both ends. With radii 1 and ends 4 apart, x1
        // is 2 and lambda is 4, so both radii grow by sqrt(4) to 2 and just span the gap.
        const float lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const float numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const float denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // Grown radii make the numerator about zero, and rounding may push it below; the clamp
        // keeps the square root from giving NaN.
        float factor = std::sqrt(std::max(0.0f, numerator / denominator));
        // Two ellipses of this size pass through both ends; the sign picks the centre that suits
        // the two flags.
        if (largeArc == sweep) factor = -factor;
        const float cx1 = factor * rx * y1 / ry;
        const float cy1 = -factor * ry * x1 / rx;
        const ImVec2 mid = (p0 + end) * 0.5f;
        const ImVec2 centre{cosPhi * cx1 - sinPhi * cy1 + mid.x, sinPhi * cx1 + cosPhi * cy1 + mid.y};
        const float theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
        // The difference of two atan2 results may run the wrong way round, so a full turn is added
        // or taken off until its sign matches `sweep`.
        float delta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - theta1;
        const float twoPi = 2 * std::numbers::pi_v<float>;
        if (sweep && delta < 0) delta += twoPi;
        if (!sweep && delta > 0) delta -= twoPi;
        // An arc of 100 degrees at 15 degrees a step gives 6.67, rounded up to 7 pieces.
        const int segments = std::max(2, int(std::ceil(std::fabs(delta) / arcStep)));
        for (int i = 1; i < segments; ++i) {
            const float a = theta1 + delta * float(i) / segments;
            const float ex = rx * std::cos(a), ey = ry * std::sin(a);
            lineTo({cosPhi * ex - sinPhi * ey + centre.x, sinPhi * ex + cosPhi * ey + centre.y});
        }
        // The given end point is used as it is, so rounding in the trigonometry does not shift the
        // commands that follow.
        lineTo(end);
    }
    // Removes the last point of a closed subpath when it repeats the first, since closing already
    // joins them: "M0 0H4V4L0 0Z" keeps three points of four. It runs when the next subpath begins
    // and once more at the end of the data.
    void finish()
    {
        if (path.subpaths.empty()) return;
        auto& sub = path.subpaths.back();
        if (sub.closed && sub.points.size() > 2 && length(sub.points.back() - sub.points.front()) < 1e-4f)
            sub.points.pop_back();
    }
};

// Replaces each sharp corner with two points, one on either side. The angle measured is the one
// between the two sides, so the limit is pi - 2.1, about 60 degrees: a right angle stays and a 30
// degree spike is cut. The ends of an open subpath have only one side and are kept. Neighbours are
// read from the uncut points, so one cut does not affect the next.
void cutSharpCorners(VectorSubpath& sub)
{
    const size_t n = sub.points.size();
    if (n < 3) return;
    std::vector<ImVec2> out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n; ++i) {
        const bool end = !sub.closed && (i == 0 || i == n - 1);
        const ImVec2 p = sub.points[i];
        if (!end) {
            const ImVec2 a = sub.points[(i + n - 1) % n] - p;
            const ImVec2 b = sub.points[(i + 1) % n] - p;
            const float la = length(a), lb = length(b);
            const float cosine = (a.x * b.x + a.y * b.y) / (la * lb);
            if (std::acos(std::clamp(cosine, -1.0f, 1.0f)) < std::numbers::pi_v<float> - sharpTurn) {
                // At most 30% of either side is removed, so cuts at both ends of a side cannot
                // meet. For sides of 10 and 0.5 the cut is 0.15 rather than 0.3.
                const float cut = std::min({cornerCut, la * 0.3f, lb * 0.3f});
                out.push_back(p + a * (cut / la));
                out.push_back(p + b * (cut / lb));
                continue;
            }
        }
        out.push_back(p);
    }
    sub.points = std::move(out);
}

} // namespace

VectorPath parseVectorPath(std::string_view data)
{
    Reader reader(data);
    Builder builder;
    // Remembers the command that bare numbers repeat; 0 until the first one is read. Z cannot be
    // repeated this way: it consumes no number, so the loop would meet the same one forever.
    char command = 0;
    while (!reader.atEnd()) {
        // A number where a command belongs repeats the previous one (a moveto
        // repeats as a lineto), as in SVG.
        if (!reader.nextIsNumber()) command = reader.command();
        else if (command == 0 || command == 'Z' || command == 'z') reader.fail("a number without a command");
        const bool relative = std::islower(static_cast<unsigned char>(command));
        // Fixed before any argument is read, so all the points of a relative curve are offsets
        // from where the curve starts.
        const ImVec2 base = relative ? builder.current : ImVec2{0, 0};
        auto point = [&] {
            const float x = reader.number();
            const float y = reader.number();
            return base + ImVec2{x, y};
        };
        switch (std::toupper(static_cast<unsigned char>(command))) {
        case 'M':
            builder.moveTo(point());
            // "m1 1 2 0" therefore moves to (1, 1) and then draws a line to (3, 1).
            command = relative ? 'l' : 'L';
            break;
        case 'L': builder.lineTo(point()); break;
        case 'H': builder.lineTo({reader.number() + base.x, builder.current.y}); break;
        case 'V': builder.lineTo({builder.current.x, reader.number() + base.y}); break;
        case 'C': {
            // Separate declarators are evaluated left to right; calling point() directly in the
            // argument list would leave the reading order unspecified.
            const ImVec2 c1 = point(), c2 = point(), end = point();
            builder.cubicTo(c1, c2, end);
            break;
        }
        case 'Q': {
            const ImVec2 c = point(), end = point();
            builder.quadTo(c, end);
            break;
        }
        case 'A': {
            const float rx = reader.number(), ry = reader.number(), rotation = reader.number();
            const bool large = reader.flag(), sweep = reader.flag();
            builder.arcTo(rx, ry, rotation, large, sweep, point());
            break;
        }
        case 'Z': builder.close(); break;
        }
    }
    builder.finish();
    VectorPath path = std::move(builder.path);
    if (path.subpaths.empty()) throw VectorPathError("Path data draws nothing");
    // Safe to index, as moveTo creates every subpath with one point in it.
    path.min = path.max = path.subpaths.front().points.front();
    for (auto& sub : path.subpaths) {
        cutSharpCorners(sub);
        // Checked after the cutting, which adds a point for each corner it cuts.
        if (sub.points.size() > maxSubpathPoints) throw VectorPathError("Path data has a subpath of too many points");
        for (const ImVec2 p : sub.points) {
            path.min = {std::min(path.min.x, p.x), std::min(path.min.y, p.y)};
            path.max = {std::max(path.max.x, p.x), std::max(path.max.y, p.y)};
        }
    }
    return path;
}

void drawVectorPath(ImDrawList& list, const VectorPath& path, ImVec2 origin, float scale, const VectorPathStyle& style)
{
    // Transformed points go through a fixed buffer: drawing allocates nothing
    // beyond the draw list's own growth.
    std::array<ImVec2, maxSubpathPoints> buffer;
    const float thickness = style.strokeWidth * scale;
    for (const auto& sub : path.subpaths) {
        const size_t count = sub.points.size();
        // A path built by hand must also stay within maxSubpathPoints, since nothing is checked
        // here.
        for (size_t i = 0; i < count; ++i) buffer[i] = origin + sub.points[i] * scale;
        // A lone moveto has no line to stroke, so it shows as a dot as wide as the stroke.
        if (count == 1) {
            list.AddCircleFilled(buffer[0], thickness * 0.5f, style.color, 8);
        } else if (sub.closed && style.fillClosed) {
            list.AddConvexPolyFilled(buffer.data(), int(count), style.color);
        } else {
            list.AddPolyline(buffer.data(), int(count), style.color, sub.closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                             thickness);
        }
    }
}

} // namespace velorama::ui
