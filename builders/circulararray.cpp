/*
 * Places count − 1 copies of a picked shape around a centre shape's pin, each turned a further
 * angle about the centre from the source's own polar position. The source and centre cells are
 * read from the host once, before runConstruction runs a body that, for every copy, duplicates the
 * source, forces its cells and then advances the angle offset. A 2-D shape gets its pin moved, and
 * with turn() also a sum added to its Angle. A line either has both ends turned or keeps its
 * End-minus-pin offset around a moved pin.
 */
#include "circulararray.h"

#include <cmath>

namespace builders {

// Angles from atan lie in (-90, 90); adding 180 for dx < 0 moves them to the left half. For
// example, (-1, 1) gives atan(-1) = -45 + 180 = 135, and (1, -1) stays at -45.
double PolarAngle(double dx, double dy, double distance)
{
    double angle;
    if (distance == 0)
        angle = 0;
    else if (dx == 0 && dy > 0)
        angle = 180 / Pi15 * 1.5707963267949;
    else if (dx == 0 && dy < 0)
        angle = 180 / Pi15 * 4.71238898038469;
    else if (dy == 0 && dx > 0)
        angle = 0;
    else if (dy == 0 && dx < 0)
        angle = 180 / Pi15 * Pi15;
    else
        angle = 180 / Pi15 * std::atan(dy / dx);
    // Straight left already got its fixed value above; without this check the dx < 0 branch would
    // add another 180 to it.
    if (dy == 0 && dx < 0)
        angle = 180 / Pi15 * Pi15;
    else if (dx < 0)
        angle += 180;
    return angle;
}

namespace {

struct Polar {
    double distance;
    double angle;
};

Polar polarAbout(double x, double y, double centreX, double centreY)
{
    // Any ArithmeticError from checked here is caught by the callers, which turn it into failed().
    const double dx = checked(x - centreX);
    const double dy = checked(y - centreY);
    const double distance = checked(std::sqrt(dx * dx + dy * dy));
    return {distance, PolarAngle(dx, dy, distance)};
}

} // namespace

BuildResult buildCircularArray(BuildEnv& env, const CircularArrayInput& in)
{
    // The picked shape counts as item 1, so count 2 makes one copy; a count below 2 returns an
    // empty result with nothing built.
    const qint16 count = in.itemCount;
    const double arc = in.arcAngle;
    if (count < 2)
        return {};

    double centreX = 0, centreY = 0;
    bool oneD = false;
    bool turningLine = false;
    double cells[4] = {0, 0, 0, 0}; // 2-D: pin; turned line: both ends; shifted line: pin
    double halfDX = 0, halfDY = 0;
    try {
        const host::Shape shape = env.app.ActivePage().Shapes().Item(in.shapeName());
        // OneD() returning -1 marks the source as a line.
        oneD = shape.OneD() == -1;
        const host::Shape centre = env.app.ActivePage().Shapes().Item(in.centreName);
        centreX = centre.Cells(QStringLiteral("PinX")).ResultIU();
        centreY = centre.Cells(QStringLiteral("PinY")).ResultIU();
        turningLine = oneD && in.turn(); // read once for a line
        if (turningLine) {
            cells[0] = shape.Cells(QStringLiteral("BeginX")).ResultIU();
            cells[1] = shape.Cells(QStringLiteral("BeginY")).ResultIU();
            cells[2] = shape.Cells(QStringLiteral("EndX")).ResultIU();
            cells[3] = shape.Cells(QStringLiteral("EndY")).ResultIU();
        } else {
            cells[0] = shape.Cells(QStringLiteral("PinX")).ResultIU();
            cells[1] = shape.Cells(QStringLiteral("PinY")).ResultIU();
            if (oneD) {
                // The copy's ends are later placed at the moved pin minus and plus this
                // End-minus-pin offset.
                halfDX = checked(shape.Cells(QStringLiteral("EndX")).ResultIU() - cells[0]);
                halfDY = checked(shape.Cells(QStringLiteral("EndY")).ResultIU() - cells[1]);
            }
        }
    } catch (const host::HostError& e) {
        return failed(e);
    } catch (const ArithmeticError& e) {
        return failed(e);
    }

    // Example without step: count 4 and arc 360 place the copies at offsets 90, 180 and 270. With
    // step and arc 30 they go at 30, 60, 90 and so on.
    double angleOffset = in.step() ? arc : arc / count;
    const qint64 total = count - 1;

    // Bookkeeping after every copy: the offset grows by addition, never as a multiple.
    auto advance = [&] {
        // step() is called again at every advance, so its answer at that moment picks the
        // increment for the next copy.
        if (!in.step())
            angleOffset = checked(arc / count + angleOffset);
        else
            angleOffset = checked(angleOffset + arc);
    };
    const double degToRad = Pi15 / 180;

    if (turningLine) {
        Polar begin, end;
        try {
            begin = polarAbout(cells[0], cells[1], centreX, centreY);
            end = polarAbout(cells[2], cells[3], centreX, centreY);
        } catch (const ArithmeticError& e) {
            return failed(e);
        }
        // Distances are never negative, so a zero sum means both ends lie on the centre.
        if (begin.distance + end.distance == 0)
            return withOutcome(Outcome::ZeroLengthLine);
        return runConstruction(env, QStringLiteral("Массив по кругу"), [&](Copier& copier) {
            // advance runs for every copy, passed-over ones in a run in parts too. A part's copies
            // therefore land where a whole run would put them.
            for (qint64 k = 1; k <= total; ++k) {
                const double thetaB = checked((angleOffset + begin.angle) * degToRad);
                const double thetaE = checked((end.angle + angleOffset) * degToRad);
                const host::Shape copy = copier.duplicate(in.shapeName());
                copier.force(copy, QStringLiteral("BeginX"), checked(centreX + std::cos(thetaB) * begin.distance));
                copier.force(copy, QStringLiteral("EndX"), checked(centreX + std::cos(thetaE) * end.distance));
                copier.force(copy, QStringLiteral("BeginY"), checked(centreY + std::sin(thetaB) * begin.distance));
                copier.force(copy, QStringLiteral("EndY"), checked(std::sin(thetaE) * end.distance + centreY));
                advance();
                copier.finishCopy(copy);
            }
        }, total);
    }

    // Reached only when the line is not turned, since the turned-line branch returns above.
    Polar pin;
    try {
        pin = polarAbout(cells[0], cells[1], centreX, centreY);
    } catch (const ArithmeticError& e) {
        return failed(e);
    }
    return runConstruction(env, QStringLiteral("Массив по кругу"), [&](Copier& copier) {
        for (qint64 k = 1; k <= total; ++k) {
            const double theta = checked((angleOffset + pin.angle) * degToRad);
            const double x = checked(centreX + std::cos(theta) * pin.distance);
            const double y = checked(centreY + std::sin(theta) * pin.distance);
            const host::Shape copy = copier.duplicate(in.shapeName());
            if (oneD) {
                // Shifting placement: the pin on the circle, the line's vector kept.
                copier.force(copy, QStringLiteral("BeginX"), checked(x - halfDX));
                copier.force(copy, QStringLiteral("BeginY"), checked(y - halfDY));
                copier.force(copy, QStringLiteral("EndX"), checked(x + halfDX));
                copier.force(copy, QStringLiteral("EndY"), checked(y + halfDY));
            } else {
                // x and y were checked when computed, so force's own check only repeats it.
                copier.force(copy, QStringLiteral("PinX"), x);
                copier.force(copy, QStringLiteral("PinY"), y);
                if (in.turn()) {
                    // The turn adds to the copy's own angle, after the pin is placed;
                    // the host adds it, so no copy waits for its angle to be read.
                    copier.forceSum(copy, QStringLiteral("Angle"), Pi15 / 180 * angleOffset);
                }
            }
            advance();
            copier.finishCopy(copy);
        }
    }, total);
}

} // namespace builders
