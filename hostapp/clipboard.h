#pragma once
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <memory>

class PageItems;
class QMimeData;
namespace model { class Document; struct SvgImport; }

// Shapes on the system clipboard. Our own type holds the shapes in the drawing file's
// shape form, so formulas, guards and every cell survive between hosts; SVG and PNG
// images of them go along for other programs.
class ShapeClipboard {
    Q_DECLARE_TR_FUNCTIONS(ShapeClipboard)
public:
    static const QString kMimeType;           // "application/x-chertezh-shapes"
    static const QString kSvgMimeType;        // "image/svg+xml", pasted when ours is absent
    // Bounds on what a paste reads: the clipboard is outside input.
    static constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;
    static constexpr int kMaxShapes = 100'000;
    // Images are made for up to this many shapes (drawing more would stall the copy).
    static constexpr int kMaxImageShapes = 20'000;
    static constexpr double kImageDotsPerInch = 150;
    static constexpr double kMaxImagePixels = 16e6;
    // How far a paste over its originals moves (right and down), in millimetres.
    static constexpr double kOffsetMm = 5;

    // Clipboard data for shapes of the active page, in drawing order; the images are
    // drawn from `shown`, the canvas's items of that page brought up to date. Throws
    // model::Error when they are more than a paste would read.
    static std::unique_ptr<QMimeData> mimeData(model::Document& document, PageItems& shown,
                                               const QList<int>& shapeIds);

    // Puts the shapes of `payload` on the active page as one undo step named `text`,
    // selected. Shapes that would land exactly on shapes of the page (their pins meet)
    // move by kOffsetMm steps until they do not; `duplicate` always moves at least one
    // step and reads the host's own payload without the clipboard's bounds. Throws
    // model::Error and changes nothing when the payload is refused.
    static QList<int> paste(model::Document& document, const QByteArray& payload, const QString& text,
                            bool duplicate);
    // The SVG drawing of `svg` on the active page where the SVG puts it (as File >
    // Import SVG), one undo step named `text`, selected. Throws model::Error and changes
    // nothing when it is refused.
    static model::SvgImport pasteSvg(model::Document& document, const QByteArray& svg, const QString& text);
    // True when the clipboard data holds something paste() or pasteSvg() takes.
    static bool canPaste(const QMimeData* data);
};
