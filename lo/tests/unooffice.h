#pragma once
// The tests' own look at the office, over UNO and apart from the add-on's link.
#include <string>
#include <vector>

namespace lotest {

// Ends the tests' own bridge to the office (before the office goes).
void endLooks();

// Opens a new Draw document in the office; false with the reason in `why`.
bool newDrawing(const std::string& connection, std::string* why);

// The turn of every shape on the page in front, bottom to top, as Draw states it
// (RotateAngle, 1/100 degree counter-clockwise).
std::vector<int> rotateAngles(const std::string& connection);

// The indices (bottom to top) of the shapes selected in Draw's window on the page in front.
std::vector<int> selectedIndices(const std::string& connection);

// How Draw holds a shape of the page in front (index bottom to top).
struct TextLook {
    std::string service;
    std::u16string text;
    bool growsWide = false, growsHigh = false, wraps = true;
    int margins = -1;          // the four text distances added up, 1/100 mm
    bool centred = false;      // horizontally and vertically
    int width = 0, height = 0; // 1/100 mm
};
std::vector<TextLook> textLooks(const std::string& connection);

// The titles of the drawing's undo steps, the next one to undo first; `clear` empties
// the list first (Draw keeps at most 100).
std::vector<std::u16string> undoTitles(const std::string& connection, bool clear = false);

// Whether the drawing is marked modified, and whether its changes mark it; `clear`
// marks it unmodified first.
struct Modified {
    bool modified = false;
    bool marking = false;
};
Modified modified(const std::string& connection, bool clear = false);

// Undoes or redoes the drawing's last step, through its undo manager or as Edit > Undo
// (Redo) does.
enum class Step { Undo, Redo };
enum class Route { UndoManager, Dispatch };
void undoStep(const std::string& connection, Step step, Route route);

// What Draw's own copy of the page's top shape keeps of it (its grab bag, where the
// add-on's tag is): a new rectangle beside it holding the same. Returns the page's count.
int copyTopShapeAsDrawDoes(const std::string& connection);

// A group of a rectangle and an ellipse made on the page in front, selected in Draw's window.
void selectNewGroup(const std::string& connection);
// For each shape of the page in front (bottom to top): its number of members when it is a
// group, -1 otherwise.
std::vector<int> memberCounts(const std::string& connection);

// The title of the drawing in front ("Untitled 2"), and the document of a title closed
// unsaved.
std::string drawingTitle(const std::string& connection);
void closeDrawing(const std::string& connection, const std::string& title);


} // namespace lotest
