/*
 * Reads SVG bytes into a tree of output nodes (groups, paths, texts) whose points are in page
 * inches with Y up, throwing an Error as soon as the input breaks a limit or is not SVG. readSvg
 * checks the byte size, then parseXml streams the XML into a flat Tree of El records linked by
 * indices, with an id map and counts of left-out elements. readSvg then derives the page size and
 * the root transform, and a Walker visits drawable elements from the root. The Walker carries
 * inherited style and transform in a DrawFrame per element, expands use references, and turns
 * shapes into segments through PathBuilder before mapping them through the current transform. The
 * segment budget, element and work counters, text total and the stack of active elements are
 * shared across the whole walk, copies made by use included. parseSvgPathData runs the path parser
 * alone on one path's data.
 */
#include "svgreader.h"

#include "error.h"

#include <QHash>
#include <QTransform>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace model {

namespace {

constexpr double kPi = std::numbers::pi;
// CSS pixels per inch. It turns px into the inch units of the result size and the root transform,
// and it is the factor for 'in' lengths.
constexpr double kPxPerInch = 96;
// Arc pieces of at most 30 degrees keep a cubic within 1e-6 of the radius (7.3e-7).
constexpr double kArcStep = kPi / 6;
// Cap on entity declarations in a DTD. A file with more is refused as not SVG rather than as too
// large.
constexpr qsizetype kMaxEntities = 256;
// Bound, in characters, on the worst-case entity expansion: the number of '&' in the file times
// the longest entity value.
constexpr qint64 kMaxEntityExpansion = 4 * 1024 * 1024;

const QString kSvgNs = QStringLiteral("http://www.w3.org/2000/svg");
const QString kXlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

// Throws an err::File error for input that cannot be read as an SVG drawing. It never returns, so
// callers use it as a guard with no else branch.
[[noreturn]] void notSvg(const QString& why)
{
    throw Error(err::File, Messages::tr("The file is not an SVG drawing: %1.").arg(why));
}

// Throws an err::File error for input that is readable but goes beyond a limit; the message
// differs from notSvg.
[[noreturn]] void tooLarge(const QString& why)
{
    throw Error(err::File, Messages::tr("The SVG drawing is beyond what the host reads: %1.").arg(why));
}

// Shared by Scanner, PathBuilder, parseLength, outputStyle and map whenever a value's magnitude
// passes the coordinate limit.
[[noreturn]] void numberTooLarge(double limit)
{
    tooLarge(Messages::tr("a number beyond %1").arg(limit));
}

// ---------------------------------------------------------------------------------
// Numbers and lists over Latin-1 text (anything else is not SVG syntax anyway).

bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over Latin-1 bytes: s and n are the text, i is the next position, and limit is the
// largest magnitude number() accepts before throwing. number() and flag() move i only on success,
// so after a failed read i is where it was and the caller can try another reading.
struct Scanner {
    const char* s;
    qsizetype n;
    qsizetype i = 0;
    double limit;

    bool atEnd() const { return i >= n; }
    // Returns '\0' past the end, so callers can compare without a bound check; '\0' matches no
    // digit, sign or punctuation they test for.
    char peek() const { return i < n ? s[i] : '\0'; }
    void skipWsp() { while (i < n && isWsp(s[i])) ++i; }
    // Whitespace, at most one comma, whitespace.
    void skipCommaWsp()
    {
        skipWsp();
        if (i < n && s[i] == ',') {
            ++i;
            skipWsp();
        }
    }

    // An SVG number: sign? (digits ('.' digits?)? | '.' digits) exponent?
    bool number(double& out)
    {
        // j scans ahead of i, and i moves only once the whole number is known to be good.
        qsizetype j = i;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        qsizetype digits = 0;
        while (j < n && isDigit(s[j])) ++j, ++digits;
        if (j < n && s[j] == '.') {
            ++j;
            while (j < n && isDigit(s[j])) ++j, ++digits;
        }
        // A lone sign or point is no number: '-.' or '+' return false with i unchanged.
        if (digits == 0) return false;
        // Remembers the exponent's sign so that an out-of-range result can be read as underflow
        // (e.g. 1e-999 becomes 0) rather than as overflow (1e999 throws).
        bool negativeExponent = false;
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
            qsizetype k = j + 1;
            if (k < n && (s[k] == '+' || s[k] == '-')) negativeExponent = s[k++] == '-';
            if (k < n && isDigit(s[k])) {
                while (k < n && isDigit(s[k])) ++k;
                // Only an exponent that has digits becomes part of the number.
                j = k;
            } else {
                negativeExponent = false;   // "1em": the 'e' belongs to a unit
            }
        }
        double v = 0;
        // from_chars takes no '+' and no locale: "1.5" reads the same under every locale.
        const auto [end, ec] = std::from_chars(s + (s[i] == '+' ? i + 1 : i), s + j, v);
        // from_chars reports out of range for both overflow and underflow. With a negative
        // exponent the result is taken as underflow and becomes 0; any other case throws.
        if (ec == std::errc::result_out_of_range) {
            if (!negativeExponent) numberTooLarge(limit);
            v = 0;
        } else if (ec != std::errc() || end != s + j) {
            return false;
        }
        // Written as !(<=) so that NaN fails too. With limit 1e6, '2e6' throws instead of
        // returning false.
        if (!(std::fabs(v) <= limit)) numberTooLarge(limit);
        i = j;
        out = v;
        return true;
    }

    // An arc flag is a single '0' or '1' that needs no separator, so '11' reads as two flags. Any
    // other character returns false without consuming anything.
    bool flag(bool& out)
    {
        if (i < n && (s[i] == '0' || s[i] == '1')) {
            out = s[i++] == '1';
            return true;
        }
        return false;
    }
};

// Numbers separated by comma-whitespace; stops at the first thing that is not one.
QList<double> numberList(const QByteArray& text, double limit, bool* complete = nullptr)
{
    // limit applies to each number, and one beyond it throws from number() instead of ending the
    // list.
    Scanner sc{text.constData(), text.size(), 0, limit};
    QList<double> out;
    sc.skipWsp();
    double v;
    while (!sc.atEnd() && sc.number(v)) {
        out.append(v);
        sc.skipCommaWsp();
    }
    // complete is true only when everything was consumed. '1 2 x' gives [1, 2] and false, while '1
    // 2,' gives [1, 2] and true, because the trailing comma is skipped.
    if (complete) *complete = sc.atEnd();
    return out;
}

// ---------------------------------------------------------------------------------
// Path data.

struct PathBuilder {
    // Appends one path's segments to out while drawing down the budget shared with its caller.
    // current and start follow the pen, so relative commands, close and arcs know where they are.
    PathBuilder(std::vector<SvgSegment>& o, qint64& b, const SvgLimits& limits)
        : out(o), budget(b), maxSegments(limits.maxSegments), limit(limits.maxCoordinate) {}
    std::vector<SvgSegment>& out;
    qint64& budget;   // segments the result may still take
    // Quoted only in the error message; the running count lives in budget.
    qint64 maxSegments;
    double limit;     // relative moves add up: every point is checked, not only each number
    // The pen position after the last segment, in user units before any transform.
    QPointF current;
    // Where the current subpath began; close returns the pen here.
    QPointF start;
    bool pendingMove = false;   // after a close: the next drawing starts a subpath here

    // Every segment passes through here. The budget is decremented first, so with maxSegments 3
    // the fourth add throws. All three point slots are checked, unused ones included; those are
    // default zero points.
    void add(SvgSegment seg)
    {
        if (--budget < 0) tooLarge(Messages::tr("more than %1 path segments").arg(maxSegments));
        for (const QPointF& p : seg.p)
            if (!(std::fabs(p.x()) <= limit && std::fabs(p.y()) <= limit)) numberTooLarge(limit);
        out.push_back(seg);
    }
    // An explicit move cancels any move still pending after a close.
    void moveTo(QPointF p)
    {
        pendingMove = false;
        add({SvgSegment::MoveTo, {p, {}, {}}});
        current = start = p;
    }
    // A drawing command after a close starts a new subpath at the closed one's start. This emits
    // that implicit MoveTo, so the output has a move before any drawing that follows a close.
    void beginDrawing()
    {
        if (pendingMove) moveTo(start);
    }
    void lineTo(QPointF p)
    {
        beginDrawing();
        add({SvgSegment::LineTo, {p, {}, {}}});
        current = p;
    }
    void cubicTo(QPointF c1, QPointF c2, QPointF p)
    {
        beginDrawing();
        add({SvgSegment::CubicTo, {c1, c2, p}});
        current = p;
    }
    // Emits no move itself. pendingMove defers it, so 'Z M 5 5' yields only the explicit move and
    // not two moves.
    void close()
    {
        add({SvgSegment::Close, {}});
        current = start;
        pendingMove = true;
    }

    // An elliptical arc of centre c, radii rx, ry, x axis turned by phi, from angle t0
    // through dt, as cubics of at most kArcStep each. `end`, when given, is the exact end.
    void ellipseArc(QPointF c, double rx, double ry, double phi, double t0, double dt,
                    std::optional<QPointF> end)
    {
        // cp and sp turn the ellipse's axes; at(t) is the point at parameter t and tangent(t) is
        // its derivative.
        const double cp = std::cos(phi), sp = std::sin(phi);
        const auto at = [&](double t) {
            return QPointF(c.x() + rx * std::cos(t) * cp - ry * std::sin(t) * sp,
                           c.y() + rx * std::cos(t) * sp + ry * std::sin(t) * cp);
        };
        const auto tangent = [&](double t) {
            return QPointF(-rx * std::sin(t) * cp - ry * std::cos(t) * sp,
                           -rx * std::sin(t) * sp + ry * std::cos(t) * cp);
        };
        // The number of pieces is |dt| / kArcStep rounded up, with at least one. The 1e-9 stops an
        // exact multiple from gaining a piece through rounding, so a full turn of 2*pi gives 12
        // pieces, not 13.
        const int pieces = std::max(1, int(std::ceil(std::fabs(dt) / kArcStep - 1e-9)));
        const double step = dt / pieces;
        // Each handle is k times the tangent at its end, with k = 4/3 tan(step/4); a 30-degree
        // step gives k of about 0.1755.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        for (int i = 0; i < pieces; ++i) {
            const double a = t0 + i * step, b = t0 + (i + 1) * step;
            // The first piece starts from the pen rather than from at(t0), so the curve joins the
            // previous segment exactly. The last piece ends on `end` when given, which hides
            // floating-point drift.
            const QPointF p0 = i == 0 ? current : at(a);
            const QPointF p1 = (i == pieces - 1 && end) ? *end : at(b);
            cubicTo(p0 + k * tangent(a), p1 - k * tangent(b), p1);
        }
    }

    // The endpoint form of an arc, converted to the centre form.
    void arcTo(double rx, double ry, double angleDeg, bool large, bool sweep, QPointF p)
    {
        const QPointF p0 = current;
        if (p0 == p) return;   // an arc to its own start draws nothing
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        // A zero radius turns the arc into a straight line to p.
        if (rx == 0 || ry == 0) {
            lineTo(p);
            return;
        }
        const double phi = std::fmod(angleDeg, 360.0) * kPi / 180;
        const double cp = std::cos(phi), sp = std::sin(phi);
        // dx2 and dy2 are half the chord; x1 and y1 are that half chord turned into the ellipse's
        // own axes.
        const double dx2 = (p0.x() - p.x()) / 2, dy2 = (p0.y() - p.y()) / 2;
        const double x1 = cp * dx2 + sp * dy2, y1 = -sp * dx2 + cp * dy2;
        // Radii too small to reach the end grow just enough.
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        // lambda > 1 means no ellipse with these radii passes through both ends. Scaling both
        // radii by sqrt(lambda) makes one just fit, centred on the chord's midpoint: with rx = ry
        // = 1 and a chord of length 4, lambda is 4 and both radii become 2.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double rx2 = rx * rx, ry2 = ry * ry;
        const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
        const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
        // coef scales the centre's offset from the chord midpoint. max(0, ...) absorbs a slightly
        // negative num left by rounding after the radii grew, and den 0 gives no offset.
        double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        // Of the two possible centres, equal large and sweep flags take the negative root.
        if (large == sweep) coef = -coef;
        const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
        // The centre, turned back into user axes and moved to the chord's midpoint.
        const QPointF c(cp * cx1 - sp * cy1 + (p0.x() + p.x()) / 2, sp * cx1 + cp * cy1 + (p0.y() + p.y()) / 2);
        const auto angle = [](double ux, double uy, double vx, double vy) {
            // Signed angle from vector u to vector v, between -pi and pi.
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
        const double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
        const double t0 = angle(1, 0, ux, uy);
        double dt = angle(ux, uy, vx, vy);
        // The sweep flag fixes the direction: dt is made negative for sweep 0 and positive for
        // sweep 1. With sweep 1, -pi/2 becomes 3pi/2.
        if (!sweep && dt > 0) dt -= 2 * kPi;
        else if (sweep && dt < 0) dt += 2 * kPi;
        // Extreme radii can leave NaN or infinite angles; a straight line to p is drawn in that
        // case.
        if (!std::isfinite(dt) || !std::isfinite(t0)) {
            lineTo(p);
            return;
        }
        // p is passed as the exact end, so the arc lands on the requested point.
        ellipseArc(c, rx, ry, phi, t0, dt, p);
    }
};

// Feeds SVG path data to b until the data ends or something cannot be read. Segments read before
// that point stay in b.
void parsePath(const QByteArray& d, PathBuilder& b, double limit)
{
    Scanner sc{d.constData(), d.size(), 0, limit};
    // The command in force; a group of numbers with no letter before it repeats this command.
    char cmd = 0;
    QPointF lastCubic, lastQuad;   // control points for the smooth forms
    char prev = 0;                 // the previous command, upper case
    sc.skipWsp();
    while (true) {
        sc.skipWsp();
        if (sc.atEnd()) return;
        const char c = sc.peek();
        // A letter sets a new command; anything else repeats cmd with the next group of numbers.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            cmd = c;
            ++sc.i;
            sc.skipCommaWsp();
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            return;   // numbers with no command, or after a close
        } else if (cmd == 'M') {
            cmd = 'L';   // further pairs of a move are lines
        } else if (cmd == 'm') {
            cmd = 'l';
        }
        // Data that does not start with M or m yields nothing: 'L 1 1' gives no segments.
        if (prev == 0 && cmd != 'M' && cmd != 'm') return;   // must start with a move
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
        // o is the origin that relative coordinates add to. It is taken once per command, before
        // the pen moves.
        const QPointF o = rel ? b.current : QPointF();
        double v[7];
        // Reads count numbers, with separators between them and one after. It returns false at the
        // first missing number, which ends the parse and drops the whole command.
        const auto read = [&](int count) {
            for (int k = 0; k < count; ++k) {
                if (k > 0) sc.skipCommaWsp();
                if (!sc.number(v[k])) return false;
            }
            sc.skipCommaWsp();
            return true;
        };
        switch (up) {
        case 'M':
            if (!read(2)) return;
            b.moveTo(o + QPointF(v[0], v[1]));
            break;
        case 'L':
            if (!read(2)) return;
            b.lineTo(o + QPointF(v[0], v[1]));
            break;
        case 'H':
            if (!read(1)) return;
            // H and V keep the pen's other coordinate; the relative form adds to the pen, which is
            // the same point as o.
            b.lineTo(QPointF(rel ? b.current.x() + v[0] : v[0], b.current.y()));
            break;
        case 'V':
            if (!read(1)) return;
            b.lineTo(QPointF(b.current.x(), rel ? b.current.y() + v[0] : v[0]));
            break;
        case 'C':
            if (!read(6)) return;
            b.cubicTo(o + QPointF(v[0], v[1]), o + QPointF(v[2], v[3]), o + QPointF(v[4], v[5]));
            // The second control point is remembered so that a following S can reflect it.
            lastCubic = o + QPointF(v[2], v[3]);
            break;
        case 'S': {
            if (!read(4)) return;
            // S reflects the second control of a previous C or S about the pen; after any other
            // command the first control is the pen itself. With the pen at (10, 0) and a last
            // control at (8, 2), c1 is (12, -2).
            const QPointF c1 = (prev == 'C' || prev == 'S') ? 2 * b.current - lastCubic : b.current;
            lastCubic = o + QPointF(v[0], v[1]);
            b.cubicTo(c1, lastCubic, o + QPointF(v[2], v[3]));
            break;
        }
        case 'Q':
        case 'T': {
            QPointF q, p;
            if (up == 'Q') {
                if (!read(4)) return;
                q = o + QPointF(v[0], v[1]);
                p = o + QPointF(v[2], v[3]);
            } else {
                if (!read(2)) return;
                // T reflects a previous Q or T's control the same way; otherwise the control is
                // the pen.
                q = (prev == 'Q' || prev == 'T') ? 2 * b.current - lastQuad : b.current;
                p = o + QPointF(v[0], v[1]);
            }
            // A quadratic is the cubic with controls two thirds of the way to its control.
            const QPointF p0 = b.current;
            // From (0, 0) through control (3, 3) to (6, 0), the cubic's controls are (2, 2) and
            // (4, 2).
            b.cubicTo(p0 + 2.0 / 3.0 * (q - p0), p + 2.0 / 3.0 * (q - p), p);
            lastQuad = q;
            break;
        }
        case 'A': {
            double rx, ry, turn;
            bool large, sweep;
            // Arc arguments are read one by one because the flags are single characters that may
            // touch the next number: 'a5 5 0 1110 10' reads flags 1 and 1 and the end (10, 10).
            if (!sc.number(rx)) return;
            sc.skipCommaWsp();
            if (!sc.number(ry)) return;
            sc.skipCommaWsp();
            if (!sc.number(turn)) return;
            sc.skipCommaWsp();
            if (!sc.flag(large)) return;
            sc.skipCommaWsp();
            if (!sc.flag(sweep)) return;
            sc.skipCommaWsp();
            if (!read(2)) return;
            b.arcTo(rx, ry, turn, large, sweep, o + QPointF(v[0], v[1]));
            break;
        }
        case 'Z':
            // Z reads no numbers. Numbers that follow it with no new letter end the parse, as
            // checked above.
            b.close();
            break;
        default:
            return;   // not a path command
        }
        // prev takes the upper-case command only after it succeeded, so S and T look at the
        // command that was actually drawn.
        prev = up;
    }
}


// ---------------------------------------------------------------------------------
// Colours, lengths, transforms.

struct Paint {
    // None paints nothing, Color uses color, and Current uses the element's computed color
    // property at output.
    enum Kind { None, Color, Current };
    Kind kind = None;
    QColor color;
    // Opacity from the colour syntax itself (#rgba, rgba()), kept apart from color, whose own
    // alpha is overwritten at output.
    double alpha = 1;
};

// Rounds to the nearest integer and clamps into a byte: 300 gives 255 and -5 gives 0.
int clampByte(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// Returns nullopt when the text is no colour, and the caller then keeps its previous value. A
// Paint of kind None stands for 'none'.
std::optional<Paint> parseColor(const QString& text, double limit)
{
    const QString v = text.trimmed();
    if (v.isEmpty()) return std::nullopt;
    if (v.compare(QLatin1String("currentColor"), Qt::CaseInsensitive) == 0) return Paint{Paint::Current, {}, 1};
    if (v.startsWith(QLatin1Char('#'))) {
        const QString hex = v.mid(1);
        bool ok = false;
        // Reads the whole hex part as one number; the number of digits then decides how it splits
        // into channels.
        const uint x = hex.toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        // nib takes digit k from the left and repeats it into a byte by multiplying by 17, so 'a'
        // (10) gives 170.
        const auto nib = [&](int k, int count) { return int((x >> (4 * (count - 1 - k))) & 0xF) * 17; };
        // byte takes byte k from the left: '#102030' gives 16, 32 and 48.
        const auto byte = [&](int k, int count) { return int((x >> (8 * (count - 1 - k))) & 0xFF); };
        switch (hex.size()) {
        case 3: return Paint{Paint::Color, QColor(nib(0, 3), nib(1, 3), nib(2, 3)), 1};
        // The fourth digit becomes the alpha, from 0 to 1.
        case 4: return Paint{Paint::Color, QColor(nib(0, 4), nib(1, 4), nib(2, 4)), nib(3, 4) / 255.0};
        case 6: return Paint{Paint::Color, QColor(byte(0, 3), byte(1, 3), byte(2, 3)), 1};
        case 8: return Paint{Paint::Color, QColor(byte(0, 4), byte(1, 4), byte(2, 4)), byte(3, 4) / 255.0};
        default: return std::nullopt;
        }
    }
    const QString lower = v.toLower();
    if (lower.startsWith(QLatin1String("rgb(")) || lower.startsWith(QLatin1String("rgba("))) {
        // The closing parenthesis must be the last character; any text after it gives nullopt.
        const qsizetype open = lower.indexOf(QLatin1Char('(')), close = lower.lastIndexOf(QLatin1Char(')'));
        if (close < open || close != lower.size() - 1) return std::nullopt;
        QString inner = lower.mid(open + 1, close - open - 1);
        // A slash is turned into a comma, so one separator scan reads both 'rgb(r, g, b)' and
        // 'rgb(r g b / a)'.
        inner.replace(QLatin1Char('/'), QLatin1Char(','));
        const QByteArray b = inner.toLatin1();
        Scanner sc{b.constData(), b.size(), 0, limit};
        double c[4] = {0, 0, 0, 1};
        int count = 0;
        sc.skipWsp();
        while (!sc.atEnd() && count < 4) {
            double x;
            if (!sc.number(x)) return std::nullopt;
            if (sc.peek() == '%') {
                ++sc.i;
                // Percentages of the three colour channels scale to 0-255, and a percentage of
                // alpha scales to 0-1. rgb(50%, 0%, 100%) gives 127.5, 0 and 255, and 127.5 rounds
                // to 128.
                x = count < 3 ? x * 255 / 100 : x / 100;
            }
            c[count++] = x;
            sc.skipCommaWsp();
        }
        // Fewer than three numbers, or leftover text such as a fifth number or a unit, is no
        // colour.
        if (!sc.atEnd() || count < 3) return std::nullopt;
        return Paint{Paint::Color, QColor(clampByte(c[0]), clampByte(c[1]), clampByte(c[2])), std::clamp(c[3], 0.0, 1.0)};
    }
    // Only text made of plain letters goes on to the keyword checks.
    for (QChar ch : lower)
        if (ch < QLatin1Char('a') || ch > QLatin1Char('z')) return std::nullopt;
    if (lower == QLatin1String("none")) return Paint{};
    // 'transparent' is black with alpha 0.
    if (lower == QLatin1String("transparent")) return Paint{Paint::Color, QColor(Qt::black), 0};
    // Qt knows the 147 CSS/SVG colour names.
    if (!QColor::isValidColorName(lower)) return std::nullopt;
    return Paint{Paint::Color, QColor::fromString(lower), 1};
}

enum class Axis { X, Y, Other };

// What relative units resolve against: em and ex use fontSize, and % uses viewport.
struct LengthContext {
    double fontSize = 16;   // user units
    QSizeF viewport{300, 150};
};

// A number with an optional unit, converted to user units; an unknown unit gives nullopt. '2in'
// gives 192, '10mm' about 37.8, and '50%' on X in a 300-wide viewport gives 150.
std::optional<double> parseLength(const QString& text, Axis axis, const LengthContext& cx, double limit)
{
    const QByteArray b = text.trimmed().toLatin1();
    Scanner sc{b.constData(), b.size(), 0, limit};
    double v;
    if (!sc.number(v)) return std::nullopt;
    // Spaces between the number and its unit are allowed, because the rest is trimmed.
    const QByteArray unit = b.mid(sc.i).trimmed().toLower();
    double k = 1;
    if (unit.isEmpty() || unit == "px") k = 1;
    else if (unit == "in") k = kPxPerInch;
    else if (unit == "pt") k = kPxPerInch / 72;
    else if (unit == "pc") k = kPxPerInch / 6;
    else if (unit == "mm") k = kPxPerInch / 25.4;
    else if (unit == "cm") k = kPxPerInch / 2.54;
    else if (unit == "em") k = cx.fontSize;
    else if (unit == "ex") k = cx.fontSize / 2;
    else if (unit == "%") {
        const double w = cx.viewport.width(), h = cx.viewport.height();
        // Percentages tied to neither axis use the viewport diagonal divided by sqrt 2: 300 x 150
        // gives about 237.2 for 100%.
        k = (axis == Axis::X ? w : axis == Axis::Y ? h : std::sqrt((w * w + h * h) / 2)) / 100;
    } else {
        return std::nullopt;
    }
    const double r = v * k;
    // The product is checked as well, since a small number with a large unit can still pass the
    // limit.
    if (!(std::fabs(r) <= limit)) numberTooLarge(limit);
    return r;
}

// A transform list; nullopt when it is not one (the attribute is then ignored).
std::optional<QTransform> parseTransform(const QString& text, double limit)
{
    const QByteArray b = text.toLatin1();
    Scanner sc{b.constData(), b.size(), 0, limit};
    QTransform total;
    sc.skipWsp();
    while (!sc.atEnd()) {
        const qsizetype nameStart = sc.i;
        while (!sc.atEnd() && std::isalpha(static_cast<unsigned char>(sc.peek()))) ++sc.i;
        const QByteArray name = b.mid(nameStart, sc.i - nameStart);
        sc.skipWsp();
        // A name not followed by '(' makes the whole attribute unreadable.
        if (sc.peek() != '(') return std::nullopt;
        ++sc.i;
        sc.skipWsp();
        double a[6];
        int n = 0;
        // Takes up to six numbers; a seventh, or anything else that is not ')', fails the check
        // below.
        while (n < 6 && sc.number(a[n])) {
            ++n;
            sc.skipCommaWsp();
        }
        if (sc.peek() != ')') return std::nullopt;
        ++sc.i;
        QTransform t;
        const auto deg = [](double d) { return std::fmod(d, 360.0) * kPi / 180; };
        // Each function accepts only its own argument counts: rotate(30, 5), with two numbers,
        // gives nullopt.
        if (name == "matrix" && n == 6) {
            t = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t = QTransform::fromTranslate(a[0], n == 2 ? a[1] : 0);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t = QTransform::fromScale(a[0], n == 2 ? a[1] : a[0]);
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            const double r = deg(a[0]), c = std::cos(r), s = std::sin(r);
            const double cx = n == 3 ? a[1] : 0, cy = n == 3 ? a[2] : 0;
            // About (cx, cy): move the centre to the origin, turn, move back.
            t = QTransform(c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy);
        } else if (name == "skewX" && n == 1) {
            t = QTransform(1, 0, std::tan(deg(a[0])), 1, 0, 0);
        } else if (name == "skewY" && n == 1) {
            t = QTransform(1, std::tan(deg(a[0])), 0, 1, 0, 0);
        } else {
            return std::nullopt;
        }
        total = t * total;   // the rightmost applies first
        // Functions may be separated by comma-whitespace or by nothing, so 'translate(1)scale(2)'
        // reads too.
        sc.skipCommaWsp();
    }
    return total;
}

// Needs exactly four numbers, nothing left over, and a positive width and height. '0 0 0 10' and
// '0 0 10' both give nullopt, and then no viewBox applies.
std::optional<QRectF> parseViewBox(const QString& text, double limit)
{
    bool complete = false;
    const QList<double> v = numberList(text.toLatin1(), limit, &complete);
    if (!complete || v.size() != 4 || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

// The viewBox into a viewport of w x h, as preserveAspectRatio says.
QTransform viewBoxTransform(const std::optional<QRectF>& vb, const QString& par, double w, double h)
{
    // With no viewBox, user units are already px, so the identity is returned.
    if (!vb) return {};
    double sx = w / vb->width(), sy = h / vb->height();
    // The last word that is not meet, slice or defer becomes the alignment; the default is
    // xMidYMid.
    const QStringList words = par.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString align = QStringLiteral("xMidYMid");
    bool slice = false;
    for (const QString& word : words) {
        if (word == QLatin1String("slice")) slice = true;
        else if (word != QLatin1String("meet") && word != QLatin1String("defer")) align = word;
    }
    double tx = 0, ty = 0;
    if (align != QLatin1String("none")) {
        // meet takes the smaller scale so the whole box fits, and slice takes the larger so it
        // covers. A 100 x 50 viewBox in 200 x 200 with meet scales by 2 and leaves freeY 100, so
        // YMid gives ty 50.
        sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
        const double freeX = w - vb->width() * sx, freeY = h - vb->height() * sy;
        if (align.startsWith(QLatin1String("xMid"))) tx = freeX / 2;
        else if (align.startsWith(QLatin1String("xMax"))) tx = freeX;
        if (align.endsWith(QLatin1String("YMid"))) ty = freeY / 2;
        else if (align.endsWith(QLatin1String("YMax"))) ty = freeY;
    }
    // Scales each point, then shifts it so that the viewBox origin lands on (tx, ty).
    return QTransform(sx, 0, 0, sy, tx - vb->x() * sx, ty - vb->y() * sy);
}

// ---------------------------------------------------------------------------------
// The document as read: elements and the character data inside texts.

struct El {
    QString name;       // local name; "" for character data
    bool svg = false;   // in the SVG namespace (or in none)
    QHash<QString, QString> attrs;   // plain attributes; "xlink:href" too
    QString chars;      // character data (name "")
    // Index of the parent in Tree::els; -1 for the root.
    int parent = -1;
    // Indices of element and character-data children, in document order.
    std::vector<int> children;
    qint64 weight = 0;  // characters of its attributes and text
};

// Elements whose SVG children are counted as left out when they are not drawn; see skipKind.
bool isContainer(const QString& n)
{
    return n == QLatin1String("svg") || n == QLatin1String("g") || n == QLatin1String("defs") ||
           n == QLatin1String("symbol") || n == QLatin1String("a") || n == QLatin1String("switch");
}

// The names draw() handles; any other element adds nothing to the output.
bool isDrawn(const QString& n)
{
    static const QStringList names = {
        QStringLiteral("svg"), QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("switch"),
        QStringLiteral("symbol"), QStringLiteral("rect"), QStringLiteral("circle"), QStringLiteral("ellipse"),
        QStringLiteral("line"), QStringLiteral("polyline"), QStringLiteral("polygon"), QStringLiteral("path"),
        QStringLiteral("text"), QStringLiteral("use")};
    return names.contains(n);
}

// The kind an element in a container counts as when left out; nullopt when it is
// drawn or dropped silently (titles, metadata, paint servers counted when used).
std::optional<SvgSkip> skipKind(const QString& n)
{
    // The nullopt entries are dropped without a count. Gradients and patterns are counted by
    // parsePaint only when a paint refers to them.
    static const QHash<QString, std::optional<SvgSkip>> kinds = {
        {QStringLiteral("defs"), std::nullopt}, {QStringLiteral("title"), std::nullopt},
        {QStringLiteral("desc"), std::nullopt}, {QStringLiteral("metadata"), std::nullopt},
        {QStringLiteral("linearGradient"), std::nullopt}, {QStringLiteral("radialGradient"), std::nullopt},
        {QStringLiteral("pattern"), std::nullopt},
        {QStringLiteral("image"), SvgSkip::Image}, {QStringLiteral("filter"), SvgSkip::Filter},
        {QStringLiteral("clipPath"), SvgSkip::ClipPath}, {QStringLiteral("mask"), SvgSkip::Mask},
        {QStringLiteral("marker"), SvgSkip::Marker}, {QStringLiteral("foreignObject"), SvgSkip::ForeignObject},
        {QStringLiteral("script"), SvgSkip::Script}, {QStringLiteral("style"), SvgSkip::Style}};
    if (isDrawn(n)) return std::nullopt;
    const auto it = kinds.constFind(n);
    // A name in neither list counts as Unknown.
    return it == kinds.cend() ? std::optional<SvgSkip>(SvgSkip::Unknown) : *it;
}

// els[0] is the root svg element, which parseXml guarantees or throws; parent and children are
// indices into els.
struct Tree {
    std::vector<El> els;
    QHash<QString, int> ids;   // the first element of each id
};

// Builds the tree in one streaming pass and enforces the entity, depth and element limits as it
// goes, filling result.skipped for left-out children of containers. It throws rather than return a
// partial tree.
Tree parseXml(const QByteArray& data, const SvgLimits& limits, SvgReadResult& result)
{
    Tree t;
    QXmlStreamReader xr(data);
    // Indices of the open elements, innermost last.
    std::vector<int> stack;
    std::vector<int> textOwner;   // per open element: the <text> it is inside, or -1
    while (!xr.atEnd()) {
        switch (xr.readNext()) {
        case QXmlStreamReader::DTD: {
            // Entities can expand a few bytes into gigabytes. Some editors declare a few
            // plain ones (namespace names): taken while no entity refers to another and
            // every reference the file could hold expands to a bounded total.
            qsizetype longest = 0;
            const auto decls = xr.entityDeclarations();
            for (const QXmlStreamEntityDeclaration& d : decls) {
                // An entity that names an external source or refers to another, or a declaration
                // list longer than kMaxEntities, makes the file refused.
                if (!d.systemId().isEmpty() || !d.publicId().isEmpty() || d.value().contains(QLatin1Char('&')) ||
                    d.value().contains(QLatin1Char('%')) || decls.size() > kMaxEntities)
                    notSvg(Messages::tr("its document type declares entities that are not plain text"));
                longest = std::max(longest, d.value().size());
            }
            // 1000 '&' characters and a longest value of 5000 characters give 5,000,000, above the
            // bound of 4,194,304.
            if (qint64(data.count('&')) * longest > kMaxEntityExpansion)
                tooLarge(Messages::tr("its entities could expand to more than %1 characters").arg(kMaxEntityExpansion));
            break;
        }
        case QXmlStreamReader::StartElement: {
            // Depth is checked before the push, so at most maxDepth elements are ever open.
            if (qsizetype(stack.size()) >= limits.maxDepth)
                tooLarge(Messages::tr("elements nested deeper than %1 levels").arg(limits.maxDepth));
            if (qsizetype(t.els.size()) >= limits.maxElements)
                tooLarge(Messages::tr("more than %1 elements").arg(limits.maxElements));
            El e;
            e.name = xr.name().toString();
            const QStringView ns = xr.namespaceUri();
            // Elements with no namespace count as SVG too.
            e.svg = ns.isEmpty() || ns == kSvgNs;
            for (const QXmlStreamAttribute& a : xr.attributes()) {
                // Only unprefixed attributes and the xlink href are kept, but every attribute's
                // value adds to weight.
                if (a.namespaceUri().isEmpty()) e.attrs.insert(a.name().toString(), a.value().toString());
                else if (a.namespaceUri() == kXlinkNs && a.name() == QLatin1String("href"))
                    e.attrs.insert(QStringLiteral("xlink:href"), a.value().toString());
                e.weight += a.value().size();
            }
            const int index = int(t.els.size());
            if (stack.empty()) {
                // The first element must be svg, in the SVG namespace or in none.
                if (!e.svg || e.name != QLatin1String("svg")) notSvg(Messages::tr("its root element is not <svg>"));
            } else {
                e.parent = stack.back();
                El& parent = t.els[size_t(e.parent)];
                parent.children.push_back(index);
                // Only SVG children of SVG containers are counted, so the same element inside a
                // gradient or a text is not.
                if (e.svg && parent.svg && isContainer(parent.name)) {
                    if (const auto kind = skipKind(e.name)) ++result.skipped[size_t(*kind)];
                }
            }
            const auto id = e.attrs.constFind(QStringLiteral("id"));
            // When ids repeat, the first element in document order keeps the id.
            if (id != e.attrs.cend() && !t.ids.contains(*id)) t.ids.insert(*id, index);
            // owner passes the enclosing text down to all its descendants; the outermost text is
            // the owner.
            int owner = textOwner.empty() ? -1 : textOwner.back();
            if (owner < 0 && e.svg && e.name == QLatin1String("text")) owner = index;
            t.els.push_back(std::move(e));
            stack.push_back(index);
            textOwner.push_back(owner);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty()) {
                stack.pop_back();
                textOwner.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            // Character data is kept only inside a text; whitespace between other elements is
            // discarded.
            if (!textOwner.empty() && textOwner.back() >= 0) {
                // Text chunks count against maxElements just as elements do.
                if (qsizetype(t.els.size()) >= limits.maxElements)
                    tooLarge(Messages::tr("more than %1 elements").arg(limits.maxElements));
                // Each copy of the text reads its characters again: they weigh on the text.
                t.els[size_t(textOwner.back())].weight += xr.text().size();
                El chunk;
                chunk.chars = xr.text().toString();
                chunk.parent = stack.back();
                chunk.weight = chunk.chars.size();
                // The chunk becomes a child of the innermost open element, such as a tspan, so
                // gatherText keeps the order.
                t.els[size_t(stack.back())].children.push_back(int(t.els.size()));
                t.els.push_back(std::move(chunk));
            }
            break;
        default:
            break;
        }
    }
    // Malformed XML, a cut-off file included, becomes a not-SVG error carrying the reader's
    // message.
    if (xr.hasError()) notSvg(xr.errorString());
    // Guards the els[0] access that every caller makes.
    if (t.els.empty()) notSvg(Messages::tr("it has no <svg> element"));
    return t;
}


// ---------------------------------------------------------------------------------
// Styles and the walk over what is drawn.

struct Computed {
    // The initial values are a black fill and no stroke, since Paint defaults to None.
    Paint fill{Paint::Color, QColor(Qt::black), 1};
    Paint stroke;
    double fillOpacity = 1, strokeOpacity = 1;
    double opacity = 1;          // the product down from the root
    double strokeWidth = 1;      // user units
    QList<double> dashes;        // user units
    QString fontFamily;
    double fontSize = 16;        // user units
    bool bold = false, italic = false;
    SvgNode::Anchor anchor = SvgNode::Start;
    QColor color = QColor(Qt::black);
    bool hidden = false;         // display: none
    bool evenOdd = false;
    bool nonScaling = false;     // vector-effect: non-scaling-stroke (not inherited)
};

// State handed down the walk. Each element builds its own frame from its parent's, so nothing
// leaks back to siblings.
struct DrawFrame {
    QTransform ctm;              // user units to page inches
    Computed style;
    QSizeF viewport{300, 150};   // user units, for percentages
    // Nesting depth, with the root at 1, checked against maxDepth in draw().
    int depth = 0;
};

// computeStyle applies these properties in this order, so font-size is set before stroke-width and
// stroke-dasharray, which read s.fontSize.
const QStringList& styleProperties()
{
    static const QStringList names = {
        QStringLiteral("color"), QStringLiteral("font-size"), QStringLiteral("fill"), QStringLiteral("fill-opacity"),
        QStringLiteral("stroke"), QStringLiteral("stroke-opacity"), QStringLiteral("stroke-width"),
        QStringLiteral("stroke-dasharray"), QStringLiteral("font-family"), QStringLiteral("font-weight"),
        QStringLiteral("font-style"), QStringLiteral("text-anchor"), QStringLiteral("opacity"),
        QStringLiteral("display"), QStringLiteral("fill-rule"), QStringLiteral("vector-effect")};
    return names;
}

// Reads a number or a percentage and clamps it to 0-1; trailing text gives nullopt. '50%' gives
// 0.5 and '2' gives 1.
std::optional<double> parseOpacity(const QString& text, double limit)
{
    const QByteArray b = text.trimmed().toLatin1();
    Scanner sc{b.constData(), b.size(), 0, limit};
    double v;
    if (!sc.number(v)) return std::nullopt;
    if (sc.peek() == '%') {
        ++sc.i;
        v /= 100;
    }
    if (!sc.atEnd()) return std::nullopt;
    return std::clamp(v, 0.0, 1.0);
}

// Turns each run of whitespace into one space and drops leading and trailing runs: '  a \n b '
// gives 'a b'.
QString collapseSpaces(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool space = false;
    for (QChar c : s) {
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (space) out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

// Walks the tree from the root and turns drawable elements into SvgNode trees. Its counters and
// the active stack last for the whole walk, so copies made through use count again against the
// limits.
class Walker {
public:
    // segmentBudget_ starts at maxSegments and is shared by every PathBuilder of the walk.
    Walker(const Tree& tree, const SvgLimits& limits, SvgReadResult& result)
        : t_(tree), lim_(limits), result_(result), segmentBudget_(limits.maxSegments) {}

    // Enters element 0 itself, so the root counts toward the limits and sits at the bottom of
    // active_, and pops it at the end. The root's size and viewBox are already in ctm, so the root
    // does not go through draw().
    void drawRoot(const QTransform& ctm, const QSizeF& viewport)
    {
        const El& root = t_.els[0];
        DrawFrame f;
        f.ctm = ctm;
        f.viewport = viewport;
        f.depth = 1;
        enter(0);
        // The root's style is computed against default values, since it has no parent.
        f.style = computeStyle(root, Computed(), f);
        SvgNode& node = result_.root;
        node.type = SvgNode::Group;
        node.id = root.attrs.value(QStringLiteral("id"));
        node.style = outputStyle(f.style, f.ctm);
        // A hidden root still gives an empty group.
        if (!f.style.hidden) drawChildren(root, f, node.children);
        active_.pop_back();
    }

private:
    const Tree& t_;
    const SvgLimits& lim_;
    SvgReadResult& result_;
    qint64 segmentBudget_;
    // Elements entered, with each copy made through use counted again.
    qint64 visited_ = 0;
    // Sum of the weights of entered elements. It grows with every copy, so nested uses of heavy
    // content reach maxWork.
    qint64 work_ = 0;
    qint64 textTotal_ = 0;
    std::vector<int> active_;            // elements being drawn, root first
    QHash<int, bool> countedServers_;    // paint servers already counted as left out

    // The width and height given on a use, passed to the svg or symbol it draws, where they
    // override that element's own.
    struct UseSize {
        std::optional<double> width, height;
    };

    double lim() const { return lim_.maxCoordinate; }

    // Called once per drawn element, copies included; every call is matched by a pop of active_.
    void enter(int index)
    {
        if (++visited_ > lim_.maxElements)
            tooLarge(Messages::tr("more than %1 elements").arg(lim_.maxElements));
        work_ += t_.els[size_t(index)].weight;
        if (work_ > lim_.maxWork) tooLarge(Messages::tr("copies by <use> repeat too much of it"));
        active_.push_back(index);
    }

    LengthContext lengths(const DrawFrame& f) const { return {f.style.fontSize, f.viewport}; }

    // A missing attribute gives fallback, and so does one that parseLength cannot read, such as
    // width='auto'.
    double length(const El& e, const char* name, Axis axis, const DrawFrame& f, double fallback = 0) const
    {
        const auto it = e.attrs.constFind(QLatin1String(name));
        if (it == e.attrs.cend()) return fallback;
        return parseLength(*it, axis, lengths(f), lim()).value_or(fallback);
    }

    // A url(#id) paint to a gradient becomes the gradient's mean colour. A pattern or any other
    // target uses the fallback colour after the parenthesis, or none. Each gradient or pattern is
    // counted once as left out, however often it is used.
    std::optional<Paint> parsePaint(const QString& text)
    {
        const QString v = text.trimmed();
        if (!v.startsWith(QLatin1String("url("), Qt::CaseInsensitive)) return parseColor(v, lim());
        const qsizetype close = v.indexOf(QLatin1Char(')'));
        if (close < 0) return std::nullopt;
        QString ref = v.mid(4, close - 4).trimmed();
        // Strips matching quotes around the reference.
        if (ref.size() >= 2 && (ref.front() == QLatin1Char('"') || ref.front() == QLatin1Char('\'')))
            ref = ref.mid(1, ref.size() - 2);
        // The fallback is optional text after ')', as in 'url(#p) red'.
        const std::optional<Paint> fallback = parseColor(v.mid(close + 1), lim());
        const int target = ref.startsWith(QLatin1Char('#')) ? t_.ids.value(ref.mid(1), -1) : -1;
        if (target < 0) return fallback.value_or(Paint{});
        const El& server = t_.els[size_t(target)];
        const bool gradient = server.name == QLatin1String("linearGradient") ||
                              server.name == QLatin1String("radialGradient");
        if (!gradient && server.name != QLatin1String("pattern")) return fallback.value_or(Paint{});
        if (!countedServers_.contains(target)) {
            countedServers_.insert(target, true);
            ++result_.skipped[size_t(gradient ? SvgSkip::Gradient : SvgSkip::Pattern)];
        }
        if (!gradient) return fallback.value_or(Paint{});
        return meanOfStops(target);
    }

    // A gradient drawn as one colour: the mean of its stops (those of the gradient it
    // takes them from by href, when it has none).
    Paint meanOfStops(int gradient) const
    {
        for (int hop = 0; hop < 16 && gradient >= 0; ++hop) {
            const El& g = t_.els[size_t(gradient)];
            double r = 0, gr = 0, b = 0, a = 0;
            int stops = 0;
            for (int c : g.children) {
                const El& stop = t_.els[size_t(c)];
                if (stop.name != QLatin1String("stop")) continue;
                QString color = stop.attrs.value(QStringLiteral("stop-color"), QStringLiteral("black"));
                QString opacity = stop.attrs.value(QStringLiteral("stop-opacity"), QStringLiteral("1"));
                // Declarations in the stop's style override its attributes.
                for (const QString& decl : stop.attrs.value(QStringLiteral("style")).split(QLatin1Char(';'))) {
                    const qsizetype colon = decl.indexOf(QLatin1Char(':'));
                    const QString name = decl.left(colon).trimmed();
                    if (name == QLatin1String("stop-color")) color = decl.mid(colon + 1);
                    else if (name == QLatin1String("stop-opacity")) opacity = decl.mid(colon + 1);
                }
                const Paint p = parseColor(color, lim()).value_or(Paint{Paint::Color, QColor(Qt::black), 1});
                // A stop-color of currentColor or none counts as black in the mean.
                const QColor c2 = p.kind == Paint::Color ? p.color : QColor(Qt::black);
                r += c2.redF();
                gr += c2.greenF();
                b += c2.blueF();
                // Each stop's alpha is its colour's alpha times its stop-opacity.
                a += p.alpha * parseOpacity(opacity, lim()).value_or(1);
                ++stops;
            }
            if (stops > 0) {
                QColor mean;
                mean.setRgbF(float(r / stops), float(gr / stops), float(b / stops));
                return Paint{Paint::Color, mean, a / stops};
            }
            // Stops come from the href target only when this gradient has none of its own; href
            // takes precedence over xlink:href.
            QString href = g.attrs.value(QStringLiteral("href"), g.attrs.value(QStringLiteral("xlink:href")));
            gradient = href.startsWith(QLatin1Char('#')) ? t_.ids.value(href.mid(1), -1) : -1;
        }
        return Paint{};   // a gradient without stops paints nothing
    }

    // Copies everything from parent, then applies the element's attributes, overridden by its
    // style attribute. hidden and nonScaling are reset because they are not inherited. A value
    // that fails to parse leaves the inherited one.
    Computed computeStyle(const El& e, const Computed& parent, const DrawFrame& f)
    {
        Computed s = parent;
        s.hidden = false;
        s.nonScaling = false;
        QHash<QString, QString> decl;
        for (const QString& name : styleProperties()) {
            const auto it = e.attrs.constFind(name);
            if (it != e.attrs.cend()) decl.insert(name, *it);
        }
        // style="..." overrides the attributes.
        QString style = e.attrs.value(QStringLiteral("style"));
        // Comments are removed first, so a ';' or ':' inside one cannot split a declaration; an
        // unclosed comment runs to the end.
        for (qsizetype open; (open = style.indexOf(QLatin1String("/*"))) >= 0;) {
            const qsizetype close = style.indexOf(QLatin1String("*/"), open + 2);
            style.remove(open, close < 0 ? style.size() - open : close + 2 - open);
        }
        for (const QString& item : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString name = item.left(colon).trimmed().toLower();
            QString value = item.mid(colon + 1).trimmed();
            // Drops '!important' and its ten characters, then trims again below.
            if (value.endsWith(QLatin1String("!important"))) value.chop(10);
            if (styleProperties().contains(name)) decl.insert(name, value.trimmed());
        }
        // em in font-size refers to the parent's size: 2em under 16 gives 32.
        LengthContext lc{parent.fontSize, f.viewport};
        for (const QString& name : styleProperties()) {
            const auto it = decl.constFind(name);
            if (it == decl.cend()) continue;
            const QString v = it->trimmed();
            // 'inherit' keeps the value already copied from the parent.
            if (v == QLatin1String("inherit")) continue;
            if (name == QLatin1String("color")) {
                // currentColor as the value of color is ignored.
                if (const auto p = parseColor(v, lim()); p && p->kind == Paint::Color) s.color = p->color;
            } else if (name == QLatin1String("font-size")) {
                static const QHash<QString, double> keywords = {
                    {QStringLiteral("xx-small"), 9}, {QStringLiteral("x-small"), 10}, {QStringLiteral("small"), 13},
                    {QStringLiteral("medium"), 16}, {QStringLiteral("large"), 18}, {QStringLiteral("x-large"), 24},
                    {QStringLiteral("xx-large"), 32}, {QStringLiteral("xxx-large"), 48}};
                std::optional<double> size;
                if (keywords.contains(v)) size = keywords.value(v);
                else if (v == QLatin1String("smaller")) size = parent.fontSize / 1.2;
                else if (v == QLatin1String("larger")) size = parent.fontSize * 1.2;
                else if (v.endsWith(QLatin1Char('%'))) {
                    // A percentage of the inherited size, not of the viewport.
                    const LengthContext em{parent.fontSize / 100, f.viewport};
                    // 150% under 20 becomes '150em' at 0.2 per em, which is 30.
                    size = parseLength(v.chopped(1) + QStringLiteral("em"), Axis::Other, em, lim());
                } else size = parseLength(v, Axis::Other, lc, lim());
                // Zero and negative sizes are ignored.
                if (size && *size > 0 && *size <= lim()) s.fontSize = *size;
            } else if (name == QLatin1String("fill") || name == QLatin1String("stroke")) {
                // A paint that cannot be read keeps the inherited one.
                if (const auto p = parsePaint(v)) (name == QLatin1String("fill") ? s.fill : s.stroke) = *p;
            } else if (name == QLatin1String("fill-opacity")) {
                s.fillOpacity = parseOpacity(v, lim()).value_or(s.fillOpacity);
            } else if (name == QLatin1String("stroke-opacity")) {
                s.strokeOpacity = parseOpacity(v, lim()).value_or(s.strokeOpacity);
            } else if (name == QLatin1String("opacity")) {
                // Opacity multiplies down: 0.5 inside 0.5 gives 0.25. With no declaration the
                // parent's product is kept from the copy.
                s.opacity = parent.opacity * parseOpacity(v, lim()).value_or(1);
            } else if (name == QLatin1String("stroke-width")) {
                // em in stroke-width uses the element's own font size, which is already set above.
                const LengthContext own{s.fontSize, f.viewport};
                if (const auto w = parseLength(v, Axis::Other, own, lim()); w && *w >= 0) s.strokeWidth = *w;
            } else if (name == QLatin1String("stroke-dasharray")) {
                s.dashes = dashArray(v, LengthContext{s.fontSize, f.viewport});
            } else if (name == QLatin1String("font-family")) {
                // Only the first family is kept, with its quotes stripped.
                QString first = v.section(QLatin1Char(','), 0, 0).trimmed();
                if (first.size() >= 2 && (first.front() == QLatin1Char('"') || first.front() == QLatin1Char('\'')))
                    first = first.mid(1, first.size() - 2);
                s.fontFamily = first.trimmed();
            } else if (name == QLatin1String("font-weight")) {
                bool ok = false;
                const int w = v.toInt(&ok);
                // Numeric weights of 600 and up are bold.
                if (ok) s.bold = w >= 600;
                else if (v == QLatin1String("bold") || v == QLatin1String("bolder")) s.bold = true;
                else if (v == QLatin1String("normal") || v == QLatin1String("lighter")) s.bold = false;
            } else if (name == QLatin1String("font-style")) {
                if (v == QLatin1String("italic") || v == QLatin1String("oblique")) s.italic = true;
                else if (v == QLatin1String("normal")) s.italic = false;
            } else if (name == QLatin1String("text-anchor")) {
                if (v == QLatin1String("start")) s.anchor = SvgNode::Start;
                else if (v == QLatin1String("middle")) s.anchor = SvgNode::Middle;
                else if (v == QLatin1String("end")) s.anchor = SvgNode::End;
            } else if (name == QLatin1String("fill-rule")) {
                if (v == QLatin1String("evenodd")) s.evenOdd = true;
                else if (v == QLatin1String("nonzero")) s.evenOdd = false;
            } else if (name == QLatin1String("display")) {
                s.hidden = v == QLatin1String("none");
            } else if (name == QLatin1String("vector-effect")) {
                s.nonScaling = v == QLatin1String("non-scaling-stroke");
            }
        }
        return s;
    }

    // A bad entry, a negative entry, more than 64 entries or an all-zero sum gives a solid line.
    // An odd count is repeated to make it even: '5 3 2' gives 5 3 2 5 3 2.
    QList<double> dashArray(const QString& v, const LengthContext& lc) const
    {
        if (v == QLatin1String("none")) return {};
        QList<double> out;
        double sum = 0;
        for (const QString& item : QString(v).replace(QLatin1Char(','), QLatin1Char(' ')).split(
                 QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto d = parseLength(item, Axis::Other, lc, lim());
            if (!d || *d < 0 || out.size() >= 64) return {};   // not a dash array: solid
            out.append(*d);
            sum += *d;
        }
        if (!(sum > 0)) return {};
        if (out.size() % 2) out += out;
        return out;
    }

    // The square root of the absolute determinant, a mean of the two scales: scale(2, 8) gives 4.
    // It serves widths and sizes that have no single direction.
    static double scaleOf(const QTransform& m)
    {
        return std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
    }

    // Turns a computed style into output units under ctm. Each opacity combines the colour's
    // alpha, the property and the group opacity, and the colour itself is made opaque.
    SvgStyle outputStyle(const Computed& c, const QTransform& ctm) const
    {
        SvgStyle s;
        const double k = scaleOf(ctm);
        const auto paint = [&](const Paint& p, double opacity, std::optional<QColor>& color, double& out) {
            color.reset();
            // fill-opacity 0.5 with group opacity 0.5 and a colour alpha of 1 gives 0.25.
            out = opacity * c.opacity * p.alpha;
            if (p.kind == Paint::Color) color = p.color;
            else if (p.kind == Paint::Current) color = c.color;
            if (color) color->setAlpha(255);
        };
        paint(c.fill, c.fillOpacity, s.fill, s.fillOpacity);
        paint(c.stroke, c.strokeOpacity, s.stroke, s.strokeOpacity);
        s.evenOdd = c.evenOdd;
        // Lengths scale with the drawing: a tiny viewBox must not make them overflow.
        const auto length = [&](double v) {
            if (!(std::fabs(v) <= lim())) numberTooLarge(lim());
            return v;
        };
        // A non-scaling stroke and its dashes are in screen pixels (96 an inch), whatever
        // the transform; one of a pixel or less is a hairline.
        const double strokeScale = c.nonScaling ? 1.0 / 96 : k;
        s.strokeWidth = length(c.strokeWidth * strokeScale);
        s.hairline = c.nonScaling && c.strokeWidth <= 1;
        for (double d : c.dashes) s.dashes.append(length(d * strokeScale));
        s.fontFamily = c.fontFamily;
        // Font sizes scale by the mean scale too.
        s.fontSize = length(c.fontSize * k);
        s.bold = c.bold;
        s.italic = c.italic;
        return s;
    }

    // Every point that leaves the walk passes through here, so the limit also holds after
    // transforming.
    QPointF map(const QTransform& m, QPointF p) const
    {
        const QPointF q = m.map(p);
        if (!(std::fabs(q.x()) <= lim() && std::fabs(q.y()) <= lim())) numberTooLarge(lim());
        return q;
    }

    // Skips character data, non-SVG elements and symbols. A symbol is drawn only through use,
    // which calls draw() on it directly.
    void drawChildren(const El& e, const DrawFrame& f, std::vector<SvgNode>& out)
    {
        for (int c : e.children) {
            const El& child = t_.els[size_t(c)];
            if (!child.svg || child.name.isEmpty() || child.name == QLatin1String("symbol")) continue;
            draw(c, f, out, nullptr);
            if (e.name == QLatin1String("switch") && isDrawn(child.name)) break;   // the first one only
        }
    }

    // use is non-null only when this element is the target of a use, and it carries that use's
    // width and height.
    void draw(int index, const DrawFrame& pf, std::vector<SvgNode>& out, const UseSize* use)
    {
        const El& e = t_.els[size_t(index)];
        // An element that is not drawn returns before enter(), so it adds nothing to the counters.
        if (!isDrawn(e.name)) return;
        if (pf.depth + 1 > lim_.maxDepth)
            tooLarge(Messages::tr("elements nested deeper than %1 levels").arg(lim_.maxDepth));
        enter(index);
        // Pops active_ on every way out, early returns and exceptions included, so the cycle check
        // in use sees only the elements on the current path.
        struct Leave {
            std::vector<int>& a;
            ~Leave() { a.pop_back(); }
        } leave{active_};

        DrawFrame f;
        f.depth = pf.depth + 1;
        f.viewport = pf.viewport;
        // Style resolves against the parent's frame, whose viewport supplies percentages.
        f.style = computeStyle(e, pf.style, pf);
        if (f.style.hidden) return;
        const auto transform = e.attrs.constFind(QStringLiteral("transform"));
        const QTransform local = transform == e.attrs.cend() ? QTransform()
                                                            : parseTransform(*transform, lim()).value_or(QTransform());
        // local applies first and then the parent's transform; QTransform's a * b maps through a
        // and then b.
        f.ctm = local * pf.ctm;

        SvgNode node;
        node.id = e.attrs.value(QStringLiteral("id"));
        const QString& n = e.name;
        if (n == QLatin1String("svg") || n == QLatin1String("symbol")) {
            const bool svg = n == QLatin1String("svg");
            // A nested svg places itself at x, y. A symbol has no position of its own; the use's
            // translation places it.
            const double x = svg ? length(e, "x", Axis::X, pf) : 0, y = svg ? length(e, "y", Axis::Y, pf) : 0;
            // Width and height default to the parent's viewport, that is 100%.
            double w = length(e, "width", Axis::X, pf, pf.viewport.width());
            double h = length(e, "height", Axis::Y, pf, pf.viewport.height());
            if (use && use->width) w = *use->width;
            if (use && use->height) h = *use->height;
            // A zero or negative size draws nothing.
            if (!(w > 0 && h > 0)) return;
            const auto vb = parseViewBox(e.attrs.value(QStringLiteral("viewBox")), lim());
            // Points pass through the viewBox mapping, then the x, y offset, then the transform
            // built so far.
            f.ctm = viewBoxTransform(vb, e.attrs.value(QStringLiteral("preserveAspectRatio")), w, h) *
                    QTransform::fromTranslate(x, y) * f.ctm;
            // Children resolve percentages against the viewBox, else against the new size.
            f.viewport = vb ? vb->size() : QSizeF(w, h);
            node.type = SvgNode::Group;
            drawChildren(e, f, node.children);
        } else if (n == QLatin1String("g") || n == QLatin1String("a") || n == QLatin1String("switch")) {
            node.type = SvgNode::Group;
            drawChildren(e, f, node.children);
        } else if (n == QLatin1String("use")) {
            const QString href = e.attrs.value(QStringLiteral("href"), e.attrs.value(QStringLiteral("xlink:href")));
            const int target = href.startsWith(QLatin1Char('#')) ? t_.ids.value(href.mid(1), -1) : -1;
            // Outside files, missing elements and a use inside what it copies are left out.
            if (target < 0 || std::find(active_.begin(), active_.end(), target) != active_.end()) {
                ++result_.skipped[size_t(SvgSkip::Reference)];
                return;
            }
            // The use's x, y translate the copy inside the use's own transform.
            f.ctm = QTransform::fromTranslate(length(e, "x", Axis::X, pf), length(e, "y", Axis::Y, pf)) * f.ctm;
            UseSize size;
            if (e.attrs.contains(QStringLiteral("width"))) size.width = length(e, "width", Axis::X, pf);
            if (e.attrs.contains(QStringLiteral("height"))) size.height = length(e, "height", Axis::Y, pf);
            node.type = SvgNode::Group;
            // The target is drawn with the use's frame, so it inherits the use's style and
            // transform rather than those of its place in the tree.
            draw(target, f, node.children, &size);
        } else if (n == QLatin1String("text")) {
            if (!drawText(e, f, pf, node)) return;
        } else {
            if (!drawShape(e, f, pf, node)) return;
        }
        // The node's style is put in output units with the final ctm.
        node.style = outputStyle(f.style, f.ctm);
        out.push_back(std::move(node));
    }

    // Builds the outline in user units, then maps every point by ctm. It returns false, and no
    // node is made, when the shape is empty or degenerate.
    bool drawShape(const El& e, const DrawFrame& f, const DrawFrame& pf, SvgNode& node)
    {
        node.type = SvgNode::Path;
        std::vector<SvgSegment> segs;
        PathBuilder b{segs, segmentBudget_, lim_};
        const QString& n = e.name;
        // Lengths resolve against the parent's viewport.
        DrawFrame lf = pf;
        lf.style.fontSize = f.style.fontSize;   // em lengths use the element's own font size
        std::optional<QRectF> boxRect;
        double boxRx = 0, boxRy = 0;
        if (n == QLatin1String("path")) {
            node.kind = SvgNode::PathData;
            parsePath(e.attrs.value(QStringLiteral("d")).toLatin1(), b, lim());
        } else if (n == QLatin1String("rect")) {
            node.kind = SvgNode::Rect;
            const double x = length(e, "x", Axis::X, lf), y = length(e, "y", Axis::Y, lf);
            const double w = length(e, "width", Axis::X, lf), h = length(e, "height", Axis::Y, lf);
            if (!(w > 0 && h > 0)) return false;
            // -1 marks a radius that was not given.
            double rx = length(e, "rx", Axis::X, lf, -1), ry = length(e, "ry", Axis::Y, lf, -1);
            if (rx < 0) rx = ry;   // one radius given: both
            if (ry < 0) ry = rx;
            // Radii are capped at half the side: rx 30 on a 40-wide rect becomes 20.
            rx = std::clamp(rx, 0.0, w / 2);
            ry = std::clamp(ry, 0.0, h / 2);
            // A zero radius on either axis makes all corners square.
            if (rx == 0 || ry == 0) rx = ry = 0;
            if (rx == 0) {
                b.moveTo({x, y});
                b.lineTo({x + w, y});
                b.lineTo({x + w, y + h});
                b.lineTo({x, y + h});
            } else {
                // Straight edges of zero length are skipped, as happens when rx is half the width.
                const auto edge = [&](QPointF p) {
                    if (p != b.current) b.lineTo(p);
                };
                b.moveTo({x + rx, y});
                edge({x + w - rx, y});
                // Each corner is a quarter arc with sweep 1, following the outline's direction.
                b.arcTo(rx, ry, 0, false, true, {x + w, y + ry});
                edge({x + w, y + h - ry});
                b.arcTo(rx, ry, 0, false, true, {x + w - rx, y + h});
                edge({x + rx, y + h});
                b.arcTo(rx, ry, 0, false, true, {x, y + h - ry});
                edge({x, y + ry});
                b.arcTo(rx, ry, 0, false, true, {x + rx, y});
            }
            b.close();
            boxRect = QRectF(x, y, w, h);
            boxRx = rx;
            boxRy = ry;
        } else if (n == QLatin1String("circle") || n == QLatin1String("ellipse")) {
            node.kind = SvgNode::Ellipse;
            const double cx = length(e, "cx", Axis::X, lf), cy = length(e, "cy", Axis::Y, lf);
            double rx, ry;
            if (n == QLatin1String("circle")) {
                rx = ry = length(e, "r", Axis::Other, lf);
            } else {
                rx = length(e, "rx", Axis::X, lf, -1);
                ry = length(e, "ry", Axis::Y, lf, -1);
                if (rx < 0) rx = ry;
                if (ry < 0) ry = rx;
            }
            if (!(rx > 0 && ry > 0)) return false;
            b.moveTo({cx + rx, cy});
            // A full turn from angle 0 back to the start gives twelve 30-degree cubics that end
            // exactly on the starting point.
            b.ellipseArc({cx, cy}, rx, ry, 0, 0, 2 * kPi, QPointF(cx + rx, cy));
            b.close();
            boxRect = QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry);
        } else if (n == QLatin1String("line")) {
            node.kind = SvgNode::Line;
            const QPointF p1(length(e, "x1", Axis::X, lf), length(e, "y1", Axis::Y, lf));
            const QPointF p2(length(e, "x2", Axis::X, lf), length(e, "y2", Axis::Y, lf));
            b.moveTo(p1);
            b.lineTo(p2);
            // A line also keeps its two mapped end points.
            node.line = QLineF(map(f.ctm, p1), map(f.ctm, p2));
        } else {   // polyline, polygon
            const bool polygon = n == QLatin1String("polygon");
            node.kind = polygon ? SvgNode::Polygon : SvgNode::Polyline;
            const QList<double> v = numberList(e.attrs.value(QStringLiteral("points")).toLatin1(), lim());
            // Fewer than two points draw nothing, and an odd trailing number is dropped.
            if (v.size() < 4) return false;
            b.moveTo({v[0], v[1]});
            for (qsizetype i = 2; i + 1 < v.size(); i += 2) b.lineTo({v[i], v[i + 1]});
            if (polygon) b.close();
        }
        // Path data that yields no segments, for example data not starting with a move, draws
        // nothing.
        if (segs.empty()) return false;
        for (SvgSegment& s : segs) {
            // A cubic has three points, MoveTo and LineTo have one, and Close has none.
            const int points = s.type == SvgSegment::CubicTo ? 3 : s.type == SvgSegment::Close ? 0 : 1;
            for (int k = 0; k < points; ++k) s.p[size_t(k)] = map(f.ctm, s.p[size_t(k)]);
        }
        node.segments = std::move(segs);
        if (boxRect) {
            // Stays a rectangle or an ellipse while the transform keeps its axes square.
            const QPointF ux(f.ctm.m11(), f.ctm.m12()), uy(f.ctm.m21(), f.ctm.m22());
            const double lx = std::hypot(ux.x(), ux.y()), ly = std::hypot(uy.x(), uy.y());
            // ux and uy are the images of the unit axes. While they are perpendicular within a
            // relative 1e-9, rotation, scaling and mirroring keep the shape a rectangle or
            // ellipse, with sides scaled by lx and ly.
            if (lx > 0 && ly > 0 && std::fabs(QPointF::dotProduct(ux, uy)) <= 1e-9 * lx * ly) {
                SvgBox box;
                box.centre = map(f.ctm, boxRect->center());
                box.width = boxRect->width() * lx;
                box.height = boxRect->height() * ly;
                // The box's angle is the direction of the mapped x axis.
                box.angle = std::atan2(ux.y(), ux.x());
                box.rx = boxRx * lx;
                box.ry = boxRy * ly;
                node.box = box;
            }
        }
        return true;
    }

    // Appends all character data below e in document order, nested elements such as tspan
    // included, while skipping title, desc and non-SVG elements. depth bounds the recursion.
    void gatherText(const El& e, QString& out, int depth) const
    {
        for (int c : e.children) {
            const El& child = t_.els[size_t(c)];
            if (child.name.isEmpty()) out += child.chars;
            else if (child.svg && depth < lim_.maxDepth && child.name != QLatin1String("title") &&
                     child.name != QLatin1String("desc"))
                gatherText(child, out, depth + 1);
        }
    }

    // Makes one text node per text element, holding its whole content with whitespace collapsed
    // and placed at the first value of each of x, y, dx and dy.
    bool drawText(const El& e, const DrawFrame& f, const DrawFrame& pf, SvgNode& node)
    {
        QString raw;
        gatherText(e, raw, 0);
        node.text = collapseSpaces(raw);
        // A text that is empty after collapsing makes no node.
        if (node.text.isEmpty()) return false;
        if (node.text.size() > lim_.maxTextLength)
            tooLarge(Messages::tr("a text longer than %1 characters").arg(lim_.maxTextLength));
        textTotal_ += node.text.size();
        if (textTotal_ > lim_.maxTotalText)
            tooLarge(Messages::tr("texts longer than %1 characters in all").arg(lim_.maxTotalText));
        DrawFrame lf = pf;
        lf.style.fontSize = f.style.fontSize;
        const auto first = [&](const char* name, Axis axis) {
            const QString v = e.attrs.value(QLatin1String(name)).trimmed();
            qsizetype end = 0;
            while (end < v.size() && !v[end].isSpace() && v[end] != QLatin1Char(',')) ++end;
            return parseLength(v.left(end), axis, lengths(lf), lim()).value_or(0);
        };
        // x='10 20' with dx='5' places the text at x 15.
        const QPointF at(first("x", Axis::X) + first("dx", Axis::X), first("y", Axis::Y) + first("dy", Axis::Y));
        node.type = SvgNode::Text;
        node.position = map(f.ctm, at);
        // The rotation of the mapped x axis in output space, where Y is up.
        node.angle = std::atan2(f.ctm.m12(), f.ctm.m11());
        node.anchor = f.style.anchor;
        return true;
    }
};

} // namespace

int SvgReadResult::skippedTotal() const
{
    int total = 0;
    for (int n : skipped) total += n;
    return total;
}

// Empty when nothing was left out; otherwise a line such as '3 element(s) not imported: 2
// gradient(s), 1 image(s)' before translation, with the kinds in SvgSkip order and only those with
// a nonzero count.
QString SvgReadResult::skippedSummary() const
{
    const int total = skippedTotal();
    if (total == 0) return {};
    QStringList parts;
    for (int k = 0; k < int(SvgSkip::Count_); ++k) {
        const int n = skipped[size_t(k)];
        if (n == 0) continue;
        switch (SvgSkip(k)) {
        case SvgSkip::Gradient: parts << Messages::tr("%n gradient(s)", nullptr, n); break;
        case SvgSkip::Pattern: parts << Messages::tr("%n pattern(s)", nullptr, n); break;
        case SvgSkip::Image: parts << Messages::tr("%n image(s)", nullptr, n); break;
        case SvgSkip::Filter: parts << Messages::tr("%n filter(s)", nullptr, n); break;
        case SvgSkip::ClipPath: parts << Messages::tr("%n clipping path(s)", nullptr, n); break;
        case SvgSkip::Mask: parts << Messages::tr("%n mask(s)", nullptr, n); break;
        case SvgSkip::Marker: parts << Messages::tr("%n marker(s)", nullptr, n); break;
        case SvgSkip::ForeignObject: parts << Messages::tr("%n foreign object(s)", nullptr, n); break;
        case SvgSkip::Script: parts << Messages::tr("%n script(s)", nullptr, n); break;
        case SvgSkip::Style: parts << Messages::tr("%n style sheet(s)", nullptr, n); break;
        case SvgSkip::Reference: parts << Messages::tr("%n broken reference(s)", nullptr, n); break;
        case SvgSkip::Unknown: parts << Messages::tr("%n unknown element(s)", nullptr, n); break;
        case SvgSkip::Count_: break;
        }
    }
    return Messages::tr("%n element(s) not imported: %1", nullptr, total).arg(parts.join(QStringLiteral(", ")));
}

// Parses one path's data with a fresh budget. The points stay in the path's own units and are not
// transformed, but they are still checked against maxCoordinate.
std::vector<SvgSegment> parseSvgPathData(const QString& d, const SvgLimits& limits)
{
    std::vector<SvgSegment> segs;
    qint64 budget = limits.maxSegments;
    PathBuilder b{segs, budget, limits};
    parsePath(d.toLatin1(), b, limits.maxCoordinate);
    return segs;
}

// Entry point: it checks the size, builds the tree, sets the page size and root transform, then
// walks the drawing into the result.
SvgReadResult readSvg(const QByteArray& data, const SvgLimits& limits)
{
    // The byte size is checked before any parsing.
    if (data.size() > limits.maxBytes)
        tooLarge(Messages::tr("larger than %1 bytes").arg(limits.maxBytes));
    SvgReadResult result;
    const Tree tree = parseXml(data, limits, result);
    const El& root = tree.els[0];
    const double lim = limits.maxCoordinate;

    // The size: width and height (a percentage of the viewBox), else the viewBox, else
    // the usual 300 x 150 px; one of the two missing follows the viewBox's proportions.
    const auto vb = parseViewBox(root.attrs.value(QStringLiteral("viewBox")), lim);
    const QSizeF fallback = vb ? vb->size() : QSizeF(300, 150);
    const auto rootLength = [&](const char* name, Axis axis) -> std::optional<double> {
        const auto it = root.attrs.constFind(QLatin1String(name));
        if (it == root.attrs.cend()) return std::nullopt;
        // Root percentages refer to the viewBox size, or to 300 x 150, and em is 16.
        return parseLength(*it, axis, LengthContext{16, fallback}, lim);
    };
    std::optional<double> w = rootLength("width", Axis::X), h = rootLength("height", Axis::Y);
    // Width 200 with viewBox 0 0 100 50 gives height 100.
    if (w && !h) h = vb ? *w * vb->height() / vb->width() : fallback.height();
    if (h && !w) w = vb ? *h * vb->width() / vb->height() : fallback.width();
    if (!w) w = fallback.width();
    if (!h) h = fallback.height();
    // A zero or negative size, given or derived, is refused.
    if (!(*w > 0 && *h > 0)) notSvg(Messages::tr("its width or height is zero"));
    // The page size is in inches: 96 px make 1 inch.
    result.size = QSizeF(*w / kPxPerInch, *h / kPxPerInch);

    // User units to px, px to inches with Y up from the bottom edge.
    const QTransform ctm = viewBoxTransform(vb, root.attrs.value(QStringLiteral("preserveAspectRatio")), *w, *h) *
                           QTransform(1 / kPxPerInch, 0, 0, -1 / kPxPerInch, 0, *h / kPxPerInch);
    // The walk starts from this ctm. With no viewBox and a height of 96 px, the top-left (0, 0)
    // maps to (0, 1) in and the bottom-left (0, 96) to (0, 0).
    Walker walker(tree, limits, result);
    // Root percentages resolve against the viewBox size, else against the size in px.
    walker.drawRoot(ctm, vb ? vb->size() : QSizeF(*w, *h));
    return result;
}

} // namespace model
