#pragma once
#include "cells.h"
#include "path.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace model {

// Largest shape text, in UTF-8 bytes, wherever it comes from (edits, automation
// clients, files, the clipboard): the canvas lays a text out on every change.
constexpr qsizetype kMaxTextBytes = 64 * 1024;
// True when `text` takes more than kMaxTextBytes in UTF-8.
bool textTooLong(QStringView text);

// A cell as seen from outside: its formula text, value and flags.
struct Cell {
    QString formula;     // as written, in the document's local syntax
    double value = 0;    // in internal units
    bool guarded = false;
    bool hasReferences = false;
};

// A group draws nothing itself: its members are drawn in its frame. Path: the outline
// is the shape's `path`, in fractions of its box.
enum class Geometry : quint8 { Rectangle, Ellipse, Line, Group, Path };

struct Syntax;
// The cells a new shape of one kind (2-D or 1-D, in one formula syntax) starts with.
// Shared by every shape of that kind; never freed.
struct ShapeKind {
    bool oneD = false;
    QChar decimal, list;
    std::array<Cell, kCellCount> cells;
    CellMask plainDefaults = 0; // cells whose default formula is the plain rendering of its value
    std::array<CellMask, kCellCount> defaultReads{}; // per cell: the cells its default formula reads
    std::array<CellMask, kCellCount> defaultReaders{}; // per cell: the cells whose default formula reads it
    static const ShapeKind& get(const Syntax& syntax, bool oneD);
};

// A plain value's own formula text: the number in the syntax, RGB(r,g,b) for a colour.
QString plainText(const Syntax& syntax, CellId c, double value);

// Plain value: copying a shape copies everything it holds (used by Duplicate and undo).
// Only the cells that differ from the kind's defaults are held, and a cell whose
// formula is the plain rendering of its value holds no text.
struct Shape {
    // Where a held cell's formula text comes from.
    enum : quint8 { PlainNumber = 0, DefaultText = 1, HeldText = 2, SourceMask = 3, Guarded = 4, References = 8 };
    struct Entry {
        double value;
        quint8 cell;
        quint8 flags;
    };
    struct Text {
        QString formula;
        int cell;
    };
    // The non-default cells, by cell order; texts only for HeldText entries.
    struct Cells {
        std::vector<Entry> entries;
        std::vector<Text> texts;
    };

    Shape() : kind_(&ShapeKind::get(defaultSyntax(), false)) {}
    explicit Shape(const ShapeKind& kind) : oneD(kind.oneD), kind_(&kind) {}

    int id = 0;
    Geometry geometry = Geometry::Rectangle;
    bool oneD = false;
    // Place in its page's stacking order: higher is nearer the top. Ranks of one page
    // are distinct but not consecutive; the page gives them out.
    qint64 rank = 0;
    // The group this shape is a member of (0: none). Its geometry cells are then in the
    // group's frame: measured from the group's unturned bottom-left corner.
    int parent = 0;
    // A group's members, bottom to top. Each member's rank follows the group's, the
    // group and everything in it being one run of the page's stacking order.
    std::vector<int> members;
    QString name;
    QString text;
    QString fillStyle = QStringLiteral("Normal");
    QString lineStyle = QStringLiteral("Normal");
    // A Path shape's outline: x and y as fractions of Width and Height from the box's
    // bottom-left corner, y up, in the shape's own unturned frame. Empty otherwise.
    Path path;

    const ShapeKind& kind() const { return *kind_; }
    bool isGroup() const { return geometry == Geometry::Group; }
    Cell cell(CellId c) const;
    double value(CellId c) const;
    QString formula(CellId c) const;
    bool guarded(CellId c) const { return flags(c) & Guarded; }
    bool hasReferences(CellId c) const { return flags(c) & References; }
    quint8 flags(CellId c) const;
    // A text cell's text, unquoted ("" when it holds the default).
    QString textValue(CellId c) const;

    // Stores a cell; a cell equal to the kind's default is dropped, a plain number
    // keeps no text. `plain`: the text is known to be the value's own rendering.
    void setCell(CellId c, const QString& formula, double value, bool guarded, bool references, bool plain = false);
    // A plain number: the formula is the value's own rendering.
    void setPlain(CellId c, double value);
    // A new value for a cell whose formula stays (a recomputed result).
    void setValue(CellId c, double value);

    const Cells& cells() const { return cells_; }
    Cells& mutableCells() { return cells_; }

private:
    static const Syntax& defaultSyntax();
    const Entry* find(int cell) const;
    const ShapeKind* kind_;
    Cells cells_;
};

// Styles the document knows. "Normal": line and fill; "Text Only": neither, zero
// margins; "None": neither.
bool isKnownStyle(const QString& name);
bool styleHasLine(const QString& lineStyle);
bool styleHasFill(const QString& fillStyle);

} // namespace model
