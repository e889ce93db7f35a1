#pragma once
#include "common.h"

namespace builders {

// Inputs of a rectangular array, as converted from the dialog's fields.
struct RectArrayInput {
    QString shapeName;          // the picked shape, looked up by name
    qint16 rows = 0;            // the first row included
    qint16 columns = 0;         // elements per row, the first included
    double rowPitchMm = 0;      // added to Y once per row
    double columnPitchMm = 0;   // added to X once per column
    double rowShiftMm = 0;      // added to X once per row
    double columnShiftMm = 0;   // added to Y once per column
};

// Number of copies the grid needs (the picked shape is the first element).
qint64 rectArrayCopies(qint16 rows, qint16 columns);

// Builds the grid row by row; the journal is emptied first.
BuildResult buildRectArray(BuildEnv& env, const RectArrayInput& input);

} // namespace builders
