#pragma once
#include "common.h"

namespace builders {

struct TextArcInput {
    double radiusMm = 0;     // 0 when the field is no number
    QString text;
    QString centreName;      // CentrTextName
    double arcAngle = 0;     // degrees; 0 when the field is no number
    bool step = false;       // ShagT: the angle is the step between letters
};

struct TextArcResult : BuildResult {
    bool centreLost = false; // the picked centre could not be read: forget the pick
};

// Lays the text out letter by letter, one text-only shape per character, centred
// above the centre and read clockwise; a space keeps its place without a shape.
// Failing host steps are skipped and the build goes on; the first is reported.
TextArcResult buildTextArc(BuildEnv& env, const TextArcInput& input);

} // namespace builders
