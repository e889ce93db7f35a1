#pragma once
#include "common.h"

namespace builders {

// Polar angle in degrees of an offset (dx, dy) at `distance` from the centre, from
// just above -90 to just above 270, with the fixed values the constructions have
// always produced straight above (90.0000000000003), below and to the left.
double PolarAngle(double dx, double dy, double distance);

struct CircularArrayInput {
    std::function<QString()> shapeName;  // PerObjName, read anew for every copy
    QString centreName;                   // CentrName
    qint16 itemCount = 0;                 // the picked shape is item 1
    double arcAngle = 0;                  // degrees
    std::function<bool()> step;           // Shag chosen (read anew for every copy)
    std::function<bool()> turn;           // Povorot ticked
};

// Builds the array after the dialog's set-up (picks checked, journal emptied).
// Returns ZeroLengthLine when a line with both ends on the centre is to be turned.
BuildResult buildCircularArray(BuildEnv& env, const CircularArrayInput& input);

} // namespace builders
