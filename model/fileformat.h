#pragma once
#include "document.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace model {

// The native drawing file: UTF-8 JSON. Version 4 (written) holds only what differs
// from a new shape, one shape a line, bottom of the stacking order first:
//
//   {"format":"chertezh-drawing","version":4,"activePage":1,"nextPageId":2,"pages":[
//   {"id":1,"name":"Page-1","nextId":4,"shapes":[
//   {"id":1,"cells":{"PinX":1.5,"PinY":0.5,"Width":1,"Height":1}},
//   {"id":3,"name":"Frame","geometry":"ellipse","text":"A","fillStyle":"None","lineStyle":"Text Only",
//    "cells":{"Width":"GUARD(1.5 in)","Angle":"ATAN2(Height, Width)"}}]}]}
//
// A shape's "name" is "Sheet.<id>" when absent, "geometry" "rectangle" ("line" makes
// it 1-D), "text" empty, the styles "Normal". A cell is a number (a plain number:
// its formula is that number in the document's syntax) or a formula text; absent
// cells hold their defaults. Values of formulas with references are computed on
// reading; plain numbers are stored exactly. A text cell (Char.Font) is a quoted
// formula text ("\"DejaVu Serif\"").
//
// Version 3 adds the style cells (LineColor, FillColor, Char.Font, ...) and an optional
// "defaultStyle" after "nextPageId", the style the drawing tools give new shapes: style
// cells in the form of a shape's "cells" ({"LineColor":"RGB(255,0,0)","LineWeight":0.02}).
// Version 2 is the same form without them and reads as it always did.
//
// Version 4 adds groups: a "group" geometry, and on each member the ID of its group
// ("group":7), the member's cells being in the group's frame. A group's members follow
// it, each with all it holds, bottom to top; groups nest at most kMaxGroupDepth deep.
// It also adds the geometry "path": its outline in "path", SVG path data (absolute
// M, L, C, Z) in fractions of the shape's box from its bottom-left corner, y up
// ("M0 0 L1 0 L0.5 1 Z"). Older versions read as they did.
//
// Version 1 (read only) held every member and every cell:
//
//   { "format": "chertezh-drawing", "version": 1, "activePage": 1, "nextPageId": 2,
//     "pages": [ { "id": 1, "name": "Page-1", "nextId": 4, "shapes": [
//        { "id": 1, "name": "Sheet.1", "geometry": "rectangle", "oneD": false,
//          "text": "", "fillStyle": "Normal", "lineStyle": "Normal",
//          "cells": { "PinX": { "formula": "1.5", "value": 1.5, "guarded": false }, ... } } ] } ] }
//
// Formulas are stored in the point syntax ("." decimal, "," list) whatever the
// document's syntax, so a file reads the same under every locale.
class FileFormat {
public:
    static constexpr int kVersion = 4;
    static const char* const kFormatName;   // "chertezh-drawing"

    static QByteArray toJson(const Document& document);

    // Reads everything into fresh pages first and only then replaces the document's
    // content (clearing its undo history). A damaged file, another format or a newer
    // version throws Error(err::File) and leaves the document as it was.
    static void fromJson(Document& document, const QByteArray& json);

    // The largest file load() reads on this computer; save() writes nothing larger,
    // so whatever the host saves, it opens.
    static qint64 maxFileSize();

    // Atomic: the previous file stays intact unless the new one is complete. Throws
    // Error(File) naming the cause (a full disk included).
    static void save(const Document& document, const QString& path, qint64 maxSize = maxFileSize());
    // Reading a file takes up to about this many times its size at the peak (its text,
    // the parsed tree and the drawing at once). Measured: the written form of 100,000
    // rectangles (11.7 MB) peaked 143 MB above the start (12.2 times); the first
    // format, spelled out, 3.4 times.
    static constexpr int kReadMemoryFactor = 12;
    // The memory this process may still take: the least of the system's available
    // memory, the room under its own limits (address space, data) and under its control
    // group's memory.max. The largest qint64 when none is known.
    static qint64 availableMemory();

    // Only regular files are read (a pipe or device is refused at once). A file that
    // would take more than `memory` (availableMemory() when not given) is refused before
    // it is read. Throws Error(File).
    static void load(Document& document, const QString& path, qint64 maxSize = maxFileSize(),
                     std::optional<qint64> memory = std::nullopt);

    // Shapes on their own, for the clipboard: the same compact shape form as a drawing
    // (formulas in the point syntax), {"format":"chertezh-shapes","version":2,"shapes":[...]}.
    static const char* const kShapesFormatName;   // "chertezh-shapes"
    static QByteArray shapesToJson(const Document& document, int pageId, const QList<int>& shapeIds);
    // One shape in that compact form, on one line (no raw line breaks), appended to `out`.
    static void appendShapeJson(QByteArray& out, const Shape& shape, const Syntax& syntax);
    // Reads shapes written by shapesToJson for a document of `syntax`, each checked as a
    // file's shapes are. Input larger than `maxBytes` or holding more than `maxShapes`
    // shapes is refused before it is parsed further. Throws Error(File).
    static std::vector<Shape> shapesFromJson(const Syntax& syntax, const QByteArray& json, qsizetype maxBytes,
                                             int maxShapes);

    // A default style in the file's form ({"LineColor":"RGB(255,0,0)",...}); empty for none.
    static QByteArray defaultStyleJson(const ShapeFormat& style, const Syntax& syntax);

    // Rewrites the separators of a formula from one syntax to another; cell names
    // such as "Char.Size" keep their dots.
    static QString translateFormula(const QString& formula, const Syntax& from, const Syntax& to);
};

} // namespace model
