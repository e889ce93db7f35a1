#pragma once
#include "shape.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace model {

class Document;

// What a client shows of a construction before making it: copies of one shape's
// outline, copies of a line, and letters, on one page. Not part of the drawing: the
// window draws it above the shapes until its client takes it back.
struct Preview {
    int pageId = 0;
    int sourceId = 0;                 // 0: letters only, from no shape
    // The outline copied (kept from the source when the preview was set).
    Geometry geometry = Geometry::Rectangle;
    double width = 0, height = 0, locPinX = 0, locPinY = 0; // inches
    std::vector<double> copies;       // pinX, pinY, angle (radians) per copy
    std::vector<double> lines;        // beginX, beginY, endX, endY per line
    QStringList letters;
    std::vector<double> letterPlaces; // pinX, pinY, angle, charSize per letter

    qsizetype copyCount() const { return qsizetype(copies.size() / 3); }
    qsizetype lineCount() const { return qsizetype(lines.size() / 4); }
    qsizetype letterCount() const { return letters.size(); }
    qsizetype count() const { return copyCount() + lineCount() + letterCount(); }
};

// A bus client gets no more than this many items in one preview.
inline constexpr qsizetype kMaxPreviewItems = 2000000;
// Nor letters of more than this many UTF-16 units each (one character, perhaps combined).
inline constexpr qsizetype kMaxPreviewLetterLength = 16;

// Checks a SetPreview call and unpacks it (numbers are little-endian doubles; page 0
// is the active page). `source` must be a shape of that page when copies or lines are
// asked for; 0 otherwise. Throws Error: BadArgument, NoSuchPage, NoSuchShape.
Preview makePreview(const Document& doc, int page, int source, const QByteArray& copies, const QByteArray& lines,
                    const QStringList& letters, const QByteArray& letterPlaces);

// The same from a sealed memory file (SetPreviewShared): `fd` holds the copies, then
// the lines, then the letters' places, little-endian doubles, and exactly that many
// bytes; it must be a memfd sealed against writing, growing and shrinking, so that
// what is checked is what is read. The descriptor is read with pread, never mapped,
// kept or closed here. Throws Error: BadArgument (also for a descriptor that is not
// such a file), NoSuchPage, NoSuchShape.
Preview makePreviewShared(const Document& doc, int page, int source, int fd, qint64 copies, qint64 lines,
                          const QStringList& letters);

} // namespace model
