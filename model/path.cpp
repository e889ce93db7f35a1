/*
 * Parses SVG path data into a Path of Move, Line, Cubic and Close ops over one flat point list. It
 * also writes such paths back as text, measures them and places them. PathReader tracks the pen,
 * the subpath start and the last control points, and feeds OutlineBuilder, which stores every
 * curve as cubics. Each op takes one point for Move and Line, three for Cubic and none for Close.
 * A stored path holds fractions of the shape's box, which pathInBox and pathOnPage scale by Width
 * and Height.
 */
#include "path.h"

#include "error.h"
#include "shape.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace model {

const Path::Data& Path::empty()
{
    // One static empty block that lives for the whole program, so a reference to it never dangles.
    static const Data none;
    return none;
}

bool Path::isClosed() const
{
    if (isEmpty())
        return false;
    // Every subpath must end in Close; a Move while one is open, or an open one at the end, fails.
    // Example: "M L Z M L Z" is closed, "M L Z M L" is not.
    bool open = false;
    for (const Op op : ops()) {
        if (op == Op::Move) {
            if (open)
                return false;
            open = true;
        } else if (op == Op::Close) {
            open = false;
        } else {
            open = true;
        }
    }
    return !open;
}

bool Path::operator==(const Path& other) const
{
    // Paths sharing one data block are equal without comparing contents.
    if (d_ == other.d_)
        return true;
    return ops() == other.ops() && points() == other.points();
}

void OutlineBuilder::begin()
{
    // A line or curve with no subpath open first adds a Move to the last subpath's start, as SVG
    // continues from there after Z.
    if (!open_)
        moveTo(start_);
}

void OutlineBuilder::moveTo(PathPoint p)
{
    data_.ops.push_back(Path::Op::Move);
    data_.points.push_back(p);
    start_ = p;
    open_ = true;
}

void OutlineBuilder::lineTo(PathPoint p)
{
    begin();
    data_.ops.push_back(Path::Op::Line);
    data_.points.push_back(p);
}

void OutlineBuilder::cubicTo(PathPoint c1, PathPoint c2, PathPoint p)
{
    begin();
    data_.ops.push_back(Path::Op::Cubic);
    data_.points.insert(data_.points.end(), {c1, c2, p});
}

void OutlineBuilder::close()
{
    // A second Close in a row adds nothing.
    if (!open_)
        return;
    data_.ops.push_back(Path::Op::Close);
    open_ = false;
}

namespace {

[[noreturn]] void badPath(const QString& what)
{
    throw Error(err::BadPath, Messages::tr("bad path data: %1").arg(what));
}

class PathReader {
public:
    PathReader(QStringView text, double maxMagnitude) : text_(text), max_(maxMagnitude) {}

    Path read()
    {
        skipSpace();
        QChar command;
        // A letter sets the command. Numbers with no letter before them repeat it, so "L 1 2 3 4"
        // draws two lines.
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (isCommand(c)) {
                if (command.isNull() && c != QLatin1Char('M') && c != QLatin1Char('m'))
                    badPath(Messages::tr("it does not start with a move"));
                command = c;
                ++pos_;
            } else if (command.isNull() || command == QLatin1Char('z') || command == QLatin1Char('Z')) {
                badPath(Messages::tr("a command letter is expected at character %1").arg(pos_ + 1));
            } else if (command == QLatin1Char('M')) {
                command = QLatin1Char('L'); // pairs after a move are lines
            } else if (command == QLatin1Char('m')) {
                command = QLatin1Char('l');
            }
            run(command);
            // The segment limit is checked after each command, so oversized data stops without
            // being read to the end.
            if (out_.size() > kMaxPathSegments)
                badPath(Messages::tr("more than %1 segments").arg(kMaxPathSegments));
            skipSpace();
        }
        return out_.take();
    }

private:
    static bool isCommand(QChar c)
    {
        // NUL is excluded because strchr would match the string's own terminator.
        return c.unicode() < 128 && std::strchr("MmLlHhVvCcSsQqTtAaZz", char(c.unicode())) && c.unicode() != 0;
    }

    void skipSpace()
    {
        // Commas count as separators like spaces, in any number.
        while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == QLatin1Char(',')))
            ++pos_;
    }

    double number()
    {
        skipSpace();
        const qsizetype start = pos_;
        char buffer[64];
        int n = 0;
        const auto take = [&](auto accept) {
            while (pos_ < text_.size() && text_[pos_].unicode() < 128 && accept(char(text_[pos_].unicode()))) {
                if (n == int(sizeof buffer) - 1)
                    badPath(Messages::tr("the number at character %1 is too long").arg(start + 1));
                buffer[n++] = char(text_[pos_++].unicode());
            }
        };
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        // A '+' is passed over but not copied, as std::from_chars rejects a leading plus.
        if (pos_ < text_.size() && (text_[pos_] == QLatin1Char('+') || text_[pos_] == QLatin1Char('-'))) {
            if (text_[pos_] == QLatin1Char('-'))
                buffer[n++] = '-';
            ++pos_;
        }
        const int mantissa = n;
        take(digit);
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('.')) {
            buffer[n++] = '.';
            ++pos_;
            take(digit);
        }
        // At least one mantissa digit is needed. "5." and ".5" pass; a lone "." or "-" does not.
        const bool digits = std::any_of(buffer + mantissa, buffer + n, digit);
        if (digits && pos_ < text_.size() && (text_[pos_] == QLatin1Char('e') || text_[pos_] == QLatin1Char('E'))) {
            const qsizetype e = pos_;
            const int beforeE = n;
            buffer[n++] = 'e';
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == QLatin1Char('+') || text_[pos_] == QLatin1Char('-')))
                buffer[n++] = char(text_[pos_++].unicode());
            const int before = n;
            take(digit);
            if (n == before) { // "2em": the e belongs to no number
                pos_ = e;
                n = beforeE;
            }
        }
        if (!digits)
            badPath(pos_ < text_.size() ? Messages::tr("a number is expected at character %1").arg(start + 1)
                                        : Messages::tr("the data ends where a number is expected"));
        double v = 0;
        const auto [end, ec] = std::from_chars(buffer, buffer + n, v);
        // Rejects text from_chars cannot read in full, overflow such as "1e400", and any magnitude
        // above the reader's limit.
        if (ec != std::errc() || end != buffer + n || !std::isfinite(v) || std::abs(v) > max_)
            badPath(Messages::tr("the number at character %1 is out of range").arg(start + 1));
        return v;
    }

    bool flag()
    {
        // A flag is one character, so "11" gives two flags with no separator, as SVG arc flags
        // allow.
        skipSpace();
        if (pos_ < text_.size() && (text_[pos_] == QLatin1Char('0') || text_[pos_] == QLatin1Char('1')))
            return text_[pos_++] == QLatin1Char('1');
        badPath(Messages::tr("an arc flag (0 or 1) is expected at character %1").arg(pos_ + 1));
    }

    PathPoint point(bool relative)
    {
        PathPoint p;
        p.x = number();
        p.y = number();
        // Adding the current point can pass the limit even when each number is within it, so the
        // sum is checked again.
        if (relative) {
            p.x += current_.x;
            p.y += current_.y;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > max_ || std::abs(p.y) > max_)
                badPath(Messages::tr("a point before character %1 is out of range").arg(pos_ + 1));
        }
        return p;
    }

    void cubic(PathPoint c1, PathPoint c2, PathPoint p)
    {
        out_.cubicTo(c1, c2, p);
        // The second control point is kept for a following S to reflect.
        lastCubic_ = c2;
        current_ = p;
    }

    void quadratic(PathPoint q, PathPoint p)
    {
        // Each cubic control lies two thirds of the way from an end to the quadratic control.
        // Example: from (0, 0) with control (3, 3) to (6, 0) gives controls (2, 2) and (4, 2).
        const PathPoint c1{current_.x + 2.0 / 3 * (q.x - current_.x), current_.y + 2.0 / 3 * (q.y - current_.y)};
        const PathPoint c2{p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)};
        out_.cubicTo(c1, c2, p);
        lastQuad_ = q;
        current_ = p;
    }

    void run(QChar command)
    {
        const char c = char(command.unicode());
        // Lower-case letters are relative; subtracting 32 gives the ASCII upper case.
        const bool rel = c >= 'a';
        const char upper = rel ? char(c - 32) : c;
        // previous_ is set before the switch, so every command, M included, decides whether a
        // later S or T reflects.
        const char previous = previous_;
        previous_ = upper;
        switch (upper) {
        case 'M':
            current_ = point(rel);
            start_ = current_;
            out_.moveTo(current_);
            return;
        case 'L':
            current_ = point(rel);
            out_.lineTo(current_);
            return;
        case 'H':
            // H and V change one coordinate and keep the other.
            current_.x = number() + (rel ? current_.x : 0);
            out_.lineTo(current_);
            return;
        case 'V':
            current_.y = number() + (rel ? current_.y : 0);
            out_.lineTo(current_);
            return;
        case 'C': {
            const PathPoint c1 = point(rel), c2 = point(rel), p = point(rel);
            cubic(c1, c2, p);
            return;
        }
        case 'S': {
            // After C or S, the last second control is mirrored through the current point;
            // otherwise the current point is used. Example: current (4, 0), last control (3, 1)
            // gives (5, -1).
            const PathPoint c1 = previous == 'C' || previous == 'S'
                                   ? PathPoint{2 * current_.x - lastCubic_.x, 2 * current_.y - lastCubic_.y}
                                   : current_;
            const PathPoint c2 = point(rel), p = point(rel);
            cubic(c1, c2, p);
            return;
        }
        case 'Q': {
            const PathPoint q = point(rel), p = point(rel);
            quadratic(q, p);
            return;
        }
        case 'T': {
            // quadratic() stores the mirrored control, so a chain of T commands keeps reflecting.
            const PathPoint q = previous == 'Q' || previous == 'T'
                                  ? PathPoint{2 * current_.x - lastQuad_.x, 2 * current_.y - lastQuad_.y}
                                  : current_;
            quadratic(q, point(rel));
            return;
        }
        case 'A': {
            const double rx = number(), ry = number(), turn = number();
            const bool large = flag(), sweep = flag();
            arc(rx, ry, turn, large, sweep, point(rel));
            return;
        }
        case 'Z':
            out_.close();
            // The pen returns to the subpath's start, so relative coordinates continue from there.
            current_ = start_;
            return;
        }
    }

    // An elliptical arc as cubics of at most a quarter turn each (the SVG conversion
    // from end points to a centre).
    void arc(double rx, double ry, double turnDegrees, bool large, bool sweep, PathPoint p)
    {
        const PathPoint p0 = current_;
        rx = std::abs(rx);
        ry = std::abs(ry);
        // Equal end points draw nothing, and a zero radius draws a straight line, as SVG arcs do.
        if ((p0.x == p.x && p0.y == p.y))
            return;
        if (rx == 0 || ry == 0) {
            out_.lineTo(p);
            current_ = p;
            return;
        }
        const double phi = turnDegrees * std::numbers::pi / 180;
        const double cs = std::cos(phi), sn = std::sin(phi);
        const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
        // The half-chord is turned into the ellipse's axes, giving (x1, y1) about the chord's
        // midpoint.
        const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        // Radii too small to reach the end point grow by sqrt(lambda). Example: (0, 0) to (4, 0)
        // with radii 1 and no turn gives x1 = -2 and lambda = 4. Both radii become 2, num is 0,
        // and the centre is the midpoint (2, 0).
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // After that scaling num is ideally zero and can come out slightly negative by rounding,
        // so it is clamped. The flags choose which of the two centres is used.
        double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        if (large == sweep)
            k = -k;
        const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
        const double cx = cs * cxp - sn * cyp + (p0.x + p.x) / 2, cy = sn * cxp + cs * cyp + (p0.y + p.y) / 2;
        const auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        // theta is the start angle and delta the sweep. delta is shifted by a full turn when its
        // sign disagrees with the sweep flag.
        const double theta = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
        double delta = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        // One cubic per quarter turn or less. The epsilon keeps an exact quarter turn from
        // rounding up to two pieces. Example: delta = pi gives two pieces.
        const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = delta / pieces;
        // The common control-arm length for a cubic spanning an arc of angle step, as a fraction
        // of the tangent.
        const double alpha = 4.0 / 3 * std::tan(step / 4);
        const auto at = [&](double t, double ex, double ey) {
            // The point on the ellipse at parameter t, plus a tangent scaled by (ex, ey).
            const double x = rx * std::cos(t), y = ry * std::sin(t);
            return PathPoint{cx + cs * (x + ex) - sn * (y + ey), cy + sn * (x + ex) + cs * (y + ey)};
        };
        double t = theta;
        for (int i = 0; i < pieces; ++i) {
            const double t2 = t + step;
            const PathPoint c1 = at(t, -alpha * rx * std::sin(t), alpha * ry * std::cos(t));
            const PathPoint c2 = at(t2, alpha * rx * std::sin(t2), -alpha * ry * std::cos(t2));
            // The last piece ends exactly on the given point, so rounding in the ellipse maths
            // cannot move it.
            const PathPoint end = i + 1 == pieces ? p : at(t2, 0, 0);
            out_.cubicTo(c1, c2, end);
            t = t2;
        }
        current_ = p;
        lastCubic_ = current_;
    }

    QStringView text_;
    double max_;
    qsizetype pos_ = 0;
    OutlineBuilder out_;
    // current_ is the pen, start_ the last Move's point for Z, and lastCubic_ and lastQuad_ the
    // controls that S and T mirror.
    PathPoint current_, start_, lastCubic_, lastQuad_;
    char previous_ = 0;
};

void appendNumber(QString& out, double v)
{
    // -0.0 compares equal to 0; the assignment gives positive zero, written as "0".
    if (v == 0)
        v = 0; // no "-0"
    // FloatingPointShortest writes the fewest digits that read back as the same double.
    out += QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The parameters in (0, 1) where one coordinate of a cubic turns.
int extremes(double a, double b, double c, double d, double* out)
{
    // Derivative / 3: (b - a)(1-t)^2 + 2(c - b)(1-t)t + (d - c)t^2 = A t^2 + B t + C
    const double A = (d - c) - 2 * (c - b) + (b - a);
    const double B = 2 * ((c - b) - (b - a));
    const double C = b - a;
    int n = 0;
    const auto keep = [&](double t) {
        if (t > 0 && t < 1)
            out[n++] = t;
    };
    // A leading coefficient near zero, relative to B and C, makes the derivative linear. The
    // 1e-300 keeps the test from passing when all three are zero. Example: a=0, b=1, c=1, d=0
    // gives A=0, B=-2, C=1, so t=0.5.
    if (std::abs(A) < 1e-12 * (std::abs(B) + std::abs(C) + 1e-300)) {
        if (B != 0)
            keep(-C / B);
        return n;
    }
    const double disc = B * B - 4 * A * C;
    // A negative discriminant means the coordinate never turns on the curve.
    if (disc < 0)
        return 0;
    const double root = std::sqrt(disc);
    keep((-B + root) / (2 * A));
    keep((-B - root) / (2 * A));
    return n;
}

double cubicAt(double a, double b, double c, double d, double t)
{
    const double u = 1 - t;
    // The Bernstein form of a cubic, for one coordinate.
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

} // namespace

Path parsePathData(QStringView text, double maxMagnitude)
{
    // The length limit applies before any parsing.
    if (text.size() > kMaxPathTextBytes)
        badPath(Messages::tr("the text is longer than %1 characters").arg(kMaxPathTextBytes));
    Path path = PathReader(text, maxMagnitude).read();
    if (path.isEmpty())
        badPath(Messages::tr("it holds no segment"));
    return path;
}

QString pathDataText(const Path& path)
{
    QString out;
    const auto& pts = path.points();
    size_t i = 0;
    // Writes the next count points as absolute coordinates, advancing the shared index.
    const auto put = [&](int count) {
        for (int k = 0; k < count; ++k) {
            out += QLatin1Char(' ');
            appendNumber(out, pts[i].x);
            out += QLatin1Char(' ');
            appendNumber(out, pts[i].y);
            ++i;
        }
    };
    for (const Path::Op op : path.ops()) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        switch (op) {
        case Path::Op::Move: out += QLatin1Char('M'); put(1); break;
        case Path::Op::Line: out += QLatin1Char('L'); put(1); break;
        case Path::Op::Cubic: out += QLatin1Char('C'); put(3); break;
        case Path::Op::Close: out += QLatin1Char('Z'); break;
        }
    }
    return out;
}

PathBounds pathBounds(const Path& path)
{
    const auto& pts = path.points();
    if (pts.empty())
        return {};
    // The box starts at the first point and takes each end point. Control points are left out and
    // only the curve's turning points are added, so the box fits the curve itself.
    PathBounds b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    const auto add = [&b](double x, double y) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.bottom = std::min(b.bottom, y);
        b.top = std::max(b.top, y);
    };
    size_t i = 0;
    PathPoint current = pts[0];
    for (const Path::Op op : path.ops()) {
        if (op == Path::Op::Move || op == Path::Op::Line) {
            current = pts[i++];
            add(current.x, current.y);
        } else if (op == Path::Op::Cubic) {
            // a is the previous end, already in the box.
            const PathPoint a = current, c1 = pts[i], c2 = pts[i + 1], d = pts[i + 2];
            i += 3;
            add(d.x, d.y);
            double ts[2];
            for (int k = extremes(a.x, c1.x, c2.x, d.x, ts); k-- > 0;)
                add(cubicAt(a.x, c1.x, c2.x, d.x, ts[k]), a.y);
            // the y of those points is within the box already, added as a.y
            for (int k = extremes(a.y, c1.y, c2.y, d.y, ts); k-- > 0;)
                add(a.x, cubicAt(a.y, c1.y, c2.y, d.y, ts[k]));
            current = d;
        }
    }
    return b;
}

void checkStoredPath(const Path& fractions)
{
    // A stored path must be non-empty, within the segment limit, start with a Move, and keep its
    // points finite and within kMaxPathFraction.
    if (fractions.isEmpty())
        badPath(Messages::tr("it holds no segment"));
    if (fractions.segmentCount() > kMaxPathSegments)
        badPath(Messages::tr("more than %1 segments").arg(kMaxPathSegments));
    if (fractions.ops().front() != Path::Op::Move)
        badPath(Messages::tr("it does not start with a move"));
    for (const PathPoint& p : fractions.points())
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxPathFraction
            || std::abs(p.y) > kMaxPathFraction)
            badPath(Messages::tr("a point lies far outside its box"));
}

Path pathInBox(const Shape& s)
{
    const double w = s.value(CellId::Width), h = s.value(CellId::Height);
    // Stored points are fractions of the box; multiplying by Width and Height gives inches.
    return s.path.mapped([w, h](PathPoint p) { return PathPoint{p.x * w, p.y * h}; });
}

Path pathOnPage(const Shape& s)
{
    const double w = s.value(CellId::Width), h = s.value(CellId::Height);
    const double px = s.value(CellId::PinX), py = s.value(CellId::PinY);
    const double lx = s.value(CellId::LocPinX), ly = s.value(CellId::LocPinY);
    const double angle = s.value(CellId::Angle);
    const double c = std::cos(angle), n = std::sin(angle);
    return s.path.mapped([=](PathPoint p) {
        // Scaled, shifted so the loc pin is the origin, turned by Angle, then moved to the pin.
        // Example: Width 2, Height 1, loc pin (1, 0.5), angle 0, pin (3, 4): the fraction (0.5,
        // 0.5) lands on (3, 4).
        const double x = p.x * w - lx, y = p.y * h - ly;
        return PathPoint{px + c * x - n * y, py + n * x + c * y};
    });
}

} // namespace model
