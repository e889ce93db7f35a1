/*
 * Counts and builds a rectangular grid of copies of a picked shape. rectArrayCopies gives the
 * number of copies. buildRectArray reads the shape's position once, then walks the grid row by row
 * through a Copier, placing each copy relative to a row origin that it moves in place.
 */
#include "rectarray.h"

namespace builders {

qint64 rectArrayCopies(qint16 rows, qint16 columns)
{
    // Returns zero when there are no rows or the grid is a single cell. For example, rows 3 and
    // columns 4 give 3 * 3 + 2 = 11, the twelve cells less the picked one; columns 0 or 1 leave
    // only the rows - 1 row starts.
    if (rows < 1 || qint32(rows) + qint32(columns) <= 2)
        return 0;
    const qint64 perRow = columns > 1 ? columns - 1 : 0;
    return qint64(rows) * perRow + (rows - 1);
}

BuildResult buildRectArray(BuildEnv& env, const RectArrayInput& in)
{
    if (env.journal)
        env.journal->clear();
    if (in.shapeName.isEmpty())
        return withOutcome(Outcome::NothingPicked);

    const double rowPitch = mmToInches(in.rowPitchMm);
    const double columnPitch = mmToInches(in.columnPitchMm);
    const double rowShift = mmToInches(in.rowShiftMm);
    const double columnShift = mmToInches(in.columnShiftMm);

    // The origin of the current row: the pin of a 2-D shape, both ends of a line.
    bool oneD = false;
    double origin[4] = {0, 0, 0, 0};
    try {
        const host::Shape shape = env.app.ActivePage().Shapes().Item(in.shapeName);
        // The host reports a 1-D shape as -1, so such a shape is placed by both ends rather than
        // by its pin.
        oneD = shape.OneD() == -1;
        if (oneD) {
            origin[0] = shape.Cells(QStringLiteral("BeginX")).ResultIU();
            origin[1] = shape.Cells(QStringLiteral("BeginY")).ResultIU();
            origin[2] = shape.Cells(QStringLiteral("EndX")).ResultIU();
            origin[3] = shape.Cells(QStringLiteral("EndY")).ResultIU();
        } else {
            origin[0] = shape.Cells(QStringLiteral("PinX")).ResultIU();
            origin[1] = shape.Cells(QStringLiteral("PinY")).ResultIU();
        }
    } catch (const host::HostError& e) {
        return failed(e);
    }

    const qint64 total = rectArrayCopies(in.rows, in.columns);
    if (total == 0)
        return {};

    const QString name = in.shapeName;
    // place captures origin by reference, so each copy is offset from the row origin as the loop
    // has last left it.
    auto place = [&](Copier& copier, double dx, double dy) {
        const host::Shape copy = copier.duplicate(name);
        if (oneD) {
            copier.force(copy, QStringLiteral("BeginX"), checked(dx + origin[0]));
            copier.force(copy, QStringLiteral("BeginY"), checked(dy + origin[1]));
            copier.force(copy, QStringLiteral("EndX"), checked(dx + origin[2]));
            copier.force(copy, QStringLiteral("EndY"), checked(dy + origin[3]));
        } else {
            copier.force(copy, QStringLiteral("PinX"), checked(dx + origin[0]));
            copier.force(copy, QStringLiteral("PinY"), checked(dy + origin[1]));
        }
        copier.finishCopy(copy);
    };

    return runConstruction(env, QStringLiteral("Прямоугольный массив"), [&](Copier& copier) {
        // Each row first makes its columns - 1 further copies. The next row's first element is
        // then placed at the moved origin, and the last row adds no start, which gives exactly
        // total copies.
        for (int i = 1; i <= in.rows; ++i) {
            for (int j = 1; j <= in.columns - 1; ++j)
                place(copier, checked(double(j) * columnPitch), checked(double(j) * columnShift));
            if (i == in.rows)
                break;
            // The row origin grows by addition, never as a multiple of the step.
            origin[0] = checked(origin[0] + rowShift);
            origin[1] = checked(origin[1] + rowPitch);
            if (oneD) {
                origin[2] = checked(origin[2] + rowShift);
                origin[3] = checked(origin[3] + rowPitch);
            }
            place(copier, 0, 0);
        }
    }, total);
}

} // namespace builders
