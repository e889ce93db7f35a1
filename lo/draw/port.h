#pragma once
// The add-on's operations on a LibreOffice Draw document, as plain C++: no Qt and no
// UNO types cross this boundary, so the add-on loads the UNO side only when asked for
// and the same batches can later be handed to a component inside the office.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lo::draw {

// Units are the add-on's: inches, Y up from the page's bottom edge, angles in radians
// counter-clockwise on screen.
enum class Op : std::uint8_t {
    CheckDocument,   // text: the identity DocumentId gave; fails with DocumentChanged
    DocumentId,      // -> text
    ActivePage,      // -> int
    CheckActivePage, // page; fails with PageChanged
    ShapeCount,      // page -> int
    OneD,            // page, ref -> int (-1 for a line, 0 otherwise)
    Name,            // page, ref -> text
    ID,              // page, ref -> int
    ResultIU,        // page, ref, cell -> double
    SetCell,         // page, ref, cell, numbers[0]: the cell's new value
    AddToCell,       // page, ref, cell, numbers[0]: added to the cell's value
    Duplicate,       // page, ref -> int; the copy becomes the primary shape
    SelectionCount,  // -> int
    Select,          // page, ref
    DeselectAll,
    Delete,          // page, ref
    DeleteShapes,    // page, ids
    DrawRectangle,   // page, numbers x1 y1 x2 y2 -> int
    DrawText,        // page, text, numbers x y -> int: a text shape that grows with its text
    Text,            // page, ref -> text
    SetText,         // page, ref, text
    SetFillStyle,    // page, ref, text
    SetLineStyle,    // page, ref, text
    BeginUndoScope,  // text
    EndUndoScope,
};

struct Call {
    Op op = Op::DocumentId;
    bool stop = true; // a failure ends the batch (otherwise it is recorded and the batch goes on)
    int page = 0;     // 0: the page the window shows
    std::u16string ref;  // "primary", "id:<ID>" or "name:<Name>"
    std::u16string cell;
    std::u16string text;
    std::vector<double> numbers;
    std::vector<int> ids;
};

struct Result {
    enum class Kind : std::uint8_t { None, Int, Double, Text, Failed };
    Kind kind = Kind::None;
    std::int64_t integer = 0;
    double number = 0;
    std::u16string text;       // the value, or the failure's message
    std::string errorName;     // when failed: "NoSuchShape", "Disconnected", ...
};

// One Draw document in a running office.
class Port {
public:
    virtual ~Port() = default;
    // Runs the calls in order and appends one result per call that ran: a failure of a
    // call with `stop` set is its last one.
    virtual void run(const std::vector<Call>& calls, std::vector<Result>& results) = 0;
    // Called, on a thread of the office's bridge, when the selection in the document's
    // window changes and when the office or the document goes. Must not block.
    virtual void setListener(std::function<void(bool gone)> listener) = 0;
};

// The plugin's one entry point: connects to the office described by `connection` (a
// UNO connection string such as "pipe,name=draw;urp;StarOffice.ComponentContext") and
// takes the Draw document in front (or the first one open). Null on failure, with the
// error's name and a message (UTF-8, English) in `error`.
struct OpenError {
    std::string name;
    std::string message;
};
using OpenFunction = Port* (*)(const char* connectionUtf8, OpenError* error);
inline constexpr const char* kOpenSymbol = "chz_lo_draw_open";

} // namespace lo::draw
