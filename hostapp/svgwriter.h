#pragma once
#include <QByteArray>
#include <QString>

namespace model { class Page; }

// A page as an SVG drawing of what it holds, not of how it was painted: one element
// per shape (rect, ellipse, line, path, with its text as text elements after it), its
// style as attributes, groups as <g>. Coordinates are points from the sheet's top-left
// corner, the viewBox is the sheet. The same shapes always give the same bytes, so a
// drawing read back from the file writes the file again.
namespace svgwriter {

QByteArray write(const model::Page& page, const QString& title, const QString& description);

} // namespace svgwriter
