#pragma once
// The tests' own look at the office, over UNO and apart from the add-on's link.
#include <string>
#include <vector>

namespace lotest {

// Opens a new Draw document in the office; false with the reason in `why`.
bool newDrawing(const std::string& connection, std::string* why);

// The turn of every shape on the page in front, bottom to top, as Draw states it
// (RotateAngle, 1/100 degree counter-clockwise).
std::vector<int> rotateAngles(const std::string& connection);

} // namespace lotest
